// Kordel HQ's transients: the detector fires once for each click and never on steady tones or noise, and
// through the engine a shifted click train keeps every click whole: no pre-echo, no copies, its level kept,
// at any speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/hq/KordelHqTransients.h"
#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/hq/HqHitFigures.h"
#include "tests/engine/hq/HqTestHost.h"

namespace {

constexpr double kRate = 44100.0;
constexpr size_t kSpacing = 11025, kFirst = 8192, kClicks = 12;
constexpr size_t kLength = kFirst + kClicks * kSpacing;

std::vector<float> ClickTrain(float amplitude)
{
    std::vector<float> x(kLength, 0.0f);
    for (size_t h = 0; h < kClicks; ++h) x[kFirst + h * kSpacing] = amplitude;
    return x;
}

// Counts the detector's onsets over a signal taken in frames a hop apart.
int Onsets(const std::vector<float>& l, const std::vector<float>& r)
{
    KordelHqFrameTransform transform;
    EXPECT_TRUE(transform.Prepare());
    KordelHqTransients transients;
    transients.Reset();
    KordelHqSpectrum sl, sr;
    int onsets = 0;
    for (size_t end = 2047; end < l.size(); end += KordelHqFrameTransform::kHop) {
        transform.Analyse(l.data(), int32_t(l.size()), int32_t(end), sl);
        transform.Analyse(r.data(), int32_t(r.size()), int32_t(end), sr);
        transients.Analyse(sl, sr, KordelHqFrameTransform::kHop);
        if (transients.FrameState() == KordelHqTransients::State::kOnset) ++onsets;
    }
    return onsets;
}

TEST(KordelHqTransients, FiresOnceForEachClickAndNeverOnSteadySound)
{
    const auto clicks = ClickTrain(0.5f);
    EXPECT_EQ(Onsets(clicks, clicks), int(kClicks));

    auto tones = engine_test::Sine(440.0, kLength, kRate, 0.3);
    const auto upper = engine_test::Sine(3001.0, kLength, kRate, 0.1);
    for (size_t i = 0; i < kLength; ++i) tones[i] += upper[i];
    EXPECT_EQ(Onsets(tones, tones), 0);
    EXPECT_EQ(Onsets(engine_test::Noise(kLength, 9, 0.3f), engine_test::Noise(kLength, 10, 0.3f)), 0);

    // Clicks over a steady tone are still found, each once.
    auto mixed = tones;
    for (size_t i = 0; i < kLength; ++i) mixed[i] += clicks[i];
    EXPECT_EQ(Onsets(mixed, mixed), int(kClicks));
}

class KordelHqClickTrain : public ::testing::TestWithParam<float> {};

TEST_P(KordelHqClickTrain, KeepsEveryClickWhole)
{
    const float shift = GetParam();
    const std::vector<float> in = ClickTrain(0.8f);
    HqTestHost host;
    host[kKordelParShift] = shift;
    std::vector<float> outL, outR;
    host.RenderAligned(in, in, outL, outR, 333);

    const hq_hits::Hits hits{kRate, kFirst, kSpacing, kClicks};
    const hq_hits::HitFigures input = hq_hits::Measure(in, in, hits), heard = hq_hits::Measure(outL, outR, hits);
    EXPECT_LE(heard.worstPreEcho, 1.0) << shift << " st";
    EXPECT_EQ(heard.copies, 1) << shift << " st";
    EXPECT_NEAR(heard.peakDb, input.peakDb, 3.0) << shift << " st";
}

INSTANTIATE_TEST_SUITE_P(Shifts, KordelHqClickTrain, ::testing::Values(7.0f, -5.0f, 12.0f, -12.0f, 0.5f));

// Clicks over a steady tone 35 dB under them (RMS against a click's 1 ms RMS): the tone's bins hold a share
// of each click but do not rise, and a share shifted with them would come before the click.
struct ToneCase {
    double low, high;  // the tone's partials, the higher at a third of the lower's amplitude (0: none)
    float shift;
};

class KordelHqClicksOverATone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(KordelHqClicksOverATone, KeepsTheToneFromSmearingTheClick)
{
    const ToneCase c = GetParam();
    std::vector<float> in = ClickTrain(0.8f);
    const double toneRms = std::sqrt(0.8 * 0.8 / std::floor(kRate * 0.001)) * std::pow(10.0, -35.0 / 20);
    const double high = c.high > 0 ? 1.0 / 3 : 0.0, scale = toneRms * std::sqrt(2.0) / std::hypot(1.0, high);
    const auto low = engine_test::Sine(c.low, kLength, kRate, scale),
               upper = engine_test::Sine(c.high > 0 ? c.high : c.low, kLength, kRate, scale * high);
    for (size_t i = 0; i < kLength; ++i) in[i] += low[i] + upper[i];
    HqTestHost host;
    host[kKordelParShift] = c.shift;
    std::vector<float> outL, outR;
    host.RenderAligned(in, in, outL, outR, 333);

    const hq_hits::HitFigures heard = hq_hits::Measure(outL, outR, {kRate, kFirst, kSpacing, kClicks});
    EXPECT_LE(heard.worstPreEcho, 1.0) << c.low << " Hz, " << c.shift << " st";
    EXPECT_EQ(heard.copies, 1) << c.low << " Hz, " << c.shift << " st";
}

INSTANTIATE_TEST_SUITE_P(Tones, KordelHqClicksOverATone,
                         ::testing::Values(ToneCase{100, 0, 7.0f}, ToneCase{100, 0, -12.0f}, ToneCase{100, 0, 0.5f},
                                           ToneCase{440, 3001, -5.0f}, ToneCase{440, 3001, 0.5f},
                                           ToneCase{440, 3001, -12.0f}, ToneCase{3001, 0, 7.0f}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) { return "case" + std::to_string(info.index); });

class KordelHqClickTrainAtSpeed : public ::testing::TestWithParam<float> {};

// At any speed (the head looping through the recording) each click is heard once, at its level: the events
// above -20 dB of the loudest lie at least 50 ms apart, and none is more than 3 dB below the loudest.
TEST_P(KordelHqClickTrainAtSpeed, HearsEachClickOnce)
{
    const float speed = GetParam();
    const auto in = ClickTrain(0.8f);
    HqTestHost host;
    host[kKordelParShift] = 7.0f;
    host[kKordelParPlaybackSpeed] = speed;
    host[kKordelParSync] = 0.0f;
    std::vector<float> outL, outR;
    host.RenderAll(in, in, outL, outR, 512);
    const std::vector<double> env = hq_hits::Envelope(outL, outR, kRate);
    const size_t from = kFirst + 2048 + kSpacing, gap = size_t(0.003 * kRate);
    double loudest = -300;
    for (size_t i = from; i < env.size(); ++i) loudest = std::max(loudest, env[i]);
    std::vector<size_t> starts;
    std::vector<double> peaks;
    size_t last = 0;
    for (size_t i = from; i < env.size(); ++i) {
        if (env[i] < loudest - 20) continue;
        if (starts.empty() || i - last > gap) starts.push_back(i), peaks.push_back(-300);
        peaks.back() = std::max(peaks.back(), env[i]);
        last = i;
    }
    ASSERT_GT(starts.size(), 4u) << speed << "x";
    for (size_t e = 1; e < starts.size(); ++e)
        EXPECT_GT(double(starts[e] - starts[e - 1]) / kRate, 0.05) << speed << "x, event " << e;
    for (double p : peaks) EXPECT_GT(p, loudest - 3.0) << speed << "x";
}

INSTANTIATE_TEST_SUITE_P(Speeds, KordelHqClickTrainAtSpeed, ::testing::Values(0.5f, 0.75f, 1.5f, 2.0f));

// Fast, the frames lie up to half a frame apart at the head, and a click may meet none near its centre:
// still every pass of the head over a click gives one event at the input click's level.
TEST(KordelHqClickTrainAtSpeed, KeepsEachClicksLevelWhenFramesLieFarApart)
{
    for (const double speed : {2.0, 4.0}) {
        const size_t spacing = size_t(double(kSpacing) * speed), clicks = 6;
        std::vector<float> in(kFirst + clicks * spacing, 0.0f);
        std::vector<size_t> at;
        for (size_t h = 0; h < clicks; ++h) in[kFirst + h * spacing] = 0.8f, at.push_back(kFirst + h * spacing);
        HqTestHost host;
        host[kKordelParShift] = 7.0f;
        host[kKordelParPlaybackSpeed] = float(speed);
        host[kKordelParSync] = 0.0f;
        std::vector<float> outL, outR;
        host.RenderAligned(in, in, outL, outR, 333);

        const auto inEnv = hq_hits::Envelope(in, in, kRate), outEnv = hq_hits::Envelope(outL, outR, kRate);
        const size_t reach = size_t(0.1 * kRate);
        const double level = hq_hits::MeasureHit(inEnv, at[0], reach, kRate).peakDb;
        const hq_hits::Heard heard = hq_hits::HeadPasses(speed, kRate, in.size(), at);
        ASSERT_GE(heard.at.size(), clicks) << speed << "x";
        for (const hq_hits::Heard::Pass& p : heard.at) {
            if (p.at + reach >= outEnv.size()) continue;
            const hq_hits::Hit hit = hq_hits::MeasureHit(outEnv, p.at, reach, kRate);
            EXPECT_EQ(hit.events, 1) << speed << "x, click " << p.hit << " heard at " << p.at;
            EXPECT_NEAR(hit.peakDb, level, 1.5) << speed << "x, click " << p.hit << " heard at " << p.at;
        }
    }
}

// Drum hits at other speeds keep their attack: a kick or snare's 1 ms rise is read from the peak -30 dB to
// the peak -6 dB of its 1 ms RMS (0.8 ms at the input), for every pass of the head over it. Slow, a hit's
// onset takes many frames to reach their centre; fast, the frames after it hold what follows the hit.
struct DrumCase {
    double speed;
    float shift;
};

class KordelHqDrumsAtSpeed : public ::testing::TestWithParam<DrumCase> {};

TEST_P(KordelHqDrumsAtSpeed, KeepTheirAttack)
{
    const DrumCase c = GetParam();
    constexpr size_t hits = 12;
    const size_t spacing = size_t(double(kSpacing) * std::max(c.speed, 1.0));
    const size_t length = size_t(double(kFirst + hits * spacing) / std::min(c.speed, 1.0)) + size_t(kRate);
    const std::vector<float> in = hq_hits::Drums(kRate, kFirst, spacing, hits, length);
    std::vector<size_t> at;
    for (size_t h = 1; h + 1 < hits; ++h) at.push_back(kFirst + h * spacing);
    HqTestHost host;
    host[kKordelParShift] = c.shift;
    host[kKordelParPlaybackSpeed] = float(c.speed);
    host[kKordelParSync] = 0.0f;
    std::vector<float> outL, outR;
    host.RenderAligned(in, in, outL, outR, 512);

    const auto env = hq_hits::Envelope(outL, outR, kRate);
    const size_t reach = size_t(0.1 * kRate);
    int cut = 0;
    const auto passes = hq_hits::Readable(hq_hits::HeadPasses(c.speed, kRate, length, at), env.size(), reach, cut);
    ASSERT_GE(passes.size(), at.size()) << c.speed << "x";
    double attack = 0;
    for (const hq_hits::Heard::Pass& p : passes) attack += hq_hits::MeasureHit(env, p.at, reach, kRate).attack;
    EXPECT_LE(attack / double(passes.size()), 2.0) << c.speed << "x, " << c.shift << " st";
}

INSTANTIATE_TEST_SUITE_P(Speeds, KordelHqDrumsAtSpeed,
                         ::testing::Values(DrumCase{0.5, 0.0f}, DrumCase{0.5, 7.0f}, DrumCase{1.5, 7.0f},
                                           DrumCase{4.0, 7.0f}),
                         [](const ::testing::TestParamInfo<DrumCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
