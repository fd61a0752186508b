// The HQ engine's record ring and read head: the input is written into a stereo ring whose usable length is
// Buffer length beats, and a read head trails the write head by a distance that grows or shrinks with the
// playback speed. Analysis frames are taken whole from the ring at the read head, so the head never
// interpolates; it only has to keep a whole frame of valid history behind it. When it would overtake the
// write head it jumps back by a loop length; when the write head would reach the oldest sample of its frame
// it jumps forward by one. Tempo, the three Sync modes and the length clamps are settled once per block.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/KordelEngine.h"

class KordelHqReadHead {
public:
    static constexpr int32_t kRingLength = 1048576;

    // What a block fixed at its start.
    struct Block {
        float speed = 1;         // after synchronisation, 0.25 to 4
        float tempo = 120;       // beats per minute the lengths use
        float loopBeats = 4;
        int32_t ringLength = 0;  // whole samples of the buffer length
        double loopLength = 0;   // samples of one jump, at most ringLength - the frame's history
    };

    // Off the render thread: the ring itself.
    void Prepare();
    void Reset();

    // Tempo and synchronisation, the length clamps and their publication, and the re-align request.
    const Block& BeginBlock(const KordelParameterValues& values, double sampleRate, KordelEngineHost& host,
                            bool realign);

    // Writes one input sample at the write head; the frame that ends at FrameEnd() may then be taken.
    void Capture(float left, float right);
    // Moves both heads on by one sample, with the jumps.
    void Advance();

    // Ring index of the newest sample the read head has reached.
    int32_t FrameEnd() const;
    // Whole samples the read head trails the write head (the distance rounded up).
    int64_t TrailSamples() const;
    // Counts the head's jumps and re-alignments: a frame after a change cannot continue the one before it.
    uint32_t Discontinuities() const { return m_nJumps; }

    const float* Channel(int ch) const { return m_afRing[ch].data(); }
    int32_t RingLength() const { return m_sBlock.ringLength; }

    // The history a frame needs behind the read head.
    static constexpr int32_t kHistory = 2048;

private:
    std::vector<float> m_afRing[2];
    int32_t m_nWritePos = 0;   // where the next input sample goes
    int32_t m_nLastWrite = 0;  // where the last one went
    double m_dTrail = 0;       // samples from the read head back to the write head, >= 0
    uint32_t m_nJumps = 0;
    Block m_sBlock;
};
