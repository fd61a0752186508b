// An effect that also takes MIDI: the effect base plus the MIDI base, and the dispatch that sends the MIDI
// and SysEx selectors to the MIDI base and everything else to the unit base.
#pragma once

#include "platform/au/AUEffectBase.h"
#include "platform/au/AUMIDIBase.h"

class AUMIDIEffectBase : public AUEffectBase, public AUMIDIBase {
public:
    explicit AUMIDIEffectBase(ComponentInstance inInstance, bool inProcessesInPlace = false);
    ~AUMIDIEffectBase() override;

    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUMIDIEffectBase* This);
};
