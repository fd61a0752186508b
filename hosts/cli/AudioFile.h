// Reading and writing audio files for the command line, on libsndfile.
#pragma once

#include <string>
#include <vector>

struct StereoAudio {
    double sampleRate = 44100.0;
    std::vector<float> left, right;
};

// Reads any file libsndfile reads; a mono file feeds both channels; more than two channels is an error.
bool ReadStereo(const std::string& path, StereoAudio& audio, std::string& error);
// Writes 32-bit float WAV, or the format the extension names (.wav .aif/.aiff .flac .ogg).
bool WriteStereo(const std::string& path, const StereoAudio& audio, std::string& error);
