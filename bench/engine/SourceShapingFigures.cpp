// The sound and cost figures of the band, gate and formant controls, printed one per line: a tone outside
// the band removed while one inside stays, white noise under a sine removed by the gate, a synthetic vowel's
// envelope error after a shift with Formant on and off in both engines, the transient a moved control leaves
// against a gain step of the same size, and the frame's cost at the defaults and with each control on.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/engine/ShapingTestSignals.h"

using namespace engine_test;

namespace {

constexpr double kSr = 44100.0;
using Set = std::function<void(FakeEngineHost&)>;

double Db(double x) { return 20.0 * std::log10(x); }

void BandFigures()
{
    const size_t n = size_t(kSr * 2);
    std::vector<float> in = Sine(1000.0, n, kSr, 0.25);
    const auto high = Sine(6000.0, n, kSr, 0.25), low = Sine(150.0, n, kSr, 0.25);
    for (size_t i = 0; i < n; ++i) in[i] += high[i] + low[i];
    const size_t start = 32768, length = 32768;
    const auto ref = RenderWithChange(in, [](FakeEngineHost&) {});
    const auto cut = RenderWithChange(in, [](FakeEngineHost& e) {
        e.params[kKordelParMinFreqLeft] = 500.0f;
        e.params[kKordelParMaxFreqLeft] = 3000.0f;
    });
    for (double f : {150.0, 1000.0, 6000.0}) {
        const double a = SpectrumAt(ref, start, length, f, kSr), b = SpectrumAt(cut, start, length, f, kSr);
        std::printf("band 500 Hz .. 3 kHz, tones at 150, 1000 and 6000 Hz: the %.0f Hz tone %+.2f dB against the defaults\n",
                    f, Db(b / a));
    }
}

// A sine fit's residual, Hann-windowed: its power within `guard` Hz of `freq` (the window's transform summed
// bin by bin there) and in all (Parseval), each over the positive frequencies.
struct ResidualPower {
    double near, total;
};

ResidualPower SplitResidual(const std::vector<double>& residual, double freq, double guard)
{
    const std::vector<float> x(residual.begin(), residual.end());
    const size_t n = x.size();
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1));
        total += w * w * double(x[i]) * double(x[i]);
    }
    double near = 0;
    for (double f = freq - guard; f <= freq + guard; f += kSr / double(n)) near += std::pow(SpectrumAt(x, 0, n, f, kSr), 2);
    return {near, total * double(n) / 2.0};
}

// The gate keeps the bins of the sine's main lobe (2 bins, 43 Hz, either side of it), and with them the noise
// they hold: the noise beyond the lobe is what a gate on the bins can remove, and everything but the sine
// counts also what it cannot.
void GateFigures()
{
    const size_t n = size_t(kSr * 2);
    const double f = 1000.0, lobe = 2.0 * kSr / 2048.0;
    std::vector<float> in = Sine(f, n, kSr, 0.5);
    // White noise 40 dB under the sine: RMS 0.01 x the sine's 0.354 (uniform noise of peak a has RMS a/sqrt 3).
    const auto noise = Noise(n, 31, float(0.5 / std::sqrt(2.0) * 0.01 * std::sqrt(3.0)));
    for (size_t i = 0; i < n; ++i) in[i] += noise[i];
    const size_t start = 32768, length = 32768;
    const auto ref = RenderWithChange(in, [](FakeEngineHost&) {});
    const auto gated = RenderWithChange(in, [](FakeEngineHost& e) { e.params[kKordelParGateLeft] = 0.05f; });
    const SineFit a = FitSine(ref, start, length, f, kSr), b = FitSine(gated, start, length, f, kSr);
    const ResidualPower ra = SplitResidual(a.residual, f, lobe), rb = SplitResidual(b.residual, f, lobe);
    std::printf("gate 0.05, 1 kHz sine with white noise 40 dB under it: sine %+.2f dB; noise beyond the sine's main "
                "lobe (%.0f Hz either side) %.1f dB down; everything but the sine %.1f dB down (the noise within the "
                "lobe, %.1f dB under all of it at the defaults, the gate keeps with the sine: %.1f dB down)\n",
                Db(b.amplitude / a.amplitude), lobe, -10.0 * std::log10((rb.total - rb.near) / (ra.total - ra.near)),
                -10.0 * std::log10(rb.total / ra.total), -10.0 * std::log10(ra.near / ra.total),
                -10.0 * std::log10(rb.near / ra.near));
}

void FormantFigures()
{
    const size_t n = size_t(kSr * 2);
    const double f0 = 120.0;
    const auto in = Vowel(f0, n, kSr);
    const size_t start = 32768, length = 32768;
    std::printf("vowel (120 Hz, formants 700/1220/2600 Hz), the engine at the defaults: envelope error %.2f dB RMS, "
                "partial by partial %.2f dB RMS\n",
                EnvelopeError(in, RenderWithChange(in, [](FakeEngineHost&) {}), start, length, f0, 1.0, kSr),
                PartialEnvelopeError(RenderWithChange(in, [](FakeEngineHost&) {}), start, length, f0, 1.0, kSr));
    const char* names[] = {"classic", "Kordel HQ"};
    const auto noise = Noise(n, 3, 0.3f);
    for (int engine = 0; engine < 2; ++engine) {
        for (float shift : {7.0f, -5.0f}) {
            const double ratio = std::exp2(shift / 12.0);
            for (float formant : {1.0f, 0.0f}) {
                const auto out = RenderShifted(engine, in, shift, formant);
                std::printf("%s, vowel, Shift %+.0f, Formant %s: envelope error %.2f dB RMS over 200 Hz .. 5 kHz; "
                            "partial by partial %.2f dB RMS\n",
                            names[engine], shift, formant != 0.0f ? "on " : "off",
                            EnvelopeError(in, out, start, length, f0, ratio, kSr),
                            PartialEnvelopeError(out, start, length, f0, ratio, kSr));
            }
        }
        for (float shift : {7.0f, -5.0f, 12.0f})
            std::printf("%s, white noise, Shift %+.0f: level with Formant on against off %+.2f dB\n", names[engine],
                        shift,
                        Db(Rms(RenderShifted(engine, noise, shift, 1.0f), start, length) /
                           Rms(RenderShifted(engine, noise, shift, 0.0f), start, length)));
    }
}

// The envelope of one frame of a flat harmonic comb: how far it strays from flat over 300 Hz (or 1.5 spacings)
// to 5 kHz.
void CombFigures()
{
    const float width = float(kSr / 2048.0);
    FFTSetup setup = vDSP_create_fftsetup(11, kFFTRadix2);
    KordelSourceShaping shaping;
    KordelShapingSettings settings;
    settings.formant = true;
    // One Hann-windowed frame's magnitudes into the unit.
    const auto analyse = [&](const std::function<double(int)>& signal) {
        std::vector<float> re(1024), im(1024), mag(1024);
        for (int j = 0; j < 2048; ++j)
            (j % 2 ? im : re)[size_t(j / 2)] = float(signal(j) * (0.5 - 0.5 * std::cos(2 * M_PI * j / 2047.0)));
        const DSPSplitComplex split{re.data(), im.data()};
        vDSP_fft_zrip(setup, &split, 1, 11, kFFTDirection_Forward);
        for (int k = 0; k < 1024; ++k) mag[size_t(k)] = std::hypot(re[size_t(k)], im[size_t(k)]);
        shaping.Analyse(mag.data(), width, settings);
    };
    const auto vowel = Vowel(120.0, 8192, kSr);
    analyse([&](int j) { return double(vowel[4096 + size_t(j)]); });
    std::vector<double> err;
    for (int k = int(200.0 / width); k < int(5000.0 / width); ++k)
        err.push_back(Db(shaping.Envelope()[k] / FormantResponse(k * double(width))));
    std::printf("envelope of one frame of the vowel against the exact one: %.2f dB RMS over 200 Hz .. 5 kHz\n",
                RmsWithoutMean(err));
    for (double spacing : {100.0, 150.0, 200.0, 300.0, 400.0}) {
        analyse([spacing](int j) {
            double x = 0;
            for (int h = 1; h * spacing < 20000.0; ++h) x += 0.01 * std::cos(2 * M_PI * h * spacing * j / kSr + 0.3 * h * h);
            return x;
        });
        double lo = 1e9, hi = -1e9;
        for (int k = int(std::max(300.0, 1.5 * spacing) / width); k < int(5000.0 / width); ++k) {
            const double db = Db(shaping.Envelope()[k]);
            lo = std::min(lo, db), hi = std::max(hi, db);
        }
        std::printf("envelope of a flat comb of harmonics %.0f Hz apart: %.2f dB peak to peak\n", spacing, hi - lo);
    }
    // The engine's own spread of partial levels when it shifts a flat comb, Formant off.
    std::vector<float> comb(size_t(kSr * 2), 0.0f);
    for (int h = 1; h * 120.0 < 10000.0; ++h) {
        const auto s = Sine(h * 120.0, comb.size(), kSr, 0.02, M_PI * h * h / 83.0);
        for (size_t i = 0; i < comb.size(); ++i) comb[i] += s[i];
    }
    for (float shift : {7.0f, -5.0f}) {
        const auto out = RenderWithChange(comb, [shift](FakeEngineHost& e) { e.params[kKordelParShift] = shift; });
        const Partials p = MeasurePartials(out, 32768, 32768, 120.0, std::exp2(shift / 12.0), kSr, 5000.0);
        std::vector<double> db;
        for (size_t i = 0; i < p.freq.size(); ++i)
            if (p.freq[i] >= 200.0) db.push_back(10.0 * std::log10(p.power[i]));
        std::printf("flat comb of 120 Hz harmonics, Shift %+.0f, Formant off: partial levels spread %.2f dB RMS over "
                    "200 Hz .. 5 kHz\n",
                    shift, RmsWithoutMean(db));
    }
}

// Energy above 9 kHz (a 255-tap Blackman-windowed high-pass) of the output in the 8192 samples after a
// change reaches it, in dB under the signal's power before it.
double TransientLevel(const std::vector<float>& out, size_t at)
{
    static std::vector<double> taps;
    if (taps.empty()) {
        const int m = 255, c = m / 2;
        const double fc = 9000.0 / kSr;
        for (int i = 0; i < m; ++i) {
            const double t = i - c;
            const double lp = t == 0 ? 2 * fc : std::sin(2 * M_PI * fc * t) / (M_PI * t);
            const double w = 0.42 - 0.5 * std::cos(2 * M_PI * i / (m - 1)) + 0.08 * std::cos(4 * M_PI * i / (m - 1));
            taps.push_back(((t == 0 ? 1.0 : 0.0) - lp) * w);
        }
    }
    const size_t from = at, to = at + 2048 + 8192;
    double e = 0, s = 0;
    for (size_t i = from; i < to; ++i) {
        double y = 0;
        for (size_t j = 0; j < taps.size(); ++j) y += taps[j] * out[i - j];
        e += y * y;
    }
    for (size_t i = at - 8192; i < at; ++i) s += double(out[i]) * out[i];
    return 10.0 * std::log10(e / s);
}

// A control moved at a block boundary against the output Gain stepped from 1 to the level the move leaves,
// and against no change at all.
void ClickFigure(const char* what, const std::vector<float>& in, const Set& base, const Set& move)
{
    const size_t at = 65536, probe = 16384;
    const auto moved = RenderWithChange(in, base, at, move);
    const double before = Rms(moved, at + 2048 - probe, probe), after = Rms(moved, at + 2048 + 4096, probe);
    const float gain = float(after / before);
    const auto stepped = RenderWithChange(in, base, at, [gain](FakeEngineHost& e) { e.params[kKordelParGain] = gain; });
    const auto steady = RenderWithChange(in, base);
    std::printf("moved while playing, %s: level %+.1f dB; energy above 9 kHz in the 10240 samples after: %.1f dB, a "
                "Gain step of the same size %.1f dB, no change %.1f dB (under the signal)\n",
                what, Db(gain), TransientLevel(moved, at), TransientLevel(stepped, at), TransientLevel(steady, at));
}

void ClickFigures()
{
    const size_t n = size_t(kSr * 3);
    std::vector<float> tones = Sine(500.0, n, kSr, 0.25);
    const auto t3 = Sine(3000.0, n, kSr, 0.25);
    for (size_t i = 0; i < n; ++i) tones[i] += t3[i];
    // What a click looks like to the measure: the input itself stops dead between two samples.
    std::vector<float> cut = tones;
    for (size_t i = 65536 - 2048; i < n; ++i) cut[i] = 0.0f;
    std::vector<float> cutOut = RenderWithChange(cut, [](FakeEngineHost&) {});
    std::printf("a click for comparison, 500 + 3000 Hz tones cut off dead: energy above 9 kHz in the 10240 samples "
                "after %.1f dB under the signal\n",
                TransientLevel(cutOut, 65536));
    const Set none = [](FakeEngineHost&) {};
    ClickFigure("Max Freq 22050 -> 1500 Hz (500 + 3000 Hz tones)", tones, none,
                [](FakeEngineHost& e) { e.params[kKordelParMaxFreqLeft] = 1500.0f; });
    ClickFigure("Min Freq 0.5 -> 1500 Hz (the same)", tones, none,
                [](FakeEngineHost& e) { e.params[kKordelParMinFreqLeft] = 1500.0f; });
    std::vector<float> weak = Sine(500.0, n, kSr, 0.25);
    const auto w3 = Sine(3000.0, n, kSr, 0.05);
    for (size_t i = 0; i < n; ++i) weak[i] += w3[i];
    ClickFigure("Gate 0 -> 0.5 (a 3 kHz tone 14 dB under a 500 Hz one)", weak, none,
                [](FakeEngineHost& e) { e.params[kKordelParGateLeft] = 0.5f; });
    // The vowel's harmonics stop at 5 kHz here, so that at +7 nothing of it reaches 9 kHz.
    const auto vowel = Vowel(120.0, n, kSr, 0.5, 5000.0);
    ClickFigure("Formant off -> on (the vowel to 5 kHz at Shift +7)", vowel,
                [](FakeEngineHost& e) { e.params[kKordelParShift] = 7.0f; },
                [](FakeEngineHost& e) { e.params[kKordelParFormant] = 1.0f; });
}

// Median time of one frame's spectral stage on a warmed engine, in microseconds.
double SpectralMicros(const Set& set)
{
    const size_t n = size_t(kSr);
    std::vector<float> in = Vowel(120.0, n, kSr);
    const auto noise = Noise(n, 5, 0.05f);
    for (size_t i = 0; i < n; ++i) in[i] += noise[i];
    auto e = FakeEngineHost::Make();
    e->params[kKordelParShift] = 7.0f;
    set(*e);
    std::vector<float> outL(n), outR(n);
    e->RenderAll(in, in, outL, outR, 512);
    std::vector<double> t;
    using clock = std::chrono::steady_clock;
    for (int i = 0; i < 4000; ++i) {
        CKordelEngine& engine = *e->engine;
        engine.FrameLoad();
        engine.FrameForward();
        const auto t0 = clock::now();
        engine.FrameSpectral();
        const auto t1 = clock::now();
        engine.FrameInverse();
        engine.FrameOverlapAdd();
        t.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    return t[t.size() / 2];
}

void CostFigures()
{
    struct Case {
        const char* name;
        Set set;
    };
    const Case cases[] = {
        {"defaults", [](FakeEngineHost&) {}},
        {"Max Freq 5 kHz on both sources", [](FakeEngineHost& e) {
             e.params[kKordelParMaxFreqLeft] = 5000.0f;
             e.params[kKordelParMaxFreqRight] = 5000.0f;
         }},
        {"Gate 0.05 on both sources", [](FakeEngineHost& e) {
             e.params[kKordelParGateLeft] = 0.05f;
             e.params[kKordelParGateRight] = 0.05f;
         }},
        {"Formant on", [](FakeEngineHost& e) { e.params[kKordelParFormant] = 1.0f; }},
    };
    // In turns, so that every case sees the same moments of a shared machine.
    std::vector<double> sums(std::size(cases), 0.0);
    const int rounds = 5;
    for (int r = 0; r < rounds; ++r)
        for (size_t c = 0; c < std::size(cases); ++c) sums[c] += SpectralMicros(cases[c].set) / rounds;
    for (size_t c = 0; c < std::size(cases); ++c)
        std::printf("cost, spectral stage of one frame at Shift +7, %s: %.2f us (median of 4000 frames, mean of %d "
                    "rounds)\n",
                    cases[c].name, sums[c], rounds);
}

}  // namespace

int main()
{
    VdspPrepareTransforms(12);
    std::printf("render build %s, vector library %s\n", KordelRenderVariant(), VdspSimdVariant());
    BandFigures();
    GateFigures();
    FormantFigures();
    CombFigures();
    ClickFigures();
    CostFigures();
    return 0;
}
