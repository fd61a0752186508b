// Band, gate and formant envelope of one source's frame. The envelope is the log spectrum's upper hull,
// cepstrally smoothed: a morphological closing fills the valleys between harmonics, straight lines join the
// partials' peaks that the hull rests on, and a lifter takes what is left of the partials' fine structure.
// A plain smoothed log spectrum would run through the mean of the peaks and the deep valleys between
// harmonics, and so sink where harmonics are sparse; the hull runs through the peaks.
#include "engine/KordelSourceShaping.h"

#include <cmath>
#include <mutex>

namespace {

int Log2(int n)
{
    int l = 0;
    while ((1 << l) < n) ++l;
    return l;
}

}  // namespace

// The same for every unit of a length, so made once per process, when the first unit of that length is
// built (off the render thread, as units are).
const KordelSourceShaping::PartialTables& KordelSourceShaping::TablesFor(int bins)
{
    constexpr int kLengths = 16;
    static std::once_flag once[kLengths];
    static PartialTables tables[kLengths];
    const int slot = Log2(bins) % kLengths;
    std::call_once(once[slot], [bins, &t = tables[slot]] { BuildTables(bins, t); });
    return tables[slot];
}

KordelSourceShaping::KordelSourceShaping(int bins)
    : m_nBins(bins),
      m_nLog2n(Log2(bins) + 2),
      m_pSetup(vDSP_create_fftsetup(vDSP_Length(m_nLog2n), kFFTRadix2)),
      m_afKeep(size_t(bins), 1.0f),
      m_sTables(TablesFor(bins)),
      m_anOwner(size_t(bins), 0),
      m_anLeftPeak(size_t(bins), 0),
      m_afLogEnv(size_t(bins), 0.0f),
      m_afGain(size_t(bins), 1.0f),
      m_afLifter(size_t(bins) + 1, 0.0f),
      m_afLog(size_t(bins), 0.0f),
      m_afFit(size_t(bins), 0.0f),
      m_afHeld(size_t(bins), 0.0f),
      m_afPadded(size_t(bins) + 2 * size_t(bins / 8), 0.0f),
      m_afForward(m_afPadded.size(), 0.0f),
      m_afBackward(m_afPadded.size(), 0.0f),
      m_afEnv(size_t(bins), 1.0f),
      m_afInvEnv(size_t(bins), 1.0f),
      m_afRe(2 * size_t(bins), 0.0f),
      m_afIm(2 * size_t(bins), 0.0f),
      m_afScratch(VdspScratchFloats(vDSP_Length(m_nLog2n)), 0.0f)
{
}

// The transform of a Hann window of N = 2 x bins samples, sum over n of w(n) e^(i 2 pi x n / N) at x bins,
// over its value at 0: the weight with which a frame's bin j sums into a sinusoid of x + j bins.
void KordelSourceShaping::BuildTables(int bins, PartialTables& t)
{
    t.kernel.assign(4 * size_t(kKernelReach * kKernelSteps) + 2, 0.0f);
    t.kernelMag.assign(2 * size_t(kKernelReach * kKernelSteps) + 1, 0.0f);
    t.turn.assign(2 * 4096, 0.0f);
    const double frame = 2.0 * double(bins);
    // The sum of e^(i a n) over the frame, in closed form.
    const auto run = [frame](double a, double& re, double& im) {
        const double dr = std::cos(a) - 1.0, di = std::sin(a);
        const double d = dr * dr + di * di;
        if (d < 1e-24) {
            re = frame, im = 0.0;
            return;
        }
        const double nr = std::cos(a * frame) - 1.0, ni = std::sin(a * frame);
        re = (nr * dr + ni * di) / d;
        im = (ni * dr - nr * di) / d;
    };
    const double beta = 2.0 * M_PI / (frame - 1.0);
    const double centre = 0.5 * frame - 0.5;  // the window's sum
    const int steps = kKernelReach * kKernelSteps;
    for (int i = -steps; i <= steps; ++i) {
        const double a = 2.0 * M_PI * double(i) / double(kKernelSteps) / frame;
        double r0, i0, r1, i1, r2, i2;
        run(a, r0, i0);
        run(a + beta, r1, i1);
        run(a - beta, r2, i2);
        const size_t at = 2 * size_t(i + steps);
        t.kernel[at] = float((0.5 * r0 - 0.25 * (r1 + r2)) / centre);
        t.kernel[at + 1] = float((0.5 * i0 - 0.25 * (i1 + i2)) / centre);
        t.kernelMag[at / 2] = std::hypot(t.kernel[at], t.kernel[at + 1]);
    }
    for (int i = 0; i < 4096; ++i) {
        t.turn[2 * size_t(i)] = float(std::cos(2.0 * M_PI * i / 4096.0));
        t.turn[2 * size_t(i) + 1] = float(std::sin(2.0 * M_PI * i / 4096.0));
    }
}

void KordelSourceShaping::Analyse(const float* magnitude, float binWidth, const KordelShapingSettings& s)
{
    const int n = m_nBins;
    float* keep = m_afKeep.data();
    const float lo = s.minFreq > kLowestFreq ? s.minFreq : -__builtin_inff();
    const float hi = s.maxFreq < kHighestFreq ? s.maxFreq : __builtin_inff();
    if (!(lo <= hi)) {
        for (int k = 0; k < n; ++k) keep[k] = 0.0f;
    } else {
        for (int k = 0; k < n; ++k) {
            const float f = float(k) * binWidth;
            keep[k] = f >= lo && f <= hi ? 1.0f : 0.0f;
        }
    }
    if (s.gate > 0.0f) {
        // The strongest of the bins the band keeps; a magnitude that is not a number compares false.
        float peak = 0.0f;
        for (int k = 0; k < n; ++k)
            if (keep[k] != 0.0f && magnitude[k] > peak) peak = magnitude[k];
        const float threshold = s.gate * peak;
        for (int k = 0; k < n; ++k)
            if (!(magnitude[k] >= threshold) || !(magnitude[k] > 0.0f)) keep[k] = 0.0f;
    }
    m_bFormant = s.formant && m_pSetup;
    if (m_bFormant) {
        if (binWidth != m_fLifterWidth) BuildLifter(binWidth);
        FitEnvelope(magnitude, binWidth);
    }
}

void KordelSourceShaping::BuildLifter(float binWidth)
{
    // Quefrency index q of the even sequence (2n points) is q / (2n binWidth) seconds.
    const double perSecond = 2.0 * double(m_nBins) * double(binWidth);
    const double q0 = double(kLifterStart) * perSecond, q1 = double(kLifterEnd) * perSecond;
    for (int q = 0; q <= m_nBins; ++q) {
        double w = 0.0;
        if (q <= q0)
            w = 1.0;
        else if (q < q1)
            w = 0.5 + 0.5 * std::cos(M_PI * (double(q) - q0) / (q1 - q0));
        m_afLifter[size_t(q)] = float(w);
    }
    m_fLifterWidth = binWidth;
}

// The log spectrum as the even sequence x of twice its length, whose transform (its cepstrum) is real;
// liftered and transformed back. The transforms are of x zero-interleaved (four times the bins), the two
// half-length forms of the vector library: the forward one gives x's spectrum in its first half, and the
// lifter leaves the upper half zero, as the inverse one needs.
void KordelSourceShaping::SmoothLog(const float* logMagnitude, float* smooth)
{
    const int n = m_nBins;
    float* re = m_afRe.data();
    float* im = m_afIm.data();
    // x[m] = L[m] for m < n, x[n] = L[n-1], x[2n-m] = L[m].
    for (int m = 0; m < n; ++m) re[m] = logMagnitude[m];
    re[n] = logMagnitude[n - 1];
    for (int m = n + 1; m < 2 * n; ++m) re[m] = logMagnitude[2 * n - m];
    for (int m = 0; m < 2 * n; ++m) im[m] = 0.0f;
    const DSPSplitComplex split{re, im};
    VdspFftZripForwardEven(m_pSetup, &split, vDSP_Length(m_nLog2n), m_afScratch.data());
    const float* w = m_afLifter.data();
    im[0] = 0.0f;  // the sequence's Nyquist entry
    for (int q = 0; q < n; ++q) {
        re[q] *= w[q];
        im[q] *= w[q];
    }
    for (int q = n; q < 2 * n; ++q) re[q] = im[q] = 0.0f;
    VdspFftZripInverseEven(m_pSetup, &split, vDSP_Length(m_nLog2n), m_afScratch.data());
    // A forward and an inverse transform in a row scale by twice their length; the zero-interleaved
    // sequence's spectrum holds x's twice (at k and k + 2n), and only one copy passes the lifter.
    const float scale = 1.0f / float(4 * n);
    for (int k = 0; k < n; ++k) smooth[k] = re[k] * scale;
}

namespace {

// out[k] = the largest (or smallest) of x[k .. k + 2w] for k < n, over a padded x of n + 2w values, with
// three comparisons a value whatever w (van Herk and Gil-Werman): running extremes forward and backward
// within blocks of the window's length, and the window's extreme from the two that straddle its block edge.
template <bool Largest>
void Extreme(const float* x, float* forward, float* backward, float* out, int n, int w)
{
    const auto pick = [](float a, float b) { return Largest ? (a > b ? a : b) : (a < b ? a : b); };
    const int len = 2 * w + 1, total = n + 2 * w;
    for (int b = 0; b < total; b += len) {
        const int e = b + len < total ? b + len : total;
        forward[b] = x[b];
        for (int i = b + 1; i < e; ++i) forward[i] = pick(forward[i - 1], x[i]);
        backward[e - 1] = x[e - 1];
        for (int i = e - 2; i >= b; --i) backward[i] = pick(backward[i + 1], x[i]);
    }
    for (int k = 0; k < n; ++k) out[k] = pick(backward[k], forward[k + len - 1]);
}

// x with w copies of its end values on either side: the window's bins beyond the spectrum's ends are then
// bins it holds already.
void Pad(const float* x, float* padded, int n, int w)
{
    for (int k = 0; k < w; ++k) padded[k] = x[0];
    for (int k = 0; k < n; ++k) padded[w + k] = x[k];
    for (int k = 0; k < w; ++k) padded[w + n + k] = x[n - 1];
}

}  // namespace

// Morphological closing (the largest within `w` bins either side, then the smallest of that within `w`):
// fills every valley narrower than the window, such as those between harmonics, and keeps peaks and slopes.
void KordelSourceShaping::Close(const float* x, float* out, int w)
{
    const int n = m_nBins;
    float* padded = m_afPadded.data();
    float* held = m_afHeld.data();
    float* forward = m_afForward.data();
    float* backward = m_afBackward.data();
    Pad(x, padded, n, w);
    Extreme<true>(padded, forward, backward, held, n, w);
    Pad(held, padded, n, w);
    Extreme<false>(padded, forward, backward, out, n, w);
}

void KordelSourceShaping::FitEnvelope(const float* magnitude, float binWidth)
{
    const int n = m_nBins;
    float peak = 0.0f;
    for (int k = 0; k < n; ++k)
        if (magnitude[k] > peak) peak = magnitude[k];
    const float floor = peak * kEnvelopeFloor > 1e-30f ? peak * kEnvelopeFloor : 1e-30f;
    float* logMag = m_afLog.data();
    float* fit = m_afFit.data();
    float* env = m_afEnv.data();
    for (int k = 0; k < n; ++k) fit[k] = std::log(magnitude[k] > floor ? magnitude[k] : floor);
    int w = int(kValleyWidth / binWidth);
    w = w < 1 ? 1 : w > n / 8 ? n / 8 : w;
    Close(fit, logMag, w);
    // Below the lowest partial's peak (a fundamental leaves the bins under it empty) the envelope holds
    // that peak's level: a step down to the floor there would ring through the smoothing.
    const float top = std::log(peak > floor ? peak : floor);
    int first = 0;
    while (first < n - 1 && fit[first] < top + kLowestPartial) ++first;
    while (first < n - 1 && fit[first + 1] >= fit[first]) ++first;
    for (int k = 0; k < first; ++k) logMag[k] = logMag[first];
    // From there on, straight lines (in log) from peak to peak of the partials near the hull: those the hull
    // rests on, and those a broad valley between formants holds under it, which the closing bridges. A
    // window's side lobes lie further under their partial and stay out. Each peak counts at the top of a
    // parabola through it and its neighbours, which takes out most of the window's scalloping.
    int last = first;
    for (int k = first + 1; k < n - 1; ++k) {
        const float l = fit[k - 1], c = fit[k], r = fit[k + 1];
        if (!(c >= l && c > r && c >= logMag[k] - kPartialUnderHull)) continue;
        const float d = l - 2.0f * c + r;
        float rise = d < 0.0f ? (r - l) * (r - l) / (-8.0f * d) : 0.0f;
        rise = rise < kMaxScallop ? rise : kMaxScallop;
        const float a = logMag[last], step = (c + rise - a) / float(k - last);
        for (int i = last + 1; i < k; ++i) logMag[i] = a + step * float(i - last);
        logMag[k] = c + rise;
        last = k;
    }
    for (int k = last + 1; k < n; ++k) logMag[k] = logMag[last];
    SmoothLog(logMag, env);
    float* inv = m_afInvEnv.data();
    float* logEnv = m_afLogEnv.data();
    for (int k = 0; k < n; ++k) {
        logEnv[k] = env[k];
        env[k] = std::exp(env[k]);
        inv[k] = 1.0f / env[k];
    }
}

void KordelSourceShaping::Shape(float* landing, const int32_t* target, int end) const
{
    const float* keep = m_afKeep.data();
    if (end > m_nBins) end = m_nBins;
    if (!m_bFormant) {
        for (int k = 0; k < end; ++k) landing[k] *= keep[k];
        return;
    }
    const float* env = m_afEnv.data();
    const float* inv = m_afInvEnv.data();
    const int32_t last = m_nBins - 1;
    for (int k = 0; k < end; ++k) {
        int32_t j = target[k];
        j = j < 0 ? 0 : j > last ? last : j;
        float g = env[j] * inv[k];
        g = g < kMaxBoost ? g : kMaxBoost;
        landing[k] *= keep[k] * g;
    }
}

float KordelSourceShaping::LogEnvelopeAt(float bin) const
{
    const float last = float(m_nBins - 1);
    bin = bin > 0.0f ? bin < last ? bin : last : 0.0f;
    const int i = int(bin);
    const float t = bin - float(i);
    const float* e = m_afLogEnv.data();
    return i + 1 < m_nBins ? e[i] + t * (e[i + 1] - e[i]) : e[i];
}

void KordelSourceShaping::ShapePartials(float* landing, const int32_t* target, const int32_t* phaseIndex, int end,
                                        float ratio)
{
    const float* keep = m_afKeep.data();
    if (end > m_nBins) end = m_nBins;
    if (!m_bFormant) {
        for (int k = 0; k < end; ++k) landing[k] *= keep[k];
        return;
    }
    const int n = m_nBins;
    const float* fit = m_afFit.data();
    int32_t* owner = m_anOwner.data();
    int32_t* fall = m_anLeftPeak.data();
    // Each bin belongs to the peak its magnitude climbs to, and a partial is the run of bins of one peak:
    // the peak rightwards (while the next bin is higher), else leftwards.
    fall[0] = 0;
    for (int k = 1; k < n; ++k) fall[k] = fit[k - 1] > fit[k] ? fall[k - 1] : k;
    owner[n - 1] = fall[n - 1];
    for (int k = n - 2; k >= 0; --k) owner[k] = fit[k + 1] > fit[k] ? owner[k + 1] : fall[k];
    const float* kernel = m_sTables.kernel.data();
    const float* kernelMag = m_sTables.kernelMag.data();
    const float* turn = m_sTables.turn.data();
    const float reach = float(kKernelReach), steps = float(kKernelSteps);
    float* gain = m_afGain.data();
    float before = 0.0f, after = 0.0f;
    for (int a = 0; a < end;) {
        const int p = owner[a];
        int b = a + 1;
        while (b < end && owner[b] == p) ++b;
        // The partial's frequency in bins from a parabola through its peak's log magnitudes.
        float nu = float(p);
        if (p > 0 && p < n - 1) {
            const float l = fit[p - 1], c = fit[p], r = fit[p + 1], d = l - 2.0f * c + r;
            if (d < 0.0f) nu += 0.5f * (l - r) / d;
        }
        const float nuOut = nu * ratio;
        // The partial's sinusoid as its bins add up to it through the window's transform (tabled, linearly
        // between entries, nothing beyond its reach): in place, and from their targets at their phases.
        float whole = 0.0f, re = 0.0f, im = 0.0f;
        for (int k = a; k < b; ++k) {
            const float m = landing[k] * keep[k];
            if (!(m > 0.0f)) continue;
            const float x = float(k) - nu, y = float(target[k]) - nuOut;
            if (x > -reach && x < reach) {
                const float u = (x + reach) * steps;
                const int i = int(u);
                whole += m * (kernelMag[i] + (u - float(i)) * (kernelMag[i + 1] - kernelMag[i]));
            }
            if (y > -reach && y < reach) {
                const float u = (y + reach) * steps;
                const int i = int(u);
                const float t = u - float(i);
                const float* e = kernel + 2 * i;
                const float wr = e[0] + t * (e[2] - e[0]), wi = e[1] + t * (e[3] - e[1]);
                const float* z = turn + 2 * (phaseIndex[k] & 4095);
                re += m * (z[0] * wr - z[1] * wi);
                im += m * (z[0] * wi + z[1] * wr);
            }
        }
        float envelope = 1.0f, makeUp = 1.0f;
        if (whole > 0.0f) {
            const float summed = std::sqrt(re * re + im * im);
            makeUp = summed * kMaxMakeUp > whole ? whole / summed : kMaxMakeUp;
            makeUp = makeUp * kMaxMakeUp > 1.0f ? makeUp : 1.0f / kMaxMakeUp;
            envelope = std::exp(LogEnvelopeAt(nuOut) - LogEnvelopeAt(nu));
            envelope = envelope < kMaxBoost ? envelope : kMaxBoost;
            const float e2 = envelope * envelope, s2 = re * re + im * im;
            before += e2 * s2;
            after += e2 * s2 * makeUp * makeUp;
        }
        for (int k = a; k < b; ++k) {
            landing[k] *= keep[k] * envelope;
            gain[k] = makeUp;
        }
        a = b;
    }
    // The make-up evens the partials out against each other and leaves the frame's power as it was: what a
    // partial's sum loses at its own frequency its bins still put out around it.
    const float norm = after > 0.0f ? std::sqrt(before / after) : 1.0f;
    for (int k = 0; k < end; ++k) landing[k] *= gain[k] * norm;
}

void KordelSourceShaping::RestartRemovedPhases(float* synthesisPhase, const float* analysisPhase) const
{
    const float* keep = m_afKeep.data();
    for (int k = 0; k < m_nBins; ++k)
        if (keep[k] == 0.0f) synthesisPhase[k] = analysisPhase[k];
}
