// The spectral stages of one frame on spectra set by hand: the pitch shift's target bins and magnitudes,
// a silent source, and the mix's gains and pans.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "tests/engine/FakeEngineHost.h"

namespace {

// Each test overwrites an engine's spectra, runs FrameSpectral alone and checks the result, which
// replaces the input in the same arrays. SetUp renders silence first, then fills both channels
// with repeatable noise and keeps a copy in re and im, since the input is gone after the call.
// Block settings must be changed before Shift, which stores the ratio and runs the stages at once.
// The expected magnitude factor throughout is 2 * (ratio / 3 + 1).
class EngineSpectral : public ::testing::Test {
protected:
    void SetUp() override
    {
        e = FakeEngineHost::Make();
        std::vector<float> in(300, 0.0f), out(300);
        e->Render(in.data(), in.data(), out.data(), out.data(), 300);  // tables and buffers built
        probe = std::make_unique<CKordelEngineProbe>(e->Probe());
        // With a restart the output phases follow the input's, which the phase checks below rely
        // on.
        probe->Block().phaseRestart = true;
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-50, 50);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 2048; ++k) {
                Re()[ch][k] = k < 1024 ? d(rng) : 0.0f;
                Im()[ch][k] = k < 1024 ? d(rng) : 0.0f;
                re[ch][k] = Re()[ch][k];
                im[ch][k] = Im()[ch][k];
            }
    }

    void Shift(float ratio)
    {
        probe->Block().shiftRatio = ratio;
        e->engine->FrameSpectral();
    }

    float (&Re())[3][2048] { return probe->Real(); }
    float (&Im())[3][2048] { return probe->Imag(); }

    std::unique_ptr<FakeEngineHost> e;
    // Declared after e so that it is destroyed first, as it reaches into that engine's arrays.
    std::unique_ptr<CKordelEngineProbe> probe;
    float re[2][2048], im[2][2048];
};

TEST_F(EngineSpectral, UnitRatioKeepsEveryBinWithFourThirdsOfTwiceItsMagnitude)
{
    Shift(1.0f);
    for (int k = 0; k < 1024; ++k) {
        const double in = std::hypot(re[0][k], im[0][k]), out = std::hypot(Re()[0][k], Im()[0][k]);
        // At ratio 1 the factor is 2 * (1/3 + 1) = 8/3. The absolute part of the tolerance covers
        // bins close to zero.
        ASSERT_NEAR(out, 8.0 / 3.0 * in, 1e-5 * out + 1e-4) << k;
        // The remainder folds the difference into half a turn either way, so angles just either
        // side of pi count as close.
        const double turn = std::remainder(std::atan2(Im()[0][k], Re()[0][k]) - std::atan2(im[0][k], re[0][k]), 2 * M_PI);
        ASSERT_LT(std::fabs(turn), 2 * M_PI / 4096) << k;  // the phase, in steps of a 4096th of a turn
    }
}

TEST_F(EngineSpectral, OctaveUpFillsEvenBinsAndDropsTheUpperHalf)
{
    Shift(2.0f);
    for (int k = 0; k < 1024; ++k) {
        // Source bin k goes to 2k: bin 3 fills 6, nothing reaches 7, and sources from 512 up would
        // land at 1024 or beyond.
        if (k % 2) {
            ASSERT_EQ(Re()[0][k], 0.0f) << k;
            ASSERT_EQ(Im()[0][k], 0.0f) << k;
        } else {
            const double in = std::hypot(re[0][k / 2], im[0][k / 2]);
            const double out = std::hypot(Re()[0][k], Im()[0][k]);
            ASSERT_NEAR(out, (2.0 / 3.0 + 1.0) * 2.0 * in, 1e-5 * out + 1e-4) << k;
        }
    }
}

TEST_F(EngineSpectral, OctaveDownAddsPairsIntoOneBin)
{
    Shift(0.5f);
    const float c = 0.5f / 3.0f + 1.0f;
    for (int j = 0; j < 512; ++j) {
        std::complex<double> sum = 0;
        double magnitudes = 0;
        // Both halves of a pair reach the same bin: at ratio 0.5, 6 gives 3 and 7 gives 3.5, which
        // is cut to 3.
        for (int k : {2 * j, 2 * j + 1}) {
            const double m = 2.0 * c * std::hypot(double(re[0][k]), double(im[0][k]));
            sum += std::polar(m, std::atan2(double(im[0][k]), double(re[0][k])));
            // Magnitudes are summed apart from the vectors, because two bins can cancel while
            // their phase errors do not.
            magnitudes += m;
        }
        // Each phase is rounded to a 4096th of a turn.
        const double tolerance = 2 * M_PI / 4096 * magnitudes + 1e-3;
        ASSERT_NEAR(Re()[0][j], sum.real(), tolerance) << j;
        ASSERT_NEAR(Im()[0][j], sum.imag(), tolerance) << j;
    }
    for (int j = 512; j < 1024; ++j) ASSERT_EQ(Re()[0][j], 0.0f);
}

TEST_F(EngineSpectral, SilentSourceAddsNothingAndItsPhasesRunOn)
{
    for (int k = 0; k < 2048; ++k) Re()[0][k] = Im()[0][k] = 0.0f;
    // Without a restart the phases carry on from their stored values, so movement can be seen.
    probe->Block().phaseRestart = false;
    std::vector<float> before(probe->SynthPhase()[0], probe->SynthPhase()[0] + 1024);
    Shift(1.0f);
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(Re()[0][k], 0.0f);
    int moved = 0;
    for (int k = 0; k < 1024; ++k) moved += probe->SynthPhase()[0][k] != before[k];
    EXPECT_GT(moved, 1000);
}

TEST_F(EngineSpectral, NegativeGainInvertsItsSourceExactly)
{
    auto other = FakeEngineHost::Make();
    std::vector<float> in(300, 0.0f), out(300);
    other->Render(in.data(), in.data(), out.data(), out.data(), 300);
    CKordelEngineProbe o = other->Probe();
    o.Block().phaseRestart = true;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 2048; ++k) o.Real()[ch][k] = re[ch][k], o.Imag()[ch][k] = im[ch][k];
    o.Block().shiftRatio = 1.0f;
    // This gain is the only setting that differs between the engines. Negating a float does not
    // round, so exact equality can be asked for, and channel 1 must not change at all.
    o.Block().sourceGain[0] = -1.0f;
    other->engine->FrameSpectral();
    Shift(1.0f);
    for (int k = 0; k < 1024; ++k) {
        ASSERT_EQ(o.Real()[0][k], -Re()[0][k]) << k;
        ASSERT_EQ(o.Real()[1][k], Re()[1][k]) << k;
    }
}

TEST_F(EngineSpectral, CentreWithGainZeroLeavesTheSidesWithoutIt)
{
    for (int k = 0; k < 1024; ++k) Re()[1][k] = re[0][k], Im()[1][k] = im[0][k];  // L = R
    probe->Block().separation = true;
    probe->Block().sourceGain[2] = 0.0f;
    Shift(1.0f);
    for (int k = 0; k < 1024; ++k) {
        ASSERT_EQ(Re()[0][k], 0.0f) << k;  // identical sides lose everything to the centre
        ASSERT_EQ(Re()[1][k], 0.0f) << k;
    }
}

}  // namespace
