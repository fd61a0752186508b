// Kordel HQ's centre separation measured against known stems: four synthetic mixes (side sources hard-panned
// or at -0.7 / +0.3, their spectra apart from the centre's or overlapping it), each separated by the HQ
// separation, by the similarity mask psi^16 applied to the mid signal, and by the ideal ratio mask (the stems
// known). The figures are SI-SDR in dB of the extracted centre and of the centre-removed mix.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "engine/hq/KordelHqFrameTransform.h"
#include "engine/hq/KordelHqSeparation.h"

namespace {

// Builds mixes from generated stems and scores three ways of pulling the centre out of them. Mix
// makes the stems and their sum, Analyse turns signals into frames of spectra, and Measure runs a
// per-frame centre extractor, subtracts its result from the mix, resynthesises both parts and
// rates them with SiSdr. The methods differ just in the callback given to Measure, so framing,
// synthesis and scoring are the same for each. One transform object is shared throughout, which is
// why Synthesise resets it before use.
constexpr double kSr = 44100.0;
constexpr int kBins = KordelHqSpectrum::kBins;
constexpr int kHop = KordelHqFrameTransform::kHop;
constexpr size_t kLength = size_t(kSr * 8);

using Signal = std::vector<float>;
// Partials fall by 12 dB an octave.
constexpr double kTilt = 2.0;

// The mix is the exact sum of the other members, so the stems can serve as references for whatever
// is extracted from it.
struct Stems {
    Signal centre;         // heard alike in both channels
    Signal sideL[2], sideR[2];  // the two side sources' images in the channels
    Signal l, r;           // the mix
};

// A melody of harmonic notes inside [lo, hi] Hz: notes of 0.15 to 0.5 s with their own attack and decay,
// a slight vibrato, partials falling as 1/h.
Signal Melody(uint32_t seed, double lo, double hi, double f0lo, double f0hi)
{
    // A fixed seed makes the melody repeatable: the same arguments give the same notes on each
    // call.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0, 1);
    Signal x(kLength, 0.0f);
    size_t at = 0;
    while (at < kLength) {
        const size_t len = size_t(kSr * (0.15 + 0.35 * uni(rng)));
        // Pitch is drawn evenly on a logarithmic scale. For 150 to 400 Hz, a draw of 0.5 gives the
        // geometric mean, about 245 Hz.
        const double f0 = f0lo * std::pow(f0hi / f0lo, uni(rng));
        const double vib = 4.0 + 2.0 * uni(rng), depth = 0.004 * uni(rng);
        std::vector<double> phase(64);
        for (auto& p : phase) p = 2 * M_PI * uni(rng);
        for (size_t i = 0; i < len && at + i < kLength; ++i) {
            const double t = double(i) / kSr;
            // A 10 ms linear attack avoids a click at the onset. The decay then runs until the
            // note is cut: after 0.5 s the envelope is at about 0.29.
            const double env = std::min(1.0, t / 0.01) * std::exp(-2.5 * t);
            const double f = f0 * (1.0 + depth * std::sin(2 * M_PI * vib * t));
            double v = 0;
            for (int h = 1; h < 64; ++h) {
                const double fh = f * h;
                // Partials rise with h, so those below the band are skipped and the first one
                // above it ends the loop. This is tested per sample because the vibrato can carry
                // a partial across an edge.
                if (fh < lo) continue;
                if (fh > hi) break;
                // Phase is accumulated instead of computed from t, so the moving frequency causes
                // no jumps.
                phase[size_t(h)] += 2 * M_PI * fh / kSr;
                v += std::sin(phase[size_t(h)]) / std::pow(double(h), kTilt);
            }
            x[at + i] = float(env * v);
        }
        at += len;
    }
    double e = 0;
    for (float v : x) e += double(v) * v;
    // Scales the melody to an RMS of 0.1, so the stems enter the mix at equal level whatever their
    // band or note count. It needs some partial to have fallen inside the band, or the energy
    // would be zero.
    const float scale = float(0.1 / std::sqrt(e / double(kLength)));
    for (float& v : x) v *= scale;
    return x;
}

// Constant-power pan, the centre's gain 1 in each channel.
void Pan(const Signal& s, double pan, Signal& l, Signal& r)
{
    // The squared gains sum to 2 at each position. Pan -1 gives 1.41 and 0, pan 0 gives 1 and 1,
    // and pan 0.3 gives about 0.74 and 1.21.
    const double theta = (pan + 1) * M_PI / 4;
    const float gl = float(std::sqrt(2.0) * std::cos(theta)), gr = float(std::sqrt(2.0) * std::sin(theta));
    l.resize(s.size());
    r.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) l[i] = gl * s[i], r[i] = gr * s[i];
}

// Seeds and ranges do not depend on the pans, so two mixes with the same overlap setting hold the
// same melodies and differ just in where the sides sit.
Stems Mix(double panA, double panB, bool overlapping)
{
    Stems m;
    Signal a, b;
    if (overlapping) {
        m.centre = Melody(1, 100, 6000, 150, 400);
        a = Melody(2, 100, 6000, 100, 300);
        b = Melody(3, 100, 6000, 200, 500);
    } else {
        // The bands leave gaps, 1500 to 1800 Hz and 4000 to 4500 Hz, so no partial of one source
        // lies in another's range.
        m.centre = Melody(1, 300, 1500, 150, 300);
        a = Melody(2, 1800, 4000, 300, 600);
        b = Melody(3, 4500, 9000, 500, 900);
    }
    Pan(a, panA, m.sideL[0], m.sideR[0]);
    Pan(b, panB, m.sideL[1], m.sideR[1]);
    m.l.resize(kLength);
    m.r.resize(kLength);
    for (size_t i = 0; i < kLength; ++i) {
        m.l[i] = m.centre[i] + m.sideL[0][i] + m.sideL[1][i];
        m.r[i] = m.centre[i] + m.sideR[0][i] + m.sideR[1][i];
    }
    return m;
}

using Spectra = std::vector<KordelHqSpectrum>;

Spectra Analyse(KordelHqFrameTransform& t, const Signal& x)
{
    // The signal must hold at least 2048 samples, as the unsigned subtraction would wrap below
    // that. Frame positions start at 2047, the last index of the first 2048 samples, and advance
    // by one hop.
    const size_t frames = (x.size() - 2048) / kHop;
    Spectra s(frames);
    for (size_t f = 0; f < frames; ++f) t.Analyse(x.data(), int32_t(x.size()), int32_t(2047 + f * kHop), s[f]);
    return s;
}

// Overlap-adds frames; the hop emitted after frame f is the input's samples from f x 256 on.
void Synthesise(KordelHqFrameTransform& t, const Spectra& l, const Spectra& r, Signal& outL, Signal& outR)
{
    t.Reset();
    // The frames do not reach the end of the buffer, so the tail keeps these zeros; SiSdr stops
    // 8192 samples before the end and does not count them.
    outL.assign(kLength, 0.0f);
    outR.assign(kLength, 0.0f);
    for (size_t f = 0; f < l.size(); ++f) {
        t.Synthesise(0, l[f], 1.0f);
        t.Synthesise(1, r[f], 1.0f);
        t.EmitHop(&outL[f * kHop], &outR[f * kHop]);
    }
}

// Scale-invariant ratio of signal to distortion, over one channel or two. If estR is given, refR
// must be too, since it is then dereferenced.
double SiSdr(const Signal& estL, const Signal& refL, const Signal* estR = nullptr, const Signal* refR = nullptr)
{
    const size_t from = 4096, to = kLength - 8192;
    double er = 0, rr = 0;
    auto dot = [&](const Signal& e, const Signal& r) {
        for (size_t i = from; i < to; ++i) er += double(e[i]) * r[i], rr += double(r[i]) * r[i];
    };
    dot(estL, refL);
    if (estR) dot(*estR, *refR);
    // The least-squares gain that fits the reference to the estimate. Doubling the estimate
    // doubles a, which multiplies num and den by 4 alike and leaves the ratio unchanged. Both
    // channels share the one gain, so an error in their balance counts as distortion.
    const double a = er / rr;
    double num = 0, den = 0;
    auto acc = [&](const Signal& e, const Signal& r) {
        for (size_t i = from; i < to; ++i) {
            const double t = a * r[i], d = e[i] - t;
            num += t * t, den += d * d;
        }
    };
    acc(estL, refL);
    if (estR) acc(*estR, *refR);
    return 10 * std::log10(num / den);
}

struct Figures {
    double centre, removed;
};

// The centre taken as mask x mid (or, for the HQ separation, its own centre), and the mix without it.
Figures Measure(KordelHqFrameTransform& t, const Stems& m, const Spectra& L, const Spectra& R,
                const std::function<void(size_t, const KordelHqSpectrum&, const KordelHqSpectrum&,
                                         KordelHqSpectrum&, KordelHqSpectrum&)>& centre)
{
    Spectra cl(L.size()), cr(L.size()), sl(L.size()), sr(L.size());
    for (size_t f = 0; f < L.size(); ++f) {
        // The extractor sees the frames once each, in time order, so it may carry state from frame
        // to frame.
        centre(f, L[f], R[f], cl[f], cr[f]);
        for (int k = 0; k < kBins; ++k) {
            // The remainder is a plain subtraction, so centre and remainder add up to the mix in
            // each bin: what one gains wrongly, the other loses.
            sl[f].re[k] = L[f].re[k] - cl[f].re[k];
            sl[f].im[k] = L[f].im[k] - cl[f].im[k];
            sr[f].re[k] = R[f].re[k] - cr[f].re[k];
            sr[f].im[k] = R[f].im[k] - cr[f].im[k];
        }
    }
    Signal cL, cR, rL, rR;
    Synthesise(t, cl, cr, cL, cR);
    Synthesise(t, sl, sr, rL, rR);
    Signal mono(kLength), refL(kLength), refR(kLength);
    for (size_t i = 0; i < kLength; ++i) {
        // The centre stem is mono, so the two extracted channels are averaged before scoring.
        mono[i] = 0.5f * (cL[i] + cR[i]);
        refL[i] = m.sideL[0][i] + m.sideL[1][i];
        refR[i] = m.sideR[0][i] + m.sideR[1][i];
    }
    return {SiSdr(mono, m.centre), SiSdr(rL, refL, &rR, &refR)};
}

void MaskedMid(const KordelHqSpectrum& l, const KordelHqSpectrum& r, const float* mask, KordelHqSpectrum& cl,
               KordelHqSpectrum& cr)
{
    for (int k = 0; k < kBins; ++k) {
        // Both channels receive the same value. With a mask of 1, left 0.6 and right 0.4 give 0.5
        // in each.
        cl.re[k] = cr.re[k] = mask[k] * 0.5f * (l.re[k] + r.re[k]);
        cl.im[k] = cr.im[k] = mask[k] * 0.5f * (l.im[k] + r.im[k]);
    }
}

}  // namespace

int main()
{
    KordelHqFrameTransform t;
    if (!t.Prepare()) return 1;
    struct Case {
        const char* name;
        double panA, panB;
        bool overlapping;
    } cases[] = {{"sides hard-panned, spectra apart", -1, 1, false},
                 {"sides at -0.7 / +0.3, spectra apart", -0.7, 0.3, false},
                 {"sides hard-panned, spectra overlapping", -1, 1, true},
                 {"sides at -0.7 / +0.3, overlapping", -0.7, 0.3, true}};
    std::printf("| mix | Kordel HQ | mask psi^16 | ideal ratio mask |\n|---|---|---|---|\n");
    for (const Case& c : cases) {
        const Stems m = Mix(c.panA, c.panB, c.overlapping);
        const Spectra L = Analyse(t, m.l), R = Analyse(t, m.r), C = Analyse(t, m.centre);
        // Scratch shared by the two mask extractors below, which refill it for each frame before
        // MaskedMid reads it.
        float mask[kBins];

        // A new separation per mix keeps one case's state out of the next.
        auto hq = std::make_unique<KordelHqSeparation>();
        hq->Reset();
        const Figures ours = Measure(t, m, L, R, [&](size_t, const KordelHqSpectrum& l, const KordelHqSpectrum& r,
                                                     KordelHqSpectrum& cl, KordelHqSpectrum& cr) {
            hq->Analyse(l, r, 0.0f);
            hq->Centre(l, r, cl, cr);
        });
        const Figures psi = Measure(t, m, L, R, [&](size_t, const KordelHqSpectrum& l, const KordelHqSpectrum& r,
                                                    KordelHqSpectrum& cl, KordelHqSpectrum& cr) {
            for (int k = 0; k < kBins; ++k) {
                const float e = l.re[k] * l.re[k] + l.im[k] * l.im[k] + r.re[k] * r.re[k] + r.im[k] * r.im[k];
                // Similarity is 1 for equal channels and 0 when one is silent; opposed phases come
                // out negative and are clamped to 0. With right at half of left it is 2 x 0.5 /
                // 1.25 = 0.8, which the 16th power cuts to about 0.03. A silent bin skips the
                // division.
                const float s = e > 0 ? std::max(0.0f, 2 * (l.re[k] * r.re[k] + l.im[k] * r.im[k]) / e) : 0.0f;
                mask[k] = std::pow(s, 16.0f);
            }
            MaskedMid(l, r, mask, cl, cr);
        });
        const Figures irm = Measure(t, m, L, R, [&](size_t f, const KordelHqSpectrum& l, const KordelHqSpectrum& r,
                                                    KordelHqSpectrum& cl, KordelHqSpectrum& cr) {
            for (int k = 0; k < kBins; ++k) {
                const std::complex<float> mid(0.5f * (l.re[k] + r.re[k]), 0.5f * (l.im[k] + r.im[k]));
                const std::complex<float> cc(C[f].re[k], C[f].im[k]);
                // The true centre's power against that of everything else in the mid. For a centre
                // of 1 in a mid of 1.5, that is 1 against 0.25, a mask of 0.8. This needs the
                // stem's spectrum for the same frame, hence the use of f.
                const float pc = std::norm(cc), pn = std::norm(mid - cc);
                mask[k] = pc + pn > 0 ? pc / (pc + pn) : 0.0f;
            }
            MaskedMid(l, r, mask, cl, cr);
        });

        std::printf("| %s | %.1f / %.1f | %.1f / %.1f | %.1f / %.1f |\n", c.name, ours.centre, ours.removed,
                    psi.centre, psi.removed, irm.centre, irm.removed);
    }
    return 0;
}
