// Rendering a stereo signal through the effect block by block, as `kordel render` and `kordel demo` do:
// parameter settings and private properties first, MIDI events delivered before the block that contains
// their time, an optional host tempo, and a progress callback. The signal streams from a source to a sink,
// so memory does not grow with its length.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosts/common/HostedEffect.h"
#include "hosts/common/ParameterSetting.h"

struct TimedMidiEvent {
    uint64_t frame;
    uint8_t status, data1, data2;
};

struct RenderOptions {
    std::vector<ParameterSetting> settings;
    std::vector<std::pair<AudioUnitPropertyID, SInt32>> properties;
    std::vector<TimedMidiEvent> midi;  // in time order
    double hostTempo = 0;              // 0: the host tells no tempo
    uint32_t block = 512;
    bool compensate = false;           // remove the effect's latency so output lines up with input
    std::function<void(double fraction, double seconds)> progress;
    const volatile std::sig_atomic_t* stop = nullptr;  // set from a signal handler: give up between blocks
};

// Up to frames frames of input into left and right; got < frames at the end. False with a reason on failure.
typedef std::function<bool(float* left, float* right, size_t frames, size_t& got, std::string& error)> StereoSource;
typedef std::function<bool(const float* left, const float* right, size_t frames, std::string& error)> StereoSink;

struct RenderResult {
    uint64_t frames = 0;  // of input, and so of output
    double seconds = 0;   // wall time of the rendering itself
    std::vector<float> finalParameters;  // indexed by parameter ID
    int learnWaiting = -1;               // what property 100000 read at the end
};

// Renders everything source gives through an open effect into sink, which receives as many frames as the
// source gave. expectedFrames (0 when unknown) drives the progress. False with a reason on failure.
bool RenderThroughEffect(HostedEffect& host, double sampleRate, uint64_t expectedFrames, const StereoSource& source,
                         const StereoSink& sink, const RenderOptions& options, RenderResult& result,
                         std::string& error);
