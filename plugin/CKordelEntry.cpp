// The effect's exported component entries, one per engine: each opens an instance on its engine, dispatches
// every other request to the kit, and turns whatever a call throws into the status it returns.
#include <new>

#include "platform/au/ComponentManager.h"
#include "plugin/CKordel.h"

namespace {

OSStatus Dispatch(ComponentParameters* params, CKordel* obj, KordelEngineKind engine)
{
    if (!params) return paramErr;
    try {
        if (params->what == kComponentOpenSelect) {
            if (params->paramSize < sizeof(intptr_t)) return paramErr;
            const auto instance = reinterpret_cast<ComponentInstance>(params->params[0]);
            // A constructor that throws releases the memory before the status is reported.
            CKordel* kordel = new CKordel(instance, engine);
            try {
                kordel->PostConstructor();
            } catch (...) {
                delete kordel;
                throw;
            }
            SetComponentInstanceStorage(instance, kordel);
            return noErr;
        }
        return AUMIDIEffectBase::ComponentEntryDispatch(params, obj);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (OSStatus status) {
        return status;
    } catch (OSErr status) {
        return status;
    } catch (...) {
        return kGenericFailure;
    }
}

}  // namespace

extern "C" OSStatus CKordelEntry(ComponentParameters* params, CKordel* obj)
{
    return Dispatch(params, obj, KordelEngineKind::kClassic);
}

extern "C" OSStatus CKordelHqEntry(ComponentParameters* params, CKordel* obj)
{
    return Dispatch(params, obj, KordelEngineKind::kHq);
}
