// The HQ engine's render path allocates nothing and takes no lock, from the first block on.
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/hq/HqTestHost.h"
#include "tests/support/RealTimeCounter.h"

namespace {

TEST(KordelHqRealTime, RenderAllocatesAndLocksNothing)
{
    long allocations = -1, locks = -1;
    const auto [out, publications] = HqStressRender([&](auto render) {
        kordel_test::RealTimeCounter counter;
        render();
        allocations = counter.Allocations();
        locks = counter.Locks();
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_GT(publications, 100u);
    EXPECT_GT(engine_test::Rms(out, out.size() / 2, out.size() / 2), 0.01);
}

}  // namespace
