// The FFTW plans behind one length of the packed real FFT, made in one place for the vector library, for
// the build step that stores their wisdom and for the tests that compare the two.
#pragma once

#include <fftw3.h>

constexpr unsigned kVdspMinLog2n = 10;
constexpr unsigned kVdspMaxLog2n = 13;

struct VdspLengthPlans {
    fftwf_plan halfForward = nullptr;  // n/2-point real DFT in place, half-complex order
    fftwf_plan halfForwardUnaligned = nullptr;
    fftwf_plan halfInverse = nullptr;  // its inverse
    fftwf_plan halfInverseUnaligned = nullptr;
    fftwf_plan realForward = nullptr;  // n/2-point real DFT into interleaved scratch (aligned arrays only)
    fftwf_plan realInverse = nullptr;  // its inverse
    fftwf_plan pair = nullptr;         // n/2-point complex DFT between split arrays
};

// Every plan of 2^log2n points with FFTW's estimate and `extraFlags` (FFTW_WISDOM_ONLY to take them from
// wisdom alone): all of them, or none and false. The caller serialises planning.
bool VdspMakeLengthPlans(unsigned log2n, unsigned extraFlags, VdspLengthPlans& plans);
void VdspDestroyLengthPlans(VdspLengthPlans& plans);

// The vector extensions among which FFTW's planner chooses codelets, as bits: stored wisdom holds only on
// a CPU with the same ones.
unsigned VdspSimdSignature();
