// The HQ engine's sound: the exact identity at Shift 0 and speed 1, the level and pitch of shifted sines
// wherever they fall between bins, the stereo image, and output that does not depend on the host's blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/hq/HqTestHost.h"

namespace {

constexpr double kRate = 44100.0;

double Db(double x) { return 20.0 * std::log10(x); }

TEST(KordelHqEngine, UnityIsTheInputDelayedByExactly2048Samples)
{
    HqTestHost host;
    ASSERT_EQ(host.engine->LatencySamples(), 2048u);
    const size_t n = 44100 * 2;
    auto inL = engine_test::Noise(n, 1), inR = engine_test::Noise(n, 2);
    const auto tone = engine_test::Sine(997.0, n, kRate, 0.3);
    for (size_t i = 0; i < n; ++i) inR[i] = 0.5f * inR[i] + tone[i];
    std::vector<float> outL, outR;
    host.RenderAll(inL, inR, outL, outR, 333);
    double err = 0, ref = 0;
    for (size_t i = 4096; i < n; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const float x = ch ? inR[i - 2048] : inL[i - 2048], y = ch ? outR[i] : outL[i];
            err += double(y - x) * (y - x);
            ref += double(x) * x;
        }
    }
    EXPECT_LT(Db(std::sqrt(err / ref)), -90.0);
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(outL[i], 0.0f);
}

struct ShiftCase {
    float shift;
    double freq;
};

class KordelHqShiftedSine : public ::testing::TestWithParam<ShiftCase> {};

// A sine keeps its level within half a decibel and moves by exactly the ratio, on bins and between them.
TEST_P(KordelHqShiftedSine, KeepsLevelAndMovesByTheRatio)
{
    const ShiftCase c = GetParam();
    HqTestHost host;
    host[kKordelParShift] = c.shift;
    const size_t n = 44100;
    const auto in = engine_test::Sine(c.freq, n, kRate, 0.25);
    std::vector<float> outL, outR;
    host.RenderAll(in, in, outL, outR, 512);
    const double level = engine_test::Rms(outL, n / 2, n / 2) / engine_test::Rms(in, n / 2, n / 2);
    EXPECT_NEAR(Db(level), 0.0, 0.5) << c.shift << " st at " << c.freq << " Hz";
    const double target = c.freq * std::exp2(c.shift / 12.0);
    const double heard = engine_test::EstimateFrequency(outR, n / 2, 16384, kRate, target * 0.99, target * 1.01);
    EXPECT_NEAR(1200.0 * std::log2(heard / target), 0.0, 1.0) << c.shift << " st at " << c.freq << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Table, KordelHqShiftedSine,
                         ::testing::Values(ShiftCase{7, 50.0}, ShiftCase{7, 440.0}, ShiftCase{7, 1001.3},
                                           ShiftCase{7, 8999.0}, ShiftCase{-5, 60.0}, ShiftCase{-5, 2017.7},
                                           ShiftCase{-5, 9000.0}, ShiftCase{12, 110.0}, ShiftCase{12, 3333.3},
                                           ShiftCase{12, 8500.0}, ShiftCase{-12, 757.1}, ShiftCase{0.5f, 1234.5}));

// A chord whose low notes' partials lie two bins apart (A, C, E, G, four partials each) shifted by +7 keeps
// its energy on the shifted partials: what lies more than 12 Hz from every one of them stays low.
TEST(KordelHqEngine, ChordAtPlusSevenStaysOnItsPartials)
{
    const size_t n = size_t(kRate * 1.5);
    std::vector<double> partials;
    std::vector<float> in(n, 0.0f);
    for (double f : {220.0, 261.63, 329.63, 392.0})
        for (int k = 1; k <= 4; ++k) {
            partials.push_back(f * k * std::exp2(7.0 / 12.0));
            const auto s = engine_test::Sine(f * k, n, kRate, 0.08 / k);
            for (size_t i = 0; i < n; ++i) in[i] += s[i];
        }
    HqTestHost host;
    host[kKordelParShift] = 7.0f;
    std::vector<float> outL, outR;
    host.RenderAll(in, in, outL, outR, 512);
    constexpr size_t kLength = 8192;
    double total = 0, off = 0;
    for (size_t at = n / 3; at + kLength <= n; at += kLength / 2)
        for (size_t k = 1; k * kRate / kLength < 3000.0; ++k) {
            const double f = double(k) * kRate / kLength;
            const double p = std::pow(engine_test::SpectrumAt(outL, at, kLength, f, kRate), 2);
            total += p;
            bool near = false;
            for (double q : partials) near = near || std::fabs(f - q) <= 12.0;
            if (!near) off += p;
        }
    EXPECT_LT(10.0 * std::log10(off / total), -32.4);
}

// A tone of ten partials at 1/k on 220 Hz with a vibrato of 5.5 Hz and +-50 cents keeps each low partial's
// level steady through the glide: each is followed in 2048-sample Hann windows by demodulating the output
// against the ideal shifted tone's own phase. A gliding partial's lobe split into regions that moved apart
// wobbled by 0.05, 0.15 to 0.23 and 0.34 to 0.7 dB
// and lost up to 0.5 dB; a level correction read from the frequency half a hop behind the glide left partials 4
// to 6 0.08 to 0.32 dB low.
TEST(KordelHqEngine, VibratoKeepsEachPartialsLevelSteady)
{
    const size_t n = size_t(kRate * 1.5);
    const auto phaseAt = [&](double ratio) {
        std::vector<double> phase(n);
        double p = 0;
        for (size_t i = 0; i < n; ++i) {
            p += 2.0 * M_PI * ratio * 220.0 * std::exp2(50.0 / 1200.0 * std::sin(2.0 * M_PI * 5.5 * double(i) / kRate)) / kRate;
            phase[i] = p;
        }
        return phase;
    };
    const std::vector<double> source = phaseAt(1.0);
    std::vector<float> in(n);
    for (size_t i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 1; k <= 10; ++k) s += std::sin(double(k) * source[i]) / k;
        in[i] = float(0.15 * s);
    }
    struct Partial {
        int k;
        double wobbleDb;  // the most each shift may give
        double levelDb;   // the most its mean level may lie off
    };
    const Partial partials[] = {{1, 0.045, 0.1}, {2, 0.1, 0.1}, {3, 0.2, 0.1},
                                {4, 0.15, 0.08}, {5, 0.22, 0.1}, {6, 0.2, 0.12}};
    for (const float shift : {7.0f, -5.0f, 12.0f}) {
        HqTestHost host;
        host[kKordelParShift] = shift;
        std::vector<float> outL, outR;
        host.RenderAligned(in, in, outL, outR);
        const std::vector<double> ideal = phaseAt(std::exp2(shift / 12.0));
        for (const Partial& q : partials) {
            std::vector<double> levels;
            for (size_t at = size_t(kRate * 0.25); at + 2048 + size_t(kRate * 0.1) <= n; at += 256) {
                std::complex<double> a = 0;
                for (size_t i = 0; i < 2048; ++i)
                    a += (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / 2048.0)) * double(outL[at + i]) *
                         std::polar(1.0, -double(q.k) * ideal[at + i]);
                levels.push_back(Db(std::abs(a)));
            }
            double mean = 0, var = 0;
            for (double l : levels) mean += l / double(levels.size());
            for (double l : levels) var += (l - mean) * (l - mean) / double(levels.size());
            EXPECT_LT(std::sqrt(var), q.wobbleDb) << "partial " << q.k << " at " << shift << " st";
            EXPECT_NEAR(mean, Db(0.15 / q.k * 1024.0 * 0.5), q.levelDb) << "partial " << q.k << " at " << shift << " st";
        }
    }
}

// The same signal and settings in blocks of any size give the same bits after the first block.
TEST(KordelHqEngine, OutputDoesNotDependOnTheBlockSize)
{
    const size_t n = 44100;
    auto inL = engine_test::Noise(n, 7, 0.2f), inR = engine_test::Sine(523.0, n, kRate, 0.4);
    for (size_t i = 0; i < n; ++i) inL[i] += inR[i] * 0.5f;
    std::vector<float> refL, refR;
    const size_t blocks[] = {4096, 1, 64, 333, 512};
    for (size_t b : blocks) {
        HqTestHost host;
        host[kKordelParShift] = 7.0f;
        host[kKordelParPlaybackSpeed] = 0.75f;
        host[kKordelParSync] = 0.0f;
        host[kKordelParCenterSeparation] = 1.0f;
        host[kKordelParShiftCenter] = -3.0f;
        std::vector<float> outL, outR;
        host.RenderAll(inL, inR, outL, outR, b);
        if (refL.empty()) {
            refL = outL, refR = outR;
            EXPECT_GT(engine_test::Rms(outL, n / 2, n / 2), 0.01);
            continue;
        }
        size_t differ = 0;
        for (size_t i = 0; i < n; ++i) differ += outL[i] != refL[i] || outR[i] != refR[i];
        EXPECT_EQ(differ, 0u) << "blocks of " << b;
    }
}

}  // namespace
