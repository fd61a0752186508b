// The project's own demo material: a deterministic stereo loop of drums, bass, a wide chord pad and a centred
// lead, synthesised from nothing but code, so that every preset of the effect has something to show.
//
// Layout of the stereo image, which the presets rely on:
//   kick, bass, snare body  centred (equal in both channels)
//   snare rattle, hats      wide (independent noise in each channel)
//   chord pad               every chord tone hard left or hard right, alternating up the voicing
//   lead melody             mono, exactly equal in both channels
// The progression repeats every 4 bars and the melody every 8. Every note fades in from silence and has died
// away before the last sample, so the loop joins its own start without a click.
#pragma once

#include <cstddef>
#include <vector>

struct DemoLoop {
    double sampleRate;
    std::vector<float> left, right;
    double tempoBpm;
    int bars;
};

// Which instruments to render; the loop is always scaled as the full mix is, so parts add up to the mix.
enum DemoLoopPart : unsigned {
    kDemoLoopDrums = 1u << 0,
    kDemoLoopBass = 1u << 1,
    kDemoLoopPad = 1u << 2,
    kDemoLoopLead = 1u << 3,
    kDemoLoopAll = kDemoLoopDrums | kDemoLoopBass | kDemoLoopPad | kDemoLoopLead,
};

struct DemoLoopOptions {
    double sampleRate = 44100.0;  // 8000 to 192000 Hz
    int bars = 4;                 // 1 to 64 bars of 4/4
    double tempoBpm = 120.0;      // 40 to 240
    unsigned parts = kDemoLoopAll;
};

// The full mix peaks at this level (-3 dBFS).
inline constexpr float kDemoLoopPeak = 0.70794578f;

// Frames in `bars` bars of 4/4 at the tempo and rate, rounded to the nearest frame; 0 for values that give none.
std::size_t KordelDemoLoopFrames(double sampleRate, double tempoBpm, int bars);

// Throws std::invalid_argument, with a message naming the value, for options out of range.
DemoLoop KordelSynthesiseDemoLoop(const DemoLoopOptions& options);
DemoLoop KordelSynthesiseDemoLoop(double sampleRate = 44100.0, int bars = 4);
