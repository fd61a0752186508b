// The vector library stand-in: the packed real transform's layout and scaling against a direct DFT in
// double precision, the half-length forms, set-up creation, the stored plans, and the accuracy of the vector arctangent and
// reciprocal square root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/vdsp/FftPlanning.h"
#include "platform/vdsp/StoredPlans.h"
#include "platform/vdsp/VectorLibrary.h"
#include "platform/vdsp/VectorMathVariants.h"

namespace {

// Storage for n floats behind a 64-byte-aligned pointer. get() rounds the vector's address up to
// the next multiple of 64, so an address ending in 0x10 moves on to 0x40, 12 floats further. The
// skip is at most 15 floats, which the 16 spare ones cover.
struct Aligned {
    explicit Aligned(size_t n) : data(n + 16) {}
    float* get() { return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(data.data()) + 63) & ~uintptr_t(63)); }
    std::vector<float> data;
};

// One full turn of cosines and sines in n steps. The direct transforms index it with k * m % n, so
// the angle is reduced exactly in integers and no cosine or sine is computed inside their double
// loops. For n = 1024, k = 3 and m = 500 the index is 1500 % 1024 = 476.
struct Turn {
    explicit Turn(size_t n) : c(n), s(n)
    {
        for (size_t i = 0; i < n; ++i) c[i] = std::cos(2.0 * M_PI * double(i) / double(n)), s[i] = std::sin(2.0 * M_PI * double(i) / double(n));
    }
    std::vector<double> c, s;
};

// The packed forward spectrum of y (n real points), by definition.
void DirectForward(const std::vector<double>& y, std::vector<double>& re, std::vector<double>& im)
{
    const size_t n = y.size(), half = n / 2;
    const Turn turn(n);
    re.assign(half, 0);
    im.assign(half, 0);
    // Runs up to and including k = half, one bin more than the arrays hold. Bins 0 and half of a
    // real signal have no imaginary part, so the real part of bin half is kept in im[0].
    for (size_t k = 0; k <= half; ++k) {
        std::complex<double> s = 0;
        for (size_t m = 0; m < n; ++m) s += y[m] * std::complex<double>(turn.c[k * m % n], -turn.s[k * m % n]);
        // Every bin carries a factor of 2 over the plain sum, the scaling the packed forward
        // transform is expected to give.
        if (k == 0)
            re[0] = 2 * s.real();
        else if (k == half)
            im[0] = 2 * s.real();
        else
            re[k] = 2 * s.real(), im[k] = 2 * s.imag();
    }
}

// The inverse by definition, without normalisation. The forward doubles and this sum adds a factor
// of n, so a round trip returns 2n times the input: for n = 1024, divide by 2048 to get the signal
// back.
void DirectInverse(const std::vector<double>& re, const std::vector<double>& im, std::vector<double>& y)
{
    const size_t half = re.size(), n = 2 * half;
    const Turn turn(n);
    y.assign(n, 0);
    for (size_t m = 0; m < n; ++m) {
        // re[0] is the DC term and im[0] the bin at half the sample rate, whose cosine is +1 at
        // even m and -1 at odd m.
        double s = re[0] + im[0] * ((m & 1) ? -1.0 : 1.0);
        // The real part of the bin times its rotation. The doubling stands for the mirrored bin n
        // - k, which is the conjugate of bin k and is not stored.
        for (size_t k = 1; k < half; ++k) s += 2.0 * (re[k] * turn.c[k * m % n] - im[k] * turn.s[k * m % n]);
        y[m] = s;
    }
}

// The parameter is log2 of the real length n; the packed arrays hold n / 2 floats each.
class VdspPackedTransform : public ::testing::TestWithParam<unsigned> {
protected:
    // Runs once before the first test of the suite, for the same four lengths the suite is
    // instantiated with.
    static void SetUpTestSuite()
    {
        for (unsigned log2n = 10; log2n <= 13; ++log2n) VdspPrepareTransforms(log2n);
    }
};

TEST_P(VdspPackedTransform, ForwardAndInverseMatchTheDefinition)
{
    const unsigned log2n = GetParam();
    const size_t n = size_t(1) << log2n, half = n / 2;
    FFTSetup setup = vDSP_create_fftsetup(log2n, kFFTRadix2);
    ASSERT_NE(setup, nullptr);
    // Seeded by the length, so a failure repeats with the same data.
    std::mt19937 rng(log2n);
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<double> y(n);
    for (double& v : y) v = dist(rng);
    std::vector<double> refRe, refIm, refY;
    DirectForward(y, refRe, refIm);

    // The second pass moves the two arrays 4 and 12 bytes past a 64-byte boundary, so they are
    // misaligned to 16 bytes and also differently from each other.
    for (bool aligned : {true, false}) {
        Aligned a(half + 1), b(half + 1);
        DSPSplitComplex split{a.get() + (aligned ? 0 : 1), b.get() + (aligned ? 0 : 3)};
        // Packed input order: even samples go to the real array, odd ones to the imaginary array,
        // so y[0], y[1], y[2] land in realp[0], imagp[0], realp[1].
        for (size_t j = 0; j < half; ++j) split.realp[j] = float(y[2 * j]), split.imagp[j] = float(y[2 * j + 1]);
        vDSP_fft_zrip(setup, &split, 1, log2n, kFFTDirection_Forward);
        double err = 0, scale = 0;
        for (size_t k = 0; k < half; ++k) {
            err = std::max({err, std::fabs(split.realp[k] - refRe[k]), std::fabs(split.imagp[k] - refIm[k])});
            scale = std::max({scale, std::fabs(refRe[k]), std::fabs(refIm[k])});
        }
        // The error is measured against the largest reference value, not bin by bin, so a bin that
        // happens to be near zero cannot fail on rounding alone.
        EXPECT_LT(err, 1e-5 * scale) << "forward, log2n " << log2n << (aligned ? " aligned" : " unaligned");

        // The library inverts its own forward result still in split, while the reference inverts
        // the double-precision spectrum, so this error includes that of both directions. Samples
        // come back up to 2n in size, hence a bound that grows with n.
        DirectInverse(refRe, refIm, refY);
        vDSP_fft_zrip(setup, &split, 1, log2n, kFFTDirection_Inverse);
        err = 0;
        for (size_t j = 0; j < half; ++j)
            err = std::max({err, std::fabs(split.realp[j] - refY[2 * j]), std::fabs(split.imagp[j] - refY[2 * j + 1])});
        EXPECT_LT(err, 1e-5 * double(n)) << "inverse, log2n " << log2n;
        // Ties the round trip to the original samples through the factor of 2n, independently of
        // DirectInverse. It looks at the even samples only, the real array.
        for (size_t j = 0; j < half; ++j) EXPECT_NEAR(split.realp[j] / (2.0 * double(n)), y[2 * j], 1e-5);
    }
    vDSP_destroy_fftsetup(setup);
}

// The half-length forms stand in for the general transform when every odd sample is zero, which in
// the packed layout means a zero imaginary array. Both are given identical data and must agree.
TEST_P(VdspPackedTransform, HalfLengthFormsGiveTheGeneralValues)
{
    const unsigned log2n = GetParam();
    const size_t n = size_t(1) << log2n, half = n / 2;
    FFTSetup setup = vDSP_create_fftsetup(log2n, kFFTRadix2);
    ASSERT_NE(setup, nullptr);
    std::mt19937 rng(7 * log2n);
    std::uniform_real_distribution<float> dist(-1, 1);
    Aligned a1(half), b1(half), a2(half), b2(half), scratch(VdspScratchFloats(log2n));
    DSPSplitComplex general{a1.get(), b1.get()}, even{a2.get(), b2.get()};
    for (size_t j = 0; j < half; ++j) general.realp[j] = even.realp[j] = dist(rng), general.imagp[j] = even.imagp[j] = 0;
    vDSP_fft_zrip(setup, &general, 1, log2n, kFFTDirection_Forward);
    VdspFftZripForwardEven(setup, &even, log2n, scratch.get());
    for (size_t k = 0; k < half; ++k) {
        EXPECT_NEAR(even.realp[k], general.realp[k], 1e-3) << k;
        EXPECT_NEAR(even.imagp[k], general.imagp[k], 1e-3) << k;
    }
    // With the odd samples zero, the alternating sum for the top bin adds the same terms as the DC
    // sum, so both packed entries must be equal to the bit.
    EXPECT_EQ(even.realp[0], even.imagp[0]);  // DC stands twice for a zero-interleaved sequence

    // The inverse is compared on spectra whose upper half is clear. The lower half is then copied
    // from the general result, so both inverses start from the same bits and the forward's
    // rounding differences do not enter the comparison.
    for (size_t k = half / 2; k < half; ++k) general.realp[k] = general.imagp[k] = even.realp[k] = even.imagp[k] = 0;
    for (size_t k = 0; k < half / 2; ++k) even.realp[k] = general.realp[k], even.imagp[k] = general.imagp[k];
    vDSP_fft_zrip(setup, &general, 1, log2n, kFFTDirection_Inverse);
    VdspFftZripInverseEven(setup, &even, log2n, scratch.get());
    // Only the real array, the even samples, is compared. The tolerance is wider than the
    // forward's because the unnormalised inverse makes the values larger.
    for (size_t j = 0; j < half; ++j) EXPECT_NEAR(even.realp[j], general.realp[j], 1e-2) << j;
}

// Runs the same two channels through three routes: one at a time, as a pair, and as a pair with
// only the lower half needed. Each route has its own arrays because the transforms work in place.
TEST_P(VdspPackedTransform, PairFormsGiveEachChannelsSingleValues)
{
    const unsigned log2n = GetParam();
    const size_t half = size_t(1) << (log2n - 1);
    FFTSetup setup = vDSP_create_fftsetup(log2n, kFFTRadix2);
    ASSERT_NE(setup, nullptr);
    std::mt19937 rng(11 * log2n);
    std::uniform_real_distribution<float> dist(-1, 1);
    Aligned single[2][2] = {{Aligned(half), Aligned(half)}, {Aligned(half), Aligned(half)}};
    Aligned paired[2][2] = {{Aligned(half), Aligned(half)}, {Aligned(half), Aligned(half)}};
    Aligned lowered[2][2] = {{Aligned(half), Aligned(half)}, {Aligned(half), Aligned(half)}};
    Aligned scratch(VdspScratchFloats(log2n)), pairScratch(VdspPairScratchFloats(log2n));
    DSPSplitComplex one[2], two[2], lower[2];
    for (int ch = 0; ch < 2; ++ch) {
        one[ch] = {single[ch][0].get(), single[ch][1].get()};
        two[ch] = {paired[ch][0].get(), paired[ch][1].get()};
        lower[ch] = {lowered[ch][0].get(), lowered[ch][1].get()};
        for (size_t j = 0; j < half; ++j) {
            one[ch].realp[j] = two[ch].realp[j] = lower[ch].realp[j] = dist(rng);
            one[ch].imagp[j] = two[ch].imagp[j] = lower[ch].imagp[j] = 0;
        }
    }
    for (int ch = 0; ch < 2; ++ch) VdspFftZripForwardEven(setup, &one[ch], log2n, scratch.get());
    VdspFftZripForwardEvenPair(setup, &two[0], &two[1], log2n, pairScratch.get());
    VdspFftZripForwardEvenPairLower(setup, &lower[0], &lower[1], log2n, pairScratch.get());
    for (int ch = 0; ch < 2; ++ch)
        for (size_t k = 0; k < half; ++k) {
            // The pair may round differently from the single form, so this comparison has a
            // tolerance; the lower form is held to the pair's exact bits below.
            ASSERT_NEAR(two[ch].realp[k], one[ch].realp[k], 2e-3) << "forward, channel " << ch << ", bin " << k;
            ASSERT_NEAR(two[ch].imagp[k], one[ch].imagp[k], 2e-3) << "forward, channel " << ch << ", bin " << k;
            // The lower form: the pair's own bits where its callers read.
            if (k > half / 2) continue;
            // The real part is checked up to and including the middle entry, the imaginary part
            // only below it. For n = 1024, half is 512: real entries 0 to 256, imaginary 0 to 255.
            ASSERT_EQ(lower[ch].realp[k], two[ch].realp[k]) << "lower forward, channel " << ch << ", bin " << k;
            if (k < half / 2) {
                ASSERT_EQ(lower[ch].imagp[k], two[ch].imagp[k]) << "lower forward, channel " << ch << ", bin " << k;
            }
        }

    // Spectra with a clear upper half, as the frame hands them back; the inverse reads the middle real entry.
    for (int ch = 0; ch < 2; ++ch)
        for (size_t k = half / 2; k < half; ++k) {
            one[ch].realp[k] = one[ch].imagp[k] = two[ch].realp[k] = two[ch].imagp[k] = 0;
            // Must follow the clearing above, which would wipe it. Both forms get the same random
            // value here, so one that ignored the middle entry would differ from the other in its
            // output.
            if (k == half / 2) one[ch].realp[k] = two[ch].realp[k] = dist(rng);
        }
    for (int ch = 0; ch < 2; ++ch) VdspFftZripInverseEven(setup, &one[ch], log2n, scratch.get());
    VdspFftZripInverseEvenPair(setup, &two[0], &two[1], log2n, pairScratch.get());
    for (int ch = 0; ch < 2; ++ch)
        for (size_t j = 0; j < half; ++j)
            ASSERT_NEAR(two[ch].realp[j], one[ch].realp[j], 2e-2) << "inverse, channel " << ch << ", sample " << j;
}

// Arrays and scratch one float off 16-byte alignment go through the scratch to the aligned plans: the same
// values as aligned arrays, and nothing written past the scratch's stated size.
TEST_P(VdspPackedTransform, UnalignedArraysGiveTheAlignedValues)
{
    const unsigned log2n = GetParam();
    const size_t half = size_t(1) << (log2n - 1), scratchFloats = VdspScratchFloats(log2n);
    FFTSetup setup = vDSP_create_fftsetup(log2n, kFFTRadix2);
    ASSERT_NE(setup, nullptr);
    std::mt19937 rng(13 * log2n);
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> input[2];
    for (auto& x : input) {
        x.resize(half);
        for (float& v : x) v = dist(rng);
    }
    // [offset][channel][part]
    Aligned arrays[2][2][2] = {{{Aligned(half + 1), Aligned(half + 1)}, {Aligned(half + 1), Aligned(half + 1)}},
                               {{Aligned(half + 1), Aligned(half + 1)}, {Aligned(half + 1), Aligned(half + 1)}}};
    // Two floats more than the stated size: one for the offset of 1, one for the guard value. With
    // that offset the scratch takes indices 1 to scratchFloats and the guard sits at scratchFloats
    // + 1.
    Aligned scratch[2] = {Aligned(scratchFloats + 2), Aligned(scratchFloats + 2)};
    DSPSplitComplex split[2][2];
    for (int off = 0; off < 2; ++off) {
        for (int ch = 0; ch < 2; ++ch) {
            // Index off doubles as the shift in floats: set 0 is aligned, set 1 starts 4 bytes
            // later. Both hold the same input, with zero odd samples.
            split[off][ch] = {arrays[off][ch][0].get() + off, arrays[off][ch][1].get() + off};
            std::copy(input[ch].begin(), input[ch].end(), split[off][ch].realp);
            std::fill_n(split[off][ch].imagp, half, 0.0f);
        }
        // A guard value directly behind the scratch handed to the transforms; expectSame looks at
        // it after each stage.
        scratch[off].get()[off + scratchFloats] = 1234.0f;
    }
    // Compares the shifted set with the aligned one, over the lower half of the bins for spectra
    // and over all real entries for samples. A failed ASSERT leaves only this lambda, so the test
    // goes on to the later stages; the text in what tells which one failed.
    const auto expectSame = [&](const char* what, bool spectra) {
        const double tolerance = spectra ? 2e-3 : 2e-2;  // the inverse's output is 2n times as large
        for (int ch = 0; ch < 2; ++ch)
            for (size_t k = 0; k < (spectra ? half / 2 : half); ++k) {
                ASSERT_NEAR(split[1][ch].realp[k], split[0][ch].realp[k], tolerance) << what << ", channel " << ch << ", " << k;
                if (spectra) {
                    ASSERT_NEAR(split[1][ch].imagp[k], split[0][ch].imagp[k], tolerance) << what << ", channel " << ch << ", " << k;
                }
            }
        for (int off = 0; off < 2; ++off) ASSERT_EQ(scratch[off].get()[off + scratchFloats], 1234.0f) << what;
    };
    for (int off = 0; off < 2; ++off) VdspFftZripForwardEven(setup, &split[off][0], log2n, scratch[off].get() + off);
    for (int off = 0; off < 2; ++off) VdspFftZripForwardEven(setup, &split[off][1], log2n, scratch[off].get() + off);
    expectSame("forward", true);
    // Clears the upper half in both sets, which the forward comparison did not cover, so that the
    // inverse sees only entries already found to agree.
    for (int off = 0; off < 2; ++off)
        for (int ch = 0; ch < 2; ++ch)
            for (size_t k = half / 2; k < half; ++k) split[off][ch].realp[k] = split[off][ch].imagp[k] = 0;
    for (int off = 0; off < 2; ++off) {
        VdspFftZripInverseEven(setup, &split[off][0], log2n, scratch[off].get() + off);
        VdspFftZripInverseEven(setup, &split[off][1], log2n, scratch[off].get() + off);
    }
    expectSame("inverse", false);
    // The inverse has overwritten the arrays, so the input is loaded again before the pair forms
    // run.
    for (int off = 0; off < 2; ++off)
        for (int ch = 0; ch < 2; ++ch) {
            std::copy(input[ch].begin(), input[ch].end(), split[off][ch].realp);
            std::fill_n(split[off][ch].imagp, half, 0.0f);
        }
    for (int off = 0; off < 2; ++off)
        VdspFftZripForwardEvenPair(setup, &split[off][0], &split[off][1], log2n, scratch[off].get() + off);
    expectSame("forward pair", true);
    for (int off = 0; off < 2; ++off)
        for (int ch = 0; ch < 2; ++ch)
            for (size_t k = half / 2; k < half; ++k) split[off][ch].realp[k] = split[off][ch].imagp[k] = 0;
    for (int off = 0; off < 2; ++off)
        VdspFftZripInverseEvenPair(setup, &split[off][0], &split[off][1], log2n, scratch[off].get() + off);
    expectSame("inverse pair", false);
}

// The seven plans of a length as text, in a fixed order, so two sets can be compared with ==. A
// plan that was not made reads "none". FFTW allocates each string and leaves it to the caller to
// free; freeing null does nothing.
std::vector<std::string> Described(const VdspLengthPlans& plans)
{
    std::vector<std::string> out;
    for (fftwf_plan p : {plans.halfForward, plans.halfForwardUnaligned, plans.halfInverse, plans.halfInverseUnaligned,
                         plans.realForward, plans.realInverse, plans.pair}) {
        char* text = p ? fftwf_sprint_plan(p) : nullptr;
        out.push_back(text ? text : "none");
        std::free(text);
    }
    return out;
}

// The stored plans must be the ones the estimate makes here, or loading them would change the output's bits.
TEST_P(VdspPackedTransform, StoredPlansAreTheEstimatesOwn)
{
    const unsigned log2n = GetParam();
    // Wisdom is global to the process, so whatever earlier tests left behind is dropped before the
    // reference plans are made.
    fftwf_forget_wisdom();
    VdspLengthPlans estimated, stored;
    ASSERT_TRUE(VdspMakeLengthPlans(log2n, 0, estimated));
    // Making the reference plans may itself have added wisdom, which would let the next call
    // succeed without the stored plans. Forgetting it leaves plans already made usable.
    fftwf_forget_wisdom();
    // With nothing known, none of the plans rather than some of them.
    EXPECT_FALSE(VdspMakeLengthPlans(log2n, FFTW_WISDOM_ONLY, stored));
    // After the failed call stored holds no plan at all, so it can be filled again below without
    // destroying anything first.
    EXPECT_EQ(Described(stored), std::vector<std::string>(7, "none"));
    ASSERT_TRUE(VdspLoadStoredPlans()) << "the tests run where the library was built";
    ASSERT_TRUE(VdspMakeLengthPlans(log2n, FFTW_WISDOM_ONLY, stored)) << "every plan of the length is stored";
    EXPECT_EQ(Described(stored), Described(estimated));
    VdspDestroyLengthPlans(estimated);
    VdspDestroyLengthPlans(stored);
    // Leaves no loaded wisdom behind to steer the planning of later tests.
    fftwf_forget_wisdom();
}

INSTANTIATE_TEST_SUITE_P(Lengths, VdspPackedTransform, ::testing::Values(10u, 11u, 12u, 13u));

TEST(VdspFftSetup, RefusesWhatItCannotTransform)
{
    // 9 and 14 lie just outside the supported range of 10 to 13 at either end.
    EXPECT_EQ(vDSP_create_fftsetup(9, kFFTRadix2), nullptr);
    EXPECT_EQ(vDSP_create_fftsetup(14, kFFTRadix2), nullptr);
    EXPECT_EQ(vDSP_create_fftsetup(12, kFFTRadix3), nullptr);
    // Arrays of four floats, far shorter than the lengths asked for below: a refused call has to
    // return before it touches them.
    float re[4] = {1, 2, 3, 4}, im[4] = {5, 6, 7, 8};
    DSPSplitComplex split{re, im};
    vDSP_fft_zrip(nullptr, &split, 1, 12, kFFTDirection_Forward);
    FFTSetup small = vDSP_create_fftsetup(10, kFFTRadix2);
    ASSERT_NE(small, nullptr);
    vDSP_fft_zrip(small, &split, 1, 12, kFFTDirection_Forward);  // longer than the set-up covers
    vDSP_fft_zrip(small, &split, 2, 10, kFFTDirection_Forward);  // a stride other than 1
    EXPECT_EQ(re[0], 1.0f);
    EXPECT_EQ(im[3], 8.0f);
}

// Distance in representable floats. Bit patterns of negative floats grow as the value falls, so
// they are mirrored below zero to make the integers rise with the value. -0.0f becomes 0, the same
// as +0.0f, and the smallest negative subnormal becomes -1.
int UlpDistance(float a, float b)
{
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    if (ia < 0) ia = INT32_MIN - ia;
    if (ib < 0) ib = INT32_MIN - ib;
    return std::abs(ia - ib);
}

// Draws the exponent uniformly, so tiny and huge values are equally likely and the ratio of two
// draws spans many powers of two. The results are normal floats of either sign, never zero.
float RandomMagnitude(std::mt19937& rng)
{
    std::uniform_real_distribution<float> mant(1, 2);
    std::uniform_int_distribution<int> expo(-60, 60);
    std::bernoulli_distribution neg(0.5);
    return (neg(rng) ? -1.0f : 1.0f) * std::ldexp(mant(rng), expo(rng));
}

TEST(VdspVectorMath, ArctangentWithinTwoUlpsOverAllQuadrantsAndMagnitudes)
{
    std::mt19937 rng(3);
    const int n = 1 << 20;
    std::vector<float> y(n), x(n), z(n);
    for (int i = 0; i < n; ++i) {
        y[i] = RandomMagnitude(rng);
        // Two independent draws are seldom close in size, so every third pair gets x = y times
        // 2^-2 to 2^2. With y = 3 and a draw of 4, x is 12 and the ratio 1/4. These pairs share a
        // sign, the others fall in all quadrants.
        x[i] = (i % 3 == 0) ? y[i] * std::ldexp(1.0f, int(rng() % 5) - 2) : RandomMagnitude(rng);
    }
    vvatan2f(z.data(), y.data(), x.data(), &n);
    int worst = 0;
    // The reference is computed in double and then rounded to float, so its own error hardly
    // counts against the bound.
    for (int i = 0; i < n; ++i) worst = std::max(worst, UlpDistance(z[i], float(std::atan2(double(y[i]), double(x[i])))));
    EXPECT_LE(worst, 2) << VdspSimdVariant();
    // The four-lane form, over the first 256 pairs, is held to the array call's results and not to
    // the double reference.
    for (int i = 0; i < 64; ++i) {
        const vFloat v = vatan2f(_mm_loadu_ps(&y[4 * i]), _mm_loadu_ps(&x[4 * i]));
        float lanes[4];
        _mm_storeu_ps(lanes, v);
        for (int j = 0; j < 4; ++j) EXPECT_LE(UlpDistance(lanes[j], z[4 * i + j]), 2);
    }
}

// Both CPU builds, whichever one this machine picked at load.
TEST(VdspVectorMath, BothBuildsMeetTheStatedAccuracy)
{
    std::mt19937 rng(9);
    const int n = 1 << 16;
    std::vector<float> y(n), x(n), z(n), p(n);
    for (int i = 0; i < n; ++i) y[i] = RandomMagnitude(rng), x[i] = RandomMagnitude(rng), p[i] = std::fabs(y[i]);
    using ArrayAtan2 = void (*)(float*, const float*, const float*, int);
    using ArrayRsqrt = void (*)(float*, const float*, int);
    // The builds are called directly, past the choice made at load, so a machine with AVX2 tests
    // the SSE2 code as well.
    std::vector<std::pair<ArrayAtan2, ArrayRsqrt>> builds = {{vdsp_sse2::Atan2Array, vdsp_sse2::RsqrtArray}};
    __builtin_cpu_init();
    // The AVX2 build joins only where the processor has both features; elsewhere its instructions
    // would end the test with an illegal instruction.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        builds.push_back({vdsp_avx2::Atan2Array, vdsp_avx2::RsqrtArray});
    for (auto [atan2Array, rsqrtArray] : builds) {
        // n - 3 = 65533 leaves a remainder of 1 after groups of four and 5 after groups of eight,
        // so the tail is tested too.
        atan2Array(z.data(), y.data(), x.data(), n - 3);
        int worst = 0;
        for (int i = 0; i < n - 3; ++i)
            worst = std::max(worst, UlpDistance(z[i], float(std::atan2(double(y[i]), double(x[i])))));
        EXPECT_LE(worst, 2);
        rsqrtArray(z.data(), p.data(), n - 1);
        double rel = 0;
        // z times the root of p would be exactly 1, so the distance from 1 is the relative error.
        // p holds magnitudes, as a negative input has no real root.
        for (int i = 0; i < n - 1; ++i) rel = std::max(rel, std::fabs(z[i] * std::sqrt(double(p[i])) - 1.0));
        EXPECT_LT(rel, std::ldexp(1.0, -21));
    }
}

// Both CPU builds and the dispatched call, angles of every size up to the stated bound, and a length that
// leaves a tail; in place as well.
TEST(VdspVectorMath, SineAndCosineWithinTwoToTheMinus23)
{
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> mant(-1, 1);
    std::uniform_int_distribution<int> expo(-30, 13);
    const int n = (1 << 20) - 5;
    std::vector<float> x(n), s(n), c(n);
    // The mantissa lies within -1 to 1 and the exponent goes up to 13, so magnitudes reach from
    // far below one up to 8192, the bound the clamp enforces.
    for (int i = 0; i < n; ++i) x[i] = std::clamp(std::ldexp(mant(rng), expo(rng)), -8192.0f, 8192.0f);
    x[0] = 0.0f, x[1] = -0.0f, x[2] = 8192.0f, x[3] = -8192.0f, x[4] = float(M_PI), x[5] = float(-M_PI / 2);
    using ArraySinCos = void (*)(float*, float*, const float*, int);
    // The dispatched call takes its count by pointer, so a lambda without captures gives it the
    // signature of the direct builds.
    std::vector<ArraySinCos> builds = {vdsp_sse2::SinCosArray,
                                       [](float* z, float* y, const float* a, int m) { vvsincosf(z, y, a, &m); }};
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) builds.push_back(vdsp_avx2::SinCosArray);
    for (ArraySinCos sinCos : builds) {
        sinCos(s.data(), c.data(), x.data(), n);
        double worst = 0;
        for (int i = 0; i < n; ++i) {
            worst = std::max(worst, std::fabs(double(s[i]) - std::sin(double(x[i]))));
            worst = std::max(worst, std::fabs(double(c[i]) - std::cos(double(x[i]))));
        }
        // The bound is absolute because a relative one breaks down at the zero crossings: x[4] is
        // pi rounded to float, where the sine is only about -8.7e-8.
        EXPECT_LE(worst, std::ldexp(1.0, -23));
        EXPECT_EQ(s[0], 0.0f);
        EXPECT_EQ(c[0], 1.0f);
        // Eleven values make full groups plus a tail of three, whether taken four or eight at a
        // time. In the long run the same values sat in full groups, so equality here also requires
        // the tail to give the same bits.
        std::vector<float> inPlace(x.begin(), x.begin() + 11), other(11);
        sinCos(inPlace.data(), other.data(), inPlace.data(), 11);
        for (int i = 0; i < 11; ++i) EXPECT_EQ(inPlace[i], s[i]) << i;
    }
    const float special[] = {NAN, INFINITY, -INFINITY};
    float zs[3], zc[3];
    const int three = 3;
    vvsincosf(zs, zc, special, &three);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(zs[i]) && std::isnan(zc[i])) << special[i];
}

TEST(VdspVectorMath, ArctangentSpecialValues)
{
    const float inf = INFINITY, nan = NAN;
    // The subnormal pair {1e-40f, 1.0f} has a subnormal result; flushing it to zero would put it
    // some 71000 ulps off.
    const float cases[][2] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {0.0f, -0.0f}, {-0.0f, -0.0f}, {1.0f, 0.0f},
                              {-1.0f, 0.0f}, {0.0f, -1.0f}, {-0.0f, -1.0f}, {inf, inf}, {-inf, inf},
                              {inf, -inf}, {-inf, -inf}, {1.0f, inf}, {1.0f, -inf}, {inf, 1.0f}, {3.0f, 3.0f},
                              {1e-40f, 1.0f}, {1.0f, 1e-40f}, {-2.0f, -2.0f}};
    for (const auto& c : cases) {
        const int one = 1;
        float z;
        vvatan2f(&z, &c[0], &c[1], &one);
        const float ref = std::atan2(c[0], c[1]);
        EXPECT_LE(UlpDistance(z, ref), 2) << c[0] << ", " << c[1] << " gave " << z;
        // UlpDistance treats both zeros as equal, so the sign needs its own check: atan2(-0, 0)
        // has to return -0.
        EXPECT_EQ(std::signbit(z), std::signbit(ref)) << c[0] << ", " << c[1];
    }
    // NaN is tested apart, since no distance to it is meaningful.
    const int one = 1;
    float z, y = nan, x = 1.0f;
    vvatan2f(&z, &y, &x, &one);
    EXPECT_TRUE(std::isnan(z));
}

TEST(VdspVectorMath, ReciprocalSquareRootWithinTwoToTheMinus21)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> mant(1, 4);
    // Together with a mantissa from 1 to 4 this runs from the smallest subnormal, 2^-149, to just
    // under 2^128, the top of the float range.
    std::uniform_int_distribution<int> expo(-149, 126);
    const int n = 1 << 18;
    std::vector<float> x(n), z(n);
    for (int i = 0; i < n; ++i) x[i] = std::ldexp(mant(rng), expo(rng));
    x[0] = 1.4e-45f;  // the smallest subnormal
    x[1] = 1e-39f;
    vvrsqrtef(z.data(), x.data(), &n);
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        // Zero has no finite reference to divide by; its results are checked among the special
        // values below.
        if (x[i] == 0) continue;
        const double ref = 1.0 / std::sqrt(double(x[i]));
        worst = std::max(worst, std::fabs(z[i] - ref) / ref);
    }
    EXPECT_LT(worst, std::ldexp(1.0, -21));
    EXPECT_LT(worst, 1.0 / 4096);

    // The expected results follow IEEE 754: each zero gives an infinity of its own sign, infinity
    // gives zero, and a negative number or NaN gives NaN.
    const float special[] = {0.0f, -0.0f, INFINITY, -1.0f, NAN};
    float out[5];
    const int five = 5;
    vvrsqrtef(out, special, &five);
    EXPECT_EQ(out[0], INFINITY);
    EXPECT_EQ(out[1], -INFINITY);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_TRUE(std::isnan(out[3]));
    EXPECT_TRUE(std::isnan(out[4]));
    float four[4];
    // One vector mixes ordinary lanes with a zero and a subnormal, so the special cases must be
    // handled lane by lane without disturbing the others.
    _mm_storeu_ps(four, vrsqrtef(_mm_setr_ps(4.0f, 0.25f, 0.0f, 1e-40f)));
    EXPECT_NEAR(four[0], 0.5f, 1e-6f);
    EXPECT_NEAR(four[1], 2.0f, 1e-6f);
    EXPECT_EQ(four[2], INFINITY);
    // The expected value is about 1e20, so the tolerance of 1e14 amounts to a relative 1e-6.
    EXPECT_NEAR(four[3], 1.0 / std::sqrt(double(1e-40f)), 1e-6 * 1e20);
}

}  // namespace
