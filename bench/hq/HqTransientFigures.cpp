// Kordel HQ's transients beside Rubber Band R3 (real-time and offline) in one run: a click train (impulses
// every 0.25 s) and kick and snare hits with 1 ms attacks, shifted by +7, -5 and +12 semitones. Read from a
// 1 ms RMS envelope of each aligned output around each hit: the pre-echo (how long before the hit the
// envelope first exceeds its peak -30 dB), the copies of a click above -20 dB (the click itself counted),
// and the attack of a drum hit (its rise from -30 dB to -6 dB below its peak).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/hq/HqRender.h"
#include "tests/engine/hq/HqHitFigures.h"

using namespace hq_bench;
using hq_hits::HitFigures;

namespace {

constexpr size_t kSpacing = size_t(kSr / 4);
constexpr size_t kHits = 16;
constexpr size_t kFirst = 8192;  // the first hit, after the engine has filled its frames
constexpr size_t kLength = kFirst + kHits * kSpacing;
constexpr double kShifts[] = {7, -5, 12};

Stereo ClickTrain()
{
    Stereo s{std::vector<float>(kLength, 0.0f), std::vector<float>(kLength, 0.0f)};
    for (size_t h = 0; h < kHits; ++h) s.l[kFirst + h * kSpacing] = s.r[kFirst + h * kSpacing] = 0.8f;
    return s;
}

// Kick (a falling sine) and snare (a tone and noise) in turn, each with a 1 ms linear attack, over by 0.12 s.
Stereo Drums()
{
    Stereo s{std::vector<float>(kLength, 0.0f), std::vector<float>(kLength, 0.0f)};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (size_t h = 0; h < kHits; ++h) {
        const bool kick = h % 2 == 0;
        double phase = 0;
        for (size_t i = 0; i < size_t(0.12 * kSr); ++i) {
            const double t = double(i) / kSr;
            const double attack = std::min({1.0, t / 0.001, (0.12 - t) / 0.01});
            double v;
            if (kick) {
                phase += 2 * M_PI * (50.0 + 100.0 * std::exp(-t / 0.03)) / kSr;
                v = std::sin(phase) * std::exp(-t / 0.05);
            } else {
                phase += 2 * M_PI * 190.0 / kSr;
                v = 0.5 * std::sin(phase) * std::exp(-t / 0.05) + 0.6 * noise(rng) * std::exp(-t / 0.04);
            }
            const size_t at = kFirst + h * kSpacing + i;
            s.l[at] = s.r[at] = float(0.7 * attack * v);
        }
    }
    return s;
}

HitFigures Measure(const Stereo& s) { return hq_hits::Measure(s.l, s.r, {kSr, kFirst, kSpacing, kHits}); }

}  // namespace

int main()
{
    const Engine engines[] = {Engine::kHq, Engine::kR3Realtime, Engine::kR3Offline};
    const Stereo clicks = ClickTrain(), drums = Drums();
    std::printf("| at +7 / -5 / +12 | click pre-echo, mean (worst) ms | copies of a click above -20 dB | click level against the input (dB) | drum pre-echo (ms) | drum attack (ms) |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const HitFigures input = Measure(drums), clickInput = Measure(clicks);
    for (Engine e : engines) {
        HitFigures c[3], d[3];
        for (int s = 0; s < 3; ++s) {
            c[s] = Measure(Render(e, clicks, kShifts[s]));
            d[s] = Measure(Render(e, drums, kShifts[s]));
        }
        std::printf("| %s | %.1f (%.1f) / %.1f (%.1f) / %.1f (%.1f) | %d / %d / %d | %.1f / %.1f / %.1f | %.1f / %.1f / %.1f | "
                    "%.1f / %.1f / %.1f |\n",
                    Name(e), c[0].preEcho, c[0].worstPreEcho, c[1].preEcho, c[1].worstPreEcho, c[2].preEcho,
                    c[2].worstPreEcho, c[0].copies, c[1].copies, c[2].copies, c[0].peakDb - clickInput.peakDb,
                    c[1].peakDb - clickInput.peakDb, c[2].peakDb - clickInput.peakDb, d[0].preEcho, d[1].preEcho,
                    d[2].preEcho, d[0].attack, d[1].attack, d[2].attack);
    }
    std::printf("\nThe drums' input: pre-echo %.1f ms, attack %.1f ms.\n", input.preEcho, input.attack);
    return 0;
}
