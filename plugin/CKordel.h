// The effect component on the kit's effect-with-MIDI base: its lifecycle, format rules, saved state, MIDI note
// and controller handling with learn, and its private properties, written once above the engine it owns.
#pragma once

#include <atomic>
#include <memory>

#include "engine/KordelEngine.h"
#include "engine/KordelIdentifiers.h"
#include "plugin/CKordelRenderGuard.h"
#include "platform/au/AUMIDIEffectBase.h"

// The effect owns its engine through the engine interface rather than deriving from it: the engine is chosen
// at construction by the component's subtype, and each kind is its own class with its own state.
class CKordel : public AUMIDIEffectBase, private KordelEngineHost {
public:
    static const AudioUnitParameterInfo s_asParInfo[kKordelParameterCount];  // built at load time
    static constexpr UInt32 s_nbPar = kKordelParameterCount;

    CKordel(ComponentInstance inInstance, KordelEngineKind inEngine = KordelEngineKind::kClassic);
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

    // The editor's two requests (properties 64000 and 64001), handed to the engine at the start of a block.
    std::atomic<SInt32> m_bSyncRequest{1};
    std::atomic<SInt32> m_bPhaseRequest{1};
    // A reset asked for from within a block on the render thread, made at the start of the next block.
    std::atomic<SInt32> m_bResetRequest{0};

    // MIDI learn: per controller number the parameter it drives (negative: none) and whether it is still taken
    // as relative; the parameter waiting for a controller (-1: none). Single words shared with the MIDI and
    // property threads.
    std::atomic<SInt16> m_anMidiLearn[128];
    std::atomic<SInt32> m_abMidiLearnInc[128];
    std::atomic<SInt16> m_nMidiLearnPar;
    // The two tables as this instance read them from the preferences: closing stores only what differs, so
    // instances open at the same time keep each other's learning.
    SInt16 m_anMidiLearnRead[128];
    SInt32 m_abMidiLearnIncRead[128];
    // Both tables were read whole (128 good elements each): closing with nothing changed has nothing to merge.
    bool m_bMidiLearnReadWhole = false;

private:
    bool GetBeatAndTempo(double* beat, double* tempo) override;
    void PublishParameter(uint32_t id, float value) override;

    void LoadMidiLearn();
    void StoreMidiLearn();
    void SetParameterWithNotification(AudioUnitParameterID id, Float32 value);

    static const AUChannelInfo s_asChannels[1];

    KordelEngineKind m_eEngine;
    std::unique_ptr<KordelEngine> m_pEngine;
    CKordelRenderGuard m_sRenderGuard;  // a reset or prepare never runs into a block
    KordelParameterValues m_sValues;  // the block's parameter values, taken once at its start
};

static_assert(std::atomic<SInt16>::is_always_lock_free && std::atomic<SInt32>::is_always_lock_free,
              "the words shared with the MIDI and property threads must be lock-free");

// One entry per effect of the bundle, each building the effect on its own engine.
extern "C" __attribute__((visibility("default"))) OSStatus CKordelEntry(ComponentParameters* params, CKordel* obj);
extern "C" __attribute__((visibility("default"))) OSStatus CKordelHqEntry(ComponentParameters* params, CKordel* obj);
