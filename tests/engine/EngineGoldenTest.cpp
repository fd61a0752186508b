// Golden renders of the engine: fixed signals through a table of settings and block cuts, in both render
// builds, hashed sample by sample (64-bit FNV-1a of the raw float bits). The hashes were recorded when the
// frame's transforms came to take both channels in one complex transform each way; any change of rounding,
// order or fused step anywhere in the render path changes them. The transforms are planned with FFTW's
// estimate, as in the effect, so the plans, and with them the last bits, are the same in every run.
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

// Every case sets up a new engine for each stereo pair of test signals, renders the pair in blocks
// of the case's size and feeds the whole output into one running hash. This is done for render
// build 0 and then build 1, and each hash is compared with the one stored in the case table.
// Signal content, pair order, left before right and block size all enter the result, so changing
// one of them makes the stored hashes invalid.
constexpr size_t kLength = 24576;

// The state carries over from one Add to the next, so a single hash covers several buffers and
// depends on their order.
struct Fnv {
    uint64_t h = 14695981039346656037ull;
    void Add(const std::vector<float>& x)
    {
        for (float f : x) {
            // Hashing the bits rather than the value tells 0.0 from -0.0, which compare equal.
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            // Shifting takes the low byte first whatever the machine's byte order: 1.0f is
            // 0x3F800000 and goes in as 00, 00, 80, 3F.
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xFFu;
                // The product is meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
                h *= 1099511628211ull;
            }
        }
    }
};

// Sines, noise, an impulse, and silence followed by noise.
std::vector<std::vector<float>> Signals()
{
    // A flat list in which entries 2i and 2i + 1 are the left and right channel of pair i, so
    // signals must be added in twos.
    std::vector<std::vector<float>> s;
    auto l = Sine(440.0, kLength, 44100.0, 0.4), r = Sine(661.0, kLength, 44100.0, 0.3, 0.7);
    const auto low = Sine(97.0, kLength, 44100.0, 0.2);
    // The low sine enters the two sides with opposite signs, so they share no common part at that
    // frequency.
    for (size_t i = 0; i < kLength; ++i) l[i] += low[i], r[i] -= low[i];
    s.push_back(l);
    s.push_back(r);
    s.push_back(Noise(kLength, 3, 0.6f));
    s.push_back(Noise(kLength, 4, 0.3f));
    std::vector<float> impulse(kLength, 0.0f);
    // The two impulses differ in place, sign and size. In blocks of 512, sample 1000 falls in
    // block 1 and sample 5000 in block 9, counted from 0.
    impulse[1000] = 1.0f;
    std::vector<float> impulseR(kLength, 0.0f);
    impulseR[5000] = -0.5f;
    s.push_back(impulse);
    s.push_back(impulseR);
    auto late = Noise(kLength, 5, 0.5f), lateR = Noise(kLength, 6, 0.5f);
    // The first 12288 samples are silent, so the noise starts on a block edge for sizes 512 and
    // 4096 but inside a block for 333.
    for (size_t i = 0; i < kLength / 2; ++i) late[i] = 0.0f, lateR[i] = 0.0f;
    s.push_back(late);
    s.push_back(lateR);
    return s;
}

// One row of the table. The set function runs on a new engine before its first render, and block
// must be above zero because the render loop advances by it. The name becomes part of the test's
// name, so it must be unique and use only letters, digits and underscores.
struct GoldenCase {
    const char* name;
    std::function<void(FakeEngineHost&)> set;
    size_t block;
    uint64_t baseline;
    uint64_t fma;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GoldenCase. Without it, failures would show the struct's raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os)
{
    *os << c.name;
}

void Param(FakeEngineHost& e, uint32_t id, float v)
{
    e.params[id] = v;
}
// Both fields are set together so that the tempo is offered through the callback.
void HostTempo(FakeEngineHost& e, double bpm)
{
    e.hasTempoCallback = true;
    e.hostTempo = bpm;
}

// The default settings have a different hash for each of their four block sizes, so a hash holds
// only for its own block size. In every row the two builds share one value, meaning they are
// expected to agree to the last bit.
const GoldenCase kCases[] = {
    {"Defaults", [](FakeEngineHost&) {}, 512, 0x5305cb2f320f1dacull, 0x5305cb2f320f1dacull},
    {"DefaultsBlock1", [](FakeEngineHost&) {}, 1, 0xf06a9fb0a0620a53ull, 0xf06a9fb0a0620a53ull},
    {"DefaultsBlock333", [](FakeEngineHost&) {}, 333, 0xc5bc8b956188556eull, 0xc5bc8b956188556eull},
    {"DefaultsBlock4096", [](FakeEngineHost&) {}, 4096, 0xd7dd53208744f046ull, 0xd7dd53208744f046ull},
    {"ShiftPlus7", [](FakeEngineHost& e) { Param(e, kKordelParShift, 7); }, 512, 0x4b02450a59f43ce1ull,
     0x4b02450a59f43ce1ull},
    {"ShiftPlus7Block333", [](FakeEngineHost& e) { Param(e, kKordelParShift, 7); }, 333, 0x30f5cd7d024240faull,
     0x30f5cd7d024240faull},
    {"ShiftMinus12", [](FakeEngineHost& e) { Param(e, kKordelParShift, -12); }, 512, 0xb4c199980e8ddf7cull,
     0xb4c199980e8ddf7cull},
    {"Speed0_5", [](FakeEngineHost& e) { Param(e, kKordelParSync, 0), Param(e, kKordelParPlaybackSpeed, 0.5f); }, 512,
     0xa2ed35ea8cae4fa9ull, 0xa2ed35ea8cae4fa9ull},
    {"Speed2", [](FakeEngineHost& e) { Param(e, kKordelParSync, 0), Param(e, kKordelParPlaybackSpeed, 2.0f); }, 512,
     0x927650c0ea4e5935ull, 0x927650c0ea4e5935ull},
    {"SeparationCenter0",
     [](FakeEngineHost& e) { Param(e, kKordelParCenterSeparation, 1), Param(e, kKordelParCenter, 0); }, 512,
     0x6a046492249259dcull, 0x6a046492249259dcull},
    {"SeparationPosCenter0_5",
     [](FakeEngineHost& e) { Param(e, kKordelParCenterSeparation, 1), Param(e, kKordelParPosCenter, 0.5f); }, 512,
     0x2957f64d23480201ull, 0x2957f64d23480201ull},
    {"SeparationShiftedSources",
     [](FakeEngineHost& e) {
         // Each source gets a different shift next to the common one, so mixing up two sources
         // would change the hash.
         Param(e, kKordelParCenterSeparation, 1), Param(e, kKordelParShift, 3);
         Param(e, kKordelParShiftLeft, -5), Param(e, kKordelParShiftCenter, 7), Param(e, kKordelParShiftRight, 2);
         Param(e, kKordelParPanCenter, 0.3f);
     },
     333, 0xda8d001b3badadfcull, 0xda8d001b3badadfcull},
    {"SourceShifts", [](FakeEngineHost& e) { Param(e, kKordelParShiftLeft, 4), Param(e, kKordelParShiftRight, -7); },
     512, 0x2f8af4d38473d83cull, 0x2f8af4d38473d83cull},
    {"Recalage0", [](FakeEngineHost& e) { Param(e, kKordelParRecalage, 0), Param(e, kKordelParShift, 5); }, 512,
     0x20e74380646f02c6ull, 0x20e74380646f02c6ull},
    {"Recalage10", [](FakeEngineHost& e) { Param(e, kKordelParRecalage, 10), Param(e, kKordelParShift, 5); }, 512,
     0x39baee116304508cull, 0x39baee116304508cull},
    {"Freq0", [](FakeEngineHost& e) { Param(e, kKordelParFreq, 0), Param(e, kKordelParShift, -3); }, 512,
     0xa9202fabd6db94b0ull, 0xa9202fabd6db94b0ull},
    {"HostTempoSync1",
     [](FakeEngineHost& e) {
         Param(e, kKordelParSync, 1), Param(e, kKordelParPlaybackSpeed, 1.5f), HostTempo(e, 133.333333);
     },
     512, 0x16e58fc28bbf9353ull, 0x16e58fc28bbf9353ull},
    {"HostTempoSync2",
     [](FakeEngineHost& e) { Param(e, kKordelParSync, 2), Param(e, kKordelParShift, 2), HostTempo(e, 90.0); }, 512,
     0xb0409713dc9dee43ull, 0xb0409713dc9dee43ull},
};

class EngineGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(EngineGolden, RenderHashesAreUnchanged)
{
    const GoldenCase& c = GetParam();
    // Built once and shared by all cases in the process; it is const, so no case can alter the
    // input of another.
    static const auto signals = Signals();
    // The baseline build goes first, so its hash has already been checked when the second build
    // turns out not to run.
    for (int variant = 0; variant < 2; ++variant) {
        Fnv hash;
        bool ran = true;
        for (size_t pair = 0; pair + 1 < signals.size() && ran; pair += 2) {
            // A new engine for each pair keeps phases and buffered samples of one signal out of
            // the next.
            auto e = FakeEngineHost::Make();
            c.set(*e);
            const auto& inL = signals[pair];
            const auto& inR = signals[pair + 1];
            std::vector<float> outL(kLength), outR(kLength);
            for (size_t pos = 0; pos < kLength && ran; pos += c.block) {
                // The last block may be short: with 333, 73 full blocks cover 24309 samples and
                // 267 remain.
                const uint32_t n = uint32_t(std::min(c.block, kLength - pos));
                ran = e->RenderBuild(variant, &inL[pos], &inR[pos], &outL[pos], &outR[pos], n);
            }
            // Hashed only after the full render, so block cuts affect the hash through the samples
            // alone and not through the order of hashing.
            hash.Add(outL);
            hash.Add(outR);
        }
        if (!ran) {
            // Only build 1 may decline to run. If build 0 did, this assertion would fail the test
            // instead of letting it be skipped.
            ASSERT_EQ(variant, 1);
            GTEST_SKIP() << "this CPU has no fused multiply-add";
        }
        const uint64_t want = variant == 0 ? c.baseline : c.fma;
        char got[32];
        // Printed in the table's own notation, so the value can be compared with a row directly;
        // its 21 characters and the terminator fit the buffer.
        std::snprintf(got, sizeof got, "0x%016" PRIx64 "ull", hash.h);
        EXPECT_EQ(hash.h, want) << c.name << (variant == 0 ? " baseline " : " fma ") << got;
    }
}

// The name function replaces GoogleTest's default index, so a single case can be picked by its
// name in a filter.
INSTANTIATE_TEST_SUITE_P(Cases, EngineGolden, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
