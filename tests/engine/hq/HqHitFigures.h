// Hits read from a 1 ms RMS envelope of a stereo signal, for the HQ engine's transient tests and benchmarks.
// Around each hit (every `spacing` samples from `first`; the first and the last are skipped): the pre-echo
// (how long before the hit the envelope first exceeds its peak -30 dB), the copies above -20 dB (the hit
// itself counted), the attack (the rise from -30 dB to -6 dB below the peak) and the peak's level.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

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

}  // namespace hq_hits
