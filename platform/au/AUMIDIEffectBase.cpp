// An effect with MIDI: the MIDI selectors to the MIDI base, the rest to the unit base.
#include "platform/au/AUMIDIEffectBase.h"

AUMIDIEffectBase::AUMIDIEffectBase(ComponentInstance inInstance, bool inProcessesInPlace)
    : AUEffectBase(inInstance, inProcessesInPlace), AUMIDIBase(this)
{
}

AUMIDIEffectBase::~AUMIDIEffectBase() = default;

OSStatus AUMIDIEffectBase::ComponentEntryDispatch(ComponentParameters* params, AUMIDIEffectBase* This)
{
    // The null check has to come before the read of params->what.
    if (!params) return paramErr;
    switch (params->what) {
    case kMusicDeviceMIDIEventSelect:
    case kMusicDeviceSysExSelect:
        // A null instance is refused here for the two MIDI selectors only; other selectors go on
        // to AUBase with This still null.
        if (!This) return paramErr;
        try {
            return This->DispatchMIDI(params);
        } catch (...) {
            return StatusFromCurrentException();
        }
    case kComponentCanDoSelect:
        if (This && KComponentParamCount(params) >= 2) {
            // Word 1 is the selector being asked about, hence the count check before it. A
            // selector other than these two falls through to AUBase for its answer.
            const intptr_t what = KComponentParamWord(params, 1);
            if (what == kMusicDeviceMIDIEventSelect || what == kMusicDeviceSysExSelect) return 1;
        }
        break;
    default:
        break;
    }
    return AUBase::ComponentEntryDispatch(params, This);
}
