// The engine's render path: reset state and the first block, lengths, clamps and tempo, latency, pitch,
// block-cut independence, the frame's edge cases, centre separation, and the mended faults (non-finite
// input, host tempos, stored values out of range, the head crossing at the ring's wrap point).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>
#include <vector>

#include "engine/KordelPhaseWrap.h"
#include "engine/KordelResidentMemory.h"
#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/FakeEngineHost.h"

using namespace engine_test;

namespace {

// Sample counts expected below assume this rate. At the default tempo of 120 a beat is 44100 * 60
// / 120 = 22050 samples, so the default ring of 16 beats is 352800 and the default loop of 4 beats
// is 88200.
constexpr double kSr = 44100.0;

std::vector<float> Zeros(size_t n) { return std::vector<float>(n, 0.0f); }

// Render invariants that hold after every block, whatever the parameters.
void ExpectSaneState(FakeEngineHost& e)
{
    // A fatal assertion in here returns from this helper only, so after a failure the calling test
    // runs on to its next block. A NaN position or length fails too, since no ordered comparison
    // with NaN holds.
    const KordelBlockReport block = e.engine->LastBlock();
    const CKordelEngineProbe probe = e.Probe();
    ASSERT_GE(block.bufferLength, 1.0);
    ASSERT_LE(block.bufferLength, double(CKordelEngine::kRecordLength) + 1.0);
    ASSERT_GE(probe.ReadPosition(), 0.0);
    ASSERT_LT(probe.ReadPosition(), block.bufferLength);
    ASSERT_GE(probe.WritePosition(), 0);
    ASSERT_LT(probe.WritePosition(), CKordelEngine::kRecordLength);
    // Once any block has run, even an empty one, the counter lies within the last hop of a
    // 2048-sample frame: 2048 - 256 = 1792 up to 2047. Zero is seen only between a reset and the
    // first block.
    ASSERT_GE(probe.FrameIndex(), 1792);
    ASSERT_LE(probe.FrameIndex(), 2047);
}

TEST(EngineReset, ConstructionGivesTheResetState)
{
    auto e = FakeEngineHost::Make();
    CKordelEngineProbe probe = e->Probe();
    EXPECT_EQ(probe.FrameIndex(), 0);
    EXPECT_EQ(probe.WritePosition(), 0);
    // The expected value has to go through float first: the double literal -0.00001 is a different
    // number from the float nearest to it, and the comparison is exact.
    EXPECT_EQ(probe.ReadPosition(), double(-0.00001f));
    EXPECT_TRUE(probe.SyncRequested());
    EXPECT_TRUE(probe.PhaseRestartRequested());
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(probe.TransformSetup(ch), nullptr);
        EXPECT_EQ(probe.TransformLog2n(ch), -1);
        // The split views must point into the engine's own arrays, so that values written or read
        // through the probe's Real and Imag are those the transform sees.
        EXPECT_EQ(probe.Split(ch).realp, probe.Real()[ch]);
        EXPECT_EQ(probe.Split(ch).imagp, probe.Imag()[ch]);
    }
    EXPECT_EQ(KordelShiftRatio(7.0f), float(std::exp2(7.0 / 12.0)));
    EXPECT_EQ(e->engine->LatencySamples(), 2048u);
}

TEST(EngineReset, FirstHopIsSilentAndFlagsClearOnShortBlocks)
{
    auto e = FakeEngineHost::Make();
    const auto noise = Noise(256, 1, 1.0f);
    std::vector<float> outL(256), outR(256);
    // The probe holds a reference to the engine, not a snapshot, so one probe made here shows the
    // live state after each render and after the reset at the end.
    CKordelEngineProbe probe = e->Probe();
    // A block of no samples still takes both pending requests and moves the counter from 0 to
    // 1792.
    e->Render(noise.data(), noise.data(), outL.data(), outR.data(), 0);
    EXPECT_FALSE(probe.SyncRequested());
    EXPECT_FALSE(probe.PhaseRestartRequested());
    EXPECT_EQ(probe.FrameIndex(), 1792);
    e->engine->RequestPhaseRestart();
    e->Render(noise.data(), noise.data(), outL.data(), outR.data(), 1);
    EXPECT_FALSE(probe.PhaseRestartRequested());
    // Together with the single sample before it this makes 256 samples, which takes the counter
    // from 1792 to the frame end at 2048. The transform set-up must exist by then, for 2^12 = 4096
    // points.
    e->Render(noise.data() + 1, noise.data() + 1, outL.data() + 1, outR.data() + 1, 255);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(outL[i], 0.0f) << i;
    EXPECT_NE(probe.TransformSetup(0), nullptr);
    EXPECT_EQ(probe.TransformLog2n(0), 12);
    // Reset returns to the state checked after construction: the counter goes back to 0, the
    // transform set-up is gone and the re-align request is raised again.
    e->engine->Reset();
    EXPECT_EQ(probe.FrameIndex(), 0);
    EXPECT_EQ(probe.TransformSetup(0), nullptr);
    EXPECT_TRUE(probe.SyncRequested());
}

// An engine made in memory that held other data (here every float 0.747) has a silent ring by its first
// block, prepared or not: at speed 2 the head jumps back a loop length at its first sample, into the part of
// the ring that nothing has written yet.
TEST(EngineReset, TheRingIsSilentInMemoryThatHeldOtherData)
{
    // This host offers no tempo and drops what the engine publishes, so the values passed to
    // Process stay as set here. The usual fake host cannot serve, because the engine has to be
    // built in memory the test has filled itself.
    struct QuietHost final : KordelEngineHost {
        bool GetBeatAndTempo(double*, double*) override { return false; }
        void PublishParameter(uint32_t, float) override {}
    } host;
    KordelParameterValues values;
    for (uint32_t i = 0; i < kKordelParameterCount; ++i) values.value[i] = kKordelParameters[i].defaultValue;
    values.value[kKordelParSync] = 0;
    values.value[kKordelParPlaybackSpeed] = 2.0f;
    const auto in = Noise(20000, 12);
    for (bool prepare : {true, false}) {
        SCOPED_TRACE(prepare ? "prepared" : "not prepared");
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to
        // 64: 100 bytes would become 163 / 64 * 64 = 128.
        const size_t bytes = (sizeof(CKordelEngine) + 63) / 64 * 64;
        void* memory = std::aligned_alloc(64, bytes);
        ASSERT_NE(memory, nullptr);
        std::memset(memory, 0x3F, bytes);
        // Written without parentheses, the new-expression only default-initialises, so it does not
        // itself zero members that the class leaves unset. The fill pattern survives wherever the
        // engine does not clear it, which is what the test looks for.
        auto* engine = new (memory) CKordelEngine;
        if (prepare) {
            ASSERT_TRUE(engine->Prepare(kSr, 512));
        }
        std::vector<float> outL(in.size()), outR(in.size());
        // 20000 is a whole number of 500-sample blocks, so no block reads or writes past the
        // vectors. Another length or step would need a shorter last block.
        for (size_t pos = 0; pos < in.size(); pos += 500)
            engine->Process(values, 1.0f, &in[pos], &in[pos], &outL[pos], &outR[pos], 500, host);
        // The head's first sample, before its jump, holds half of the first input sample; its frames have
        // gone out after two frame lengths and a hop.
        for (size_t i = 2048 + 2048 + 256; i < in.size(); ++i) ASSERT_EQ(outL[i], 0.0f) << i;
        // Placement new leaves the end of life to the test: the destructor has to run before the
        // memory goes back, and free matches aligned_alloc where delete would not.
        engine->~CKordelEngine();
        std::free(memory);
    }
}

// A sanitizer's runtime faults its own shadow pages in as memory is first written, whatever the engine did.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORDEL_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test sits in a nested #if because a preprocessor without __has_feature could not
// parse the call, even behind a defined() check on the same line.
#define KORDEL_SHADOW_MEMORY 1
#endif
#endif

// A prepared engine's ring is in memory before its first block: recording two seconds into a new engine's
// ring, past the pages any earlier block has touched, takes no more page faults on the rendering thread than
// rendering the same two seconds again (each 4 KiB page of the ring brought in on first write would add
// over 170).
TEST(EngineReset, PrepareBringsTheRingInBeforeTheFirstBlock)
{
#ifdef KORDEL_SHADOW_MEMORY
    // The skip returns from the test, so nothing below it runs in a sanitizer build.
    GTEST_SKIP() << "page faults are counted in the plain build; a sanitizer's shadow memory adds its own";
#endif
    const auto in = Noise(2 * 44100, 21);
    std::vector<float> outL(in.size()), outR(in.size());
    // Counts minor and major faults of the calling thread alone, so other threads do not disturb
    // the figure. Only full blocks are rendered: 172 blocks of 512 cover 88064 of the 88200
    // samples, and the last 136 are left out.
    const auto faultsWhileRendering = [&](FakeEngineHost& e) {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        for (size_t pos = 0; pos + 512 <= in.size(); pos += 512)
            e.Render(&in[pos], &in[pos], &outL[pos], &outR[pos], 512);
        getrusage(RUSAGE_THREAD, &after);
        return after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt;
    };
    auto warm = FakeEngineHost::Make();
    // The first count is thrown away on purpose. It takes the one-time faults, such as those of
    // render code run for the first time, which would otherwise raise the baseline and hide faults
    // of the fresh engine.
    faultsWhileRendering(*warm);
    const long again = faultsWhileRendering(*warm);
    auto fresh = FakeEngineHost::Make();
    // Prepare runs outside the counted stretch, so the faults it takes itself are not held against
    // the rendering. The slack of 16 below is far under the 170 or so that an untouched ring would
    // add.
    fresh->engine->Prepare(kSr, 4096);
    const long first = faultsWhileRendering(*fresh);
    EXPECT_LE(first, again + 16) << "faults in a prepared engine's first two seconds, against " << again;
}

// The first Prepare empties the ring by giving its pages back rather than by writing it: whatever the memory
// held, the range reads all zero afterwards, to its first and last byte off the page edges, and nothing
// beside it changes; locked pages, which the kernel keeps, are cleared by hand.
TEST(EngineReset, DiscardLeavesTheRangeZeroAndItsSurroundingsAsTheyWere)
{
    constexpr size_t kPage = 4096, kPages = 6;
    // The cases differ in how the range meets the page edges. The first, 100 to 20473, covers
    // pages 1 to 3 whole and parts of pages 0 and 4. The second is exactly pages 1 to 3. The
    // fourth, 4097 to 8191, misses one byte at each end of page 1 and so holds no whole page, and
    // the last is ten bytes inside page 0.
    struct Case {
        size_t from, to;  // the range, in bytes from the mapping's start
        bool locked;
    } cases[] = {{100, 5 * kPage - 7, false}, {kPage, 4 * kPage, false}, {100, 5 * kPage - 7, true},
                 {kPage + 1, 2 * kPage - 1, false}, {10, 20, false}};
    for (const Case& c : cases) {
        void* map = mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        auto* bytes = static_cast<unsigned char*>(map);
        // Writing a non-zero pattern makes every page resident, so there is something to discard,
        // and lets a byte wrongly cleared beside the range be told from one left alone.
        std::memset(bytes, 0xA5, kPages * kPage);
        if (c.locked) {
            ASSERT_EQ(mlock(bytes, kPages * kPage), 0);
        }
        KordelDiscard(bytes + c.from, c.to - c.from);
        // Wrong bytes are counted rather than asserted one by one, so a failure gives one line per
        // case with its extent: inside the range a byte must be 0, outside it must still be 0xA5.
        size_t wrong = 0;
        for (size_t i = 0; i < kPages * kPage; ++i)
            wrong += bytes[i] != (i >= c.from && i < c.to ? 0 : 0xA5);
        EXPECT_EQ(wrong, 0u) << c.from << ".." << c.to << (c.locked ? " locked" : "");
        munmap(map, kPages * kPage);
    }
}

// Played at half speed the head falls seconds behind; a re-align request brings it back half a sample behind
// the write head, so that at speed 1 an impulse comes out after the latency alone.
TEST(EngineReset, RealignRequestPutsTheHeadHalfASampleBehindTheWriteHead)
{
    auto e = FakeEngineHost::Make();
    e->params[kKordelParSync] = 0;
    // At half speed the head loses half a sample on each sample, so these 40000 samples leave it
    // about 20000 behind. Without the re-align the impulse below would come out that much later.
    e->params[kKordelParPlaybackSpeed] = 0.5f;
    const auto noise = Noise(40000, 2);
    std::vector<float> outL(40000), outR(40000);
    for (size_t pos = 0; pos < 40000; pos += 500)
        e->Render(&noise[pos], &noise[pos], &outL[pos], &outR[pos], 500);
    e->params[kKordelParPlaybackSpeed] = 1.0f;
    e->engine->RequestSync();
    e->engine->RequestSync();
    // One block, its phases restarted, so that the impulse's frames resynthesise it as the first frames do.
    e->engine->RequestPhaseRestart();
    const size_t n = 12000, at = 6000;
    std::vector<float> in(n, 0.0f);
    in[at] = 1.0f;
    std::vector<float> l, r;
    e->RenderAll(in, in, l, r, n);
    EXPECT_FALSE(e->Probe().SyncRequested()) << "two requests between blocks re-align once";
    // The position is measured as a centre of mass. A lag of half a sample shares the impulse
    // equally between samples 2048 and 2049 after it, whose mean is 2048.5. If nothing came out,
    // the assertion on the sum stops the test before the division.
    double sum = 0, moment = 0;
    for (size_t i = at + 2040; i < at + 2058; ++i) sum += l[i], moment += l[i] * double(i);
    ASSERT_GT(sum, 0.5);
    EXPECT_NEAR(moment / sum - double(at), 2048.5, 0.01);
    // The noise played before has left the input frames and the output accumulator after 2048 +
    // 2048 + 256 = 4352 samples, ahead of the impulse at 6000. From there on only the 18 samples
    // around the impulse may stand out.
    for (size_t i = 2048 + 2048 + 256; i < n; ++i) {
        if (i >= at + 2040 && i < at + 2058) continue;
        ASSERT_LT(std::fabs(l[i]), 0.01f) << i;
    }
}

// Lengths, clamps and tempo publications, each case from the defaults.
struct LengthCase {
    // Also becomes the last part of the test's name, so it must be unique in the suite and hold
    // only letters, digits and underscores.
    const char* name;
    std::vector<std::pair<uint32_t, float>> set;
    // When false the host offers no tempo at all and the tempo field must have no effect:
    // Sync1NoCallback carries 100 and still expects the default length.
    bool hostTempo;
    double tempo;
    double expectL;
    float expectSpeed;
    // The complete list of what the first block publishes, in order and compared exactly. A
    // publication too many fails the case just as a missing one does.
    std::vector<std::pair<uint32_t, float>> published;
};

// A case prints as its name, so that test listings stay short and free of addresses.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class EngineBlockLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(EngineBlockLengths, PublishWhatTheyCut)
{
    const LengthCase& c = GetParam();
    auto e = FakeEngineHost::Make();
    for (auto [id, v] : c.set) e->params[id] = v;
    e->hasTempoCallback = c.hostTempo;
    e->hostTempo = c.tempo;
    const auto in = Noise(512, 3);
    std::vector<float> out(512);
    e->Render(in.data(), in.data(), out.data(), out.data(), 512);
    // The length comes from the host's tempo in double, not from the float that is published. For
    // 400 / 3 a beat is 19845 samples and 16 beats are 317520; going through the float would miss
    // that by several thousandths of a sample, far more than this comparison allows.
    EXPECT_DOUBLE_EQ(e->engine->LastBlock().bufferLength, c.expectL);
    EXPECT_FLOAT_EQ(e->engine->LastBlock().speed, c.expectSpeed);
    // Fatal because the loop below indexes both lists by the same count.
    ASSERT_EQ(e->publications.size(), c.published.size());
    for (size_t i = 0; i < c.published.size(); ++i) {
        EXPECT_EQ(e->publications[i].id, c.published[i].first);
        EXPECT_EQ(e->publications[i].value, c.published[i].second);
    }
    // The next block publishes the tempo and the clamps no more (they now stand in the parameters).
    const size_t before = e->publications.size();
    e->Render(in.data(), in.data(), out.data(), out.data(), 512);
    // Cases that fill the whole record are left out, as there the published cut does not settle
    // the matter: at tempo 2 a beat is 1323000 samples, so even a Buffer Length of 1 exceeds the
    // 1048576 of the record.
    if (c.expectL < double(CKordelEngine::kRecordLength)) {
        EXPECT_EQ(e->publications.size(), before);
    }
    ExpectSaneState(*e);
    EXPECT_TRUE(AllFinite(out));
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// At tempo 40 a beat is 66150 samples: 16 beats make 1058400, too many for the record of 1048576,
// so Buffer Length is cut to 15, or 992250. With Sync 1 the host's tempo is written to Tempo, held
// to 40 to 240, before any cut it causes. With Sync 2 the speed is the host's tempo over Tempo: 60
// / 120 gives 0.5, while 1000 / 120 is held at 4 and 1 / 120 at 0.25. Zero, negative, NaN and
// infinite tempos leave everything at the defaults.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineBlockLengths,
    ::testing::Values(
        LengthCase{"Defaults", {}, false, 0, 352800.0, 1.0f, {}},
        LengthCase{"Tempo40Buffer32", {{kKordelParTempo, 40}, {kKordelParBufferLength, 32}}, false, 0, 992250.0, 1.0f,
                   {{kKordelParBufferLength, 15}}},
        LengthCase{"Loop20Buffer8", {{kKordelParLoopLength, 20}, {kKordelParBufferLength, 8}}, false, 0, 176400.0,
                   1.0f, {{kKordelParLoopLength, 8}}},
        LengthCase{"Sync1Host100", {}, true, 100.0, 423360.0, 1.0f, {{kKordelParTempo, 100}}},
        LengthCase{"Sync1HostThirds", {}, true, 400.0 / 3.0, 317520.0, 1.0f, {{kKordelParTempo, float(400.0 / 3.0)}}},
        LengthCase{"Sync2Host60", {{kKordelParSync, 2}}, true, 60.0, 352800.0, 0.5f, {}},
        LengthCase{"Sync1NoCallback", {}, false, 100.0, 352800.0, 1.0f, {}},
        LengthCase{"Sync2NoCallback", {{kKordelParSync, 2}}, false, 60.0, 352800.0, 1.0f, {}},
        LengthCase{"HostTempoZero", {}, true, 0.0, 352800.0, 1.0f, {}},
        LengthCase{"HostTempoNegative", {}, true, -90.0, 352800.0, 1.0f, {}},
        LengthCase{"HostTempoNaN", {}, true, kNaN, 352800.0, 1.0f, {}},
        LengthCase{"HostTempoInfinite", {{kKordelParSync, 2}}, true, kInf, 352800.0, 1.0f, {}},
        LengthCase{"HostTempoZeroSpeedSync", {{kKordelParSync, 2}}, true, 0.0, 352800.0, 1.0f, {}},
        LengthCase{"NoBeatFits", {{kKordelParTempo, 2}, {kKordelParSync, 0}}, false, 0, 1048576.0, 1.0f,
                   {{kKordelParBufferLength, 1}}},
        LengthCase{"BufferZero", {{kKordelParBufferLength, 0}}, false, 0, 1.0, 1.0f, {{kKordelParLoopLength, 0}}},
        LengthCase{"TempoZero", {{kKordelParTempo, 0}, {kKordelParSync, 0}}, false, 0, 1048576.0, 1.0f,
                   {{kKordelParBufferLength, 1}}},
        // The host's tempo followed within Tempo's range, and the synchronised speed within Playback Speed's.
        LengthCase{"Sync1HostTiny", {}, true, 1e-30, 992250.0, 1.0f, {{kKordelParTempo, 40}, {kKordelParBufferLength, 15}}},
        LengthCase{"Sync1HostHuge", {}, true, 1e9, 176400.0, 1.0f, {{kKordelParTempo, 240}}},
        LengthCase{"Sync1Host240", {}, true, 240.0, 176400.0, 1.0f, {{kKordelParTempo, 240}}},
        LengthCase{"Sync2HostSlow", {{kKordelParSync, 2}}, true, 1.0, 352800.0, 0.25f, {}},
        LengthCase{"Sync2HostVerySlow", {{kKordelParSync, 2}}, true, 1e-30, 352800.0, 0.25f, {}},
        LengthCase{"Sync2HostFast", {{kKordelParSync, 2}}, true, 1000.0, 352800.0, 4.0f, {}},
        LengthCase{"Sync2HostQuarter", {{kKordelParSync, 2}}, true, 30.0, 352800.0, 0.25f, {}}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// A slow host tempo in "To Speed" plays as Playback Speed's lowest value would, bit for bit, with the pitch
// correction and the level of that speed.
TEST(EngineSync, ASlowHostTempoPlaysAsTheSlowestSpeed)
{
    const size_t n = 20000;
    const auto in = Sine(440.0, n, kSr, 0.5);
    auto synced = FakeEngineHost::Make();
    synced->params[kKordelParSync] = 2;
    synced->hasTempoCallback = true;
    synced->hostTempo = 1.0;
    auto slowest = FakeEngineHost::Make();
    slowest->params[kKordelParSync] = 0;
    slowest->params[kKordelParPlaybackSpeed] = 0.25f;
    std::vector<float> aL, aR, bL, bR;
    synced->RenderAll(in, in, aL, aR, 512);
    slowest->RenderAll(in, in, bL, bR, 512);
    double peak = 0;
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(aL[i], bL[i]) << i;
        peak = std::max(peak, double(std::fabs(aL[i])));
    }
    // Two silent renders would also be equal, so the level is checked as well. The upper bound
    // catches a gain worked out from the unclamped speed.
    EXPECT_GT(peak, 0.1);
    EXPECT_LT(peak, 1.5);
}

TEST(EngineLatency, AnImpulseComesOut2048AndAHalfSamplesLate)
{
    auto e = FakeEngineHost::Make();
    const size_t n = 8192, at = 3000;
    auto in = Zeros(n);
    in[at] = 1.0f;
    std::vector<float> outL, outR;
    e->RenderAll(in, in, outL, outR, n);
    // The half-sample delay of the read head splits the impulse over two samples; the phase index's 4096
    // steps smear a little around them.
    double sum = 0, moment = 0;
    // The 18 samples from 2040 to 2057 after the impulse take in both halves and the smear around
    // them. Their centre of mass gives the delay to a fraction of a sample.
    for (size_t i = at + 2040; i < at + 2058; ++i) sum += outL[i], moment += outL[i] * double(i);
    EXPECT_NEAR(moment / sum - double(at), 2048.5, 0.01);
    EXPECT_NEAR(outL[at + 2048], outL[at + 2049], 1e-3 * outL[at + 2048]);
    for (size_t i = 0; i < n; ++i) {
        if (i == at + 2048 || i == at + 2049) continue;
        ASSERT_LT(std::fabs(outL[i]), 0.01 * outL[at + 2048]) << i;
    }
}

double OutputFrequency(float shift, float speed, double inFreq)
{
    auto e = FakeEngineHost::Make();
    e->params[kKordelParShift] = shift;
    e->params[kKordelParPlaybackSpeed] = speed;
    e->params[kKordelParSync] = 0;
    // The measured stretch ends at 22050 + 32768 = 54818, inside these 70560 samples. At speed 2
    // the head starts 88200 samples back and gains one per sample, so it meets written input only
    // after 44100 samples, and that is heard 2048 later. A stretch ending before about 46148 would
    // hold nothing but silence.
    const size_t n = size_t(kSr * 1.6);
    const auto in = Sine(inFreq, n, kSr);
    std::vector<float> outL, outR;
    e->RenderAll(in, in, outL, outR, 512);
    const double expected = inFreq * std::exp2(shift / 12.0);
    // The search spans 30 Hz either side of the expected pitch, so a wrong pitch shows as a value
    // off the expected one, not as the true frequency.
    return EstimateFrequency(outL, 22050, 32768, kSr, expected - 30, expected + 30);
}

TEST(EnginePitch, ShiftSevenTurns440Into659)
{
    EXPECT_NEAR(OutputFrequency(7.0f, 1.0f, 440.0), 440.0 * std::exp2(7.0 / 12.0), 0.3);
}

TEST(EnginePitch, DoubleSpeedKeepsThePitch) { EXPECT_NEAR(OutputFrequency(0.0f, 2.0f, 440.0), 440.0, 0.3); }

TEST(EnginePitch, HalfSpeedKeepsThePitch) { EXPECT_NEAR(OutputFrequency(0.0f, 0.5f, 440.0), 440.0, 0.3); }

// A stereo test signal with partials, noise and a few silent stretches.
void TestSignal(size_t n, std::vector<float>& l, std::vector<float>& r)
{
    // The tones differ between the channels and the noise is added with opposite signs, so swapped
    // or mixed channels cannot pass for correct ones.
    l = Sine(330.0, n, kSr, 0.3);
    r = Sine(523.0, n, kSr, 0.3, 1.0);
    const auto noise = Noise(n, 9, 0.05f);
    for (size_t i = 0; i < n; ++i) {
        l[i] += noise[i];
        r[i] -= noise[i];
        // Silences the fourth stretch of 5000 in every seven, samples 15000 to 19999 first. A
        // signal of 12000 samples therefore has no silent part.
        if ((i / 5000) % 7 == 3) l[i] = r[i] = 0.0f;
    }
}

TEST(EngineBlockCuts, AgreeAfterACommonFirstBlock)
{
    const size_t n = 30000;
    std::vector<float> inL, inR;
    TestSignal(n, inL, inR);
    std::vector<float> refL, refR;
    auto ref = FakeEngineHost::Make();
    ref->params[kKordelParShift] = 3.0f;
    // The first block is 512 samples in each run, because the phase request pending from the reset
    // acts on every frame of the block that takes it. With first blocks of different lengths the
    // running phases would start from different frames.
    ref->RenderAll(inL, inR, refL, refR, 512, 512);
    // The cuts cover single samples, a divisor of the 256-sample hop, a length out of step with
    // it, and a block that holds 16 hops. The outputs must match bit for bit.
    for (size_t cut : {1u, 64u, 333u, 4096u}) {
        auto e = FakeEngineHost::Make();
        e->params[kKordelParShift] = 3.0f;
        std::vector<float> outL, outR;
        e->RenderAll(inL, inR, outL, outR, cut, 512);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(outL[i], refL[i]) << "cut " << cut << " sample " << i;
            ASSERT_EQ(outR[i], refR[i]) << "cut " << cut << " sample " << i;
        }
    }
}

TEST(EngineBlockCuts, TheFirstBlockRestartsThePhasesOfEveryFrameItHolds)
{
    const size_t n = 12000;
    std::vector<float> inL, inR;
    TestSignal(n, inL, inR);
    auto whole = FakeEngineHost::Make();
    whole->params[kKordelParShift] = 5.0f;
    std::vector<float> refL, refR;
    whole->RenderAll(inL, inR, refL, refR, 4096);
    // Single samples with the phase request raised before each of the first 4096 reproduce that cut.
    auto single = FakeEngineHost::Make();
    single->params[kKordelParShift] = 5.0f;
    std::vector<float> outL(n), outR(n);
    for (size_t i = 0; i < n; ++i) {
        // Each block consumes the request, so it has to be raised again before each sample. Over
        // 4096 samples this reaches the same 16 frames that the single first block restarted.
        if (i < 4096) single->engine->RequestPhaseRestart();
        single->Render(&inL[i], &inR[i], &outL[i], &outR[i], 1);
    }
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(outL[i], refL[i]) << i;
    // Without the raised requests the cut shows: the running phases start elsewhere.
    auto plain = FakeEngineHost::Make();
    plain->params[kKordelParShift] = 5.0f;
    std::vector<float> plainL, plainR;
    plain->RenderAll(inL, inR, plainL, plainR, 1);
    double diff = 0;
    // Shows that the equality above means something: without the repeated requests the difference
    // persists well after the first 4096 samples.
    for (size_t i = 6000; i < n; ++i) diff = std::max(diff, double(std::fabs(plainL[i] - refL[i])));
    EXPECT_GT(diff, 1e-3);
}

// The two render builds differ only where a fused step is formed in double instead of by the CPU, a unit in
// the last place in rare cases; over a second of a shifted, separated render that stays far below audibility.
TEST(EngineBuilds, BaselineAndFusedBuildsAgree)
{
    const size_t n = 44100;
    std::vector<float> inL, inR;
    TestSignal(n, inL, inR);
    auto base = FakeEngineHost::Make(), fused = FakeEngineHost::Make();
    for (FakeEngineHost* e : {base.get(), fused.get()}) {
        e->params[kKordelParShift] = 4.0f;
        e->params[kKordelParPlaybackSpeed] = 0.8f;
        e->params[kKordelParCenterSeparation] = 1.0f;
    }
    std::vector<float> bL(n), bR(n), fL(n), fR(n);
    bool haveFused = true;
    for (size_t pos = 0; pos < n; pos += 512) {
        // 44100 is 86 blocks of 512 and a rest of 68, so the last block has to be shortened to
        // stay inside the vectors.
        const uint32_t len = uint32_t(std::min<size_t>(512, n - pos));
        ASSERT_TRUE(base->RenderBuild(0, &inL[pos], &inR[pos], &bL[pos], &bR[pos], len));
        // RenderBuild returns false when the CPU cannot run the build asked for. That shows at the
        // first block, and the test is then skipped, not failed.
        haveFused = fused->RenderBuild(1, &inL[pos], &inR[pos], &fL[pos], &fR[pos], len);
        if (!haveFused) GTEST_SKIP() << "this CPU has no fused multiply-add";
    }
    double worst = 0, peak = 0;
    for (size_t i = 0; i < n; ++i) {
        worst = std::max({worst, double(std::fabs(bL[i] - fL[i])), double(std::fabs(bR[i] - fR[i]))});
        peak = std::max(peak, double(std::fabs(bL[i])));
    }
    EXPECT_GT(peak, 0.1);
    EXPECT_LT(worst, 1e-3 * peak);
    // Only builds 0 and 1 exist, and any other index is refused.
    EXPECT_FALSE(base->RenderBuild(2, &inL[0], &inR[0], &bL[0], &bR[0], 1));
}

TEST(EngineFrame, GainZeroGivesExactSilenceAfterTheFirstFrame)
{
    auto e = FakeEngineHost::Make();
    e->params[kKordelParGain] = 0.0f;
    const auto in = Noise(6000, 4, 1.0f);
    std::vector<float> outL, outR;
    e->RenderAll(in, in, outL, outR, 700);
    for (float v : outL) ASSERT_EQ(v, 0.0f);
}

TEST(EngineFrame, SilenceGivesExactSilenceOnceTheAccumulatorHasEmptied)
{
    auto e = FakeEngineHost::Make();
    const size_t n = 20000;
    auto in = Noise(n, 5);
    for (size_t i = 6000; i < n; ++i) in[i] = 0.0f;
    std::vector<float> outL, outR;
    e->RenderAll(in, in, outL, outR, 512);
    // The last noise sample, 5999, stays in the input frame for up to 2048 samples, and the frames
    // holding it take another 2048 and a hop to leave the accumulator. From 6000 + 4352 = 10352
    // on, the output must be exactly zero.
    for (size_t i = 6000 + 2048 + 2048 + 256; i < n; ++i) ASSERT_EQ(outL[i], 0.0f) << i;
    // Looks at the stretch before the input stops, so an engine that never sounds cannot pass.
    EXPECT_GT(Rms(outL, 4000, 2000), 0.01);
}

TEST(EngineFrame, ConstantFrameGivesTwiceTheWindowSumAtDc)
{
    auto e = FakeEngineHost::Make();
    std::vector<float> out(300), in(300, 0.0f);
    e->Render(in.data(), in.data(), out.data(), out.data(), 300);  // builds the window
    CKordelEngineProbe probe = e->Probe();
    double windowSum = 0;
    for (float w : probe.Window()) windowSum += w;
    // Overwrites the whole captured frame by hand, so the two stages called next work on a
    // constant of 0.25 whatever was rendered before. FrameLoad has to come first, since
    // FrameForward transforms what it has laid out.
    for (int ch = 0; ch < 2; ++ch)
        for (float& x : probe.InFifo()[ch]) x = 0.25f;
    e->engine->FrameLoad();
    e->engine->FrameForward();
    // The windowed constant sums to 0.25 times the window's sum, and this transform's forward
    // scaling doubles it. The first imaginary slot is expected to hold the same value exactly, so
    // it is not the imaginary part of DC, which is zero for real input.
    EXPECT_NEAR(probe.Real()[0][0], 2 * 0.25 * windowSum, 1e-2);
    EXPECT_EQ(probe.Imag()[0][0], probe.Real()[0][0]);
    EXPECT_LT(std::fabs(probe.Real()[0][5]), 1e-4 * probe.Real()[0][0]);
}

TEST(EngineSeparation, IdenticalChannelsComeOutAsTheCentreOnBothSides)
{
    const size_t n = 16000;
    const auto in = Sine(440.0, n, kSr, 0.4);
    auto off = FakeEngineHost::Make();
    std::vector<float> offL, offR;
    off->RenderAll(in, in, offL, offR, 512);
    auto on = FakeEngineHost::Make();
    on->params[kKordelParCenterSeparation] = 1.0f;
    std::vector<float> onL, onR;
    on->RenderAll(in, in, onL, onR, 512);
    double worst = 0;
    // Starts at 3000, past the 2048-sample latency. With separation on, both sides carry the
    // centre at 0.707 of the level that the same input has with separation off.
    for (size_t i = 3000; i < n; ++i) {
        ASSERT_NEAR(onL[i], onR[i], 1e-6f);
        worst = std::max(worst, std::fabs(onL[i] - 0.707 * offL[i]));
    }
    EXPECT_LT(worst, 2e-4);
}

TEST(EngineSeparation, OffAndDefaultPansKeepTheChannelsApart)
{
    const size_t n = 8000;
    const auto in = Noise(n, 6);
    auto e = FakeEngineHost::Make();
    std::vector<float> outL, outR;
    e->RenderAll(in, Zeros(n), outL, outR, 512);
    // Nothing of the left channel may leak, not even rounding residue, hence exact zero. The level
    // check on the left keeps a silent engine from passing.
    for (float v : outR) ASSERT_EQ(v, 0.0f);
    EXPECT_GT(Rms(outL, 4000, 4000), 0.05);
}

TEST(EngineMended, NonFiniteInputIsCapturedAsZero)
{
    const size_t n = 20000;
    auto clean = Sine(440.0, n, kSr);
    auto dirty = clean;
    for (size_t i = 5000; i < 5100; ++i) {
        // Mixes NaN and both infinities in turn, while the other input gets plain zeros at the
        // same samples. The renders must then agree exactly, and since NaN equals nothing the
        // comparison also rules out NaN in the output.
        dirty[i] = (i % 3 == 0) ? NAN : (i % 3 == 1 ? INFINITY : -INFINITY);
        clean[i] = 0.0f;
    }
    auto a = FakeEngineHost::Make(), b = FakeEngineHost::Make();
    std::vector<float> aL, aR, bL, bR;
    a->RenderAll(dirty, dirty, aL, aR, 512);
    b->RenderAll(clean, clean, bL, bR, 512);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(aL[i], bL[i]) << i;
    EXPECT_GT(Rms(aL, 15000, 5000), 0.1);
}

TEST(EngineMended, HugeSpectraRecoverOnceTheInputIsSaneAgain)
{
    const size_t n = 40000;
    auto in = Sine(440.0, n, kSr);
    // These values are finite, just under the float limit of about 3.4e38, so a check for
    // non-finite input lets them through and it is the sums over a frame that overflow. The last
    // of them has left the frames by 9000 + 4352 = 13352, before the check starts at 20000.
    for (size_t i = 5000; i < 9000; ++i) in[i] = (i & 1) ? 3e38f : -3e38f;
    auto e = FakeEngineHost::Make();
    std::vector<float> outL, outR;
    e->RenderAll(in, in, outL, outR, 512);
    for (size_t i = 20000; i < n; ++i) ASSERT_TRUE(std::isfinite(outL[i])) << i;
    EXPECT_GT(Rms(outL, 30000, 10000), 0.1);
}

TEST(EngineMended, PhaseWrapGivesTheLoopsResultWithoutLooping)
{
    const float c = kKordelFiftyPi;
    // The reference subtracts only while the phase is above fifty pi, so negative phases and fifty
    // pi itself stay as they are. Each subtraction rounds in float, and that rounding is part of
    // the result to be matched.
    auto loop = [c](float p) {
        while (p > c) p = p - c;
        return p;
    };
    std::vector<float> values = {-5.0f, 0.0f, 157.0f, 157.0796356f, 157.08f, 300.0f, 314.15927f, 511.9f, 512.0f,
                                 1023.99f, 1e4f, 65535.9f, 65536.0f, 1e6f, 3e6f, 1.6777216e7f};
    uint32_t s = 1;
    for (int i = 0; i < 3000; ++i) {
        s = s * 1664525u + 1013904223u;
        // The top 23 bits of the generator fill the whole mantissa and the exponent runs from 7 to
        // 23, so the values spread from 128 to just under 2^24.
        values.push_back(std::ldexp(1.0f + float(s >> 9) / 8388608.0f, 7 + int(s % 17)));
    }
    for (float p : values) ASSERT_EQ(KordelWrapPhase(p), loop(p)) << p;
    const float huge = 1e12f;
    // The loop cannot serve as reference here: near 1e12 neighbouring floats are 65536 apart, so
    // subtracting 157 changes nothing and it would never end. The remainder worked out in double
    // is expected instead.
    EXPECT_EQ(KordelWrapPhase(huge), float(std::fmod(double(huge), double(c))));
    EXPECT_EQ(KordelWrapPhase(INFINITY), INFINITY);
    EXPECT_TRUE(std::isnan(KordelWrapPhase(NAN)));
}

TEST(EngineMended, DoubleSpeedFromResetJumpsBackAtTheWrapPointAndEveryLoopLength)
{
    auto e = FakeEngineHost::Make();
    e->params[kKordelParPlaybackSpeed] = 2.0f;
    e->params[kKordelParSync] = 0;
    const double D = 88200.0, L = 352800.0;
    const size_t n = 200000;
    const auto in = Noise(n, 7);
    std::vector<size_t> jumps;
    double last = -1;
    std::vector<float> out(64);
    for (size_t pos = 0; pos < n; pos += 64) {
        e->Render(in.data() + pos, in.data() + pos, out.data(), out.data(), 64);
        const CKordelEngineProbe probe = e->Probe();
        const double newest = double(probe.WritePosition());
        // Adding the ring length before the remainder keeps the distance positive when the read
        // head stands at a higher index. A head slightly ahead of the write head then shows as
        // nearly 352800 behind, which the next assertion catches.
        const double behind = std::fmod(newest - probe.ReadPosition() + L, L);
        ASSERT_LE(behind, D + 130.0) << "the head ran ahead of the write head at " << pos;
        if (last < 0) {
            // From reset the head is level with the write head, so at speed 2 it must jump back
            // 88200 at the first sample. It then gains one per sample and is about 88136 behind
            // after the block of 64.
            EXPECT_NEAR(behind, D - 64.0, 3.0) << "no jump at the first sample";
        }
        // Between jumps the distance only shrinks, so a rise of more than 1000 marks one. They are
        // seen at block ends, hence the tolerance of 64 below, and should fall near 88200 and
        // 176400, within the 200000 samples rendered.
        if (last >= 0 && behind > last + 1000) jumps.push_back(pos);
        last = behind;
    }
    ASSERT_GE(jumps.size(), 2u);
    EXPECT_NEAR(double(jumps[0]), D, 64.0);
    EXPECT_NEAR(double(jumps[1] - jumps[0]), D, 64.0);
}

TEST(EngineMended, HalfSpeedIsCaughtUpAndJumpsForward)
{
    auto e = FakeEngineHost::Make();
    e->params[kKordelParPlaybackSpeed] = 0.5f;
    e->params[kKordelParSync] = 0;
    e->params[kKordelParBufferLength] = 2;
    e->params[kKordelParLoopLength] = 1;
    const double L = 44100.0;
    const size_t n = 100000;
    const auto in = Noise(n, 8);
    std::vector<float> out(1);
    size_t jumpAt = 0;
    double prev = -1;
    for (size_t i = 0; i < n && !jumpAt; ++i) {
        // Single-sample blocks give the jump's exact sample instead of the block it falls in.
        e->Render(&in[i], &in[i], out.data(), out.data(), 1);
        const CKordelEngineProbe probe = e->Probe();
        const double behind = std::fmod(double(probe.WritePosition()) - probe.ReadPosition() + L, L);
        // A head that is lapped jumps forward, so here the distance drops instead of rising. If no
        // jump is found the index stays 0 and the final check fails.
        if (prev >= 0 && behind < prev - 1000) jumpAt = i;
        prev = behind;
    }
    // The head starts half a sample behind and loses half a sample per sample. The remaining 44100
    // - 0.5 of the two-beat ring are used up after 2 * 44099.5 = 88199 samples.
    EXPECT_NEAR(double(jumpAt), 2.0 * (L - 0.5), 4.0);
}

TEST(EngineMended, ReadPositionStaysInTheRingAcrossAShrinkingBuffer)
{
    auto e = FakeEngineHost::Make();
    e->params[kKordelParSync] = 0;
    e->params[kKordelParTempo] = 40;
    e->params[kKordelParBufferLength] = 32;
    e->params[kKordelParLoopLength] = 32;
    e->params[kKordelParPlaybackSpeed] = 2.0f;
    const auto in = Noise(4000, 10);
    std::vector<float> out(1);
    // Single-sample blocks: the first sample jumps back by a loop longer than the ring's buffer.
    for (size_t i = 0; i < 3; ++i) {
        e->Render(&in[i], &in[i], out.data(), out.data(), 1);
        ExpectSaneState(*e);
    }
    // The ring shrinks from 15 beats at tempo 40, 992250 samples, to one beat at tempo 240, 11025.
    // The head may still stand far beyond the new end, and the state check after each block
    // requires it to be back inside.
    e->params[kKordelParTempo] = 240;
    e->params[kKordelParBufferLength] = 1;
    std::vector<float> outL(4000), outR(4000);
    for (size_t pos = 0; pos < 4000; pos += 100) {
        e->Render(&in[pos], &in[pos], &outL[pos], &outR[pos], 100);
        ExpectSaneState(*e);
    }
    EXPECT_TRUE(AllFinite(outL));
}

struct StoredCase {
    const char* name;
    uint32_t id;
    float value;
    // False drops only the demand for finite output while the value is in place. The state limits
    // after every block and the recovery afterwards are still required.
    bool outputStaysFinite;
    float speed = 1.0f;  // a speed other than 1 makes the head jump by a loop length
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class EngineStoredValues : public ::testing::TestWithParam<StoredCase> {};

TEST_P(EngineStoredValues, NeitherBreakTheEngineNorLeaveItBroken)
{
    const StoredCase& c = GetParam();
    auto e = FakeEngineHost::Make();
    e->params[kKordelParSync] = 0;
    e->params[kKordelParPlaybackSpeed] = c.speed;
    if (c.speed != 1.0f) {
        // A ring of a quarter second, so that the head meets the write head within the test.
        e->params[kKordelParTempo] = 240;
        e->params[kKordelParBufferLength] = 1;
    }
    const size_t n = 12000;
    const auto in = Sine(440.0, 3 * n, kSr);
    std::vector<float> outL(3 * n), outR(3 * n);
    // One block with sound settings goes first, so the bad value reaches a running engine with
    // filled heads and phases, as a stored value changed in use would.
    e->Render(in.data(), in.data(), outL.data(), outR.data(), 512);
    e->params[c.id] = c.value;
    for (size_t pos = 512; pos < n; pos += 512) {
        // The last block of this part is cut to 224 samples so that the defaults come back exactly
        // at sample 12000, where the next loop starts.
        const uint32_t len = uint32_t(std::min<size_t>(512, n - pos));
        e->Render(&in[pos], &in[pos], &outL[pos], &outR[pos], len);
        ExpectSaneState(*e);
    }
    if (c.outputStaysFinite) {
        for (size_t i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(outL[i])) << i;
    }
    // Back to the defaults, the engine works as before.
    for (uint32_t i = 0; i < kKordelParameterCount; ++i) e->params[i] = kKordelParameters[i].defaultValue;
    e->params[kKordelParSync] = 0;
    // The bad value may have left the head anywhere in the ring. Re-aligning it brings the current
    // input back to the output, which the level check at the end depends on.
    e->engine->RequestSync();
    for (size_t pos = n; pos < 3 * n; pos += 512) {
        const uint32_t len = uint32_t(std::min<size_t>(512, 3 * n - pos));
        e->Render(&in[pos], &in[pos], &outL[pos], &outR[pos], len);
        ExpectSaneState(*e);
    }
    // Only the last third is judged. The 12000 samples before it give the frames made under the
    // bad value time to leave the accumulator, which takes 4352.
    for (size_t i = 2 * n; i < 3 * n; ++i) ASSERT_TRUE(std::isfinite(outL[i])) << i;
    EXPECT_GT(Rms(outL, 2 * n, n), 0.1);
}

// The loop length is used when the head jumps, so its NaN and infinite values are also tried at
// speed 2, on the ring of 11025 samples where the heads meet within the test.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineStoredValues,
    ::testing::Values(StoredCase{"SpeedZero", kKordelParPlaybackSpeed, 0.0f, true},
                      StoredCase{"SpeedNegative", kKordelParPlaybackSpeed, -1.5f, true},
                      StoredCase{"SpeedNaN", kKordelParPlaybackSpeed, NAN, true},
                      StoredCase{"SpeedInfinite", kKordelParPlaybackSpeed, INFINITY, true},
                      StoredCase{"SpeedHuge", kKordelParPlaybackSpeed, 1e30f, true},
                      StoredCase{"SpeedTiny", kKordelParPlaybackSpeed, 1e-30f, false},
                      StoredCase{"BufferZero", kKordelParBufferLength, 0.0f, true},
                      StoredCase{"BufferNegative", kKordelParBufferLength, -4.0f, true},
                      StoredCase{"BufferNaN", kKordelParBufferLength, NAN, true},
                      StoredCase{"BufferHuge", kKordelParBufferLength, 1e30f, true},
                      StoredCase{"LoopZero", kKordelParLoopLength, 0.0f, true},
                      StoredCase{"LoopNaN", kKordelParLoopLength, NAN, true},
                      StoredCase{"LoopNegative", kKordelParLoopLength, -3.0f, true},
                      StoredCase{"LoopNaNAtDoubleSpeed", kKordelParLoopLength, NAN, true, 2.0f},
                      StoredCase{"LoopInfiniteAtDoubleSpeed", kKordelParLoopLength, INFINITY, true, 2.0f},
                      StoredCase{"TempoNaNAtDoubleSpeed", kKordelParTempo, NAN, true, 2.0f},
                      StoredCase{"TempoZero", kKordelParTempo, 0.0f, true},
                      StoredCase{"TempoNegative", kKordelParTempo, -120.0f, true},
                      StoredCase{"TempoNaN", kKordelParTempo, NAN, true},
                      StoredCase{"TempoHuge", kKordelParTempo, 1e30f, true},
                      StoredCase{"ShiftNaN", kKordelParShift, NAN, true},
                      StoredCase{"ShiftHuge", kKordelParShift, 1e6f, true},
                      StoredCase{"ShiftVeryLow", kKordelParShift, -1e6f, true},
                      StoredCase{"ShiftLeftHuge", kKordelParShiftLeft, 3000.0f, false},
                      StoredCase{"RecalageNaN", kKordelParRecalage, NAN, true},
                      StoredCase{"FreqVeryNegative", kKordelParFreq, -1e6f, true},
                      StoredCase{"SyncNaN", kKordelParSync, NAN, true},
                      StoredCase{"PosCenterHuge", kKordelParPosCenter, 1e30f, false},
                      StoredCase{"GainNaN", kKordelParGain, NAN, false},
                      StoredCase{"LeftNaN", kKordelParLeft, NAN, false}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

}  // namespace
