// The effect component: the signal engine on the kit's effect-with-MIDI base, with its lifecycle, format
// rules, MIDI note and controller handling with learn, and its private properties.
#pragma once

#include <atomic>

#include "engine/CKordelEngine.h"
#include "engine/KordelIdentifiers.h"
#include "platform/au/AUMIDIEffectBase.h"

class CKordel : public AUMIDIEffectBase, public CKordelEngine {
public:
    explicit CKordel(ComponentInstance inInstance);
    ~CKordel() override;

    UInt32 Version() override { return 0x00010000; }
    OSStatus Initialize() override;
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         const void* inData, UInt32 inDataSize) override;
    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                              AudioUnitParameterInfo& outParameterInfo) override;
    OSStatus RestoreState(CFPropertyListRef inData) override;
    OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      CFArrayRef* outStrings) override;
    int GetNumCustomUIComponents() override { return 1; }
    void GetUIComponentDescs(ComponentDescription* inDescArray) override;
    Float64 GetLatency() override;
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override;
    OSStatus ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                const CAStreamBasicDescription& inPrevFormat,
                                const CAStreamBasicDescription& inNewFormat) override;
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                AudioBufferList& outBuffer, UInt32 inFramesToProcess) override;
    OSStatus HandleControlChange(int inChannel, UInt8 inController, UInt8 inValue, long inStartFrame) override;
    OSStatus HandleNoteOn(int inChannel, UInt8 inNoteNumber, UInt8 inVelocity, long inStartFrame) override;

    virtual void Process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, UInt32 frames,
                         int channels, bool& ioSilence);
    virtual void Filter(const float* inLeft, const float* inRight, float* outLeft, float* outRight, UInt32 frames,
                        float pitchRatio);

    // MIDI learn: per controller number the parameter it drives (negative: none) and whether it is still taken
    // as relative; the parameter waiting for a controller (-1: none). Single words shared with the MIDI and
    // property threads.
    std::atomic<SInt16> m_anMidiLearn[128];
    std::atomic<SInt32> m_abMidiLearnInc[128];
    std::atomic<SInt16> m_nMidiLearnPar;

protected:
    Float32 EngineGetParameter(AudioUnitParameterID id) override;
    void EnginePublishParameter(AudioUnitParameterID id, Float32 value) override;
    bool EngineGetBeatAndTempo(Float64* beat, Float64* tempo) override;

private:
    void LoadMidiLearn();
    void StoreMidiLearn();
    void SetParameterWithNotification(AudioUnitParameterID id, Float32 value);

    static const AUChannelInfo s_asChannels[1];
};

static_assert(std::atomic<SInt16>::is_always_lock_free && std::atomic<SInt32>::is_always_lock_free,
              "the words shared with the MIDI and property threads must be lock-free");

extern "C" __attribute__((visibility("default"))) OSStatus CKordelEntry(ComponentParameters* params, CKordel* obj);
