// The effect's private properties: the editor's re-align and phase-restart requests, MIDI learn, and which
// engine the effect runs.
#include <cstring>

#include "plugin/CKordel.h"

// Answers the effect's own property IDs and leaves the rest to the base classes. GetPropertyInfo
// announces a size for each, and GetProperty must copy exactly that many bytes. SetProperty does
// not touch the engine: it leaves a request word, or the parameter waiting for a controller, for
// the block and HandleControlChange to pick up. The atomics are relaxed because each word stands
// on its own and orders no other data.
OSStatus CKordel::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                  UInt32& outDataSize, Boolean& outWritable)
{
    switch (inID) {
    case kProperty_Sync:
    case kProperty_Phase:
        // No payload: setting the property is the request itself, and SetProperty looks at neither
        // the data nor its size.
        outDataSize = 0;
        outWritable = true;
        return noErr;
    case kProperty_MidiLearn:
        outDataSize = sizeof(SInt32);
        outWritable = true;
        return noErr;
    case kProperty_MidiLearnTable:
        outDataSize = sizeof(SInt16) * 128;
        outWritable = false;
        return noErr;
    case kProperty_Engine:
        outDataSize = sizeof(SInt32);
        outWritable = false;
        return noErr;
    default:
        return AUMIDIEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
    }
}

OSStatus CKordel::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              void* outData)
{
    if (inID == kProperty_MidiLearn) {
        // Widened from SInt16 to the SInt32 announced above; the sign is kept, so -1 still says
        // that nothing waits.
        const SInt32 waiting = m_nMidiLearnPar.load(std::memory_order_relaxed);
        std::memcpy(outData, &waiting, sizeof waiting);
        return noErr;
    }
    if (inID == kProperty_MidiLearnTable) {
        // Shown by the editor beside the controls; each entry is read on its own.
        SInt16 table[128];
        for (int cc = 0; cc < 128; ++cc) table[cc] = m_anMidiLearn[cc].load(std::memory_order_relaxed);
        std::memcpy(outData, table, sizeof table);
        return noErr;
    }
    if (inID == kProperty_Engine) {
        const SInt32 engine = SInt32(m_eEngine);
        std::memcpy(outData, &engine, sizeof engine);
        return noErr;
    }
    return AUMIDIEffectBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus CKordel::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              const void* inData, UInt32 inDataSize)
{
    switch (inID) {
    case kProperty_Sync:
        m_bSyncRequest.store(1, std::memory_order_relaxed);
        return noErr;
    case kProperty_Phase:
        m_bPhaseRequest.store(1, std::memory_order_relaxed);
        return noErr;
    case kProperty_MidiLearn: {
        if (!inData || inDataSize < sizeof(SInt32)) return kAudioUnitErr_InvalidPropertyValue;
        SInt32 v;
        std::memcpy(&v, inData, sizeof v);
        const SInt32 cur = m_nMidiLearnPar.load(std::memory_order_relaxed);
        if (v == cur) {
            // Asking again for the parameter that already waits unbinds its controllers and ends learning.
            for (auto& binding : m_anMidiLearn) {
                // Set anew for each controller, because a failed exchange overwrites it with the
                // binding it found.
                SInt16 expected = SInt16(cur);
                // Compares and clears in one step, so a controller bound to something else
                // meanwhile keeps its new binding. With cur 5, controllers bound to 5 become -1
                // and the others stay; with cur -1 nothing changes.
                binding.compare_exchange_strong(expected, -1, std::memory_order_relaxed);
            }
            m_nMidiLearnPar.store(-1, std::memory_order_relaxed);
        } else {
            // Replaces the waiting parameter and leaves the bindings alone. Sending -1 while 5
            // waits stores 0xffff as an SInt16, which is -1, so learning ends without unbinding.
            m_nMidiLearnPar.store(SInt16(v & 0xffff), std::memory_order_relaxed);
        }
        return noErr;
    }
    default:
        return AUEffectBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
    }
}
