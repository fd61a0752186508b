// Signals and measures for the band, gate and formant controls, shared by their tests and their figures: a
// synthetic vowel whose spectral envelope is known exactly (harmonics weighted by three formant
// resonances), the envelope error of a render against it, renders with a control moved mid-stream, and
// shifted renders through either engine.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/FakeEngineHost.h"
#include "tests/engine/hq/HqTestHost.h"

namespace engine_test {

// The vowel's spectral envelope at f Hz, as a parallel formant synthesiser shapes it: three resonances
// (centre, bandwidth, peak) over a floor 20 dB under the first.
inline double FormantResponse(double f)
{
    static const double kFormants[3][3] = {{700.0, 130.0, 1.0}, {1220.0, 150.0, 0.5}, {2600.0, 200.0, 0.25}};
    double h = 0.1;
    for (const auto& r : kFormants) {
        const double detune = (f * f - r[0] * r[0]) / (f * r[1]);
        h += r[2] / std::sqrt(1.0 + detune * detune);
    }
    return h;
}

// Harmonics of f0 up to `top` Hz, each at the envelope's magnitude there, with Schroeder phases (a low
// crest factor); peak level `level`.
inline std::vector<float> Vowel(double f0, size_t n, double sampleRate, double level = 0.5, double top = 10000.0)
{
    std::vector<double> x(n, 0.0);
    const int harmonics = int(top / f0);
    for (int h = 1; h <= harmonics; ++h) {
        const double a = FormantResponse(h * f0);
        const double phase = M_PI * double(h) * double(h) / double(harmonics);
        const double w = 2.0 * M_PI * h * f0 / sampleRate;
        for (size_t i = 0; i < n; ++i) x[i] += a * std::cos(w * double(i) + phase);
    }
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = float(level * x[i] / peak);
    return out;
}

// Levels (power) of the partials h x f0 x ratio in x up to hi Hz, measured over [start, start + length).
struct Partials {
    std::vector<double> freq, power;
};

inline Partials MeasurePartials(const std::vector<float>& x, size_t start, size_t length, double f0, double ratio,
                                double sampleRate, double hi)
{
    Partials p;
    for (int h = 1; h * f0 * ratio <= hi; ++h) {
        p.freq.push_back(h * f0 * ratio);
        p.power.push_back(std::pow(SpectrumAt(x, start, length, p.freq.back(), sampleRate), 2));
    }
    return p;
}

// A spectral envelope from partial levels at f: their power weighted by a triangle of half-width `width` Hz
// around f, over the weights' sum.
inline double SmoothedEnvelope(const Partials& p, double f, double width)
{
    double s = 0, w = 0;
    for (size_t i = 0; i < p.freq.size(); ++i) {
        const double t = 1.0 - std::fabs(p.freq[i] - f) / width;
        if (t > 0) s += t * p.power[i], w += t;
    }
    return w > 0 ? s / w : 0.0;
}

inline double RmsWithoutMean(const std::vector<double>& err)
{
    double mean = 0;
    for (double e : err) mean += e;
    mean /= double(err.size());
    double s = 0;
    for (double e : err) s += (e - mean) * (e - mean);
    return std::sqrt(s / double(err.size()));
}

// Envelope error of `out`, the vowel of f0 shifted by `ratio`, against the input's envelope, in dB RMS over
// lo .. hi Hz after taking out the mean (the overall gain). Both envelopes are the partial levels smoothed
// alike (SmoothedEnvelope, every 25 Hz): the input's from its own partials, the output's from its partials
// at f0 x ratio.
inline double EnvelopeError(const std::vector<float>& in, const std::vector<float>& out, size_t start, size_t length,
                            double f0, double ratio, double sampleRate, double lo = 200.0, double hi = 5000.0)
{
    const double width = 300.0;
    const Partials a = MeasurePartials(in, start, length, f0, 1.0, sampleRate, hi + width);
    const Partials b = MeasurePartials(out, start, length, f0, ratio, sampleRate, hi + width);
    std::vector<double> err;
    for (double f = lo; f <= hi; f += 25.0)
        err.push_back(10.0 * std::log10(SmoothedEnvelope(b, f, width) / SmoothedEnvelope(a, f, width)));
    return RmsWithoutMean(err);
}

// The same partial by partial, against the exact envelope the vowel was made with: this also counts how far
// each partial's level strays from its neighbours'.
inline double PartialEnvelopeError(const std::vector<float>& out, size_t start, size_t length, double f0,
                                   double ratio, double sampleRate, double lo = 200.0, double hi = 5000.0)
{
    const Partials p = MeasurePartials(out, start, length, f0, ratio, sampleRate, hi);
    std::vector<double> err;
    for (size_t i = 0; i < p.freq.size(); ++i)
        if (p.freq[i] >= lo) err.push_back(10.0 * std::log10(p.power[i] / std::pow(FormantResponse(p.freq[i]), 2)));
    return RmsWithoutMean(err);
}

// Renders the same mono signal into both channels in blocks of 512, calling `change` on the engine before
// the block that starts at sample `at` (never, for at = 0); returns the left output.
inline std::vector<float> RenderWithChange(const std::vector<float>& in, const std::function<void(FakeEngineHost&)>& set,
                                           size_t at = 0,
                                           const std::function<void(FakeEngineHost&)>& change = nullptr)
{
    auto e = FakeEngineHost::Make();
    set(*e);
    std::vector<float> outL(in.size()), outR(in.size());
    for (size_t pos = 0; pos < in.size(); pos += 512) {
        if (change && at && pos == at) change(*e);
        const uint32_t n = uint32_t(std::min<size_t>(512, in.size() - pos));
        e->Render(&in[pos], &in[pos], &outL[pos], &outR[pos], n);
    }
    return outL;
}

// The same signal through the classic engine (engine 0) or Kordel HQ (1) at a Shift, Formant on or off, in
// blocks of 512; returns the left output.
inline std::vector<float> RenderShifted(int engine, const std::vector<float>& in, float shift, float formant)
{
    if (engine == 0)
        return RenderWithChange(in, [&](FakeEngineHost& e) {
            e.params[kKordelParShift] = shift;
            e.params[kKordelParFormant] = formant;
        });
    HqTestHost host;
    host[kKordelParShift] = shift;
    host[kKordelParFormant] = formant;
    std::vector<float> outL, outR;
    host.RenderAll(in, in, outL, outR);
    return outL;
}

// Level of a sinusoid of known frequency in x over [start, start + length), least-squares fitted, and the
// residual once it is taken out; both as RMS.
struct SineFit {
    double amplitude;
    std::vector<double> residual;
};

inline SineFit FitSine(const std::vector<float>& x, size_t start, size_t length, double freq, double sampleRate)
{
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (size_t i = 0; i < length; ++i) {
        const double w = 2.0 * M_PI * freq * double(start + i) / sampleRate;
        const double c = std::cos(w), s = std::sin(w), v = x[start + i];
        cc += c * c, ss += s * s, cs += c * s, xc += v * c, xs += v * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
    SineFit fit{std::hypot(a, b), std::vector<double>(length)};
    for (size_t i = 0; i < length; ++i) {
        const double w = 2.0 * M_PI * freq * double(start + i) / sampleRate;
        fit.residual[i] = x[start + i] - a * std::cos(w) - b * std::sin(w);
    }
    return fit;
}

}  // namespace engine_test
