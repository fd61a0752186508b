// The engine's sound figures, printed one per line: null-test depth at the defaults (output against the
// input delayed by the reported latency, and by the latency plus the read head's half sample, each scaled
// by the measured gain), the pitch error in cents of shifted sines, and the level of the hop-rate ripple.
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/FakeEngineHost.h"

using namespace engine_test;

namespace {

constexpr double kSr = 44100.0;

std::vector<float> RenderMono(const std::vector<float>& in, float shift, float speed, float separation = 0)
{
    auto e = FakeEngineHost::Make();
    e->params[kKordelParShift] = shift;
    e->params[kKordelParPlaybackSpeed] = speed;
    e->params[kKordelParCenterSeparation] = separation;
    std::vector<float> outL, outR;
    e->RenderAll(in, in, outL, outR, 512);
    return outL;
}

// Residual of out against g * reference over [start, end), g fitted by least squares, in dB below the signal.
double NullDepth(const std::vector<float>& out, const std::vector<double>& ref, size_t start, size_t end, double* gain)
{
    double xy = 0, yy = 0;
    for (size_t i = start; i < end; ++i) xy += out[i] * ref[i], yy += ref[i] * ref[i];
    const double g = xy / yy;
    double res = 0;
    for (size_t i = start; i < end; ++i) res += (out[i] - g * ref[i]) * (out[i] - g * ref[i]);
    *gain = g;
    return 10.0 * std::log10(res / (g * g * yy));
}

void NullTest(const char* name, const std::vector<float>& in)
{
    const auto out = RenderMono(in, 0, 1);
    const size_t n = in.size(), start = 8192, end = n - 4096;
    std::vector<double> whole(n, 0.0), half(n, 0.0);
    for (size_t i = 2049; i < n; ++i) {
        whole[i] = in[i - 2048];
        half[i] = 0.5 * (double(in[i - 2048]) + in[i - 2049]);
    }
    double g1, g2;
    const double d1 = NullDepth(out, whole, start, end, &g1);
    const double d2 = NullDepth(out, half, start, end, &g2);
    std::printf("null test, %s, defaults: %.1f dB against the input 2048 samples late (gain %.4f); %.1f dB against it "
                "2048.5 samples late (gain %.4f)\n",
                name, d1, g1, d2, g2);
}

void PitchError(float shift, float speed, double freq)
{
    const size_t n = size_t(kSr * 2);
    const auto out = RenderMono(Sine(freq, n, kSr), shift, speed);
    const double expected = freq * std::exp2(shift / 12.0);
    const double measured = EstimateFrequency(out, 44100, 32768, kSr, expected - 30, expected + 30);
    std::printf("pitch, %.0f Hz sine, Shift %+.0f, Playback Speed %.2f: %.3f Hz against %.3f Hz, %+.3f cents\n", freq,
                shift, speed, measured, expected, 1200.0 * std::log2(measured / expected));
}

void HopRipple()
{
    // A 4410 Hz sine has a period of 10 samples: its envelope, demodulated over one period, shows the gain's
    // ripple at the hop rate (44100 / 256 Hz).
    const size_t n = size_t(kSr * 2);
    const double f = 4410.0;
    const auto out = RenderMono(Sine(f, n, kSr), 0, 1);
    std::vector<double> env;
    for (size_t i = 22050; i + 10 < n - 4096; ++i) {
        std::complex<double> s = 0;
        for (size_t j = i; j < i + 10; ++j) s += double(out[j]) * std::polar(1.0, -2.0 * M_PI * f * double(j) / kSr);
        env.push_back(std::abs(s) / 5.0);
    }
    double mean = 0;
    for (double v : env) mean += v;
    mean /= double(env.size());
    std::complex<double> hop = 0;
    for (size_t i = 0; i < env.size(); ++i) hop += env[i] * std::polar(1.0, -2.0 * M_PI * double(i) / 256.0);
    const double amp = 2.0 * std::abs(hop) / double(env.size());

    // The same from the window alone: the sum of the squared window over the eight frames covering a sample.
    auto e = FakeEngineHost::Make();
    std::vector<float> x(300, 0.0f), y(300);
    e->Render(x.data(), x.data(), y.data(), y.data(), 300);
    double lo = 1e9, hi = 0;
    for (int p = 0; p < 256; ++p) {
        double s = 0;
        const auto& window = e->Probe().Window();
        for (int j = 0; j < 8; ++j) s += double(window[p + 256 * j]) * window[p + 256 * j];
        lo = std::min(lo, s), hi = std::max(hi, s);
    }
    std::printf("hop-rate ripple, 4410 Hz sine, defaults: %.1f dB below the mean envelope (%.2e); squared-window "
                "sum %.6f .. %.6f, peak to peak %.1f dB below its mean\n",
                20.0 * std::log10(amp / mean), amp / mean, lo, hi, 20.0 * std::log10((hi - lo) / (0.5 * (hi + lo))));
}

}  // namespace

int main()
{
    VdspPrepareTransforms(12);
    std::printf("render build %s, vector library %s\n", KordelRenderVariant(), VdspSimdVariant());
    const size_t n = size_t(kSr * 3);
    std::vector<float> chord = Sine(220.0, n, kSr, 0.2);
    for (double f : {277.18, 329.63, 440.0, 1318.5}) {
        const auto s = Sine(f, n, kSr, 0.1);
        for (size_t i = 0; i < n; ++i) chord[i] += s[i];
    }
    NullTest("five sines", chord);
    NullTest("white noise", Noise(n, 21, 0.3f));
    PitchError(7, 1, 440);
    PitchError(-5, 1, 440);
    PitchError(12, 1, 440);
    PitchError(0, 2, 440);
    PitchError(0, 0.5f, 440);
    HopRipple();
    return 0;
}
