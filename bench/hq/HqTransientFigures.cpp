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

using namespace hq_bench;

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

// 1 ms RMS envelope of both channels over the millisecond up to each sample, in dB.
std::vector<double> Envelope(const Stereo& s)
{
    const size_t n = std::min(s.l.size(), s.r.size()), span = size_t(kSr * 0.001);
    std::vector<double> prefix(n + 1, 0.0), env(n, -300.0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + 0.5 * (double(s.l[i]) * s.l[i] + double(s.r[i]) * s.r[i]);
    for (size_t i = span; i < n; ++i) env[i] = 10 * std::log10((prefix[i + 1] - prefix[i + 1 - span]) / double(span) + 1e-30);
    return env;
}

struct HitFigures {
    double preEcho = 0;  // ms, the mean over the hits
    double attack = 0;   // ms
    int copies = 0;      // the most over the hits
};

HitFigures Measure(const Stereo& out)
{
    const std::vector<double> env = Envelope(out);
    const size_t reach = size_t(0.1 * kSr), gap = size_t(0.003 * kSr);
    HitFigures f;
    int measured = 0;
    for (size_t h = 1; h + 1 < kHits; ++h) {
        const size_t at = kFirst + h * kSpacing;
        if (at + reach >= env.size()) break;
        size_t top = at - reach;
        for (size_t i = at - reach; i < at + reach; ++i)
            if (env[i] > env[top]) top = i;
        const double peak = env[top];
        size_t first = at - reach;
        while (first < top && env[first] < peak - 30) ++first;
        size_t rise = first;
        while (rise < top && env[rise] < peak - 6) ++rise;
        // Copies: runs above peak -20 dB, apart by more than 3 ms.
        int copies = 0;
        size_t lastAbove = 0;
        for (size_t i = at - reach; i < at + reach; ++i) {
            if (env[i] < peak - 20) continue;
            if (copies == 0 || i - lastAbove > gap) ++copies;
            lastAbove = i;
        }
        f.preEcho += 1000.0 * (double(at) - double(first)) / kSr;
        f.attack += 1000.0 * double(rise - first) / kSr;
        f.copies = std::max(f.copies, copies);
        ++measured;
    }
    f.preEcho /= measured;
    f.attack /= measured;
    return f;
}

}  // namespace

int main()
{
    const Engine engines[] = {Engine::kHq, Engine::kR3Realtime, Engine::kR3Offline};
    const Stereo clicks = ClickTrain(), drums = Drums();
    std::printf("| at +7 / -5 / +12 | click pre-echo (ms) | copies of a click above -20 dB | drum pre-echo (ms) | drum attack (ms) |\n");
    std::printf("|---|---|---|---|---|\n");
    const HitFigures input = Measure(drums);
    for (Engine e : engines) {
        HitFigures c[3], d[3];
        for (int s = 0; s < 3; ++s) {
            c[s] = Measure(Render(e, clicks, kShifts[s]));
            d[s] = Measure(Render(e, drums, kShifts[s]));
        }
        std::printf("| %s | %.1f / %.1f / %.1f | %d / %d / %d | %.1f / %.1f / %.1f | %.1f / %.1f / %.1f |\n", Name(e),
                    c[0].preEcho, c[1].preEcho, c[2].preEcho, c[0].copies, c[1].copies, c[2].copies, d[0].preEcho,
                    d[1].preEcho, d[2].preEcho, d[0].attack, d[1].attack, d[2].attack);
    }
    std::printf("\nThe drums' input: pre-echo %.1f ms, attack %.1f ms.\n", input.preEcho, input.attack);
    return 0;
}
