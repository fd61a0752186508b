// Golden renders of the engine: fixed signals through a table of settings and block cuts, in both render
// builds, hashed sample by sample (64-bit FNV-1a of the raw float bits). The hashes were recorded from the
// engine before its frame was made faster; any change of rounding, order or fused step anywhere in the
// render path changes them. The transforms are planned with FFTW's estimate only (no measured plans in this
// process), so the plans, and with them the last bits, are the same in every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/FakeEngineHost.h"

using namespace engine_test;

namespace {

constexpr size_t kLength = 24576;

struct Fnv {
    uint64_t h = 14695981039346656037ull;
    void Add(const std::vector<float>& x)
    {
        for (float f : x) {
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xFFu;
                h *= 1099511628211ull;
            }
        }
    }
};

// Sines, noise, an impulse, and silence followed by noise.
std::vector<std::vector<float>> Signals()
{
    std::vector<std::vector<float>> s;
    auto l = Sine(440.0, kLength, 44100.0, 0.4), r = Sine(661.0, kLength, 44100.0, 0.3, 0.7);
    const auto low = Sine(97.0, kLength, 44100.0, 0.2);
    for (size_t i = 0; i < kLength; ++i) l[i] += low[i], r[i] -= low[i];
    s.push_back(l);
    s.push_back(r);
    s.push_back(Noise(kLength, 3, 0.6f));
    s.push_back(Noise(kLength, 4, 0.3f));
    std::vector<float> impulse(kLength, 0.0f);
    impulse[1000] = 1.0f;
    std::vector<float> impulseR(kLength, 0.0f);
    impulseR[5000] = -0.5f;
    s.push_back(impulse);
    s.push_back(impulseR);
    auto late = Noise(kLength, 5, 0.5f), lateR = Noise(kLength, 6, 0.5f);
    for (size_t i = 0; i < kLength / 2; ++i) late[i] = 0.0f, lateR[i] = 0.0f;
    s.push_back(late);
    s.push_back(lateR);
    return s;
}

struct GoldenCase {
    const char* name;
    std::function<void(FakeEngineHost&)> set;
    size_t block;
    uint64_t baseline;
    uint64_t fma;
};

void PrintTo(const GoldenCase& c, std::ostream* os)
{
    *os << c.name;
}

void Param(FakeEngineHost& e, uint32_t id, float v)
{
    e.params[id] = v;
}
void HostTempo(FakeEngineHost& e, double bpm)
{
    e.hasTempoCallback = true;
    e.hostTempo = bpm;
}

const GoldenCase kCases[] = {
    {"Defaults", [](FakeEngineHost&) {}, 512, 0x6e60a75297c49e63ull, 0x6e60a75297c49e63ull},
    {"DefaultsBlock1", [](FakeEngineHost&) {}, 1, 0x5b0d4e1c27f93934ull, 0x5b0d4e1c27f93934ull},
    {"DefaultsBlock333", [](FakeEngineHost&) {}, 333, 0xec73c18ee909bd28ull, 0xec73c18ee909bd28ull},
    {"DefaultsBlock4096", [](FakeEngineHost&) {}, 4096, 0x2cbc395fa45beee2ull, 0x2cbc395fa45beee2ull},
    {"ShiftPlus7", [](FakeEngineHost& e) { Param(e, kKordelParShift, 7); }, 512, 0x7ef7a18a494143feull,
     0x7ef7a18a494143feull},
    {"ShiftPlus7Block333", [](FakeEngineHost& e) { Param(e, kKordelParShift, 7); }, 333, 0xd17f736bc4a544d3ull,
     0xd17f736bc4a544d3ull},
    {"ShiftMinus12", [](FakeEngineHost& e) { Param(e, kKordelParShift, -12); }, 512, 0x9d9460daa1d02f30ull,
     0x9d9460daa1d02f30ull},
    {"Speed0_5", [](FakeEngineHost& e) { Param(e, kKordelParSync, 0), Param(e, kKordelParPlaybackSpeed, 0.5f); }, 512,
     0xe194e3c6927062f0ull, 0xe194e3c6927062f0ull},
    {"Speed2", [](FakeEngineHost& e) { Param(e, kKordelParSync, 0), Param(e, kKordelParPlaybackSpeed, 2.0f); }, 512,
     0x74d6075f1b9d2f92ull, 0x74d6075f1b9d2f92ull},
    {"SeparationCenter0",
     [](FakeEngineHost& e) { Param(e, kKordelParCenterSeparation, 1), Param(e, kKordelParCenter, 0); }, 512,
     0x7de630e79fc6a09eull, 0x7de630e79fc6a09eull},
    {"SeparationPosCenter0_5",
     [](FakeEngineHost& e) { Param(e, kKordelParCenterSeparation, 1), Param(e, kKordelParPosCenter, 0.5f); }, 512,
     0x5385617f371b678cull, 0x5385617f371b678cull},
    {"SeparationShiftedSources",
     [](FakeEngineHost& e) {
         Param(e, kKordelParCenterSeparation, 1), Param(e, kKordelParShift, 3);
         Param(e, kKordelParShiftLeft, -5), Param(e, kKordelParShiftCenter, 7), Param(e, kKordelParShiftRight, 2);
         Param(e, kKordelParPanCenter, 0.3f);
     },
     333, 0x1d6242c0e2e1b95eull, 0x1d6242c0e2e1b95eull},
    {"SourceShifts", [](FakeEngineHost& e) { Param(e, kKordelParShiftLeft, 4), Param(e, kKordelParShiftRight, -7); },
     512, 0x8b0d6142a9a24bf5ull, 0x8b0d6142a9a24bf5ull},
    {"Recalage0", [](FakeEngineHost& e) { Param(e, kKordelParRecalage, 0), Param(e, kKordelParShift, 5); }, 512,
     0xe0a7c490402c94b8ull, 0xe0a7c490402c94b8ull},
    {"Recalage10", [](FakeEngineHost& e) { Param(e, kKordelParRecalage, 10), Param(e, kKordelParShift, 5); }, 512,
     0xfb00aaa1e87f5dc2ull, 0xfb00aaa1e87f5dc2ull},
    {"Freq0", [](FakeEngineHost& e) { Param(e, kKordelParFreq, 0), Param(e, kKordelParShift, -3); }, 512,
     0x3e75f3e567b3c6bcull, 0x3e75f3e567b3c6bcull},
    {"HostTempoSync1",
     [](FakeEngineHost& e) {
         Param(e, kKordelParSync, 1), Param(e, kKordelParPlaybackSpeed, 1.5f), HostTempo(e, 133.333333);
     },
     512, 0x59641a1946b6f25bull, 0x59641a1946b6f25bull},
    {"HostTempoSync2",
     [](FakeEngineHost& e) { Param(e, kKordelParSync, 2), Param(e, kKordelParShift, 2), HostTempo(e, 90.0); }, 512,
     0xcd410329da434c39ull, 0xcd410329da434c39ull},
};

class EngineGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(EngineGolden, RenderHashesAreUnchanged)
{
    const GoldenCase& c = GetParam();
    static const auto signals = Signals();
    for (int variant = 0; variant < 2; ++variant) {
        Fnv hash;
        bool ran = true;
        for (size_t pair = 0; pair + 1 < signals.size() && ran; pair += 2) {
            auto e = FakeEngineHost::Make();
            c.set(*e);
            const auto& inL = signals[pair];
            const auto& inR = signals[pair + 1];
            std::vector<float> outL(kLength), outR(kLength);
            for (size_t pos = 0; pos < kLength && ran; pos += c.block) {
                const uint32_t n = uint32_t(std::min(c.block, kLength - pos));
                ran = e->RenderBuild(variant, &inL[pos], &inR[pos], &outL[pos], &outR[pos], n);
            }
            hash.Add(outL);
            hash.Add(outR);
        }
        if (!ran) {
            ASSERT_EQ(variant, 1);
            GTEST_SKIP() << "this CPU has no fused multiply-add";
        }
        const uint64_t want = variant == 0 ? c.baseline : c.fma;
        char got[32];
        std::snprintf(got, sizeof got, "0x%016" PRIx64 "ull", hash.h);
        EXPECT_EQ(hash.h, want) << c.name << (variant == 0 ? " baseline " : " fma ") << got;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineGolden, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
