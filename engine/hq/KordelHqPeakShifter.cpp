// The HQ engine's peak-locked pitch shift and phase propagation (see the header).
#include "engine/hq/KordelHqPeakShifter.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.283185307179586f;
constexpr int kFrame = KordelHqFrameTransform::kLength;
constexpr float kSynthesisHop = float(KordelHqFrameTransform::kHop);
// Rotations left over after a return to ratio 1 and speed 1 fade out at this rate per frame.
constexpr float kOffsetFade = 0.9f;
constexpr float kOffsetSnap = 1e-3f;

inline float WrapPhase(float x) { return x - kTwoPi * std::nearbyint(x * (1.0f / kTwoPi)); }

}  // namespace

void KordelHqPeakShifter::Prepare()
{
    // Response of the squared periodic Hann window at a fraction of a bin, relative to its centre.
    double w2[kFrame];
    double centre = 0;
    for (int n = 0; n < kFrame; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / kFrame);
        w2[n] = w * w;
        centre += w2[n];
    }
    for (int i = 0; i <= kCorrectionSteps; ++i) {
        const double fraction = double(i) / kCorrectionSteps - 0.5;
        double response = 0;
        for (int n = 0; n < kFrame; ++n) response += w2[n] * std::cos(2.0 * M_PI * fraction * (n - kFrame / 2) / kFrame);
        m_afCorrection[i] = float(centre / response);
    }
    m_afCorrection[kCorrectionSteps + 1] = m_afCorrection[kCorrectionSteps];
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

float KordelHqPeakShifter::LevelCorrection(float fraction) const
{
    if (fraction == 0) return 1.0f;
    float x = (fraction + 0.5f) * float(kCorrectionSteps);
    if (!(x >= 0)) x = 0;
    if (x > float(kCorrectionSteps)) x = float(kCorrectionSteps);
    const int i = int(x);
    const float t = x - float(i);
    return m_afCorrection[i] + t * (m_afCorrection[i + 1] - m_afCorrection[i]);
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

void KordelHqPeakShifter::ProcessGroup(const Frame& frame, uint8_t members, float ratio, Track& track)
{
    int lanes[kLanes], laneCount = 0;
    for (int l = 0; l < kLanes; ++l)
        if (members >> l & 1) lanes[laneCount++] = l;

    for (int k = 0; k < kBins; ++k) {
        float p = 0;
        for (int i = 0; i < laneCount; ++i) {
            const KordelHqSpectrum& s = *frame.in[lanes[i]];
            p += s.re[k] * s.re[k] + s.im[k] * s.im[k];
        }
        m_afPower[k] = p;
    }

    // Peaks beat the two bins on either side; ties go to the lower bin.
    int count = 0;
    for (int k = 1; k < kBins - 1 && count < kMaxPeaks; ++k) {
        const float p = m_afPower[k];
        if (!(p > 1e-30f) || !(p > m_afPower[k - 1]) || !(p >= m_afPower[k + 1])) continue;
        if (k >= 2 && !(p > m_afPower[k - 2])) continue;
        if (k + 2 < kBins && !(p >= m_afPower[k + 2])) continue;
        m_anPeak[count++] = int16_t(k);
    }
    m_anStart[0] = 0;
    for (int i = 1; i < count; ++i) {
        int low = m_anPeak[i - 1] + 1;
        for (int k = low + 1; k <= m_anPeak[i]; ++k)
            if (m_afPower[k] < m_afPower[low]) low = k;
        m_anStart[i] = int16_t(low);
    }
    m_anStart[count] = int16_t(kBins);

    const bool tracked = track.count > 0 && frame.analysisHop > 0;
    const bool identity = ratio == 1.0f && frame.analysisHop == KordelHqFrameTransform::kHop;
    const float hop = float(frame.analysisHop);
    for (int i = 0; i < count; ++i) {
        const int kp = m_anPeak[i];
        int lane = lanes[0];
        float best = -1;
        for (int j = 0; j < laneCount; ++j) {
            const KordelHqSpectrum& s = *frame.in[lanes[j]];
            const float p = s.re[kp] * s.re[kp] + s.im[kp] * s.im[kp];
            if (p > best) best = p, lane = lanes[j];
        }
        const KordelHqSpectrum& s = *frame.in[lane];
        const float phase = std::atan2(s.im[kp], s.re[kp]);

        // Frequency in bins: the bin's own, refined by the phase change over the analysis hop.
        float bins = float(kp);
        if (frame.analysisHop > 0 && m_abPrevValid[lane]) {
            const KordelHqSpectrum& q = m_asPrev[lane];
            const float cr = s.re[kp] * q.re[kp] + s.im[kp] * q.im[kp];
            const float ci = s.im[kp] * q.re[kp] - s.re[kp] * q.im[kp];
            if (cr != 0 || ci != 0) {
                const float expected = kTwoPi * float(kp) * hop / float(kFrame);
                const float deviation = WrapPhase(std::atan2(ci, cr) - expected);
                bins += deviation * float(kFrame) / (kTwoPi * hop);
            }
        }

        int move = 0;
        float fraction = 0;
        if (ratio != 1.0f) {
            const float wanted = (ratio - 1.0f) * bins;
            move = int(std::lround(wanted));
            fraction = wanted - float(move);
        }

        float offset = 0;
        const int previous = tracked ? track.region[kp] : -1;
        const bool restart = frame.restart || (frame.restartBins && frame.restartBins[kp]);
        if (previous >= 0 && !restart) {
            if (identity) {
                offset = track.offset[previous] * kOffsetFade;
                if (std::fabs(offset) < kOffsetSnap) offset = 0;
            } else {
                const float omega = kTwoPi * bins / float(kFrame);
                offset = WrapPhase(track.theta[previous] + ratio * omega * kSynthesisHop - phase);
            }
        }
        m_afOffset[i] = offset;
        m_afTheta[i] = WrapPhase(phase + offset);

        const float gain = LevelCorrection(fraction);
        const float ur = offset == 0 ? gain : gain * std::cos(offset);
        const float ui = offset == 0 ? 0.0f : gain * std::sin(offset);
        int from = m_anStart[i], to = m_anStart[i + 1];
        if (from + move < 0) from = -move;
        if (to + move > kBins) to = kBins - move;
        for (int j = 0; j < laneCount; ++j) {
            const KordelHqSpectrum& in = *frame.in[lanes[j]];
            KordelHqSpectrum& out = *frame.out[lanes[j]];
            for (int k = from; k < to; ++k) {
                const float re = in.re[k], im = in.im[k];
                out.re[k + move] += re * ur - im * ui;
                out.im[k + move] += re * ui + im * ur;
            }
        }
    }

    track.count = count;
    std::memcpy(track.theta, m_afTheta, sizeof(float) * size_t(count));
    std::memcpy(track.offset, m_afOffset, sizeof(float) * size_t(count));
    if (count == 0) {
        for (int k = 0; k < kBins; ++k) track.region[k] = -1;
    } else {
        for (int i = 0; i < count; ++i)
            for (int k = m_anStart[i]; k < m_anStart[i + 1]; ++k) track.region[k] = int16_t(i);
    }
}
