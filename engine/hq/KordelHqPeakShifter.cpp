// The HQ engine's peak-locked pitch shift and phase propagation (see the header).
#include "engine/hq/KordelHqPeakShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/hq/KordelHqVectorClones.h"

namespace {

constexpr float kTwoPi = 6.283185307179586f;
constexpr int kFrame = KordelHqFrameTransform::kLength;
constexpr float kSynthesisHop = float(KordelHqFrameTransform::kHop);
// Rotations left over after a return to ratio 1 and speed 1 fade out at this rate per frame.
constexpr float kOffsetFade = 0.9f;
constexpr float kOffsetSnap = 1e-3f;
// Neighbouring bins whose frequencies differ by more than this belong to different regions.
constexpr float kRunBreak = 0.1f;
// Once the analysis hop differs from the synthesis hop, the continued phases of noise no longer agree from
// one frame to the next, and grains that do not agree add in power: an overlap-add scaled for grains that do
// loses sum(w^2)^2 / sum(w^4) over the eight overlapping frames, 9 / (8 x 35/128), 6.15 dB, for the squared
// periodic Hann window. Noise bins get it back in proportion to how far the hops differ, up to a whole hop
// (a fit to white noise at speeds 0.5, 2 and 4).
constexpr double kIncoherentDb = 6.1497;
// Partials whose lobes are told apart stand this far above the frame's mean power: the peaks of noise
// seldom do (one bin in e^4), and a frame of noise costs no more than before.
constexpr float kLobeFloor = 4.0f;
// A partial's peak bin reads the partial's frequency within this many bins of itself: a neighbour's lobe pulls
// the reading past half a bin. A lone bin is a partial's peak where its power peaks or where a bin beside it
// reads the same frequency within kLobeAgree: a louder neighbour's lobe can hide a weak partial's peak of power
// (the chord's G and A an octave up, two bins apart), and the two partials then moved as one.
constexpr float kLobeOff = 0.75f;
constexpr float kLobeAgree = 0.5f;
// While shifting, the lobe of a partial that glides (a vibrato) is a slope of frequencies, one step a bin,
// where a steady partial's bins agree: its bins stay one region while they climb by steps of 0.1 to 1.5 bins
// that change by at most 0.25 from the step beside them (two steady partials' lobes meet in a jump), and stand
// above half the frame's mean power. Split into regions of their own, such a lobe's bins took moves and phase
// advances of their own and its level wobbled with the glide.
constexpr float kGlideStep = 1.5f;
constexpr float kGlideBend = 0.25f;
constexpr float kGlideFloor = 0.5f;
// A run of one or two bins up to 4 bins from a wider run's peak, 12 dB or more below it and within 1.5 bins
// of its frequency, is that lobe's edge and moves with it.
constexpr int kEdgeReach = 4;
constexpr float kEdgeLevel = 0.0630957f;
constexpr float kEdgeBins = 1.5f;
// The most a region's frequency is taken on to the frame's centre, in bins.
constexpr float kGlideReach = 0.5f;
// A region keeps last frame's whole-bin move while the move it wants stays this close to it.
constexpr float kMoveHold = 0.75f;

// Nearest whole number, inline (the library's rounding functions are calls on the baseline CPU).
// Adding and taking away 1.5 x 2^23 rounds to the nearest whole number below 2^22, in vector registers
// where a conversion to int would not be.
constexpr float kRound = 12582912.0f;
// Less the nearest whole number of turns.
inline float WrapPhase(float x) { return x - kTwoPi * ((x * (1.0f / kTwoPi) + kRound) - kRound); }
// Bin k's own phase change over a hop, and the bins a turn's difference from it stands for.
// The hop is positive here and the frame a power of two: the remainder is the low bits of the product.
static_assert((kFrame & (kFrame - 1)) == 0);
inline float ExpectedTurn(int k, int hop) { return kTwoPi * float((uint32_t(k) * uint32_t(hop)) & (kFrame - 1)) / float(kFrame); }
inline float BinsPerTurn(int hop) { return float(kFrame) / (kTwoPi * float(hop)); }
// The last move of a region that had none: never within reach.
constexpr float kNoMove = 1e6f;

}  // namespace

float KordelHqPeakShifter::LobeResponse(float d) const
{
    float x = std::fabs(d) * (float(kLobeSteps) / float(kLobeSpan + 1));
    if (x > float(kLobeSteps)) x = float(kLobeSteps);
    const int i = int(x);
    const float t = x - float(i);
    return m_afLobe[i] + t * (m_afLobe[i + 1] - m_afLobe[i]);
}

void KordelHqPeakShifter::Prepare()
{
    // The transform of the periodic Hann window, turned to zero phase as the frames are, relative to its
    // centre: a real kernel, so that a partial's share of a bin is its amplitude times the kernel there. The
    // window is 1/2 + 1/4 (e^(i 2 pi t/N) + e^(-i ...)) over the frame's t = -N/2 .. N/2-1, and each
    // exponential's sum against e^(i 2 pi d t/N) has the closed form sin(pi a) cot(pi a/N) at a = d + m (N at
    // a = 0).
    const auto lobe = [&](double d) {
        double sum = 0;
        for (int m = -1; m <= 1; ++m) {
            const double a = d + m;
            sum += (m == 0 ? 0.5 : 0.25) * (a == 0 ? double(kFrame) : std::sin(M_PI * a) / std::tan(M_PI * a / kFrame));
        }
        return sum / (0.5 * kFrame);
    };
    for (int i = 0; i <= kLobeSteps; ++i) m_afLobe[i] = float(lobe(double(kLobeSpan + 1) * i / kLobeSteps));
    m_afLobe[kLobeSteps + 1] = m_afLobe[kLobeSteps];
    Reset();
}

void KordelHqPeakShifter::Reset()
{
    for (int l = 0; l < kLanes; ++l) {
        m_abPrevValid[l] = false;
        m_asTrack[l].members = 0;
        m_asTrack[l].count = 0;
    }
}

void KordelHqPeakShifter::ShapeLane(const KordelHqSpectrum& in, const KordelShapingSettings& settings,
                                    float binWidth)
{
    // The shaping's 1024 bins are bins 0 to 1023; the Nyquist bin follows the one below it.
    constexpr int n = kBins - 1;
    for (int k = 0; k < n; ++k) m_afShapeMag[k] = std::sqrt(in.re[k] * in.re[k] + in.im[k] * in.im[k]);
    for (int k = 0; k < n; ++k) m_anShapeTarget[k] = std::clamp(k + m_anBinMove[k], 0, n - 1);
    m_sShaping.Analyse(m_afShapeMag, binWidth, settings);
    // Shaping scales what lands; landing 1 everywhere gives each bin's factor.
    std::fill(m_afShapeGain, m_afShapeGain + n, 1.0f);
    m_sShaping.Shape(m_afShapeGain, m_anShapeTarget, n);
    m_afShapeGain[n] = m_afShapeGain[n - 1];
}

void KordelHqPeakShifter::RefinePair(int hop, int pi, int pj, float a, float b, float c, float e, float& ki,
                                     float& kj) const
{
    const float *const *sr = m_apSumRe, *const *si = m_apSumIm, *const *qr = m_apPrevRe, *const *qi = m_apPrevIm;
    const float inv = 1.0f / (a * e - b * c);
    const float m0 = e * inv, m1 = -b * inv, m2 = -c * inv, m3 = a * inv;
    float xir = 0, xii = 0, xjr = 0, xji = 0;
    for (int ch = 0; ch < 2; ++ch) {
        const float air = m0 * sr[ch][pi] + m1 * sr[ch][pj], aii = m0 * si[ch][pi] + m1 * si[ch][pj];
        const float ajr = m2 * sr[ch][pi] + m3 * sr[ch][pj], aji = m2 * si[ch][pi] + m3 * si[ch][pj];
        const float bir = m0 * qr[ch][pi] + m1 * qr[ch][pj], bii = m0 * qi[ch][pi] + m1 * qi[ch][pj];
        const float bjr = m2 * qr[ch][pi] + m3 * qr[ch][pj], bji = m2 * qi[ch][pi] + m3 * qi[ch][pj];
        xir += air * bir + aii * bii, xii += aii * bir - air * bii;
        xjr += ajr * bjr + aji * bji, xji += aji * bjr - ajr * bji;
    }
    const float again[2] = {float(pi) + WrapPhase(std::atan2(xii, xir) - ExpectedTurn(pi, hop)) * BinsPerTurn(hop),
                            float(pj) + WrapPhase(std::atan2(xji, xjr) - ExpectedTurn(pj, hop)) * BinsPerTurn(hop)};
    if (std::fabs(again[0] - float(pi)) <= 0.5f) ki = again[0];
    if (std::fabs(again[1] - float(pj)) <= 0.5f) kj = again[1];
}

KORDEL_HQ_VECTOR_CLONES
void KordelHqPeakShifter::ProcessGroup(const Frame& frame, uint8_t members, float ratio, Track& track)
{
    int lanes[kLanes], laneCount = 0;
    bool known = frame.analysisHop > 0;
    for (int l = 0; l < kLanes; ++l)
        if (members >> l & 1) {
            lanes[laneCount++] = l;
            known = known && m_abPrevValid[l];
        }

    // Each bin's power over the group, and its phase change since the last frame summed over the lanes (the
    // lanes of one source change alike, so their sum keeps the change where one lane alone is weak). The
    // group is seen as the output channels its lanes add up to (a lane's channel is its lowest bit), so that
    // lanes split from one channel move exactly as the channel would have moved whole. A channel of one lane
    // is read where it lies; lanes are summed in their order, so that each sum is the one a bin at a time gives.
    const float *sr[2], *si[2], *qr[2], *qi[2];
    for (int ch = 0; ch < 2; ++ch) {
        int of[kLanes], n = 0;
        for (int i = 0; i < laneCount; ++i)
            if ((lanes[i] & 1) == ch) of[n++] = lanes[i];
        if (n == 1) {
            sr[ch] = frame.in[of[0]]->re, si[ch] = frame.in[of[0]]->im;
            qr[ch] = m_asPrev[of[0]].re, qi[ch] = m_asPrev[of[0]].im;
            continue;
        }
        float* tr = m_asChannelSum[ch].re;
        float* ti = m_asChannelSum[ch].im;
        float* pr = m_asPrevSum[ch].re;
        float* pi = m_asPrevSum[ch].im;
        sr[ch] = tr, si[ch] = ti, qr[ch] = pr, qi[ch] = pi;
        if (n == 0) {
            std::fill(tr, tr + kBins, 0.0f);
            std::fill(ti, ti + kBins, 0.0f);
            std::fill(pr, pr + kBins, 0.0f);
            std::fill(pi, pi + kBins, 0.0f);
            continue;
        }
        const KordelHqSpectrum& a = *frame.in[of[0]];
        const KordelHqSpectrum& b = *frame.in[of[1]];
        const KordelHqSpectrum& pa = m_asPrev[of[0]];
        const KordelHqSpectrum& pb = m_asPrev[of[1]];
        for (int k = 0; k < kBins; ++k) {
            tr[k] = a.re[k] + b.re[k], ti[k] = a.im[k] + b.im[k];
            pr[k] = pa.re[k] + pb.re[k], pi[k] = pa.im[k] + pb.im[k];
        }
    }
    for (int ch = 0; ch < 2; ++ch) m_apSumRe[ch] = sr[ch], m_apSumIm[ch] = si[ch], m_apPrevRe[ch] = qr[ch], m_apPrevIm[ch] = qi[ch];
    // Beside the power, the channel that is the stronger at each bin: a peak takes its phase from it.
    for (int k = 0; k < kBins; ++k) {
        const float p0 = sr[0][k] * sr[0][k] + si[0][k] * si[0][k];
        const float p1 = sr[1][k] * sr[1][k] + si[1][k] * si[1][k];
        m_afPower[k] = p0 + p1;
        m_afCrossRe[k] = (sr[0][k] * qr[0][k] + si[0][k] * qi[0][k]) + (sr[1][k] * qr[1][k] + si[1][k] * qi[1][k]);
        m_afCrossIm[k] = (si[0][k] * qr[0][k] - sr[0][k] * qi[0][k]) + (si[1][k] * qr[1][k] - sr[1][k] * qi[1][k]);
        const bool right = p1 > p0;
        m_afStrongRe[k] = right ? sr[1][k] : sr[0][k];
        m_afStrongIm[k] = right ? si[1][k] : si[0][k];
    }
    const int hop = frame.analysisHop;
    const int n = kBins;
    vvatan2f(m_afPhase, m_afStrongIm, m_afStrongRe, &n);
    if (known) {
        vvatan2f(m_afBins, m_afCrossIm, m_afCrossRe, &n);
        // Frequency in bins: the bin's own, refined by how far its phase change departs from the bin's.
        const float toBins = BinsPerTurn(hop);
        for (int k = 0; k < kBins; ++k) {
            const float expected = ExpectedTurn(k, hop);
            const bool changed = (m_afCrossRe[k] != 0) | (m_afCrossIm[k] != 0);
            m_afBins[k] = changed ? float(k) + WrapPhase(m_afBins[k] - expected) * toBins : float(k);
        }
    } else {
        for (int k = 0; k < kBins; ++k) m_afBins[k] = float(k);
    }

    const bool tracked = track.count > 0 && hop > 0;
    const bool identity = ratio == 1.0f && hop == KordelHqFrameTransform::kHop;
    const bool shifted = ratio != 1.0f;
    const float mismatch = std::min(1.0f, std::fabs(float(hop - KordelHqFrameTransform::kHop)) / kSynthesisHop);
    // At the synthesis hop the gain is 1, without a call for it.
    const float incoherentGain = known && mismatch > 0 ? float(std::pow(10.0, kIncoherentDb * mismatch / 20.0)) : 1.0f;
    const bool restartAll = frame.restart;
    const uint8_t* const restartBins = frame.restartBins;

    // What each region's peak continues from the last frame: the region it lay in there, unless it restarts;
    // taken as each region is found.
    const auto gather = [&](int i, int kp, int width) {
        const int previous = tracked ? track.region[kp] : -1;
        const bool restart = restartAll || (restartBins && restartBins[kp]);
        const bool continues = previous >= 0 && !restart;
        m_afRegionPhase[i] = m_afPhase[kp];
        m_afRegionBins[i] = m_afBins[kp];
        m_afLastMove[i] = previous >= 0 ? float(track.move[previous]) : kNoMove;
        m_anContinues[i] = continues;
        m_afLastTheta[i] = continues ? track.theta[previous] : 0.0f;
        m_afLastOffset[i] = continues ? track.offset[previous] : 0.0f;
        // A lone bin, agreeing on its frequency with neither neighbour, is noise (see kIncoherentDb).
        m_afGain[i] = known && width == 1 ? incoherentGain : 1.0f;
    };

    // Regions that move as one. With the last frame known: runs of bins that agree on their frequency, each
    // owned by its strongest bin, so that partials a bin or two apart keep their own phase advance. Without
    // it: the bins from the lowest point below each peak of power to the lowest point above it.
    int count = 0, wide = 0;
    float powerSum = 0;
    if (known && shifted) {
        float sum[8] = {};
        for (int k = 0; k + 8 <= kBins; k += 8)
            for (int l = 0; l < 8; ++l) sum[l] += m_afPower[k + l];
        for (int l = 0; l < 8; ++l) powerSum += sum[l];
    }
    if (known) {
        // Whether each bin goes on with the run of the bin below, over the whole array first. At ratio 1
        // every move is 0, and noise, whose bins often step alike too, keeps its lone bins.
        m_anJoin[1] = std::fabs(m_afBins[1] - m_afBins[0]) <= kRunBreak;
        m_anJoin[kBins - 1] = std::fabs(m_afBins[kBins - 1] - m_afBins[kBins - 2]) <= kRunBreak;
        if (shifted) {
            const float glideFloor = powerSum * (kGlideFloor / float(kBins));
            for (int k = 2; k < kBins - 1; ++k) {
                const float step = m_afBins[k] - m_afBins[k - 1];
                const bool steady = std::fabs(step) <= kRunBreak;
                const bool strong = (m_afPower[k] >= glideFloor) & (m_afPower[k - 1] >= glideFloor);
                const bool bend = (std::fabs(step - (m_afBins[k - 1] - m_afBins[k - 2])) <= kGlideBend) |
                                  (std::fabs(step - (m_afBins[k + 1] - m_afBins[k])) <= kGlideBend);
                m_anJoin[k] = steady | (strong & (step > 0) & (step <= kGlideStep) & bend);
            }
        } else {
            for (int k = 2; k < kBins - 1; ++k) m_anJoin[k] = std::fabs(m_afBins[k] - m_afBins[k - 1]) <= kRunBreak;
        }
        int start = 0;
        for (int k = 1; k <= kBins; ++k) {
            if (k < kBins && m_anJoin[k]) continue;
            int peak = start;
            for (int j = start + 1; j < k; ++j)
                if (m_afPower[j] > m_afPower[peak]) peak = j;
            m_anWide[wide] = int16_t(count);
            wide += k - start >= 2;
            m_anStart[count] = int16_t(start);
            m_anPeak[count] = int16_t(peak);
            gather(count++, peak, k - start);
            start = k;
        }
        m_anStart[count] = int16_t(kBins);
        // A lobe's edge: a weak run of one or two bins beside a wider run moves with it, taking its peak's
        // frequency, phase and what it continues, so that it moves and turns exactly as the run does.
        if (shifted)
            for (int w = 0; w < wide; ++w) {
                const int owner = m_anWide[w], peak = m_anPeak[owner];
                const auto edge = [&](int i) {
                    return m_anStart[i + 1] - m_anStart[i] <= 2 && m_afPower[m_anPeak[i]] <= m_afPower[peak] * kEdgeLevel &&
                           std::fabs(m_afBins[m_anPeak[i]] - m_afBins[peak]) <= kEdgeBins;
                };
                const auto follow = [&](int i) {
                    m_afRegionPhase[i] = m_afRegionPhase[owner];
                    m_afRegionBins[i] = m_afRegionBins[owner];
                    m_afLastMove[i] = m_afLastMove[owner];
                    m_anContinues[i] = m_anContinues[owner];
                    m_afLastTheta[i] = m_afLastTheta[owner];
                    m_afLastOffset[i] = m_afLastOffset[owner];
                    m_afGain[i] = m_afGain[owner];
                };
                for (int i = owner - 1; i >= 0 && m_anStart[i] >= peak - kEdgeReach && edge(i); --i) follow(i);
                for (int i = owner + 1; i < count && m_anStart[i + 1] - 1 <= peak + kEdgeReach && edge(i); ++i) follow(i);
            }
    } else {
        for (int k = 1; k < kBins - 1; ++k) {
            const float p = m_afPower[k];
            if (!(p > m_afPower[k - 1]) || !(p >= m_afPower[k + 1])) continue;
            if (k >= 2 && !(p > m_afPower[k - 2])) continue;
            if (k + 2 < kBins && !(p >= m_afPower[k + 2])) continue;
            m_anPeak[count++] = int16_t(k);
        }
        if (count == 0) m_anPeak[count++] = 0;
        m_anStart[0] = 0;
        for (int i = 1; i < count; ++i) {
            int low = m_anPeak[i - 1] + 1;
            for (int k = low + 1; k <= m_anPeak[i]; ++k)
                if (m_afPower[k] < m_afPower[low]) low = k;
            m_anStart[i] = int16_t(low);
        }
        m_anStart[count] = int16_t(kBins);
        for (int i = 0; i < count; ++i) gather(i, m_anPeak[i], m_anStart[i + 1] - m_anStart[i]);
    }

    // Neighbouring partials whose main lobes overlap (a chord's low notes): the two peaks' values give each
    // partial's amplitude through the window's response, and each lobe's share of the bins from one peak to
    // the other moves with its own partial; what is left moves with the bin's region. A partial is a run's
    // strongest bin whose frequency lies near it, in a run of two bins or more, at a peak of power or read
    // alike by the bin beside it (a bin between two partials can read as a peak of its own).
    int pairs = 0;
    std::fill(m_afLastBins, m_afLastBins + count, kNoMove);
    if (known && ratio != 1.0f) {
        // Only regions within reach of a run of two bins or more, or of a partial found so, are looked at
        // (a chord's partials in lone bins follow one another): noise, in lone bins, keeps the shift as it was.
        const float floor = powerSum * (kLobeFloor / float(kBins));
        int last = -1, before = -1, next = 0;
        for (int w = 0; w < wide; ++w) {
            const int anchor = m_anWide[w];
            if (!(std::fabs(m_afBins[m_anPeak[anchor]] - float(m_anPeak[anchor])) <= kLobeOff)) continue;
            if (!(m_afPower[m_anPeak[anchor]] >= floor)) continue;
            // A partial's frequency at the last frame, from the region its peak lay in there; noise and a
            // lobe's edge take none.
            const int previous = tracked ? track.region[m_anPeak[anchor]] : -1;
            if (previous >= 0) m_afLastBins[anchor] = track.bins[previous];
            int i = std::max(next, anchor - kLobeSpan);
            const int end = std::min(count, anchor + kLobeSpan + 1);
            for (; i < count; ++i) {
                const int p = m_anPeak[i];
                if (i >= end && (last < 0 || p - m_anPeak[last] > kLobeSpan)) break;
                const int width = m_anStart[i + 1] - m_anStart[i];
                if (p == 0 || p + 1 >= kBins || !(std::fabs(m_afBins[p] - float(p)) <= kLobeOff)) continue;
                if (!(m_afPower[p] >= floor)) continue;
                if (width < 2 && !(m_afPower[p] > m_afPower[p - 1] && m_afPower[p] >= m_afPower[p + 1]) &&
                    !(std::fabs(m_afBins[p + 1] - m_afBins[p]) <= kLobeAgree ||
                      std::fabs(m_afBins[p - 1] - m_afBins[p]) <= kLobeAgree))
                    continue;
                // Of two such a bin apart, the wider run is the partial; the other is a bin its lobe shares.
                if (last >= 0 && p - m_anPeak[last] < 2) {
                    const int lastWidth = m_anStart[last + 1] - m_anStart[last];
                    if (!(width > lastWidth || (width == lastWidth && m_afPower[p] > m_afPower[m_anPeak[last]]))) continue;
                    if (pairs > 0 && m_asPairs[pairs - 1].second == last) --pairs;
                    last = before, before = -1;
                }
                if (last >= 0 && p - m_anPeak[last] >= 2 && p - m_anPeak[last] <= kLobeSpan) {
                    const int pi = m_anPeak[last];
                    float ki = m_afBins[pi], kj = m_afBins[p];
                    float a, b, c, e, det;
                    const auto respond = [&] {
                        a = LobeResponse(ki - float(pi)), b = LobeResponse(kj - float(pi));
                        c = LobeResponse(ki - float(p)), e = LobeResponse(kj - float(p));
                        det = a * e - b * c;
                    };
                    respond();
                    // Each peak's frequency is pulled by the other lobe: taken again from the phase change of
                    // the solved amplitudes between the two frames (the last frame's sums solved alike).
                    if (std::fabs(det) > 0.25f) {
                        RefinePair(hop, pi, p, a, b, c, e, ki, kj);
                        respond();
                    }
                    if (std::fabs(det) > 0.25f) {  // always, for peaks two bins apart or more
                        Pair& q = m_asPairs[pairs++];
                        q.first = int16_t(last), q.second = int16_t(i);
                        const float inv = 1.0f / det;
                        q.inv[0] = e * inv, q.inv[1] = -b * inv, q.inv[2] = -c * inv, q.inv[3] = a * inv;
                        q.from = int16_t(pi), q.to = int16_t(p + 1);
                        q.hi[0] = a, q.hj[0] = b, q.hi[p - pi] = c, q.hj[p - pi] = e;
                        for (int k = pi + 1; k < p; ++k) {
                            q.hi[k - pi] = LobeResponse(ki - float(k));
                            q.hj[k - pi] = LobeResponse(kj - float(k));
                        }
                    }
                }
                before = last, last = i;
            }
            next = std::max(next, i);
        }
    }

    // Then every region at once, in vector registers. The whole-bin move nearest to the new frequency, kept
    // from the last frame while within reach, so that a gliding partial does not flip between two moves.
    if (shifted) {
        for (int i = 0; i < count; ++i) {
            const float wanted = (ratio - 1.0f) * m_afRegionBins[i];
            const float nearest = (wanted + kRound) - kRound;
            const float move = std::fabs(wanted - m_afLastMove[i]) <= kMoveHold ? m_afLastMove[i] : nearest;
            m_afMove[i] = move;
            // The phase change gives the frequency half a hop before the frame's centre; a gliding partial's
            // lobe lies where it is at the centre, half its change since the last frame on.
            const float last = m_afLastBins[i] != kNoMove ? m_afLastBins[i] : m_afRegionBins[i];
            const float glide = std::clamp(0.5f * (m_afRegionBins[i] - last), -kGlideReach, kGlideReach);
            const float fraction = (ratio - 1.0f) * (m_afRegionBins[i] + glide) - move;
            m_afFraction[i] = fraction;
            m_afTurn[i] = float(M_PI) * fraction;
        }
    } else {
        std::fill(m_afMove, m_afMove + count, 0.0f);
        std::fill(m_afFraction, m_afFraction + count, 0.0f);
        std::fill(m_afTurn, m_afTurn + count, 0.0f);
    }
    if (identity) {
        for (int i = 0; i < count; ++i) {
            const float faded = m_afLastOffset[i] * kOffsetFade;
            const float offset = m_anContinues[i] && std::fabs(faded) >= kOffsetSnap ? faded : 0.0f;
            m_afOffset[i] = offset;
            m_afTheta[i] = WrapPhase(m_afRegionPhase[i] + offset);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const float phase = m_afRegionPhase[i];
            const float omega = kTwoPi * m_afRegionBins[i] / float(kFrame);
            const float advanced = WrapPhase(m_afLastTheta[i] + ratio * omega * kSynthesisHop - phase);
            const float offset = m_anContinues[i] ? advanced : 0.0f;
            m_afOffset[i] = offset;
            m_afTheta[i] = WrapPhase(phase + offset);
        }
    }
    vvsincosf(m_afUi, m_afUr, m_afOffset, &count);
    vvsincosf(m_afTurnSin, m_afTurnCos, m_afTurn, &count);
    for (int i = 0; i < count; ++i) {
        // The squared window's response d bins off its centre, relative to the centre, is
        // 4 sin(pi d) / (pi d (1 - d^2)(4 - d^2)) (the frame's sum and this closed form agree to 10^-14);
        // below 10^-6 of a bin the correction is 1 to single precision.
        const float d = m_afFraction[i];
        const float closed = m_afTurn[i] * ((1.0f - d * d) * (4.0f - d * d)) / (4.0f * m_afTurnSin[i]);
        const float correction = std::fabs(d) >= 1e-6f ? closed : 1.0f;
        const float gain = correction * m_afGain[i];
        m_afUr[i] *= gain;
        m_afUi[i] *= gain;
    }

    for (int i = 0; i < count; ++i) m_anMove[i] = int16_t(m_afMove[i]);
    const KordelHqSpectrum* ins[kLanes];
    KordelHqSpectrum* outs[kLanes];
    bool shaped[kLanes], anyShaped = false;
    for (int j = 0; j < laneCount; ++j) {
        ins[j] = frame.in[lanes[j]];
        outs[j] = frame.out[lanes[j]];
        const KordelShapingSettings* shaping = frame.shaping[lanes[j]];
        shaped[j] = shaping && !KordelSourceShaping::IsNeutral(*shaping, ratio);
        anyShaped = anyShaped || shaped[j];
    }
    // Every bin turned by its region's rotation and moved by its region's move, in every lane of the group,
    // through the lane's band, gate and formant; a bin moved past either end is dropped. Without shaping each
    // region is added where it lands as it is reached (nearly every region of noise is a bin of its own);
    // with it, the shaping needs each bin's move first.
    if (!anyShaped) {
        // Two lanes (a stereo source without separation) are the usual group: their own loop, unrolled.
        const auto addRegions = [&](auto fixedLanes) {
            const int n = fixedLanes > 0 ? int(fixedLanes) : laneCount;
            for (int i = 0; i < count; ++i) {
                const int move = m_anMove[i];
                const float ur = m_afUr[i], ui = m_afUi[i];
                for (int k = m_anStart[i]; k < m_anStart[i + 1]; ++k) {
                    track.region[k] = int16_t(i);
                    const unsigned to = unsigned(k + move);
                    if (to >= unsigned(kBins)) continue;
                    for (int j = 0; j < n; ++j) {
                        const KordelHqSpectrum& in = *ins[j];
                        KordelHqSpectrum& out = *outs[j];
                        out.re[to] += in.re[k] * ur - in.im[k] * ui;
                        out.im[to] += in.re[k] * ui + in.im[k] * ur;
                    }
                }
            }
        };
        if (laneCount == 2)
            addRegions(std::integral_constant<int, 2>());
        else
            addRegions(std::integral_constant<int, 0>());
    } else {
        for (int i = 0; i < count; ++i)
            for (int k = m_anStart[i]; k < m_anStart[i + 1]; ++k) {
                m_anBinMove[k] = m_anMove[i];
                m_afBinUr[k] = m_afUr[i];
                m_afBinUi[k] = m_afUi[i];
                track.region[k] = int16_t(i);
            }
    }

    for (int j = 0; j < laneCount; ++j) {
        const KordelHqSpectrum& in = *ins[j];
        KordelHqSpectrum& out = *outs[j];
        if (anyShaped) {
            if (shaped[j]) {
                ShapeLane(in, *frame.shaping[lanes[j]], frame.binWidth);
                for (int k = 0; k < kBins; ++k) {
                    const float re = in.re[k] * m_afShapeGain[k], im = in.im[k] * m_afShapeGain[k];
                    m_afTurnedRe[k] = re * m_afBinUr[k] - im * m_afBinUi[k];
                    m_afTurnedIm[k] = re * m_afBinUi[k] + im * m_afBinUr[k];
                }
            } else {
                for (int k = 0; k < kBins; ++k) {
                    m_afTurnedRe[k] = in.re[k] * m_afBinUr[k] - in.im[k] * m_afBinUi[k];
                    m_afTurnedIm[k] = in.re[k] * m_afBinUi[k] + in.im[k] * m_afBinUr[k];
                }
            }
            for (int k = 0; k < kBins; ++k) {
                const unsigned to = unsigned(k + m_anBinMove[k]);
                if (to >= unsigned(kBins)) continue;
                out.re[to] += m_afTurnedRe[k];
                out.im[to] += m_afTurnedIm[k];
            }
        }
        // The told-apart lobes: each taken back from where its bin's region put it and moved with its own
        // partial.
        for (int t = 0; t < pairs; ++t) {
            const Pair& q = m_asPairs[t];
            const int pi = m_anPeak[q.first], pj = m_anPeak[q.second];
            const float xr = in.re[pi], xi = in.im[pi], yr = in.re[pj], yi = in.im[pj];
            const float cir = q.inv[0] * xr + q.inv[1] * yr, cii = q.inv[0] * xi + q.inv[1] * yi;
            const float cjr = q.inv[2] * xr + q.inv[3] * yr, cji = q.inv[2] * xi + q.inv[3] * yi;
            const int mi = m_anMove[q.first], mj = m_anMove[q.second];
            const float uir = m_afUr[q.first], uii = m_afUi[q.first];
            const float ujr = m_afUr[q.second], uji = m_afUi[q.second];
            int r = q.first;
            for (int k = q.from; k < q.to; ++k) {
                while (m_anStart[r + 1] <= k) ++r;
                const float g = shaped[j] ? m_afShapeGain[k] : 1.0f;
                const float hi = q.hi[k - pi] * g, hj = q.hj[k - pi] * g;
                float eir = cir * hi, eii = cii * hi, ejr = cjr * hj, eji = cji * hj;
                // Within either partial's own region only the other's lobe changes place.
                if (r == q.first) {
                    eir = -ejr, eii = -eji;
                } else if (r == q.second) {
                    ejr = -eir, eji = -eii;
                } else {
                    const float er = eir + ejr, ei = eii + eji;
                    const int mr = m_anMove[r];
                    if (k + mr >= 0 && k + mr < kBins) {
                        out.re[k + mr] -= er * m_afUr[r] - ei * m_afUi[r];
                        out.im[k + mr] -= er * m_afUi[r] + ei * m_afUr[r];
                    }
                }
                if (k + mi >= 0 && k + mi < kBins) {
                    out.re[k + mi] += eir * uir - eii * uii;
                    out.im[k + mi] += eir * uii + eii * uir;
                }
                if (k + mj >= 0 && k + mj < kBins) {
                    out.re[k + mj] += ejr * ujr - eji * uji;
                    out.im[k + mj] += ejr * uji + eji * ujr;
                }
            }
        }
    }

    track.count = count;
    std::memcpy(track.theta, m_afTheta, sizeof(float) * size_t(count));
    std::memcpy(track.offset, m_afOffset, sizeof(float) * size_t(count));
    std::memcpy(track.move, m_anMove, sizeof(int16_t) * size_t(count));
    std::memcpy(track.bins, m_afRegionBins, sizeof(float) * size_t(count));
}

void KordelHqPeakShifter::Process(const Frame& frame)
{
    uint8_t grouped = 0;
    for (int l = 0; l < kLanes; ++l) {
        if (!frame.active[l] || (grouped >> l & 1)) {
            if (!(grouped >> l & 1)) m_asTrack[l].members = 0;
            continue;
        }
        uint8_t members = 0;
        for (int m = l; m < kLanes; ++m)
            if (frame.active[m] && !(grouped >> m & 1) && frame.ratio[m] == frame.ratio[l]) members |= uint8_t(1u << m);
        grouped |= members;
        Track& track = m_asTrack[l];
        if (track.members != members) track.count = 0;
        ProcessGroup(frame, members, frame.ratio[l], track);
        track.members = members;
    }
    for (int l = 0; l < kLanes; ++l) {
        m_abPrevValid[l] = frame.active[l];
        if (frame.active[l]) {
            std::memcpy(m_asPrev[l].re, frame.in[l]->re, sizeof(float) * kBins);
            std::memcpy(m_asPrev[l].im, frame.in[l]->im, sizeof(float) * kBins);
        }
    }
}
