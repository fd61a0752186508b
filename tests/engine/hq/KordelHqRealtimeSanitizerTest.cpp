// The HQ engine's render path under the realtime sanitizer's runtime: any allocation, lock or blocking system
// call inside the realtime section ends the program with the offending stack.
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/hq/HqTestHost.h"

extern "C" void __rtsan_init();
extern "C" void __rtsan_realtime_enter();
extern "C" void __rtsan_realtime_exit();

namespace {

TEST(KordelHqRealtimeSanitizer, RenderStaysRealtimeSafe)
{
    __rtsan_init();
    const auto [out, publications] = HqStressRender([](auto render) {
        __rtsan_realtime_enter();
        render();
        __rtsan_realtime_exit();
    });
    EXPECT_GT(publications, 100u);
    EXPECT_GT(engine_test::Rms(out, out.size() / 2, out.size() / 2), 0.01);
}

}  // namespace
