// The band, gate and formant controls: the unit on magnitudes of its own (which bins stay, how smooth the
// envelope is), and the engine rendering with them (tones in and out of the band, the gate on noise, each
// source's controls acting on that source alone, formant keeping on a synthetic vowel, nothing changed at
// the neutral ends, no click when a control moves, nothing allocated or locked while rendering).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/KordelSourceShaping.h"
#include "tests/engine/ShapingTestSignals.h"
#include "tests/support/RealTimeCounter.h"

using namespace engine_test;

namespace {

constexpr double kSr = 44100.0;
using Set = std::function<void(FakeEngineHost&)>;

double Db(double x) { return 20.0 * std::log10(x); }

// ---- The unit on magnitudes of its own.

struct KeepCase {
    const char* name;
    KordelShapingSettings settings;
    float binWidth;
    std::function<float(int)> magnitude;
    std::function<bool(int)> kept;  // which bins must stay
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kWidth = 44100.0f / 2048.0f;

KordelShapingSettings Band(float lo, float hi, float gate = 0.0f)
{
    KordelShapingSettings s;
    s.minFreq = lo, s.maxFreq = hi, s.gate = gate;
    return s;
}

float Flat(int) { return 1.0f; }
// A peak of 10 at bin 100, falling off by a factor 2 per bin.
float Peaked(int k) { return 10.0f * std::pow(0.5f, float(std::abs(k - 100))); }

const KeepCase kKeepCases[] = {
    {"BandKeepsBinCentresWithinIt", Band(1000.0f, 3000.0f), kWidth, Flat,
     [](int k) { return float(k) * kWidth >= 1000.0f && float(k) * kWidth <= 3000.0f; }},
    {"MinAboveMaxKeepsNothing", Band(3000.0f, 1000.0f), kWidth, Flat, [](int) { return false; }},
    {"MinEqualToMaxKeepsTheBinOnIt", Band(kWidth * 10, kWidth * 10), kWidth, Flat, [](int k) { return k == 10; }},
    {"LowestMinKeepsTheDcBin", Band(0.5f, 1000.0f), kWidth, Flat, [](int k) { return float(k) * kWidth <= 1000.0f; }},
    {"MinAboveTheLowestDropsTheDcBin", Band(0.6f, 22050.0f), kWidth, Flat, [](int k) { return k > 0; }},
    {"HighestMaxKeepsTheBinsAbove22050HzAt48kHz", Band(1000.0f, 22050.0f), 48000.0f / 2048.0f, Flat,
     [](int k) { return float(k) * 48000.0f / 2048.0f >= 1000.0f; }},
    {"GateOneKeepsTheStrongestBinAlone", Band(0.5f, 22050.0f, 1.0f), kWidth, Peaked, [](int k) { return k == 100; }},
    {"GateKeepsBinsAtLeastItsFractionOfTheStrongest", Band(0.5f, 22050.0f, 0.25f), kWidth, Peaked,
     [](int k) { return std::abs(k - 100) <= 2; }},
    {"GateMeasuresAgainstTheStrongestBinInTheBand", Band(3000.0f, 22050.0f, 0.5f), kWidth,
     [](int k) { return k == 20 ? 100.0f : k == 200 ? 2.0f : k == 201 ? 1.5f : 0.1f; },
     [](int k) { return k == 200 || k == 201; }},
    {"GateDropsBinsWithNoMagnitude", Band(0.5f, 22050.0f, 0.01f), kWidth,
     [](int k) { return k % 3 == 0 ? kNaN : k % 3 == 1 ? 0.0f : 1.0f; }, [](int k) { return k % 3 == 2; }},
    {"NotANumberAsAControlIsItsNeutralEnd", Band(kNaN, kNaN, kNaN), kWidth, Flat, [](int) { return true; }},
};

class ShapingKeeps : public testing::TestWithParam<KeepCase> {};

TEST_P(ShapingKeeps, TheBinsItMustAndNoOthers)
{
    const KeepCase& c = GetParam();
    VdspPrepareTransforms(0);
    KordelSourceShaping shaping;
    std::vector<float> mag(1024), landing(1024, 1.0f), synth(1024, 5.0f), analysed(1024, -1.0f);
    std::vector<int32_t> target(1024);
    for (int k = 0; k < 1024; ++k) mag[size_t(k)] = c.magnitude(k), target[size_t(k)] = k;
    shaping.Analyse(mag.data(), c.binWidth, c.settings);
    shaping.Shape(landing.data(), target.data(), 1024);
    shaping.RestartRemovedPhases(synth.data(), analysed.data());
    for (int k = 0; k < 1024; ++k) {
        const bool want = c.kept(k);
        ASSERT_EQ(shaping.Keeps(k), want) << "bin " << k;
        // A removed bin adds nothing and restarts from its analysis phase, a kept one is left exactly as it was.
        ASSERT_EQ(landing[size_t(k)], want ? 1.0f : 0.0f) << "bin " << k;
        ASSERT_EQ(synth[size_t(k)], want ? 5.0f : -1.0f) << "bin " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShapingKeeps, testing::ValuesIn(kKeepCases),
                         [](const testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

TEST(ShapingNeutral, OnlyTheDefaultsAndFormantWithoutAShiftAreNeutral)
{
    const KordelShapingSettings defaults;
    EXPECT_TRUE(KordelSourceShaping::IsNeutral(defaults, 1.0f));
    EXPECT_TRUE(KordelSourceShaping::IsNeutral(defaults, 1.5f));
    KordelShapingSettings s = defaults;
    s.formant = true;
    EXPECT_TRUE(KordelSourceShaping::IsNeutral(s, 1.0f));
    EXPECT_FALSE(KordelSourceShaping::IsNeutral(s, 1.0001f));
    s = defaults, s.gate = 1e-6f;
    EXPECT_FALSE(KordelSourceShaping::IsNeutral(s, 1.0f));
    s = defaults, s.minFreq = 0.51f;
    EXPECT_FALSE(KordelSourceShaping::IsNeutral(s, 1.0f));
    s = defaults, s.maxFreq = 22049.0f;
    EXPECT_FALSE(KordelSourceShaping::IsNeutral(s, 1.0f));
}

// The magnitudes of one Hann-windowed 2048-sample frame, as the engine's analysis sees them (up to scale).
std::vector<float> FrameMagnitudes(const std::vector<float>& x, size_t start)
{
    VdspPrepareTransforms(0);
    FFTSetup setup = vDSP_create_fftsetup(11, kFFTRadix2);
    std::vector<float> re(1024), im(1024), mag(1024);
    for (int j = 0; j < 1024; ++j) {
        const auto w = [](int n) { return float(0.5 - 0.5 * std::cos(2.0 * M_PI * n / 2047.0)); };
        re[size_t(j)] = x[start + size_t(2 * j)] * w(2 * j);
        im[size_t(j)] = x[start + size_t(2 * j + 1)] * w(2 * j + 1);
    }
    const DSPSplitComplex split{re.data(), im.data()};
    vDSP_fft_zrip(setup, &split, 1, 11, kFFTDirection_Forward);
    for (int k = 0; k < 1024; ++k) mag[size_t(k)] = std::hypot(re[size_t(k)], im[size_t(k)]);
    return mag;
}

std::vector<double> EnvelopeDb(const std::vector<float>& x)
{
    KordelSourceShaping shaping;
    KordelShapingSettings s;
    s.formant = true;
    const auto mag = FrameMagnitudes(x, 4096);
    shaping.Analyse(mag.data(), kWidth, s);
    std::vector<double> db(1024);
    for (int k = 0; k < 1024; ++k) db[size_t(k)] = Db(shaping.Envelope()[k]);
    return db;
}

TEST(ShapingEnvelope, HarmonicsFrom100To400HzApartDoNotShow)
{
    for (double spacing : {100.0, 150.0, 220.0, 310.0, 400.0}) {
        std::vector<float> comb(8192, 0.0f);
        for (int h = 1; h * spacing < 20000.0; ++h) {
            const auto s = Sine(h * spacing, comb.size(), kSr, 0.01, 0.3 * h * h);
            for (size_t i = 0; i < comb.size(); ++i) comb[i] += s[i];
        }
        const auto db = EnvelopeDb(comb);
        double lo = 1e9, hi = -1e9;
        for (int k = int(std::max(300.0, 1.5 * spacing) / kWidth); k < int(5000.0 / kWidth); ++k)
            lo = std::min(lo, db[size_t(k)]), hi = std::max(hi, db[size_t(k)]);
        // A flat comb has a flat envelope; the window's scalloping of the partials' peaks (up to 1.4 dB) is
        // taken out.
        EXPECT_LT(hi - lo, 1.2) << spacing << " Hz apart";
    }
}

TEST(ShapingEnvelope, FollowsTheVowelsResonances)
{
    const auto vowel = Vowel(120.0, 8192, kSr);
    const auto db = EnvelopeDb(vowel);
    std::vector<double> err;
    for (int k = int(200.0 / kWidth); k < int(5000.0 / kWidth); ++k)
        err.push_back(db[size_t(k)] - Db(FormantResponse(double(k) * kWidth)));
    EXPECT_LT(RmsWithoutMean(err), 0.6);
}

TEST(ShapingEnvelope, SilenceGivesAFlatEnvelope)
{
    KordelSourceShaping shaping;
    KordelShapingSettings s;
    s.formant = true;
    std::vector<float> mag(1024, 0.0f), landing(1024, 2.0f);
    mag[7] = kNaN;
    std::vector<int32_t> target(1024);
    for (int k = 0; k < 1024; ++k) target[size_t(k)] = (k * 3) / 2 - 100;  // also targets beyond either end
    shaping.Analyse(mag.data(), kWidth, s);
    shaping.Shape(landing.data(), target.data(), 1024);
    for (int k = 0; k < 1024; ++k) ASSERT_NEAR(landing[size_t(k)], 2.0f, 1e-4f) << k;
}

// ---- The engine rendering with them.

std::vector<float> Tones(std::initializer_list<std::pair<double, double>> tones, size_t n)
{
    std::vector<float> x(n, 0.0f);
    for (const auto& t : tones) {
        const auto s = Sine(t.first, n, kSr, t.second);
        for (size_t i = 0; i < n; ++i) x[i] += s[i];
    }
    return x;
}

struct ToneCase {
    const char* name;
    float shift;         // for the render and its reference at the defaults
    Set set;
    double freq;         // the output tone measured; the input has 150 Hz and 6000 Hz at 0.2, 1000 Hz at 0.3
    double minDb, maxDb; // its level against the reference
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

void MaxFreq3k(FakeEngineHost& e) { e.params[kKordelParMaxFreqLeft] = 3000.0f; }
void MinFreq500(FakeEngineHost& e) { e.params[kKordelParMinFreqLeft] = 500.0f; }

const ToneCase kToneCases[] = {
    {"MaxFreqRemovesAToneAboveIt", 0, MaxFreq3k, 6000.0, -1e9, -60.0},
    {"MaxFreqKeepsAToneBelowIt", 0, MaxFreq3k, 1000.0, -0.1, 0.1},
    {"MinFreqRemovesAToneBelowIt", 0, MinFreq500, 150.0, -1e9, -60.0},
    {"MinFreqKeepsAToneAboveIt", 0, MinFreq500, 6000.0, -0.1, 0.1},
    {"GateOneRemovesTheWeakerTones", 0, [](FakeEngineHost& e) { e.params[kKordelParGateLeft] = 1.0f; }, 6000.0, -1e9,
     -60.0},
    {"TheBandIsTheInputsBeforeTheShift", 12, MaxFreq3k, 2000.0, -0.5, 0.5},
    {"WhatLiesOutsideTheBandIsGoneAfterTheShift", 12, MaxFreq3k, 12000.0, -1e9, -60.0},
};

class ShapingTones : public testing::TestWithParam<ToneCase> {};

TEST_P(ShapingTones, LevelAgainstTheDefaults)
{
    const ToneCase& c = GetParam();
    const auto in = Tones({{150.0, 0.2}, {1000.0, 0.3}, {6000.0, 0.2}}, 44100);
    const auto ref = RenderWithChange(in, [&](FakeEngineHost& e) { e.params[kKordelParShift] = c.shift; });
    const auto out = RenderWithChange(in, [&](FakeEngineHost& e) {
        e.params[kKordelParShift] = c.shift;
        c.set(e);
    });
    const double level = Db(SpectrumAt(out, 16384, 16384, c.freq, kSr) / SpectrumAt(ref, 16384, 16384, c.freq, kSr));
    EXPECT_GE(level, c.minDb);
    EXPECT_LE(level, c.maxDb);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShapingTones, testing::ValuesIn(kToneCases),
                         [](const testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

TEST(ShapingRender, MinAboveMaxSilencesTheSourceExactly)
{
    const auto in = Tones({{440.0, 0.3}, {3000.0, 0.3}}, 22050);
    const auto out = RenderWithChange(in, [](FakeEngineHost& e) {
        e.params[kKordelParMinFreqLeft] = 5000.0f;
        e.params[kKordelParMaxFreqLeft] = 100.0f;
    });
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

// Power at frequencies spread over 200 Hz .. 20 kHz, beyond the main lobe (2 bins, 43 Hz, either side) of a
// sine at `avoid`: the noise within the lobe is the sine's bins' own, which a gate keeps with them.
double NoisePower(const std::vector<float>& x, double avoid)
{
    double p = 0;
    for (double f = 200.0; f < 20000.0; f += 97.0)
        if (std::fabs(f - avoid) > 2.0 * kWidth) p += std::pow(SpectrumAt(x, 16384, 16384, f, kSr), 2);
    return p;
}

TEST(ShapingRender, GateRemovesNoiseUnderASineAndKeepsTheSine)
{
    std::vector<float> in = Sine(1000.0, 44100, kSr, 0.5);
    const auto noise = Noise(in.size(), 31, float(0.5 / std::sqrt(2.0) * 0.01 * std::sqrt(3.0)));  // 40 dB under
    for (size_t i = 0; i < in.size(); ++i) in[i] += noise[i];
    const auto ref = RenderWithChange(in, [](FakeEngineHost&) {});
    const auto out = RenderWithChange(in, [](FakeEngineHost& e) { e.params[kKordelParGateLeft] = 0.05f; });
    EXPECT_LT(10.0 * std::log10(NoisePower(out, 1000.0) / NoisePower(ref, 1000.0)), -30.0);
    const double sine = FitSine(out, 16384, 16384, 1000.0, kSr).amplitude / FitSine(ref, 16384, 16384, 1000.0, kSr).amplitude;
    EXPECT_NEAR(Db(sine), 0.0, 0.5);
}

// Each source's controls act on that source alone: the other channel comes out as at the defaults, to the
// rounding of the transform the channels share (sources 0 and 1 are the channels; the centre exists only
// with separation on).
TEST(ShapingRender, EachSourcesControlsActOnItAlone)
{
    const auto l = Tones({{440.0, 0.3}, {5000.0, 0.2}}, 22050), r = Tones({{660.0, 0.3}, {7000.0, 0.2}}, 22050);
    struct Case {
        uint32_t id;
        float value;
        int changed;  // 0 left, 1 right
    };
    const Case cases[] = {{kKordelParMaxFreqLeft, 2000.0f, 0}, {kKordelParMaxFreqRight, 2000.0f, 1},
                          {kKordelParMinFreqLeft, 2000.0f, 0}, {kKordelParMinFreqRight, 2000.0f, 1},
                          {kKordelParGateLeft, 0.9f, 0},       {kKordelParGateRight, 0.9f, 1}};
    auto ref = FakeEngineHost::Make();
    std::vector<float> refL, refR;
    ref->RenderAll(l, r, refL, refR, 512);
    for (const Case& c : cases) {
        auto e = FakeEngineHost::Make();
        e->params[c.id] = c.value;
        std::vector<float> outL, outR;
        e->RenderAll(l, r, outL, outR, 512);
        const auto& same = c.changed == 0 ? outR : outL;
        const auto& sameRef = c.changed == 0 ? refR : refL;
        const auto& moved = c.changed == 0 ? outL : outR;
        const auto& movedRef = c.changed == 0 ? refL : refR;
        // The channels share one complex transform each way, so the other channel moves by rounding at most.
        double error = 0, power = 0;
        for (size_t i = 0; i < same.size(); ++i) {
            error += double(same[i] - sameRef[i]) * double(same[i] - sameRef[i]);
            power += double(sameRef[i]) * double(sameRef[i]);
        }
        ASSERT_EQ(same.size(), sameRef.size());
        EXPECT_LT(10.0 * std::log10(error / power + 1e-30), -100.0) << kKordelParameters[c.id].name;
        EXPECT_FALSE(moved == movedRef) << kKordelParameters[c.id].name;
    }
    // With separation on, identical channels are all centre: the centre's band acts, the sides' do not.
    const auto both = Tones({{440.0, 0.3}, {5000.0, 0.3}}, 22050);
    const auto centre = [&](uint32_t id) {
        return RenderWithChange(both, [id](FakeEngineHost& e) {
            e.params[kKordelParCenterSeparation] = 1.0f;
            e.params[id] = 2000.0f;
        });
    };
    const auto viaCentre = centre(kKordelParMaxFreqCenter), viaSide = centre(kKordelParMaxFreqLeft);
    EXPECT_LT(Db(SpectrumAt(viaCentre, 8192, 8192, 5000.0, kSr) / SpectrumAt(viaSide, 8192, 8192, 5000.0, kSr)), -60.0);
}

// At the neutral ends, and with Formant on but nothing shifted, the output is bit for bit the defaults';
// a control moved off its end that still removes nothing leaves it bit for bit too.
TEST(ShapingRender, NeutralSettingsLeaveTheOutputBitForBit)
{
    const auto l = Tones({{97.0, 0.3}, {440.0, 0.3}, {3000.0, 0.1}}, 22050);
    const auto r = Noise(22050, 9, 0.3f);
    const Set settings[] = {
        [](FakeEngineHost& e) { e.params[kKordelParFormant] = 0.49f; },
        [](FakeEngineHost& e) { e.params[kKordelParFormant] = 1.0f; },
        [](FakeEngineHost& e) {
            e.params[kKordelParFormant] = 1.0f, e.params[kKordelParCenterSeparation] = 1.0f;
            e.params[kKordelParShift] = 12.0f, e.params[kKordelParPlaybackSpeed] = 2.0f, e.params[kKordelParSync] = 0.0f;
        },
        [](FakeEngineHost& e) { e.params[kKordelParMaxFreqLeft] = 22049.0f, e.params[kKordelParMaxFreqRight] = 22049.0f; },
        [](FakeEngineHost& e) { e.params[kKordelParGateLeft] = 1e-30f; },
    };
    const Set references[] = {
        [](FakeEngineHost&) {},
        [](FakeEngineHost&) {},
        [](FakeEngineHost& e) {
            e.params[kKordelParCenterSeparation] = 1.0f;
            e.params[kKordelParShift] = 12.0f, e.params[kKordelParPlaybackSpeed] = 2.0f, e.params[kKordelParSync] = 0.0f;
        },
        [](FakeEngineHost&) {},
        [](FakeEngineHost&) {},
    };
    for (size_t i = 0; i < std::size(settings); ++i) {
        auto a = FakeEngineHost::Make(), b = FakeEngineHost::Make();
        settings[i](*a);
        references[i](*b);
        std::vector<float> aL, aR, bL, bR;
        a->RenderAll(l, r, aL, aR, 333);
        b->RenderAll(l, r, bL, bR, 333);
        EXPECT_TRUE(aL == bL) << "setting " << i;
        EXPECT_TRUE(aR == bR) << "setting " << i;
    }
}

// Both engines: the smoothed envelope, and partial by partial, which also catches partials that the shift's
// resynthesis leaves too loud or too soft against their neighbours.
TEST(ShapingRender, FormantKeepsTheVowelsEnvelopeAcrossAShift)
{
    const double f0 = 120.0;
    const auto in = Vowel(f0, 44100, kSr);
    for (int engine = 0; engine < 2; ++engine) {
        for (float shift : {7.0f, -5.0f}) {
            const double ratio = std::exp2(shift / 12.0);
            const auto off = RenderShifted(engine, in, shift, 0.0f), on = RenderShifted(engine, in, shift, 1.0f);
            const double err = EnvelopeError(in, on, 16384, 16384, f0, ratio, kSr);
            EXPECT_LT(err, 0.25 * EnvelopeError(in, off, 16384, 16384, f0, ratio, kSr))
                << "engine " << engine << ", Shift " << shift;
            EXPECT_LT(err, 0.6) << "engine " << engine << ", Shift " << shift;
            EXPECT_LT(PartialEnvelopeError(on, 16384, 16384, f0, ratio, kSr), 1.2)
                << "engine " << engine << ", Shift " << shift;
        }
    }
}

// A flat envelope stays flat, and evening out a shifted source's partials does not make it louder: white
// noise comes out with Formant on at about the level it has with Formant off.
TEST(ShapingRender, FormantLeavesNoiseAtItsLevel)
{
    const auto in = Noise(44100, 3, 0.3f);
    for (int engine = 0; engine < 2; ++engine)
        for (float shift : {7.0f, -5.0f, 12.0f}) {
            const double on = Rms(RenderShifted(engine, in, shift, 1.0f), 16384, 16384);
            const double off = Rms(RenderShifted(engine, in, shift, 0.0f), 16384, 16384);
            EXPECT_NEAR(Db(on / off), 0.0, 3.0) << "engine " << engine << ", Shift " << shift;
        }
}

// High-frequency energy (a first difference taken three times) in [from, to).
double TransientPower(const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0;
    for (size_t i = from; i < to; ++i) {
        const double d = double(x[i]) - 3.0 * x[i - 1] + 3.0 * x[i - 2] - x[i - 3];
        e += d * d;
    }
    return e;
}

// A band edge moved over a tone takes it out no more abruptly than the source's gain going to 0 does.
TEST(ShapingRender, MovingAControlClicksNoMoreThanAGainStep)
{
    const size_t n = 44100, at = 16384, from = at, to = at + 2048 + 4096;
    const auto high = Sine(3000.0, n, kSr, 0.25);
    const auto gainStep = RenderWithChange(high, [](FakeEngineHost&) {}, at, [](FakeEngineHost& e) {
        e.params[kKordelParLeft] = 0.0f;
    });
    const Set moves[] = {
        [](FakeEngineHost& e) { e.params[kKordelParMaxFreqLeft] = 1500.0f; },
        [](FakeEngineHost& e) { e.params[kKordelParMinFreqLeft] = 5000.0f; },
        [](FakeEngineHost& e) { e.params[kKordelParGateLeft] = 1.0f, e.params[kKordelParMinFreqLeft] = 4000.0f; },
    };
    for (size_t m = 0; m < std::size(moves); ++m) {
        const auto out = RenderWithChange(high, [](FakeEngineHost&) {}, at, moves[m]);
        EXPECT_LE(TransientPower(out, from, to), 1.01 * TransientPower(gainStep, from, to)) << "move " << m;
        EXPECT_LT(Rms(out, to, n - to), 1e-6) << "move " << m;  // the tone has gone
    }
}

TEST(ShapingRealTime, RenderingWithEveryControlOnAllocatesAndLocksNothing)
{
    auto e = FakeEngineHost::Make();
    e->params[kKordelParShift] = 5.0f;
    e->params[kKordelParCenterSeparation] = 1.0f;
    e->params[kKordelParFormant] = 1.0f;
    for (uint32_t id : {kKordelParGateLeft, kKordelParGateCenter, kKordelParGateRight}) e->params[id] = 0.01f;
    for (uint32_t id : {kKordelParMinFreqLeft, kKordelParMinFreqCenter, kKordelParMinFreqRight})
        e->params[id] = 80.0f;
    for (uint32_t id : {kKordelParMaxFreqLeft, kKordelParMaxFreqCenter, kKordelParMaxFreqRight})
        e->params[id] = 9000.0f;
    const size_t n = 44100;
    const auto inL = Vowel(130.0, n, kSr), inR = Noise(n, 2, 0.2f);
    std::vector<float> outL(n), outR(n);
    e->Render(inL.data(), inR.data(), outL.data(), outR.data(), 512);  // the first block makes the tables
    kordel_test::RealTimeCounter counter;
    for (size_t pos = 512; pos + 512 <= n; pos += 512)
        e->Render(&inL[pos], &inR[pos], &outL[pos], &outR[pos], 512);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(counter.Locks(), 0);
    EXPECT_TRUE(AllFinite(outL) && AllFinite(outR));
    EXPECT_GT(Rms(outL, n / 2, n / 2 - 512), 0.01);
}

}  // namespace
