// The engine an effect is built on, by kind.
#include "engine/CKordelEngine.h"
#include "engine/KordelEngine.h"
#include "engine/hq/KordelHqEngine.h"

std::unique_ptr<KordelEngine> MakeKordelEngine(KordelEngineKind kind)
{
    switch (kind) {
    case KordelEngineKind::kClassic: return std::make_unique<CKordelEngine>();
    case KordelEngineKind::kHq: return MakeKordelHqEngine();
    }
    return nullptr;
}
