// Hits read from a 1 ms RMS envelope of a stereo signal, for the HQ engine's transient tests and benchmarks.
// Around each hit (every `spacing` samples from `first`; the first and the last are skipped): the pre-echo
// (how long before the hit the envelope first exceeds its peak -30 dB), the copies above -20 dB (the hit
// itself counted), the attack (the rise from -30 dB to -6 dB below the peak) and the peak's level; and the
// drum hits they are read on.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/CKordelParameters.h"
#include "engine/hq/KordelHqFrameTransform.h"
#include "engine/hq/KordelHqReadHead.h"

namespace hq_hits {

struct Hits {
    double rate = 44100;
    size_t first = 0, spacing = 0, count = 0;
};

struct HitFigures {
    double preEcho = 0;       // ms, the mean over the hits
    double worstPreEcho = 0;  // ms
    double attack = 0;        // ms, the mean
    int copies = 0;           // the most over the hits
    double peakDb = -300;     // the lowest peak over the hits, dB of the 1 ms RMS
};

// The 1 ms RMS of both channels over the millisecond up to each sample, in dB.
inline std::vector<double> Envelope(const std::vector<float>& l, const std::vector<float>& r, double rate)
{
    const size_t n = std::min(l.size(), r.size()), span = size_t(rate * 0.001);
    std::vector<double> prefix(n + 1, 0.0), env(n, -300.0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + 0.5 * (double(l[i]) * l[i] + double(r[i]) * r[i]);
    for (size_t i = span; i < n; ++i)
        env[i] = 10 * std::log10((prefix[i + 1] - prefix[i + 1 - span]) / double(span) + 1e-30);
    return env;
}

inline HitFigures Measure(const std::vector<float>& l, const std::vector<float>& r, const Hits& hits)
{
    const std::vector<double> env = Envelope(l, r, hits.rate);
    const size_t reach = size_t(0.1 * hits.rate), gap = size_t(0.003 * hits.rate);
    HitFigures f;
    int measured = 0;
    for (size_t h = 1; h + 1 < hits.count; ++h) {
        const size_t at = hits.first + h * hits.spacing;
        if (at < reach || at + reach >= env.size()) break;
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
        const double pre = 1000.0 * (double(at) - double(first)) / hits.rate;
        f.preEcho += pre;
        f.worstPreEcho = measured == 0 ? pre : std::max(f.worstPreEcho, pre);
        f.attack += 1000.0 * double(rise - first) / hits.rate;
        f.copies = std::max(f.copies, copies);
        f.peakDb = measured == 0 ? peak : std::min(f.peakDb, peak);
        ++measured;
    }
    if (measured > 0) f.preEcho /= measured, f.attack /= measured;
    return f;
}

// Where each hit is heard when the output is not the input's own time line: at Playback Speed s Kordel HQ's
// head reads its recording at s samples a sample and loops, so a hit may be heard in more than one pass
// or cut by a jump. A hit counts once for each pass of the head over it, at the output sample the frame that
// holds it at its centre puts it (RenderHq's alignment, the latency taken off), if the pass holds the
// frames before the hit reaches the head and after it has left the frame; the rest are cut by a jump.
struct Heard {
    struct Pass {
        size_t at;   // output sample
        size_t hit;  // index into the hits
    };
    std::vector<Pass> at;  // in the output's order
    size_t cut = 0;        // passes over a hit that a jump interrupts
};

inline Heard HeadPasses(double speed, double rate, size_t length, const std::vector<size_t>& hits)
{
    struct : KordelEngineHost {
        bool GetBeatAndTempo(double*, double*) override { return false; }
        void PublishParameter(uint32_t, float) override {}
    } host;
    KordelParameterValues values;
    for (uint32_t i = 0; i < kKordelParameterCount; ++i) values.value[i] = kKordelParameters[i].defaultValue;
    values.value[kKordelParPlaybackSpeed] = float(speed);
    values.value[kKordelParSync] = 0.0f;
    KordelHqReadHead head;
    head.BeginBlock(values, rate, host, true);
    constexpr int64_t kFrame = KordelHqFrameTransform::kLength, kHop = KordelHqFrameTransform::kHop;
    struct Pass {
        std::vector<int64_t> t, end;  // each frame's output sample and the newest input sample it holds
    };
    std::vector<Pass> passes;
    uint32_t jumps = 0;
    for (int64_t t = 0; t < int64_t(length); ++t) {
        if (t % kHop == kHop - 1) {
            if (passes.empty() || head.Discontinuities() != jumps) passes.emplace_back(), jumps = head.Discontinuities();
            passes.back().t.push_back(t);
            passes.back().end.push_back(t - head.TrailSamples());
        }
        head.Advance();
    }
    Heard heard;
    for (const Pass& p : passes)
        for (size_t hit = 0; hit < hits.size(); ++hit) {
            const int64_t c = int64_t(hits[hit]);
            size_t centred = p.t.size();
            bool before = false, after = false, held = false;
            for (size_t f = 0; f < p.t.size(); ++f) {
                before |= p.end[f] < c;
                after |= p.end[f] - kFrame >= c;
                held |= p.end[f] >= c && p.end[f] - kFrame < c;
                if (centred == p.t.size() || std::llabs(p.end[f] - kFrame / 2 - c) <
                                                 std::llabs(p.end[centred] - kFrame / 2 - c))
                    centred = f;
            }
            if (!held) continue;
            if (!before || !after) {
                ++heard.cut;
                continue;
            }
            const int64_t at = p.t[centred] - p.end[centred] + c;
            if (at >= 0 && at < int64_t(length)) heard.at.push_back({size_t(at), hit});
        }
    std::sort(heard.at.begin(), heard.at.end(), [](const Heard::Pass& a, const Heard::Pass& b) { return a.at < b.at; });
    return heard;
}

// The passes that can be read `reach` samples either side within an output of `length` samples: a hit heard
// in two passes too close together to read apart is left out, and counted in `cut` with those a jump cut.
inline std::vector<Heard::Pass> Readable(const Heard& heard, size_t length, size_t reach, int& cut)
{
    std::vector<Heard::Pass> passes;
    cut = int(heard.cut);
    const auto& at = heard.at;
    for (size_t i = 0; i < at.size(); ++i) {
        if (at[i].at + reach >= length) break;
        if ((i > 0 && at[i].at - at[i - 1].at < 2 * reach) || (i + 1 < at.size() && at[i + 1].at - at[i].at < 2 * reach)) {
            ++cut;
            continue;
        }
        passes.push_back(at[i]);
    }
    return passes;
}

// Kick (a falling sine) and snare (a tone and noise) in turn from `first`, `spacing` samples apart, each with a
// 1 ms linear attack and over by 0.12 s; the same in both channels.
inline std::vector<float> Drums(double rate, size_t first, size_t spacing, size_t hits, size_t length)
{
    std::vector<float> s(length, 0.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (size_t h = 0; h < hits; ++h) {
        const bool kick = h % 2 == 0;
        double phase = 0;
        for (size_t i = 0; i < size_t(0.12 * rate); ++i) {
            const double t = double(i) / rate;
            const double attack = std::min({1.0, t / 0.001, (0.12 - t) / 0.01});
            double v;
            if (kick) {
                phase += 2 * M_PI * (50.0 + 100.0 * std::exp(-t / 0.03)) / rate;
                v = std::sin(phase) * std::exp(-t / 0.05);
            } else {
                phase += 2 * M_PI * 190.0 / rate;
                v = 0.5 * std::sin(phase) * std::exp(-t / 0.05) + 0.6 * noise(rng) * std::exp(-t / 0.04);
            }
            const size_t at = first + h * spacing + i;
            if (at < length) s[at] = float(0.7 * attack * v);
        }
    }
    return s;
}

// One hit around an output sample where it is expected, read over `reach` samples either side.
struct Hit {
    double peakDb = -300;  // the 1 ms RMS's peak
    int events = 0;        // runs above the peak -20 dB, apart by more than 3 ms (the hit itself counted)
    double spread = 0;     // ms from the first sample above the peak -30 dB to the peak
    double attack = 0;     // ms from the peak -30 dB to the peak -6 dB
};

inline Hit MeasureHit(const std::vector<double>& env, size_t at, size_t reach, double rate)
{
    Hit h;
    const size_t from = at > reach ? at - reach : 0, to = std::min(env.size(), at + reach);
    if (from >= to) return h;
    size_t top = from;
    for (size_t i = from; i < to; ++i)
        if (env[i] > env[top]) top = i;
    h.peakDb = env[top];
    size_t first = from;
    while (first < top && env[first] < h.peakDb - 30) ++first;
    size_t rise = first;
    while (rise < top && env[rise] < h.peakDb - 6) ++rise;
    size_t lastAbove = 0;
    for (size_t i = from; i < to; ++i) {
        if (env[i] < h.peakDb - 20) continue;
        if (h.events == 0 || i - lastAbove > size_t(0.003 * rate)) ++h.events;
        lastAbove = i;
    }
    h.spread = 1000.0 * double(top - first) / rate;
    h.attack = 1000.0 * double(rise - first) / rate;
    return h;
}

}  // namespace hq_hits
