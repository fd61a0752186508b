// Kordel HQ beside Rubber Band (R3 real-time, R3 offline, R2 real-time) in one run: the figures of the HQ
// engine's targets, on synthetic signals whose truth is known and on the demo loop's mix, printed one table
// per measure. Every output is first aligned to its input (Kordel HQ: its 2048 samples of latency; Rubber
// Band: its start pad and start delay), so that the measures compare like with like.
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/hq/HqRender.h"
#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/hq/HqTestHost.h"
#include "tools/demoloop/DemoLoop.h"

namespace {

using namespace hq_bench;

// These are the rows of the tables and their order; the cost measure keeps a list of its own.
const Engine kAll[] = {Engine::kHq, Engine::kR3Realtime, Engine::kR3Offline, Engine::kR2Realtime};
// Not const: main cuts it down to Kordel HQ alone when asked, which has to happen before any
// measure runs, as each one loops over what it finds here.
std::vector<Engine> kCompared(std::begin(kAll), std::end(kAll));

// The same samples go to both channels, so the measures fed by it read only the left output.
Stereo Mono(const std::vector<float>& x) { return {x, x}; }

// Sum of squares over [start, end), added up in double. An end past the signal is cut to its
// length, and a start at or past that end gives 0.
double Energy(const std::vector<float>& x, size_t start, size_t end)
{
    double s = 0;
    for (size_t i = start; i < std::min(end, x.size()); ++i) s += double(x[i]) * x[i];
    return s;
}

// ---------------------------------------------------------------------------------------------------------

void Unity(const Stereo& mix)
{
    // An engine that passes the sound through untouched leaves nothing when its input is
    // subtracted, so the more negative the figure the better. Both channels go into one residual.
    std::printf("\n## Unity (Shift 0, speed 1): residual against the aligned input, demo mix and white noise\n");
    std::printf("| engine | demo mix null (dB) | noise null (dB) |\n|---|---|---|\n");
    const size_t n = 44100 * 4;
    const Stereo noise{engine_test::Noise(n, 11, 0.3f), engine_test::Noise(n, 12, 0.3f)};
    for (Engine e : kCompared) {
        double figures[2];
        int i = 0;
        for (const Stereo* s : {&mix, &noise}) {
            const Stereo out = Render(e, *s, 0);
            // With the loop's start at 4096 this leaves 4096 samples out at either end. The
            // subtraction is unsigned, so both signals must be longer than that.
            const size_t end = std::min(out.l.size(), s->l.size()) - 4096;
            double res = 0, ref = 0;
            for (size_t j = 4096; j < end; ++j) {
                res += double(out.l[j] - s->l[j]) * (out.l[j] - s->l[j]) + double(out.r[j] - s->r[j]) * (out.r[j] - s->r[j]);
                ref += double(s->l[j]) * s->l[j] + double(s->r[j]) * s->r[j];
            }
            // The floor keeps the logarithm finite when output and input are identical: with a
            // reference energy of 1e4 such a null prints as -340 dB.
            figures[i++] = 10.0 * std::log10(std::max(res, 1e-30) / ref);
        }
        std::printf("| %s | %.1f | %.1f |\n", Name(e), figures[0], figures[1]);
    }
}

// Each cell is the lowest and highest gain over the 25 sines, so an engine with a flat response
// prints +0.00 .. +0.00.
void SineLevels()
{
    std::printf("\n## Sine level over 50 Hz - 9 kHz (25 log-spaced sines, level of the second half second)\n");
    std::printf("| engine | +7 (dB) | -5 (dB) | +12 (dB) |\n|---|---|---|---|\n");
    const size_t n = 44100;
    for (Engine e : kCompared) {
        std::string cells;
        for (double shift : {7.0, -5.0, 12.0}) {
            double lo = 1e9, hi = -1e9;
            for (int i = 0; i < 25; ++i) {
                // Equal steps in log frequency, each about 1.24 times the last: i = 0 gives 50 Hz,
                // i = 12 about 671 Hz and i = 24 gives 9 kHz, which at +12 comes out at 18 kHz,
                // still under half the sample rate.
                const double f = 50.0 * std::pow(9000.0 / 50.0, i / 24.0);
                const auto x = engine_test::Sine(f, n, kSr, 0.25);
                const Stereo out = Render(e, Mono(x), shift);
                // Output and input are summed over the same samples, so where the sine's period is
                // cut matters little. The first half second, where an engine settles, and the last
                // 2048 samples stay out.
                const double level = 10.0 * std::log10(Energy(out.l, n / 2, n - 2048) / Energy(x, n / 2, n - 2048));
                lo = std::min(lo, level), hi = std::max(hi, level);
            }
            char cell[64];
            std::snprintf(cell, sizeof cell, " %+.2f .. %+.2f |", lo, hi);
            cells += cell;
        }
        std::printf("| %s |%s\n", Name(e), cells.c_str());
    }
}

std::vector<float> Vibrato(double ratio, size_t n) { return VibratoTone(VibratoPhase(ratio, n)); }

// The strongest frequency of a 2048-sample window within [lo, hi], where the window's peak is the only one.
double PeakFrequency(const std::vector<float>& x, size_t start, double lo, double hi)
{
    // Golden section search: with this ratio one of the two inner points of the old interval is
    // also an inner point of the new one, so each step needs only one new spectrum reading. On [0,
    // 1] the points are 0.382 and 0.618; once the right end is dropped they are 0.236 and 0.382.
    const double g = 0.6180339887498949;
    double a = lo, b = hi, c = b - g * (b - a), d = a + g * (b - a);
    double fc = engine_test::SpectrumAt(x, start, 2048, c, kSr), fd = engine_test::SpectrumAt(x, start, 2048, d, kSr);
    // Thirty steps shrink the interval by 0.618^30, about 5e-7: a search 15 Hz wide around 220 Hz
    // ends within about 1e-5 Hz.
    for (int it = 0; it < 30; ++it) {
        if (fc > fd) {
            // The peak lies left of d. The old c becomes d with its reading and must be moved over
            // before c is overwritten.
            b = d, d = c, fd = fc;
            c = b - g * (b - a);
            fc = engine_test::SpectrumAt(x, start, 2048, c, kSr);
        } else {
            // The mirror case: the peak lies right of c, and the old d serves as the new c.
            a = c, c = d, fc = fd;
            d = a + g * (b - a);
            fd = engine_test::SpectrumAt(x, start, 2048, d, kSr);
        }
    }
    return 0.5 * (a + b);
}

// The fundamental's frequency in windows of 2048 samples every 128, each searched within 60 cents of the
// guide's, and the level of each window in dB.
void Track(const std::vector<float>& x, const std::vector<double>& guide, std::vector<double>& freq,
           std::vector<double>& level)
{
    freq.clear(), level.clear();
    // A factor of about 1.035: around a guide of 220 Hz the search runs from 212.5 to 227.8 Hz,
    // far from the second partial, so the window's peak there is the fundamental's.
    const double span = std::exp2(60.0 / 1200.0);
    // Stops at the end of the guide or of the signal, whichever comes first, so the results may be
    // shorter than the guide. Entry i belongs to the window starting at sample 128 i.
    for (size_t i = 0, start = 0; i < guide.size() && start + 2048 <= x.size(); ++i, start += 128) {
        freq.push_back(PeakFrequency(x, start, guide[i] / span, guide[i] * span));
        // Mean square in dB; the small term makes a silent window read -300 dB instead of minus
        // infinity.
        level.push_back(10.0 * std::log10(Energy(x, start, start + 2048) / 2048.0 + 1e-30));
    }
}

// The standard deviation of the levels, dB, leaving out 40 windows at either end.
double LevelDeviation(const std::vector<double>& lv)
{
    double mean = 0, var = 0;
    // Forty windows are 5120 samples, about 116 ms. There must be more than 80 levels, or the
    // unsigned bounds no longer enclose a range.
    const size_t a = 40, b = lv.size() - 40;
    for (size_t i = a; i < b; ++i) mean += lv[i];
    mean /= double(b - a);
    for (size_t i = a; i < b; ++i) var += (lv[i] - mean) * (lv[i] - mean);
    return std::sqrt(var / double(b - a));
}

// One tone's vibrato figures against the ideal shifted tone's: the fundamental's pitch error (RMS cents at
// the best lag of +-8 windows), the wobble of each window's level, and the level against the ideal's at
// that lag from the partials' demodulated powers, which the window's cut of the periods does not move.
struct VibratoScore {
    double cents, wobble, againstIdeal;
};

struct VibratoIdeal {
    // The phase has one entry a sample, the other three one entry a window, so window j goes with
    // phase[j * 128].
    std::vector<double> phase, freq, level, partialLevel;
};

// The lag is found from the pitch track first and then reused for the level, so that both are
// compared with the same moment of the ideal tone.
VibratoScore ScoreVibrato(const std::vector<float>& x, const VibratoIdeal& ideal, const VibratoPartials& partials)
{
    std::vector<double> f, lv;
    Track(x, ideal.freq, f, lv);
    const std::vector<double>& fi = ideal.freq;
    double best = 1e9;
    int bestLag = 0;
    // Eight windows are 1024 samples, about 23 ms either way: a small delay left after alignment
    // does not count as a pitch error.
    for (int lag = -8; lag <= 8; ++lag) {
        double sum = 0;
        int c = 0;
        for (size_t i = 40; i + 40 < f.size(); ++i) {
            const long j = long(i) + lag;
            if (j < 0 || size_t(j) >= fi.size()) continue;
            // Cents, 1200 to the octave: 222 Hz read against 220 Hz is 15.7 cents.
            const double d = 1200.0 * std::log2(f[i] / fi[size_t(j)]);
            sum += d * d, ++c;
        }
        // Strictly smaller, so between equal lags the earliest tried, the more negative one,
        // stays.
        if (std::sqrt(sum / c) < best) best = std::sqrt(sum / c), bestLag = lag;
    }
    // The 40 entries at either end stay 0; LevelDeviation skips just those, so they never enter
    // the figure.
    std::vector<double> diff(f.size(), 0.0);
    for (size_t i = 40; i + 40 < f.size(); ++i) {
        // Cannot go below zero, since i is at least 40 and the lag at least -8.
        const size_t j = size_t(long(i) + bestLag);
        // The output's window i is demodulated against the ideal phase of window j, then the
        // ideal's own level there is taken off. A constant gain difference drops out later, as the
        // deviation is taken about the mean.
        diff[i] = VibratoPartials::Level(partials.At(x, i * 128, ideal.phase, j * 128)) - ideal.partialLevel[j];
    }
    return {best, LevelDeviation(lv), LevelDeviation(diff)};
}

void VibratoFigures()
{
    std::printf("\n## Vibrato tone (10 partials on 220 Hz, 5.5 Hz, +-50 cents): fundamental's pitch error against the\n"
                "## ideal shifted tone (RMS cents, best lag), level wobble (standard deviation of the 2048-sample level, dB)\n"
                "## and level against the ideal's (standard deviation of the partials' level less the ideal's, dB)\n");
    std::printf("| engine | +7 cents / wobble / against ideal | -5 | +12 |\n|---|---|---|---|\n");
    // The last 4096 samples are left out of each tone scored, which gives 814 windows at 44.1 kHz,
    // of which 734 count.
    const size_t n = size_t(kSr * 2.5), used = n - 4096;
    const auto x = Vibrato(1.0, n);
    const std::array<double, 3> shifts{7.0, -5.0, 12.0};
    const VibratoPartials partials;
    VibratoIdeal ideal[3];
    // The references are made once per shift and shared by all rows. They come from the same Track
    // and demodulation as the outputs, so what the window does to a reading is in both sides of
    // the comparison.
    for (size_t s = 0; s < 3; ++s) {
        const double ratio = std::exp2(shifts[s] / 12.0);
        std::vector<double> guide;
        // The expected pitch at the window's centre, 1024 samples in. At +7 it swings between
        // about 320.2 and 339.3 Hz around 329.6 Hz.
        for (size_t start = 0; start + 2048 <= used; start += 128)
            guide.push_back(ratio * 220.0 * std::exp2(50.0 / 1200.0 * std::sin(2.0 * M_PI * 5.5 * double(start + 1024) / kSr)));
        // Kept at the full length n, because the test rows below build whole tones from it.
        ideal[s].phase = VibratoPhase(ratio, n);
        const auto tone = VibratoTone(ideal[s].phase);
        Track(std::vector<float>(tone.begin(), tone.begin() + long(used)), guide, ideal[s].freq, ideal[s].level);
        for (size_t start = 0; start + 2048 <= used; start += 128)
            ideal[s].partialLevel.push_back(VibratoPartials::Level(partials.At(tone, start, ideal[s].phase, start)));
    }
    // Scores one table row. make(s) returns the tone for shift number s and must give at least
    // `used` samples, as the copy below takes that many without checking.
    const auto row = [&](const char* name, const std::function<std::vector<float>(size_t)>& make) {
        std::string cells;
        for (size_t s = 0; s < 3; ++s) {
            const auto out = make(s);
            const VibratoScore v = ScoreVibrato(std::vector<float>(out.begin(), out.begin() + long(used)), ideal[s], partials);
            char cell[64];
            std::snprintf(cell, sizeof cell, " %.2f / %.3f / %.3f |", v.cents, v.wobble, v.againstIdeal);
            cells += cell;
        }
        std::printf("| %s |%s\n", name, cells.c_str());
    };
    for (Engine e : kCompared)
        row(Name(e), [&](size_t s) { return Render(e, Mono(x), shifts[s]).l; });
    // The window's edges cut the partials' periods anywhere: the ideal tone's own level moves, by the
    // measure's floor, while its level against itself must read 0; so must the ideal with its partials'
    // phases moved, as a shifter may leave them; and 0.1 dB of 5.5 Hz tremolo on it reads 0.1 / sqrt 2 dB,
    // less what the 2048-sample window smooths.
    row("ideal shifted tone (the wobble's floor)", [&](size_t s) { return VibratoTone(ideal[s].phase); });
    row("ideal, each partial's phase moved", [&](size_t s) {
        std::vector<float> t(n);
        for (size_t i = 0; i < n; ++i) {
            double v = 0;
            // The offset grows with the square of k (0.7, 2.8, 6.3 rad and so on), so it is no
            // mere delay, which would grow in step with k. It is constant in time and leaves each
            // partial's frequency and level alone.
            for (int k = 1; k <= 10; ++k) v += std::sin(double(k) * ideal[s].phase[i] + 0.7 * k * k) / k;
            t[i] = float(0.15 * v);
        }
        return t;
    });
    row("ideal with 0.1 dB of 5.5 Hz tremolo", [&](size_t s) {
        auto t = VibratoTone(ideal[s].phase);
        // The gain moves between about 0.9886 and 1.0116, that is 0.1 dB down and up.
        for (size_t i = 0; i < n; ++i) t[i] *= float(std::pow(10.0, 0.1 / 20.0 * std::sin(2.0 * M_PI * 5.5 * double(i) / kSr)));
        return t;
    });
}

// 1 for equal channels, -1 for inverted ones, near 0 for unrelated ones; the gain of either
// channel cancels. The means are not removed, and both channels need some energy in the range.
double Correlation(const Stereo& s, size_t start, size_t end)
{
    double lr = 0, ll = 0, rr = 0;
    end = std::min(end, s.l.size());
    for (size_t i = start; i < end; ++i) lr += double(s.l[i]) * s.r[i], ll += double(s.l[i]) * s.l[i], rr += double(s.r[i]) * s.r[i];
    return lr / std::sqrt(ll * rr);
}

// L/R phase difference, in degrees, of the cross spectrum at one frequency over the steady part.
double InterchannelPhase(const Stereo& s, double freq, size_t start, size_t end)
{
    std::complex<double> cross = 0;
    // The windows' cross products are added as complex numbers and the angle is taken once at the
    // end. Strong windows thus weigh more, and angles either side of 180 degrees do not average to
    // a false 0.
    for (size_t w = start; w + 4096 <= end; w += 2048) {
        std::complex<double> L = 0, R = 0;
        for (size_t i = 0; i < 4096; ++i) {
            const double win = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / 4096.0);
            const std::complex<double> e = std::polar(win, -2.0 * M_PI * freq * double(w + i) / kSr);
            L += double(s.l[w + i]) * e, R += double(s.r[w + i]) * e;
        }
        // The conjugate leaves the phase of L less that of R: positive when the left channel
        // leads.
        cross += L * std::conj(R);
    }
    return std::arg(cross) * 180.0 / M_PI;
}

// The correlation shows whether the width of a whole mix survives; the phantom centre shows
// whether a tone equal in both channels stays equal while its neighbours differ between them.
void StereoFigures(const Stereo& mix)
{
    std::printf("\n## Stereo: L/R correlation of the demo mix (input %.3f) and the phase of a phantom centre\n",
                Correlation(mix, 0, mix.l.size()));
    std::printf("## (tones at 330, 495 and 1210 Hz equal in both channels, among tones hard left, hard right and at 30 %%)\n");
    std::printf("| engine | correlation +7 / -5 / +12 | centre L/R phase at +7, worst (degrees) |\n|---|---|---|\n");
    const size_t n = size_t(kSr * 3);
    Stereo phantom{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
    auto add = [&](double f, double gl, double gr) {
        const auto s = engine_test::Sine(f, n, kSr, 0.1);
        for (size_t i = 0; i < n; ++i) phantom.l[i] += float(gl) * s[i], phantom.r[i] += float(gr) * s[i];
    };
    for (double f : {330.0, 495.0, 1210.0}) add(f, 1, 1);
    // The neighbours of the centre tones. An engine that handles the channels' phases apart may
    // let these pull the centre's two sides away from each other.
    add(440.0, 1, 0), add(587.3, 0, 1), add(392.0, 1, 0.3), add(880.0, 0.3, 1), add(261.6, 0.7, 0.2);
    for (Engine e : kCompared) {
        double c[3];
        int i = 0;
        for (double shift : {7.0, -5.0, 12.0}) c[i++] = Correlation(Render(e, mix, shift), 8192, mix.l.size() - 8192);
        const Stereo out = Render(e, phantom, 7);
        double worst = 0;
        // The centre tones are looked for where +7 puts them, 330 Hz at about 494.4 Hz. The ideal
        // is 0 degrees, and the sign is dropped so that a lead and a lag count alike.
        for (double f : {330.0, 495.0, 1210.0})
            worst = std::max(worst, std::fabs(InterchannelPhase(out, f * std::exp2(7.0 / 12.0), 22050, n - 4096)));
        std::printf("| %s | %.3f / %.3f / %.3f | %.2f |\n", Name(e), c[0], c[1], c[2], worst);
    }
}

// Power spectrum |X[k]|^2, k = 0 .. len/2 - 1, of the Hann-windowed segment at start (len 4096 or 8192).
std::vector<double> PowerSpectrum(const std::vector<float>& x, size_t start, size_t len)
{
    VdspPrepareTransforms(0);
    // Made on the first call and kept for later ones; a setup for 2^13 points also serves the 2^12
    // transform.
    static FFTSetup setup = vDSP_create_fftsetup(13, kFFTRadix2);
    // Any length but 8192 is transformed as 4096, so callers must pass one of these two.
    const vDSP_Length log2n = len == 8192 ? 13 : 12;
    std::vector<float> re(len / 2), im(len / 2);
    // The real transform works in place on packed input: even samples go to the real half, odd
    // ones to the imaginary half.
    for (size_t i = 0; i < len; ++i) {
        const float v = float(x[start + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(len))));
        (i % 2 ? im : re)[i / 2] = v;
    }
    const DSPSplitComplex split{re.data(), im.data()};
    vDSP_fft_zrip(setup, &split, 1, log2n, kFFTDirection_Forward);
    std::vector<double> power(len / 2);
    // vDSP's real forward transform gives twice the mathematical values, hence the quarter in
    // power. Bin 0 stays 0, since its two halves hold DC and the Nyquist bin packed together.
    for (size_t k = 1; k < len / 2; ++k) power[k] = 0.25 * (double(re[k]) * re[k] + double(im[k]) * im[k]);
    return power;
}

// Power in third-octave bands from 100 Hz to 20 kHz, averaged over Hann windows of 4096 samples.
std::vector<double> Bands(const std::vector<float>& x, size_t start, size_t end)
{
    const size_t len = 4096;
    std::vector<double> edges;
    // Band centres, a factor of 1.26 apart: 23 of them, the last at about 16.1 kHz, as the next
    // would pass 20 kHz.
    for (double f = 100.0; f <= 20000.0; f *= std::pow(2.0, 1.0 / 3.0)) edges.push_back(f);
    std::vector<double> power(edges.size(), 0.0);
    int windows = 0;
    // Windows do not overlap, and only whole ones count. The range must hold at least one, since
    // the sums are divided by their number.
    for (size_t w = start; w + len <= end; w += len, ++windows) {
        const auto p = PowerSpectrum(x, w, len);
        for (size_t b = 0; b < edges.size(); ++b) {
            const double lo = edges[b] / std::pow(2.0, 1.0 / 6.0), hi = edges[b] * std::pow(2.0, 1.0 / 6.0);
            // Only bins inside the band's edges count. At 44.1 kHz the lowest band, 89.1 to 112.2
            // Hz, holds just bins 9 and 10.
            for (size_t k = size_t(std::ceil(lo * len / kSr)); k <= size_t(std::floor(hi * len / kSr)); ++k) power[b] += p[k];
        }
    }
    // A mean per window, so that stretches of different length can be compared.
    for (double& p : power) p /= windows;
    return power;
}

void SpeedFigures()
{
    std::printf("\n## Speed 2 and 4 (Shift 0), white noise: worst third-octave band from 100 Hz to 20 kHz against the input's (dB)\n");
    std::printf("| engine | speed 2 | speed 4 |\n|---|---|---|\n");
    const size_t n = size_t(kSr * 10);
    const Stereo noise{engine_test::Noise(n, 31, 0.3f), engine_test::Noise(n, 32, 0.3f)};
    // The input's first three seconds stand for all of it, which works because white noise keeps
    // the same spectrum throughout.
    const auto ref = Bands(noise.l, 0, size_t(kSr * 3));
    for (Engine e : kCompared) {
        double worst[2];
        int i = 0;
        for (double speed : {2.0, 4.0}) {
            const Stereo out = Render(e, noise, 0, speed);
            // Kordel HQ loops through the recording: its head has reached real input from 3 s on.
            const size_t start = e == Engine::kHq ? size_t(kSr * 3) : 8192;
            // Rubber Band's output gets shorter as the speed rises, so its range is cut to what
            // there is, less 8192 samples at the end.
            const size_t end = e == Engine::kHq ? start + size_t(kSr * 3) : std::min(out.l.size() - 8192, start + size_t(kSr * 3));
            const auto got = Bands(out.l, start, end);
            double w = 0;
            for (size_t b = 0; b < ref.size(); ++b) {
                // Band power per window of the same length compares directly.
                w = std::max(w, std::fabs(10.0 * std::log10(got[b] / ref[b])));
            }
            worst[i++] = w;
        }
        std::printf("| %s | %.2f | %.2f |\n", Name(e), worst[0], worst[1]);
    }
}

void ChordFigures()
{
    std::printf("\n## Steady chord at +7 (A minor seventh, four partials a note): energy more than 12 Hz from every\n"
                "## shifted partial, relative to the whole (dB; lower is cleaner)\n");
    std::printf("| engine | off-partial energy (dB) |\n|---|---|\n");
    const size_t n = size_t(kSr * 3);
    std::vector<double> partials;
    std::vector<float> x(n, 0.0f);
    for (double f : {220.0, 261.63, 329.63, 392.0}) {
        for (int k = 1; k <= 4; ++k) {
            // Kept unshifted here; the ratio is applied when bins are compared below.
            partials.push_back(f * k);
            const auto s = engine_test::Sine(f * k, n, kSr, 0.08 / k);
            for (size_t i = 0; i < n; ++i) x[i] += s[i];
        }
    }
    const double ratio = std::exp2(7.0 / 12.0);
    // Bins are 5.4 Hz apart at this length and a Hann window's main lobe reaches two bins, 10.8
    // Hz, either side. The 12 Hz allowance thus takes in a clean partial's whole lobe.
    const size_t len = 8192;
    for (Engine e : kCompared) {
        const Stereo out = Render(e, Mono(x), 7);
        double total = 0, on = 0;
        // Starts half a second in, past the chord's onset, and moves by half a window.
        for (size_t w = 22050; w + len <= n - 4096; w += len / 2) {
            const auto p = PowerSpectrum(out.l, w, len);
            for (size_t k = 1; k < len / 2; ++k) {
                const double f = double(k) * kSr / double(len);
                total += p[k];
                for (double q : partials)
                    if (std::fabs(f - q * ratio) <= 12.0) {
                        on += p[k];
                        // A bin counts once even when two partials claim it, as the third of
                        // 261.63 Hz and the second of 392 Hz do, under 1 Hz apart before the
                        // shift. Counting it twice would push `on` above its true share.
                        break;
                    }
            }
        }
        std::printf("| %s | %.1f |\n", Name(e), 10.0 * std::log10((total - on) / total));
    }
}

// Only the processing loop is timed. Signals, buffers and engines are made before the clock
// starts.
void SpeedOfProcessing()
{
    std::printf("\n## Processing speed, +7, stereo 44.1 kHz in blocks of 512, 4 s of two sines and noise (best of 5)\n");
    std::printf("| engine | ms per 4 s | realtime factor |\n|---|---|---|\n");
    const size_t n = size_t(kSr * 4);
    Stereo in{engine_test::Noise(n, 41, 0.1f), engine_test::Noise(n, 42, 0.1f)};
    const auto a = engine_test::Sine(440.0, n, kSr, 0.3), b = engine_test::Sine(660.0, n, kSr, 0.3);
    for (size_t i = 0; i < n; ++i) in.l[i] += a[i], in.r[i] += b[i];
    // This list is used whatever kCompared holds, so cutting the comparison to Kordel HQ does not
    // shorten this table.
    const Engine engines[] = {Engine::kHq, Engine::kR3Realtime, Engine::kR2Realtime, Engine::kR2RealtimeFastest};
    for (Engine e : engines) {
        double best = 1e9;
        // Each repetition starts from fresh engines. The fastest counts, as other work on the
        // machine can only add time.
        for (int rep = 0; rep < 5; ++rep) {
            std::vector<float> outL(kBlock * 4), outR(kBlock * 4);
            HqTestHost host(kSr);
            host[kKordelParShift] = 7.0f;
            // Built in the Kordel HQ row as well, where it is never fed; it then needs some valid
            // options only to exist.
            RB rb(size_t(kSr), 2, e == Engine::kHq ? RB::OptionProcessRealTime : Options(e));
            rb.setPitchScale(std::exp2(7.0 / 12.0));
            const auto t0 = std::chrono::steady_clock::now();
            // Whole blocks only; a remainder shorter than a block at the end is not processed.
            for (size_t pos = 0; pos + kBlock <= n; pos += kBlock) {
                if (e == Engine::kHq) {
                    host.Render(&in.l[pos], &in.r[pos], outL.data(), outR.data(), kBlock);
                } else {
                    const float* ins[2] = {&in.l[pos], &in.r[pos]};
                    float* outs[2] = {outL.data(), outR.data()};
                    // False means more input follows. All output ready is then fetched, at most a
                    // buffer at a time, and overwritten, so that it does not pile up inside the
                    // stretcher.
                    rb.process(ins, kBlock, false);
                    while (rb.available() > 0) rb.retrieve(outs, std::min<size_t>(size_t(rb.available()), outL.size()));
                }
            }
            const auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        }
        // Seconds of sound per second of work: 40 ms for the 4 s is 100x.
        std::printf("| %s | %.1f | %.0fx |\n", Name(e), best * 1e3, 4.0 / best);
    }
}

}  // namespace

// With arguments, only the named measures (unity, levels, vibrato, stereo, speed, chord, cost).
int main(int argc, char** argv)
{
    // Line buffering makes each row appear as soon as it is done, even when the output goes to a
    // file or a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // True for every name when no argument is given. A name no measure bears selects nothing, and
    // only the heading lines are printed.
    const auto wanted = [&](const char* name) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == name) return true;
        return false;
    };
    // The variable's presence is enough; its value is not read.
    if (std::getenv("KORDEL_HQ_ONLY")) kCompared.assign(1, Engine::kHq);
    std::printf("# Kordel HQ sound figures (vector library %s; Rubber Band %s)\n", VdspSimdVariant(), RUBBERBAND_VERSION);
    const DemoLoop loop = KordelSynthesiseDemoLoop(kSr, 4);
    // One mix serves both the unity and the stereo measure, so their figures describe the same
    // sound.
    const Stereo mix{loop.left, loop.right};
    std::printf("demo mix: the demo loop generator's full mix, 4 bars at %.0f bpm, %.1f s\n", loop.tempoBpm,
                double(mix.l.size()) / kSr);
    if (wanted("unity")) Unity(mix);
    if (wanted("levels")) SineLevels();
    if (wanted("vibrato")) VibratoFigures();
    if (wanted("stereo")) StereoFigures(mix);
    if (wanted("speed")) SpeedFigures();
    if (wanted("chord")) ChordFigures();
    if (wanted("cost")) SpeedOfProcessing();
    return 0;
}
