// The command line's host of the effect: finds the component through the bundles and the component manager,
// opens it, sets its stereo formats, feeds it blocks, MIDI and a host tempo, and closes it. It reaches the
// effect only through the component entry, as any host does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/au/AudioUnitTypes.h"

struct ParameterDescription {
    AudioUnitParameterID id;
    AudioUnitParameterInfo info;
    std::string name;
    std::vector<std::string> valueNames;  // for parameters with value strings, in value order
};

class EffectHost {
public:
    // Opens the effect; null with a one-line reason on failure.
    static std::unique_ptr<EffectHost> Open(std::string& error);
    ~EffectHost();
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    AudioUnit Unit() const { return mUnit; }

    std::vector<ParameterDescription> Parameters() const;
    Float32 GetParameter(AudioUnitParameterID id) const;
    OSStatus SetParameter(AudioUnitParameterID id, Float32 value);

    // Two non-interleaved float channels in and out at this rate, slices of at most maxFrames; then initialise.
    OSStatus Prepare(double sampleRate, UInt32 maxFrames);
    // Answers the beat-and-tempo query with this tempo from now on (the beat follows the rendered frames).
    OSStatus SetHostTempo(double bpm);
    OSStatus Render(const float* inLeft, const float* inRight, float* outLeft, float* outRight, UInt32 frames);
    OSStatus MidiEvent(UInt8 status, UInt8 data1, UInt8 data2, UInt32 offsetFrames);
    OSStatus SetPropertyInt(AudioUnitPropertyID id, SInt32 value);
    OSStatus GetPropertyInt(AudioUnitPropertyID id, SInt32& value) const;

    double SampleRate() const { return mSampleRate; }

private:
    EffectHost() = default;
    static OSStatus InputProc(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus,
                              UInt32 frames, AudioBufferList* ioData);
    static OSStatus BeatAndTempo(void* userData, Float64* beat, Float64* tempo);

    AudioUnit mUnit = nullptr;
    double mSampleRate = 44100.0;
    double mHostTempo = 0.0;
    double mSampleTime = 0.0;
    const float* mInput[2] = {nullptr, nullptr};
    std::vector<unsigned char> mOutputList;
};

// Finds the bundle folder next to the program (build/bin/../kordel.lv2) and puts it first on the bundle search
// path, unless KORDEL_BUNDLE_PATH names the folders.
void ConfigureBundleSearchPath();
