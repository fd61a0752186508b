// run() allocates nothing and takes no lock: the calls made on the thread inside run() are counted for every
// shared object the program loads (the plug-in, the kit, the effect).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/CKordelParameters.h"
#include "tests/hosts/lv2/Lv2TestHost.h"
#include "tests/support/RealTimeCounter.h"
#include "tests/support/TempConfigHome.h"

namespace {

void CountInsideRun(bool entering) { kordel_test::RealTimeCounter::SetCounting(entering); }

}  // namespace

TEST(Lv2RealTime, RunAllocatesNothingAndTakesNoLock)
{
    TempConfigHome config;
    Lv2TestHost host(true, 512);
    ASSERT_TRUE(host.Ok());
    std::vector<float> inL(2048, 0.25f), inR(2048, -0.25f), outL(2048), outR(2048);
    // The first frame after a reset sets up the transforms (the engine's one allowed allocation).
    host.Run(inL.data(), inR.data(), outL.data(), outR.data(), 2048);

    host.controls[kKordelParKeyboardPitch] = 1;
    host.controls[kKordelParBufferLength] = 8;
    host.controls[kKordelParLoopLength] = 20;
    host.AddPosition(3, 100.0f);
    host.AddMidi(100, {0x90, 64, 90});
    host.AddMidi(700, {0xB0, 7, 100});
    host.AddRequest(900, KORDEL_LV2__Realign);
    host.AddRequest(901, KORDEL_LV2__MidiLearn, 3);
    // The bypass's crossfade runs inside the counted calls.
    host.enabled = 0;
    long allocations = 0, locks = 0;
    {
        kordel_test::RealTimeCounter counter;
        kordel_test::RealTimeCounter::SetCounting(false);
        host.runHook = &CountInsideRun;
        host.Run(inL.data(), inR.data(), outL.data(), outR.data(), 2048);
        // The controller binds the waiting parameter, and the plug-in asks for the learn table.
        host.AddMidi(10, {0xB0, 9, 64});
        host.Run(inL.data(), inR.data(), outL.data(), outR.data(), 64);
        host.Run(inL.data(), inR.data(), outL.data(), outR.data(), 64);
        host.runHook = nullptr;
        allocations = counter.Allocations();
        locks = counter.Locks();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    const auto notes = host.TakeNotifications();
    EXPECT_GE(notes.size(), 3u) << "the run reported the engine's and the MIDI's changes";
}
