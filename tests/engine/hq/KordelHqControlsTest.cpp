// What every control of the HQ engine means, observed in its output: the read head's speed and its jumps by
// a loop length, the buffer and loop lengths in beats and the three Sync modes (a staircase of tones tells
// which moment of the input is heard when), the clamps and their publication, the re-align request, the
// per-source shifts, and the separation with its gains, pans and bands (tones placed in the stereo field).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/hq/HqTestHost.h"

namespace {

constexpr double kRate = 44100.0;
constexpr size_t kStep = 17640;  // a new tone every 0.4 s
constexpr double kBase = 300.0, kRise = 25.0;

std::vector<float> Staircase(size_t n)
{
    std::vector<float> x(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        phase += 2.0 * M_PI * (kBase + kRise * double(i / kStep)) / kRate;
        x[i] = float(0.3 * std::sin(phase));
    }
    return x;
}

// The step of the staircase heard around output sample t: the strongest of the steps' tones.
long HeardStep(const std::vector<float>& out, size_t t, size_t steps)
{
    long best = -1;
    double bestMag = 0;
    for (size_t s = 0; s < steps; ++s) {
        const double m = engine_test::SpectrumAt(out, t - 1024, 2048, kBase + kRise * double(s), kRate);
        if (m > bestMag) bestMag = m, best = long(s);
    }
    return best;
}

struct HeadCase {
    const char* name;
    float sync, speed, loopBeats, bufferBeats;
    bool hostTempo;
    double tempo;          // the host's
    double heardSpeed;     // the read head's speed after synchronisation and its clamp
    double beatsPerMinute; // the tempo the lengths are counted in
    float publishedTempo;  // 0 when Tempo must not be published
};

// Where the read head is, in input samples, at output sample t, from what the controls mean: it moves at the
// speed; faster than the input it jumps back by a loop whenever it reaches the newest sample; slower, it
// jumps forward by a loop whenever the write head would reach the oldest sample of its 2048-sample frame.
double HeadPosition(const HeadCase& c, double t, double* sinceJump)
{
    const double beat = 60.0 * kRate / c.beatsPerMinute;
    const double loop = c.loopBeats * beat, ring = std::floor(c.bufferBeats * beat);
    const double v = c.heardSpeed;
    if (v > 1) {
        const double gained = (v - 1) * t;
        const double jumps = std::floor(gained / loop) + 1;
        *sinceJump = (gained - (jumps - 1) * loop) / (v - 1);
        return t - (jumps * loop - gained);
    }
    if (v < 1) {
        const double lost = (1 - v) * t, room = ring - 2048;
        const double jumps = lost <= room ? 0 : std::floor((lost - room) / loop) + 1;
        *sinceJump = jumps == 0 ? t : (lost - room - (jumps - 1) * loop) / (1 - v);
        return t - (lost - jumps * loop);
    }
    *sinceJump = t;
    return t;
}

class KordelHqReadHeadMeaning : public ::testing::TestWithParam<HeadCase> {};

TEST_P(KordelHqReadHeadMeaning, PlaysTheMomentTheControlsName)
{
    const HeadCase c = GetParam();
    const size_t n = 44100 * 6, steps = n / kStep + 1;
    const auto in = Staircase(n);
    HqTestHost host;
    host[kKordelParSync] = c.sync;
    host[kKordelParPlaybackSpeed] = c.speed;
    host[kKordelParLoopLength] = c.loopBeats;
    host[kKordelParBufferLength] = c.bufferBeats;
    host.hasTempo = c.hostTempo;
    host.hostTempo = c.tempo;
    std::vector<float> outL, outR;
    host.RenderAll(in, in, outL, outR, 500);

    int checked = 0;
    for (size_t t = 12000; t + 1200 < n; t += 250) {
        // The frame whose centre is heard at t, and the frames either side of it.
        double since = 0;
        const double frameTime = double(t) - 1025.0;
        const double pos = HeadPosition(c, frameTime, &since) - 1023.0;
        if (since < 1100 + 2048 || pos < 4096) continue;
        double after = 0;
        HeadPosition(c, frameTime + 1100, &after);
        if (after < since) continue;
        const double into = std::fmod(pos, double(kStep));
        if (into < 2100 + 1100 * c.heardSpeed || into > double(kStep) - 2100 - 1100 * c.heardSpeed) continue;
        EXPECT_EQ(HeardStep(outL, t, steps), long(pos / double(kStep))) << c.name << " at output sample " << t;
        ++checked;
    }
    EXPECT_GT(checked, 20) << c.name;
    if (c.publishedTempo > 0) {
        EXPECT_GE(host.CountPublications(kKordelParTempo), 1u) << c.name;
        EXPECT_EQ(host[kKordelParTempo], c.publishedTempo) << c.name;
    } else {
        EXPECT_EQ(host.CountPublications(kKordelParTempo), 0u) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KordelHqReadHeadMeaning,
    ::testing::Values(HeadCase{"speed 1 never jumps", 0, 1, 1, 4, false, 0, 1, 120, 0},
                      HeadCase{"speed 2 jumps back a loop", 0, 2, 2, 16, false, 0, 2, 120, 0},
                      HeadCase{"speed 1.5, loop 1 beat", 0, 1.5f, 1, 16, false, 0, 1.5, 120, 0},
                      HeadCase{"speed 0.5 jumps forward a loop", 0, 0.5f, 1, 4, false, 0, 0.5, 120, 0},
                      HeadCase{"No Sync ignores the host", 0, 2, 2, 16, true, 60, 2, 120, 0},
                      HeadCase{"To Tempo counts beats at the host's tempo", 1, 2, 1, 16, true, 100, 2, 100, 100},
                      HeadCase{"To Tempo holds Tempo to 240", 1, 2, 2, 16, true, 300, 2, 240, 240},
                      HeadCase{"To Speed halves the speed at half the tempo", 2, 1, 1, 4, true, 60, 0.5, 120, 0},
                      HeadCase{"To Speed holds the speed to 4", 2, 2, 4, 16, true, 480, 4, 120, 0}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return "case" + std::to_string(info.index); });

TEST(KordelHqLengths, BufferAndLoopAreCutToWhatFitsAndPublished)
{
    HqTestHost host;
    host[kKordelParTempo] = 40.0f;
    host[kKordelParBufferLength] = 32.0f;
    std::vector<float> x(512, 0.0f), y(512);
    host.Render(x.data(), x.data(), y.data(), y.data(), 512);
    EXPECT_EQ(host[kKordelParBufferLength], 15.0f);  // 15 beats at 40 bpm are the most that fit 2^20 samples

    HqTestHost other;
    other[kKordelParLoopLength] = 20.0f;
    other[kKordelParBufferLength] = 8.0f;
    other.Render(x.data(), x.data(), y.data(), y.data(), 0);
    EXPECT_EQ(other[kKordelParLoopLength], 8.0f);
    EXPECT_EQ(other.CountPublications(kKordelParLoopLength), 1u);
}

TEST(KordelHqLengths, ReAlignBringsTheHeadToTheNewestSample)
{
    const size_t n = 44100 * 4, steps = n / kStep + 1;
    const auto in = Staircase(n);
    HqTestHost host;
    host[kKordelParSync] = 0.0f;
    host[kKordelParPlaybackSpeed] = 0.5f;
    std::vector<float> outL(n), outR(n);
    const size_t request = 2 * 44100;
    host.Render(in.data(), in.data(), outL.data(), outR.data(), uint32_t(request));
    host.engine->RequestSync();
    host.Render(&in[request], &in[request], &outL[request], &outR[request], uint32_t(n - request));
    EXPECT_EQ(HeardStep(outL, request - 6000, steps), long((request - 6000 - 2048) / 2 / kStep));
    // Half a second after the request the head has moved 0.25 s from the sample that was newest.
    const size_t t = request + 22050;
    EXPECT_EQ(HeardStep(outL, t, steps), long((request + (t - 2048 - request) / 2) / kStep));
}

// ---------------------------------------------------------------------------------------------------------
// Sources: four tones, centred, hard left, hard right and at 1:3 between the channels.

struct Tone {
    double freq, left, right;
};
constexpr Tone kTones[4] = {{440.0, 0.2, 0.2}, {660.0, 0.2, 0.0}, {990.0, 0.0, 0.2}, {1320.0, 0.1, 0.3}};

struct SourceCase {
    const char* name;
    std::vector<std::pair<uint32_t, float>> settings;
    double expected[4][2];  // each tone's amplitude in the left and right outputs
};

double Amplitude(const std::vector<float>& x, double freq)
{
    const size_t len = 16384;
    return 4.0 * engine_test::SpectrumAt(x, 22050, len, freq, kRate) / double(len);
}

class KordelHqSourceMeaning : public ::testing::TestWithParam<SourceCase> {};

TEST_P(KordelHqSourceMeaning, PlacesEachToneWhereTheControlsSay)
{
    const SourceCase& c = GetParam();
    const size_t n = 44100;
    std::vector<float> inL(n, 0.0f), inR(n, 0.0f);
    for (const Tone& tone : kTones) {
        const auto s = engine_test::Sine(tone.freq, n, kRate, 1.0);
        for (size_t i = 0; i < n; ++i) inL[i] += float(tone.left) * s[i], inR[i] += float(tone.right) * s[i];
    }
    HqTestHost host;
    for (const auto& [id, value] : c.settings) host[id] = value;
    std::vector<float> outL, outR;
    host.RenderAll(inL, inR, outL, outR, 512);
    for (int t = 0; t < 4; ++t) {
        EXPECT_NEAR(Amplitude(outL, kTones[t].freq), c.expected[t][0], 0.012) << c.name << ", " << kTones[t].freq << " Hz left";
        EXPECT_NEAR(Amplitude(outR, kTones[t].freq), c.expected[t][1], 0.012) << c.name << ", " << kTones[t].freq << " Hz right";
    }
}

constexpr uint32_t kSep = kKordelParCenterSeparation;
INSTANTIATE_TEST_SUITE_P(
    Table, KordelHqSourceMeaning,
    ::testing::Values(
        SourceCase{"defaults", {}, {{.2, .2}, {.2, 0}, {0, .2}, {.1, .3}}},
        SourceCase{"separation on alone changes nothing", {{kSep, 1}}, {{.2, .2}, {.2, 0}, {0, .2}, {.1, .3}}},
        SourceCase{"Center 0 removes the centre", {{kSep, 1}, {kKordelParCenter, 0}}, {{0, 0}, {.2, 0}, {0, .2}, {.1, .3}}},
        SourceCase{"Pan Center -1 folds the centre left", {{kSep, 1}, {kKordelParPanCenter, -1}}, {{.4, 0}, {.2, 0}, {0, .2}, {.1, .3}}},
        SourceCase{"Pos Center 0.5 takes the tone at 1:3", {{kSep, 1}, {kKordelParPosCenter, 0.5f}, {kKordelParCenter, 0}}, {{.2, .2}, {.2, 0}, {0, .2}, {0, 0}}},
        SourceCase{"Left 0 silences the left source", {{kKordelParLeft, 0}}, {{0, .2}, {0, 0}, {0, .2}, {0, .3}}},
        SourceCase{"Right -0.5 inverts and halves the right", {{kKordelParRight, -0.5f}}, {{.2, .1}, {.2, 0}, {0, .1}, {.1, .15}}},
        SourceCase{"Pan Left 1 sends the left source right", {{kKordelParPanLeft, 1}}, {{0, .4}, {0, .2}, {0, .2}, {0, .4}}},
        SourceCase{"Pan Left 0 splits it", {{kKordelParPanLeft, 0}}, {{.1, .3}, {.1, .1}, {0, .2}, {.05, .35}}},
        SourceCase{"Gain halves everything", {{kKordelParGain, 0.5f}}, {{.1, .1}, {.1, 0}, {0, .1}, {.05, .15}}},
        SourceCase{"Max Freq Left 800 cuts the left source above it", {{kKordelParMaxFreqLeft, 800}}, {{.2, .2}, {.2, 0}, {0, .2}, {0, .3}}},
        SourceCase{"Min Freq Right 1200 cuts the right source below it", {{kKordelParMinFreqRight, 1200}}, {{.2, 0}, {.2, 0}, {0, 0}, {.1, .3}}},
        SourceCase{"Max Freq Center 500 cuts the centre above it", {{kSep, 1}, {kKordelParMaxFreqCenter, 500}}, {{.2, .2}, {.2, 0}, {0, .2}, {.1, .3}}},
        SourceCase{"Min Freq Center 600 cuts the centre below it", {{kSep, 1}, {kKordelParMinFreqCenter, 600}}, {{0, 0}, {.2, 0}, {0, .2}, {.1, .3}}}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return "case" + std::to_string(info.index); });

struct PitchCase {
    const char* name;
    std::vector<std::pair<uint32_t, float>> settings;
    double centreLeft, centreRight, hardLeft;  // where the 440 Hz centre tone and the 660 Hz left tone are heard
};

class KordelHqSourceShift : public ::testing::TestWithParam<PitchCase> {};

TEST_P(KordelHqSourceShift, ShiftsEachSourceByItsOwnAndTheGlobalShift)
{
    const PitchCase& c = GetParam();
    const size_t n = 44100;
    const auto centre = engine_test::Sine(440.0, n, kRate, 0.2), left = engine_test::Sine(660.0, n, kRate, 0.2);
    std::vector<float> inL(n), inR = centre;
    for (size_t i = 0; i < n; ++i) inL[i] = centre[i] + left[i];
    HqTestHost host;
    for (const auto& [id, value] : c.settings) host[id] = value;
    std::vector<float> outL, outR;
    host.RenderAll(inL, inR, outL, outR, 512);
    const auto near = [&](const std::vector<float>& x, double f) { return Amplitude(x, f) > 0.15; };
    EXPECT_TRUE(near(outL, c.centreLeft)) << c.name;
    EXPECT_TRUE(near(outR, c.centreRight)) << c.name;
    EXPECT_TRUE(near(outL, c.hardLeft)) << c.name;
    EXPECT_LT(Amplitude(outR, c.hardLeft), 0.01) << c.name;
}

const double kTone = std::exp2(2.0 / 12.0);
INSTANTIATE_TEST_SUITE_P(
    Table, KordelHqSourceShift,
    ::testing::Values(PitchCase{"Shift Left +12", {{kKordelParShiftLeft, 12}}, 880, 440, 1320},
                      PitchCase{"Shift +2 and Shift Right -2", {{kKordelParShift, 2}, {kKordelParShiftRight, -2}},
                                440 * kTone, 440, 660 * kTone},
                      PitchCase{"Shift Center +12 with separation", {{kSep, 1}, {kKordelParShiftCenter, 12}}, 880, 880, 660},
                      PitchCase{"Shift -12 at speed 2 keeps its own pitch", {{kKordelParShift, -12}, {kKordelParPlaybackSpeed, 2}, {kKordelParSync, 0}, {kKordelParLoopLength, 1}}, 220, 220, 330}),
    [](const ::testing::TestParamInfo<PitchCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
