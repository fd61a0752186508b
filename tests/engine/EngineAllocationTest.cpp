// The render path allocates nothing: every allocation entry point of the C library is counted while the engine renders many blocks, with centre separation, a pitch shift, a host
// tempo that changes (so that blocks publish parameters) and blocks of many sizes.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/FakeEngineHost.h"
#include "tests/support/RealTimeCounter.h"

namespace {

TEST(EngineRealTime, RenderAllocatesNothingFromTheFirstBlockOn)
{
    auto e = FakeEngineHost::Make();
    e->params[kKordelParShift] = 7.0f;
    e->params[kKordelParCenterSeparation] = 1.0f;
    e->params[kKordelParPlaybackSpeed] = 1.5f;
    e->hasTempoCallback = true;
    const size_t n = 44100 * 4;
    const auto inL = engine_test::Noise(n, 1), inR = engine_test::Noise(n, 2);
    std::vector<float> outL(n), outR(n);
    const size_t cuts[] = {512, 1, 333, 4096, 64, 0, 1000};

    kordel_test::RealTimeCounter counter;
    size_t pos = 0, block = 0;
    while (pos < n) {
        e->hostTempo = 100.0 + double(block % 7);  // a publication of Tempo in most blocks
        size_t len = cuts[block % 7];
        if (len > n - pos) len = n - pos;
        e->Render(&inL[pos], &inR[pos], &outL[pos], &outR[pos], uint32_t(len));
        pos += len;
        ++block;
    }
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_GT(e->publications.size(), 100u);
    EXPECT_EQ(e->droppedPublications, 0u);
    EXPECT_GT(engine_test::Rms(outL, n / 2, n / 2), 0.01);
}

TEST(EngineRealTime, TheCounterSeesAllocations)
{
    if (!kordel_test::RealTimeCounter::Counts()) GTEST_SKIP() << "a sanitizer build counts nothing";
    long allocations = 0;
    std::vector<int>* v = nullptr;
    {
        kordel_test::RealTimeCounter counter;
        v = new std::vector<int>(100);
        allocations = counter.Allocations();
    }
    delete v;
    EXPECT_GE(allocations, 2);
}

}  // namespace
