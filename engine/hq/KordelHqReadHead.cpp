// The HQ engine's record ring and read head (see the header).
#include "engine/hq/KordelHqReadHead.h"

#include <algorithm>
#include <cmath>

#include "engine/CKordelParameters.h"

// Records the stereo input into a wrapping ring and keeps a fractional distance, the trail, by
// which reading lags behind writing. BeginBlock settles the ring length, speed and jump length
// that Capture and Advance then use sample by sample, so it has to run before them. Breaks in the
// trail and resets raise one counter, which shows that a frame can't continue the one before it.
void KordelHqReadHead::Prepare()
{
    for (auto& ring : m_afRing)
        if (ring.size() != size_t(kRingLength)) ring.assign(size_t(kRingLength), 0.0f);
}

void KordelHqReadHead::Reset()
{
    for (auto& ring : m_afRing) std::fill(ring.begin(), ring.end(), 0.0f);
    m_nWritePos = 0;
    m_nLastWrite = 0;
    m_dTrail = 0;
    // Counts as a break even when the trail was already 0, because the recorded history is gone.
    ++m_nJumps;
}

const KordelHqReadHead::Block& KordelHqReadHead::BeginBlock(const KordelParameterValues& values,
                                                            double sampleRate, KordelEngineHost& host,
                                                            bool realign)
{
    float speed = values[kKordelParPlaybackSpeed];
    const float tempoParameter = values[kKordelParTempo];
    const float loopParameter = values[kKordelParLoopLength];
    const float bufferParameter = values[kKordelParBufferLength];
    const int mode = std::isfinite(values[kKordelParSync]) ? int(values[kKordelParSync]) : 0;
    const float minTempo = kKordelParameters[kKordelParTempo].minValue;
    const float maxTempo = kKordelParameters[kKordelParTempo].maxValue;

    float tempo = std::isfinite(tempoParameter) ? std::clamp(tempoParameter, minTempo, maxTempo) : 120.0f;
    double beat = -1.0, hostTempo = double(tempo);
    if (host.GetBeatAndTempo(&beat, &hostTempo) && std::isfinite(hostTempo) && hostTempo > 0) {
        // Mode 1 adopts the host's tempo; mode 2 keeps the parameter's tempo and scales the speed
        // instead, so a host at 150 against 120 turns speed 1 into 1.25.
        if (mode == 1) {
            const float followed = std::clamp(float(hostTempo), minTempo, maxTempo);
            if (followed != tempoParameter) host.PublishParameter(kKordelParTempo, followed);
            tempo = followed;
        } else if (mode == 2) {
            speed = float(double(speed) * (hostTempo / double(tempo)));
        }
    }
    const float minSpeed = kKordelParameters[kKordelParPlaybackSpeed].minValue;
    const float maxSpeed = kKordelParameters[kKordelParPlaybackSpeed].maxValue;
    // Clamped after synchronisation, since the tempo ratio can push the speed out of range.
    speed = std::isfinite(speed) ? std::clamp(speed, minSpeed, maxSpeed) : 1.0f;

    // Buffer length in whole beats that fit the ring, published when cut.
    const float sr = float(sampleRate);
    float beats = std::isfinite(bufferParameter) ? std::max(bufferParameter, 1.0f) : 16.0f;
    float length = ((beats * 60.0f) * sr) / tempo;
    if (length > float(kRingLength)) {
        // At 40 beats per minute and 48000 Hz, 16 beats need 1152000 samples; about 14.56 beats
        // fit, so 14 are kept, 1008000 samples.
        beats = std::max(std::trunc((tempo * float(kRingLength)) / (sr * 60.0f)), 1.0f);
        host.PublishParameter(kKordelParBufferLength, beats);
        length = ((beats * 60.0f) * sr) / tempo;
    }
    // The lower bound leaves the trail at least kHistory samples of room beside a frame's history.
    const int32_t ringLength = std::clamp(int32_t(length), 2 * kHistory, kRingLength);

    float loopBeats = std::isfinite(loopParameter) ? std::max(loopParameter, 1.0f) : 4.0f;
    if (loopParameter > bufferParameter) {
        host.PublishParameter(kKordelParLoopLength, bufferParameter);
        loopBeats = beats;
    }
    const double loop = double(((loopBeats * 60.0f) * sr) / tempo);

    if (ringLength != m_sBlock.ringLength) {
        m_nWritePos %= ringLength;
        m_nLastWrite %= ringLength;
    }
    m_sBlock.speed = speed;
    m_sBlock.tempo = tempo;
    m_sBlock.loopBeats = loopBeats;
    m_sBlock.ringLength = ringLength;
    m_sBlock.loopLength = std::min(loop, double(ringLength - kHistory));

    const double maxTrail = double(ringLength - kHistory);
    if (realign || m_dTrail > maxTrail) {
        if (m_dTrail != 0) ++m_nJumps;
        m_dTrail = realign ? 0.0 : maxTrail;
    }
    return m_sBlock;
}

void KordelHqReadHead::Capture(float left, float right)
{
    m_afRing[0][size_t(m_nWritePos)] = std::isfinite(left) ? left : 0.0f;
    m_afRing[1][size_t(m_nWritePos)] = std::isfinite(right) ? right : 0.0f;
    m_nLastWrite = m_nWritePos;
    if (++m_nWritePos >= m_sBlock.ringLength) m_nWritePos = 0;
}

void KordelHqReadHead::Advance()
{
    // Speed 2 shortens the trail by one sample a step; speed 0.5 lengthens it by half a sample.
    m_dTrail += 1.0 - double(m_sBlock.speed);
    const double maxTrail = double(m_sBlock.ringLength - kHistory);
    if (m_dTrail < 0) {
        m_dTrail += m_sBlock.loopLength;
        ++m_nJumps;
    } else if (m_dTrail > maxTrail) {
        m_dTrail = std::max(m_dTrail - m_sBlock.loopLength, 0.0);
        ++m_nJumps;
    }
}

int64_t KordelHqReadHead::TrailSamples() const { return int64_t(std::ceil(m_dTrail)); }

int32_t KordelHqReadHead::FrameEnd() const
{
    int64_t end = int64_t(m_nLastWrite) - TrailSamples();
    // With the last write at 10, a trail of 30 and a ring of 4096, -20 becomes 4076. One wrap is
    // enough because the trail stays shorter than the ring.
    if (end < 0) end += m_sBlock.ringLength;
    return int32_t(end);
}
