// The render path under the realtime sanitizer's runtime: any allocation, lock or blocking system call
// inside the realtime section ends the program with the offending stack. Blocks of several sizes, with
// centre separation, a shift and a changing host tempo that makes blocks publish.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/FakeEngineHost.h"

extern "C" void __rtsan_init();
extern "C" void __rtsan_realtime_enter();
extern "C" void __rtsan_realtime_exit();

namespace {

TEST(EngineRealtimeSanitizer, RenderStaysRealtimeSafe)
{
    __rtsan_init();
    auto e = FakeEngineHost::Make();
    e->params[kKordelParShift] = -5.0f;
    e->params[kKordelParCenterSeparation] = 1.0f;
    e->params[kKordelParSync] = 1.0f;
    e->hasTempoCallback = true;
    const size_t n = 44100 * 2;
    const auto inL = engine_test::Noise(n, 3), inR = engine_test::Noise(n, 4);
    std::vector<float> outL(n), outR(n);
    const size_t cuts[] = {512, 1, 333, 4096, 64};
    size_t pos = 0, block = 0;
    __rtsan_realtime_enter();
    while (pos < n) {
        e->hostTempo = 90.0 + double(block % 5);
        size_t len = cuts[block % 5];
        if (len > n - pos) len = n - pos;
        e->Render(&inL[pos], &inR[pos], &outL[pos], &outR[pos], uint32_t(len));
        pos += len;
        ++block;
    }
    __rtsan_realtime_exit();
    EXPECT_GT(e->publications.size(), 10u);
    EXPECT_GT(engine_test::Rms(outL, n / 2, n / 2), 0.01);
}

}  // namespace
