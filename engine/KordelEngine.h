// The interface between the effect's glue and an engine: prepare, reset, process one block. The effect owns
// one engine, chosen by its component's subtype; the glue (parameters, MIDI note and learn, properties, saved
// state, latency, publication) is written once above it. An engine knows nothing of the audio-unit kit.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/CKordelParameters.h"

// The parameter values an engine reads, by ID, as plain floats. The effect keeps them current between blocks;
// an engine reads them where it needs them, with no call per value.
struct KordelParameterValues {
    float value[kKordelParameterCount] = {};
    float operator[](uint32_t id) const { return value[id]; }
};

// What an engine may ask of its host during Process, on the render thread. Neither call may allocate or lock.
class KordelEngineHost {
public:
    // The host's beat and tempo; false when the host has no tempo to give.
    virtual bool GetBeatAndTempo(double* beat, double* tempo) = 0;
    // A value the engine sets itself (Tempo, Loop length, Buffer length): stored and announced to listeners.
    virtual void PublishParameter(uint32_t id, float value) = 0;

protected:
    ~KordelEngineHost() = default;
};

// What a block fixed at its start, after synchronisation and the clamps, for tests and tools that check a
// control's meaning without reading the engine's state.
struct KordelBlockReport {
    float speed = 0;          // the read head's speed after synchronisation
    float tempo = 0;          // the tempo the lengths use
    float loopBeats = 0;      // the loop length used, in beats
    double bufferLength = 0;  // the ring's length in samples
    float shiftRatio = 0;     // the pitch ratio after the speed's compensation
};

class KordelEngine {
public:
    virtual ~KordelEngine() = default;

    // Off the render thread, before the first block and whenever the rate or the largest block changes:
    // everything a block needs is made here. False when the engine cannot run at that rate.
    virtual bool Prepare(double sampleRate, uint32_t maxFrames) = 0;
    // Empties the engine (record ring, phases, FIFOs); the next block starts as after construction.
    virtual void Reset() = 0;
    // The editor's two requests, from any thread: re-align the read head half a sample behind the write head;
    // restart the synthesis phases from the analysis phases.
    void RequestSync() { m_bSyncRequest.store(1, std::memory_order_relaxed); }
    void RequestPhaseRestart() { m_bPhaseRequest.store(1, std::memory_order_relaxed); }

    // One block of frames <= the prepared largest block. pitchRatio is the ratio Shift (or a MIDI note) asks
    // for, before the speed's compensation. Inputs and outputs may not alias.
    virtual void Process(const KordelParameterValues& values, float pitchRatio, const float* inL, const float* inR,
                         float* outL, float* outR, uint32_t frames, KordelEngineHost& host) = 0;

    // Samples between an input and the output it gives at speed 1.
    virtual uint32_t LatencySamples() const = 0;
    // What the last block fixed at its start.
    virtual KordelBlockReport LastBlock() const = 0;

protected:
    // The two request words, raised by the requests and by a reset, taken by the engine at the start of a block.
    std::atomic<int32_t> m_bSyncRequest{1};
    std::atomic<int32_t> m_bPhaseRequest{1};
};

// The engines an effect can be built on; the component's subtype chooses one.
enum class KordelEngineKind {
    kClassic,
    kHq,
};

// A new engine of that kind, not yet prepared; null for a kind this build lacks.
std::unique_ptr<KordelEngine> MakeKordelEngine(KordelEngineKind kind);

// The pitch ratio Shift asks for: 2^(shift / 12) in double precision, rounded to single.
inline float KordelShiftRatio(float shift) { return float(std::exp2(double(shift) / 12.0)); }
