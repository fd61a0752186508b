// Signals and measurements shared by the engine's tests and its sound figures: sines, noise, a windowed
// frequency estimate, and simple sums.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace engine_test {

inline std::vector<float> Sine(double freq, size_t n, double sampleRate, double amplitude = 0.5, double phase = 0)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = float(amplitude * std::sin(2.0 * M_PI * freq * double(i) / sampleRate + phase));
    return x;
}

// Deterministic white noise in [-amplitude, amplitude].
inline std::vector<float> Noise(size_t n, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> x(n);
    uint32_t s = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        x[i] = amplitude * (float(s >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

// Magnitude of the Hann-windowed segment's spectrum at one frequency.
inline double SpectrumAt(const std::vector<float>& x, size_t start, size_t length, double freq, double sampleRate)
{
    double re = 0, im = 0;
    const double w = 2.0 * M_PI * freq / sampleRate;
    for (size_t i = 0; i < length; ++i) {
        const double win = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(length - 1));
        re += win * x[start + i] * std::cos(w * double(i));
        im -= win * x[start + i] * std::sin(w * double(i));
    }
    return std::hypot(re, im);
}

// Frequency of the strongest partial within [lo, hi] Hz: a coarse scan, then golden-section refinement.
inline double EstimateFrequency(const std::vector<float>& x, size_t start, size_t length, double sampleRate,
                                double lo, double hi)
{
    double best = lo, bestMag = -1;
    for (double f = lo; f <= hi; f += 0.5) {
        const double m = SpectrumAt(x, start, length, f, sampleRate);
        if (m > bestMag) bestMag = m, best = f;
    }
    double a = best - 0.5, b = best + 0.5;
    const double g = 0.6180339887498949;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = SpectrumAt(x, start, length, c, sampleRate), fd = SpectrumAt(x, start, length, d, sampleRate);
    for (int it = 0; it < 40; ++it) {
        if (fc > fd) {
            b = d, d = c, fd = fc;
            c = b - g * (b - a);
            fc = SpectrumAt(x, start, length, c, sampleRate);
        } else {
            a = c, c = d, fc = fd;
            d = a + g * (b - a);
            fd = SpectrumAt(x, start, length, d, sampleRate);
        }
    }
    return 0.5 * (a + b);
}

inline double Rms(const std::vector<float>& x, size_t start, size_t length)
{
    double s = 0;
    for (size_t i = start; i < start + length; ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(length));
}

inline bool AllFinite(const std::vector<float>& x)
{
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace engine_test
