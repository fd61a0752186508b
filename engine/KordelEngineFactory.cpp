// The engine an effect is built on, by kind.
#include "engine/CKordelEngine.h"
#include "engine/KordelEngine.h"

std::unique_ptr<KordelEngine> MakeKordelEngine(KordelEngineKind kind)
{
    switch (kind) {
    case KordelEngineKind::kClassic: return std::make_unique<CKordelEngine>();
    }
    return nullptr;
}
