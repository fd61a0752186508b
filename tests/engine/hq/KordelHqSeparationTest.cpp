// Kordel HQ's centre separation through the engine: switching it on with every source at gain 1 and the
// default pans changes nothing, at any shift and speed; a partly panned source stays out of the centre while
// the centre keeps its own; Pos Center moves the centre to a panned source.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/hq/HqTestHost.h"

namespace {

constexpr double kRate = 44100.0;
constexpr size_t kLength = 44100 * 2;

using Settings = std::vector<std::pair<uint32_t, float>>;

struct Stereo {
    std::vector<float> l, r;
};

Stereo Render(const Stereo& in, const Settings& settings)
{
    HqTestHost host;
    host[kKordelParSync] = 0.0f;
    for (const auto& [id, value] : settings) host[id] = value;
    Stereo out;
    host.RenderAll(in.l, in.r, out.l, out.r, 512);
    return out;
}

// Adds a tone panned at constant power (pan -1 all left, 0 alike in both channels at the given amplitude).
void AddTone(Stereo& s, double freq, double pan, double amplitude)
{
    const auto x = engine_test::Sine(freq, s.l.size(), kRate, amplitude);
    const double theta = (pan + 1) * M_PI / 4;
    const float gl = float(std::sqrt(2.0) * std::cos(theta)), gr = float(std::sqrt(2.0) * std::sin(theta));
    for (size_t i = 0; i < x.size(); ++i) s.l[i] += gl * x[i], s.r[i] += gr * x[i];
}

double ToneLevel(const Stereo& s, double freq)
{
    const size_t len = 32768, start = kLength - len - 4096;
    const double l = engine_test::SpectrumAt(s.l, start, len, freq, kRate);
    const double r = engine_test::SpectrumAt(s.r, start, len, freq, kRate);
    return 4.0 * std::sqrt(0.5 * (l * l + r * r)) / double(len);
}

double Db(double x) { return 20.0 * std::log10(x + 1e-12); }

struct NeutralCase {
    float shift, speed;
};

class KordelHqSeparationNeutral : public ::testing::TestWithParam<NeutralCase> {};

// Noise in both channels, a centred tone, a partly panned one and clicks: separation on against off.
TEST_P(KordelHqSeparationNeutral, SwitchingItOnChangesNothing)
{
    const NeutralCase c = GetParam();
    Stereo in{engine_test::Noise(kLength, 3, 0.05f), engine_test::Noise(kLength, 4, 0.05f)};
    AddTone(in, 440.0, 0.0, 0.2);
    AddTone(in, 1234.5, 0.3, 0.2);
    for (size_t i = 10000; i < kLength; i += 11025) in.l[i] += 0.5f, in.r[i] += 0.5f;
    const Settings common = {{kKordelParShift, c.shift}, {kKordelParPlaybackSpeed, c.speed}};
    Settings on = common;
    on.push_back({kKordelParCenterSeparation, 1.0f});
    const Stereo a = Render(in, common), b = Render(in, on);
    double err = 0, ref = 0;
    for (size_t i = 4096; i < kLength; ++i) {
        err += double(a.l[i] - b.l[i]) * (a.l[i] - b.l[i]) + double(a.r[i] - b.r[i]) * (a.r[i] - b.r[i]);
        ref += double(a.l[i]) * a.l[i] + double(a.r[i]) * a.r[i];
    }
    ASSERT_GT(ref, 0.0);
    EXPECT_LT(10.0 * std::log10(err / ref), -60.0) << "shift " << c.shift << ", speed " << c.speed;
}

INSTANTIATE_TEST_SUITE_P(Table, KordelHqSeparationNeutral,
                         ::testing::Values(NeutralCase{0, 1}, NeutralCase{7, 1}, NeutralCase{-5, 1},
                                           NeutralCase{12, 1.5f}, NeutralCase{0, 0.75f}));

struct PlacementCase {
    const char* name;
    double sidePan;     // where the side tone sits
    float posCenter;    // where the separation looks for the centre
    bool sideIsCentre;  // the side tone sits at Pos Center
};

class KordelHqSeparationPlacement : public ::testing::TestWithParam<PlacementCase> {};

// A centred tone and a panned one, each alone in the centre or the sides (Center or Left and Right at 0).
TEST_P(KordelHqSeparationPlacement, APannedSourceGoesWhereItsPanSays)
{
    const PlacementCase& c = GetParam();
    Stereo in{std::vector<float>(kLength, 0.0f), std::vector<float>(kLength, 0.0f)};
    AddTone(in, 440.0, 0.0, 0.2);
    AddTone(in, 1234.5, c.sidePan, 0.2);
    const Settings base = {{kKordelParCenterSeparation, 1.0f}, {kKordelParPosCenter, c.posCenter}};
    Settings centreOnly = base, sidesOnly = base;
    centreOnly.push_back({kKordelParLeft, 0.0f});
    centreOnly.push_back({kKordelParRight, 0.0f});
    sidesOnly.push_back({kKordelParCenter, 0.0f});
    const Stereo centre = Render(in, centreOnly), sides = Render(in, sidesOnly);
    const double toneIn = ToneLevel(in, 1234.5), centreIn = ToneLevel(in, 440.0);
    const double sideInCentre = Db(ToneLevel(centre, 1234.5) / toneIn);
    const double sideInSides = Db(ToneLevel(sides, 1234.5) / toneIn);
    if (c.sideIsCentre) {
        EXPECT_NEAR(sideInCentre, 0.0, 0.5) << c.name;
        EXPECT_LT(sideInSides, -30.0) << c.name;
    } else {
        EXPECT_LT(sideInCentre, -30.0) << c.name;
        EXPECT_NEAR(sideInSides, 0.0, 0.5) << c.name;
        EXPECT_NEAR(Db(ToneLevel(centre, 440.0) / centreIn), 0.0, 0.5) << c.name;
        EXPECT_LT(Db(ToneLevel(sides, 440.0) / centreIn), -30.0) << c.name;
    }
}

// Pos Center p looks for the source whose channels stand as (1 - p) : (1 + p); at constant power that is
// the pan whose angle has that tangent.
const float kPosOfPanPoint3 = float((std::tan(1.3 * M_PI / 4) - 1) / (std::tan(1.3 * M_PI / 4) + 1));

INSTANTIATE_TEST_SUITE_P(
    Table, KordelHqSeparationPlacement,
    ::testing::Values(PlacementCase{"a tone at +0.3 stays out of the centre", 0.3, 0.0f, false},
                      PlacementCase{"a tone at -0.7 stays out of the centre", -0.7, 0.0f, false},
                      PlacementCase{"a tone at +0.15 stays out of the centre", 0.15, 0.0f, false},
                      PlacementCase{"Pos Center at the tone's pan takes it", 0.3, kPosOfPanPoint3, true}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
