// The effect as our hosts (the command line, the LV2 plug-in, the JACK client) open and drive it: found by
// the component manager in one bundle folder or on the bundle search path, set up for two float channels at
// one rate, and rendered in slices of at most the prepared size. It reaches the effect only through the
// kit's host calls.
//
// Threads. Open, Prepare, Reset, the destructor, SetProperty, SaveState and RestoreState belong to non-real-time
// threads. Render, MidiEvent, GetParameter, SetParameter and SetHostTempo are real-time safe; Render and
// MidiEvent belong to one audio thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/au/ComponentManager.h"

class HostedEffect {
public:
    // The effect of this bundle folder (a wrapper handed its own bundle; subType names which of its effects),
    // or the first one on the bundle search path; null with a one-line reason on failure.
    static std::unique_ptr<HostedEffect> OpenFromBundle(const std::string& bundleDir, std::string& error,
                                                        OSType subType = kDefaultSubType);
    static std::unique_ptr<HostedEffect> OpenFromSearchPath(std::string& error, OSType subType = kDefaultSubType);
    // Uninitialises and closes the effect, which writes its preferences.
    ~HostedEffect();
    HostedEffect(const HostedEffect&) = delete;
    HostedEffect& operator=(const HostedEffect&) = delete;

    AudioUnit Unit() const { return mUnit; }

    // Stereo non-interleaved float in and out, slices of at most maxFrames, the beat-and-tempo callback;
    // then initialises.
    OSStatus Prepare(double sampleRate, UInt32 maxFrames);
    // Prepare's failure at that rate in a host's words: the rate and the status, and for a rate the effect's
    // engine does not run at, the rates it does.
    std::string PrepareFailure(double sampleRate, OSStatus status) const;
    double SampleRate() const { return mSampleRate; }
    UInt32 MaxFrames() const { return mMaxFrames; }

    // Empties the engine (record ring, phases); the parameters stay.
    OSStatus Reset();

    // The host's tempo from now on; 0 or less: none known yet, so the query leaves the effect's own tempo.
    void SetHostTempo(double bpm) { mHostTempo.store(bpm, std::memory_order_relaxed); }
    double HostTempo() const { return mHostTempo.load(std::memory_order_relaxed); }

    // frames <= MaxFrames(); inputs and outputs may alias.
    OSStatus Render(const float* inLeft, const float* inRight, float* outLeft, float* outRight, UInt32 frames);
    // One short MIDI message (status and up to two data bytes); others are ignored with paramErr.
    OSStatus MidiEvent(const uint8_t* message, uint32_t size, UInt32 offsetFrames);

    // Without listener notification: the wrapper tells its own host itself.
    Float32 GetParameter(AudioUnitParameterID id) const;
    OSStatus SetParameter(AudioUnitParameterID id, Float32 value);
    OSStatus SetPropertyInt(AudioUnitPropertyID id, SInt32 value);
    OSStatus GetPropertyInt(AudioUnitPropertyID id, SInt32& value) const;
    // The latency the effect reports at the prepared rate, in whole samples; 0 when it reports none.
    UInt32 LatencyFrames() const;

    struct Parameter {
        AudioUnitParameterID id;
        std::string name;
        AudioUnitParameterInfo info;
        std::vector<std::string> valueNames;  // for parameters with value strings, in value order
    };
    // The writable parameters, in ID order.
    std::vector<Parameter> Parameters(bool includeReadOnly = false) const;

    // The kit's saved state (kAudioUnitProperty_ClassInfo) as an XML property list, and back. The values given
    // stand in the saved state in place of the effect's own (a wrapper whose host holds them elsewhere).
    OSStatus SaveState(std::string& xml) const;
    OSStatus SaveState(std::string& xml, const std::vector<std::pair<AudioUnitParameterID, Float32>>& values) const;
    OSStatus RestoreState(const void* xml, size_t size);

    static constexpr OSType kDefaultSubType = 0x4b6f7264;  // 'Kord'

private:
    HostedEffect() = default;
    static std::unique_ptr<HostedEffect> Open(Component component, const std::string& where, std::string& error);
    static OSStatus InputProc(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus,
                              UInt32 frames, AudioBufferList* ioData);
    static OSStatus BeatAndTempo(void* userData, Float64* beat, Float64* tempo);

    AudioUnit mUnit = nullptr;
    double mSampleRate = 44100.0;
    UInt32 mMaxFrames = 0;
    std::atomic<double> mHostTempo{0.0};
    double mSampleTime = 0.0;  // frames rendered, on the audio thread
    double mBeat = 0.0;        // the beat at mSampleTime, advanced with the host tempo
    const float* mInput[2] = {nullptr, nullptr};
    std::vector<unsigned char> mOutputList;

    static_assert(std::atomic<double>::is_always_lock_free, "the host tempo is shared with the audio thread");
};
