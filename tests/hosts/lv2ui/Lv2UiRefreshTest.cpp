// The plug-in's side of an interface that opens: asked with kordel:Refresh, it reports every parameter the
// effect holds at its next run, whatever the ports say, and then the learn state with every binding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/hosts/lv2/Lv2TestHost.h"
#include "tests/support/TempConfigHome.h"

using namespace kordel_lv2;

TEST(Lv2UiRefresh, ThePluginReportsEveryValueOnceWhenAnInterfaceAsks)
{
    TempConfigHome config;
    Lv2TestHost host;
    ASSERT_TRUE(host.Ok());
    host.Run(64);
    host.TakeNotifications();
    host.Run(64);
    EXPECT_TRUE(host.TakeNotifications().empty()) << "nothing changed";

    // The effect moves Loop length itself (a learned controller would do the same); the port stays.
    host.AddRequest(0, KORDEL_LV2__MidiLearn, 25);
    host.Run(64);
    host.AddMidi(0, {0xB0, 7, 127});
    host.Run(64);
    float learned = NAN;
    for (const auto& n : host.TakeNotifications())
        if (n.kind == Lv2Notification::kParameterChange && n.parameter == int32_t(kKordelParLoopLength)) learned = n.value;
    ASSERT_FALSE(std::isnan(learned));
    ASSERT_NE(learned, host.controls[kKordelParLoopLength]);

    host.Run(64);  // the learn state that follows the binding
    host.TakeNotifications();

    host.AddRequest(0, KORDEL_LV2__Refresh);
    host.Run(64);
    const auto reported = host.TakeNotifications();
    std::vector<float> values(kParameterPorts, NAN);
    for (const auto& n : reported) {
        ASSERT_EQ(n.kind, Lv2Notification::kParameterChange);
        ASSERT_GE(n.parameter, 0);
        ASSERT_LT(n.parameter, int32_t(kParameterPorts));
        EXPECT_TRUE(std::isnan(values[size_t(n.parameter)])) << "parameter " << n.parameter << " twice";
        values[size_t(n.parameter)] = n.value;
    }
    EXPECT_EQ(reported.size(), size_t(kParameterPorts));
    EXPECT_EQ(values[kKordelParLoopLength], learned) << "the effect's value, not the port's";
    EXPECT_EQ(values[0], host.controls[0]);
    host.Run(64);
    const auto learn = host.TakeNotifications();
    ASSERT_EQ(learn.size(), 1u);
    EXPECT_EQ(learn[0].kind, Lv2Notification::kMidiLearn);
    EXPECT_EQ(learn[0].parameter, -1);
    ASSERT_EQ(learn[0].controllers.size(), size_t(kMidiControllers));
    EXPECT_EQ(learn[0].controllers[7], int32_t(kKordelParLoopLength));
    EXPECT_EQ(std::count(learn[0].controllers.begin(), learn[0].controllers.end(), -1), int(kMidiControllers) - 1);
    host.Run(64);
    EXPECT_TRUE(host.TakeNotifications().empty()) << "once";
}
