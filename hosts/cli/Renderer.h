// Rendering a whole stereo signal through the effect, block by block, as `kordel render` and `kordel demo`
// do: parameter settings and private properties first, MIDI events delivered before the block that contains
// their time, an optional host tempo, and a progress callback.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosts/cli/AudioFile.h"
#include "hosts/cli/Commands.h"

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
};

struct RenderResult {
    StereoAudio output;
    double seconds = 0;  // wall time of the rendering itself
    std::vector<float> finalParameters;  // indexed by parameter ID
    int learnWaiting = -1;               // what property 100000 read at the end
};

// Renders input through an open effect; false with a reason on failure.
bool RenderThroughEffect(HostedEffect& host, const StereoAudio& input, const RenderOptions& options, RenderResult& result,
                         std::string& error);
