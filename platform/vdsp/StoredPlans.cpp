/*
 * Checks the generated signature against this CPU's before FFTW parses the wisdom; a mismatch or
 * failed import returns false.
 */
#include "platform/vdsp/StoredPlans.h"

#include "platform/vdsp/FftPlanning.h"

extern const unsigned kVdspStoredSimd;
extern const char kVdspStoredWisdom[];

bool VdspLoadStoredPlans()
{
    if (kVdspStoredSimd != VdspSimdSignature()) return false;
    return fftwf_import_wisdom_from_string(kVdspStoredWisdom) != 0;
}
