// Rendering for the HQ benchmarks: a stereo signal through Kordel HQ or through Rubber Band (R3 real-time,
// R3 offline, R2 real-time), each output aligned to its input (Kordel HQ: its 2048 samples of latency;
// Rubber Band: its start pad and start delay).
#pragma once

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "tests/engine/hq/HqTestHost.h"

namespace hq_bench {

// Renders a complete in-memory stereo signal through the engine chosen by an enum value and hands
// back the output with its leading delay cut off. Render picks the path: RenderHq drives the
// Kordel host, while RenderRubberBand builds a stretcher from Options, feeds it blocks and lets
// Retrieve append whatever is ready. Both paths construct their processor anew, so one render
// leaves no state for the next.
constexpr double kSr = 44100.0;
constexpr size_t kBlock = 512;

// Both channels must have the same length: the renderers take it from l and index r with it.
struct Stereo {
    std::vector<float> l, r;
};

using RB = RubberBand::RubberBandStretcher;

enum class Engine { kHq, kR3Realtime, kR3Offline, kR2Realtime, kR2RealtimeFastest };

inline const char* Name(Engine e)
{
    switch (e) {
    case Engine::kHq: return "Kordel HQ";
    case Engine::kR3Realtime: return "Rubber Band R3 real-time";
    case Engine::kR3Offline: return "Rubber Band R3 offline";
    case Engine::kR2Realtime: return "Rubber Band R2 real-time";
    case Engine::kR2RealtimeFastest: return "Rubber Band R2 real-time, fastest set";
    }
    return "";
}

inline RB::Options Options(Engine e)
{
    switch (e) {
    case Engine::kR3Realtime: return RB::OptionProcessRealTime | RB::OptionThreadingNever | RB::OptionEngineFiner;
    case Engine::kR3Offline: return RB::OptionProcessOffline | RB::OptionThreadingNever | RB::OptionEngineFiner;
    case Engine::kR2Realtime: return RB::OptionProcessRealTime | RB::OptionThreadingNever | RB::OptionEngineFaster;
    case Engine::kR2RealtimeFastest:
        return RB::OptionProcessRealTime | RB::OptionThreadingNever | RB::OptionEngineFaster |
               RB::OptionWindowShort | RB::OptionTransientsSmooth | RB::OptionPhaseIndependent |
               RB::OptionPitchHighSpeed;
    default: return 0;
    }
}

// Asks for the available count again after each read, since reading may release more. Zero or a
// negative count ends the loop. With 1000 samples held and 300 ready, the vectors grow to 1300 and
// the read lands at index 1000.
inline void Retrieve(RB& rb, Stereo& out)
{
    for (int avail = rb.available(); avail > 0; avail = rb.available()) {
        const size_t at = out.l.size();
        out.l.resize(at + size_t(avail));
        out.r.resize(at + size_t(avail));
        float* outs[2] = {&out.l[at], &out.r[at]};
        rb.retrieve(outs, size_t(avail));
    }
}

inline Stereo RenderRubberBand(Engine e, const Stereo& in, double shift, double speed)
{
    RB rb(size_t(kSr), 2, Options(e));
    rb.setPitchScale(std::exp2(shift / 12.0));
    // The time ratio is output length over input length, the inverse of speed: speed 2 gives 0.5.
    rb.setTimeRatio(1.0 / speed);
    const size_t n = in.l.size();
    Stereo out;
    if (e == Engine::kR3Offline) {
        rb.setExpectedInputDuration(n);
        // Offline mode needs the entire input studied before any of it is processed, hence two
        // passes over the same blocks. For 1000 samples the blocks are 512 and 488, and the second
        // carries the final flag.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t pos = 0; pos < n; pos += kBlock) {
                const size_t len = std::min(kBlock, n - pos);
                const float* ins[2] = {&in.l[pos], &in.r[pos]};
                if (pass == 0)
                    rb.study(ins, len, pos + len == n);
                else {
                    rb.process(ins, len, pos + len == n);
                    Retrieve(rb, out);
                }
            }
        }
        // A negative count means the stream has ended; the break on zero keeps this from spinning
        // when nothing more comes.
        while (rb.available() >= 0) {
            Retrieve(rb, out);
            if (rb.available() == 0) break;
        }
        return out;
    }
    // Pad and delay depend on the ratios, so they are queried after both are set. One silent
    // buffer can serve both channels because the input is read-only.
    std::vector<float> pad(rb.getPreferredStartPad(), 0.0f);
    const float* padIns[2] = {pad.data(), pad.data()};
    if (!pad.empty()) rb.process(padIns, pad.size(), false);
    const size_t delay = rb.getStartDelay();
    for (size_t pos = 0; pos < n; pos += kBlock) {
        const size_t len = std::min(kBlock, n - pos);
        const float* ins[2] = {&in.l[pos], &in.r[pos]};
        rb.process(ins, len, pos + len == n);
        Retrieve(rb, out);
    }
    Retrieve(rb, out);
    // The limit keeps the erase inside an output shorter than the delay.
    const size_t drop = std::min(delay, out.l.size());
    out.l.erase(out.l.begin(), out.l.begin() + long(drop));
    out.r.erase(out.r.begin(), out.r.begin() + long(drop));
    return out;
}

inline Stereo RenderHq(const Stereo& in, double shift, double speed)
{
    HqTestHost host(kSr);
    host[kKordelParShift] = float(shift);
    host[kKordelParPlaybackSpeed] = float(speed);
    host[kKordelParSync] = 0.0f;
    const size_t latency = host.engine->LatencySamples();
    Stereo padded = in, out;
    // Trailing silence, as long as the latency, pushes the last input samples out of the engine;
    // the same count is then cut from the front.
    padded.l.resize(in.l.size() + latency, 0.0f);
    padded.r.resize(in.r.size() + latency, 0.0f);
    host.RenderAll(padded.l, padded.r, out.l, out.r, kBlock);
    out.l.erase(out.l.begin(), out.l.begin() + long(latency));
    out.r.erase(out.r.begin(), out.r.begin() + long(latency));
    return out;
}

// The vibrato measure's tone: the fundamental's phase, sample by sample, of 220 Hz x ratio with a 5.5 Hz
// vibrato of +-50 cents, and ten partials at 1/k on it.
inline std::vector<double> VibratoPhase(double ratio, size_t n)
{
    std::vector<double> phase(n);
    double p = 0;
    for (size_t i = 0; i < n; ++i) {
        const double f0 = ratio * 220.0 * std::exp2(50.0 / 1200.0 * std::sin(2.0 * M_PI * 5.5 * double(i) / kSr));
        p += 2.0 * M_PI * f0 / kSr;
        phase[i] = p;
    }
    return phase;
}

inline std::vector<float> VibratoTone(const std::vector<double>& phase)
{
    std::vector<float> x(phase.size());
    for (size_t i = 0; i < phase.size(); ++i) {
        double s = 0;
        for (int k = 1; k <= 10; ++k) s += std::sin(double(k) * phase[i]) / k;
        x[i] = float(0.15 * s);
    }
    return x;
}

// Each of the vibrato tone's partials followed through a 2048-sample Hann window by demodulating it against
// the ideal tone's own phase: the window's edges cutting the partials' periods do not move the level, so
// the ideal tone reads flat, partial by partial.
class VibratoPartials {
public:
    static constexpr size_t kLen = 2048;
    static constexpr int kCount = 10;

    VibratoPartials() : window_(kLen), turn_(kOffsets * kLen)
    {
        for (size_t i = 0; i < kLen; ++i) windowSum_ += window_[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(kLen));
        for (int o = -kReach; o <= kReach; ++o) {
            const double step = -2.0 * M_PI * 0.5 * o / kSr;
            for (size_t i = 0; i < kLen; ++i) turn_[size_t(o + kReach) * kLen + i] = std::polar(1.0, step * double(i));
        }
    }

    // Partial k's amplitude (k = 1 .. 10) in the window of x at start against its amplitude in the tone,
    // 0.15 / k, demodulated by the fundamental's phase from phase[phaseStart] on.
    std::array<double, kCount> At(const std::vector<float>& x, size_t start, const std::vector<double>& phase,
                                  size_t phaseStart) const
    {
        std::array<double, kCount> ratio{};
        std::vector<std::complex<double>> z(kLen);
        for (int k = 1; k <= kCount; ++k) {
            // Demodulated, the partial lies near 0 Hz: its level is the strongest line within 20 Hz of it.
            for (size_t i = 0; i < kLen; ++i)
                z[i] = window_[i] * double(x[start + i]) * std::polar(1.0, -double(k) * phase[phaseStart + i]);
            double best = 0;
            for (size_t o = 0; o < kOffsets; ++o) {
                std::complex<double> a = 0;
                const std::complex<double>* t = &turn_[o * kLen];
                for (size_t i = 0; i < kLen; ++i) a += z[i] * t[i];
                best = std::max(best, std::abs(a));
            }
            ratio[size_t(k - 1)] = 2.0 * best / windowSum_ / (0.15 / k);
        }
        return ratio;
    }

    // The whole tone's level in dB from its partials' powers alone, 0 dB for the tone as made.
    static double Level(const std::array<double, kCount>& ratio)
    {
        double power = 0, made = 0;
        for (int k = 1; k <= kCount; ++k) {
            const double a = 0.15 / k;
            power += ratio[size_t(k - 1)] * ratio[size_t(k - 1)] * a * a, made += a * a;
        }
        return 10.0 * std::log10(power / made + 1e-30);
    }

private:
    static constexpr int kReach = 40;
    static constexpr size_t kOffsets = 2 * kReach + 1;
    std::vector<double> window_;
    double windowSum_ = 0;
    std::vector<std::complex<double>> turn_;
};

inline Stereo Render(Engine e, const Stereo& in, double shift, double speed = 1.0)
{
    return e == Engine::kHq ? RenderHq(in, shift, speed) : RenderRubberBand(e, in, shift, speed);
}

}  // namespace hq_bench
