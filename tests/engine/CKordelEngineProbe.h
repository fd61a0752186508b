// Test-only inspection of the classic engine: the exact states the render path defines and nothing it does
// shows (the reset state, the hop counter, the two heads, the requests, the transform set-ups), and the
// stage arrays the spectral-stage tests set by hand and the benchmark's floor works on.
#pragma once

#include "engine/CKordelEngine.h"

class CKordelEngineProbe {
public:
    explicit CKordelEngineProbe(CKordelEngine& engine) : e(engine) {}

    int32_t FrameIndex() const { return e.m_nFrameIdx; }
    int32_t WritePosition() const { return e.m_nWritePos; }
    double ReadPosition() const { return e.m_dReadPos; }
    bool SyncRequested() const { return e.m_bSyncRequest.load() != 0; }
    bool PhaseRestartRequested() const { return e.m_bPhaseRequest.load() != 0; }
    FFTSetup TransformSetup(int ch) const { return e.m_apFftSetup[ch]; }
    int32_t TransformLog2n(int ch) const { return e.m_anFftLog2n[ch]; }
    const DSPSplitComplex& Split(int ch) const { return e.m_asSplit[ch]; }

    KordelBlockValues& Block() { return e.m_sBlock; }
    auto& Real() { return e.m_afReal; }
    auto& Imag() { return e.m_afImag; }
    auto& InFifo() { return e.m_afInFifo; }
    auto& SynthPhase() { return e.m_afSynthPhase; }
    auto& Window() { return e.m_afWindow; }
    auto& Sin() { return e.m_afSin; }
    auto& Cos() { return e.m_afCos; }
    auto& WorkPhi() { return e.m_afWorkPhi; }
    auto& WorkRsqrt() { return e.m_afWorkRsqrt; }
    auto& WorkPhaseIdx() { return e.m_anWorkPhaseIdx; }
    float* FftScratch() { return e.m_afFftScratch; }

private:
    CKordelEngine& e;
};
