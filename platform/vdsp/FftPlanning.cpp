#include "platform/vdsp/FftPlanning.h"

#include <array>

namespace {

std::array<fftwf_plan*, 7> Each(VdspLengthPlans& p)
{
    return {&p.halfForward, &p.halfForwardUnaligned, &p.halfInverse, &p.halfInverseUnaligned,
            &p.realForward, &p.realInverse, &p.pair};
}

}  // namespace

bool VdspMakeLengthPlans(unsigned log2n, unsigned extraFlags, VdspLengthPlans& plans)
{
    plans = VdspLengthPlans{};
    if (log2n < kVdspMinLog2n || log2n > kVdspMaxLog2n) return false;
    const int half = 1 << (log2n - 1);
    // Planning works on arrays of its own, so that no caller's data is ever touched by it.
    float* a = fftwf_alloc_real(size_t(half) + 2);
    fftwf_complex* c = fftwf_alloc_complex(size_t(half / 2) + 1);
    float* z = fftwf_alloc_real(4 * size_t(half));
    if (a && c && z) {
        const unsigned flags = FFTW_ESTIMATE | extraFlags;
        plans.halfForward = fftwf_plan_r2r_1d(half, a, a, FFTW_R2HC, flags);
        plans.halfForwardUnaligned = fftwf_plan_r2r_1d(half, a, a, FFTW_R2HC, flags | FFTW_UNALIGNED);
        plans.halfInverse = fftwf_plan_r2r_1d(half, a, a, FFTW_HC2R, flags);
        plans.halfInverseUnaligned = fftwf_plan_r2r_1d(half, a, a, FFTW_HC2R, flags | FFTW_UNALIGNED);
        // The unaligned forms of these two cost the estimate four times as much to make as the aligned
        // ones, so arrays that are not aligned go through the caller's scratch instead.
        plans.realForward = fftwf_plan_dft_r2c_1d(half, a, c, flags);
        plans.realInverse = fftwf_plan_dft_c2r_1d(half, c, a, flags);
        // Out of place between split arrays: an in-place complex plan may take solvers that allocate a
        // buffer each time they run.
        fftwf_iodim dim{half, 1, 1};
        plans.pair = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, z, z + half, z + 2 * half, z + 3 * half, flags);
    }
    fftwf_free(a);
    fftwf_free(c);
    fftwf_free(z);
    for (fftwf_plan* p : Each(plans)) {
        if (*p) continue;
        VdspDestroyLengthPlans(plans);
        return false;
    }
    return true;
}

void VdspDestroyLengthPlans(VdspLengthPlans& plans)
{
    for (fftwf_plan* p : Each(plans)) {
        if (*p) fftwf_destroy_plan(*p);
        *p = nullptr;
    }
}

unsigned VdspSimdSignature()
{
    __builtin_cpu_init();
    unsigned bits = 0;
    if (__builtin_cpu_supports("sse2")) bits |= 1u << 0;
    if (__builtin_cpu_supports("avx")) bits |= 1u << 1;
    if (__builtin_cpu_supports("avx2")) bits |= 1u << 2;
    if (__builtin_cpu_supports("fma")) bits |= 1u << 3;
    if (__builtin_cpu_supports("fma4")) bits |= 1u << 4;
    if (__builtin_cpu_supports("avx512f")) bits |= 1u << 5;
    return bits;
}
