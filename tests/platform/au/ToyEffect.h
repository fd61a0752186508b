// A small effect for the kit's tests: three parameters (gain, a three-way mode with value strings, an
// offset), two channels in and out, a custom view description, and a record of what reached it.
#pragma once

#include <string>
#include <vector>

#include "platform/au/AUMIDIEffectBase.h"

inline constexpr ComponentDescription kToyDescription{kAudioUnitType_MusicEffect, FourCC("Toy "), FourCC("Test"), 0,
                                                      0};
inline constexpr UInt32 kToyVersion = 0x00010203;

enum ToyParam : AudioUnitParameterID { kToyGain = 0, kToyMode = 1, kToyOffset = 2, kToyParamCount = 3 };

class ToyEffect : public AUMIDIEffectBase {
public:
    explicit ToyEffect(ComponentInstance instance);

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override;
    OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id, CFArrayRef* strings) override;
    UInt32 SupportedNumChannels(const AUChannelInfo** info) override;
    Float64 GetLatency() override { return 0.001; }
    int GetNumCustomUIComponents() override { return 1; }
    void GetUIComponentDescs(ComponentDescription* descs) override;
    UInt32 Version() override { return kToyVersion; }
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& in, AudioBufferList& out,
                                UInt32 frames) override;

    OSStatus HandleNoteOn(int channel, UInt8 note, UInt8 velocity, long startFrame) override;
    OSStatus HandleNoteOff(int channel, UInt8 note, UInt8 velocity, long startFrame) override;
    OSStatus HandleControlChange(int channel, UInt8 controller, UInt8 value, long startFrame) override;
    OSStatus HandleAllSoundOff(int channel) override;
    OSStatus HandleResetAllControllers(int channel) override;
    OSStatus HandleAllNotesOff(int channel) override;

    int processCalls = 0;
    UInt32 lastFrames = 0;
    AudioUnitRenderActionFlags lastFlags = 0;
    std::vector<std::string> midiLog;  // "on 3 60 100", "off 0 60 0", "cc 15 7 64", "sound-off 2" ...
};

// The entry: open creates a ToyEffect, the rest goes to the kit.
extern "C" OSStatus ToyEffectEntry(ComponentParameters* params, void* storage);
