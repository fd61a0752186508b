// The meters: the lit length of the bar, the single lit segment, the pointer mapping over n + 1 steps and
// the fine mode, in both orientations and both window kinds.
#include "tests/controls/ControlFixture.h"

using namespace ControlTest;

namespace {
constexpr uint32_t kLit = KordelGallery::kMeterLitColor;
constexpr uint32_t kUnlit = KordelGallery::kMeterUnlitColor;
}  // namespace

class MeterTest : public WindowFixture {};

TEST_P(MeterTest, VerticalBarLightsFromTheBottom)
{
    // A bar as tall as the view (12 × 100): value 5 of 0..10 lights the lower half.
    Add<TMeterControl>(CGRectMake(20, 20, 12, 100), "Meter", 0, 10, 5);
    Render();
    EXPECT_TRUE(Near(Pixel(26, 115), kLit)) << Hex(Pixel(26, 115));
    EXPECT_TRUE(Near(Pixel(26, 72), kLit));
    EXPECT_TRUE(Near(Pixel(26, 68), kUnlit)) << Hex(Pixel(26, 68));
    EXPECT_TRUE(Near(Pixel(26, 25), kUnlit));
    SetControl32BitValue(lastControl, 10);
    Render();
    EXPECT_TRUE(Near(Pixel(26, 21), kLit));
    SetControl32BitValue(lastControl, 0);
    Render();
    EXPECT_TRUE(Near(Pixel(26, 118), kUnlit));
}

TEST_P(MeterTest, HorizontalBarTurnsAndLightsFromTheLeft)
{
    // The tall bar image turned a quarter to fill a 100 × 12 view, lit over its left 30%.
    Add<TMeterControl>(CGRectMake(20, 20, 100, 12), "Meter", 0, 10, 3);
    Render();
    EXPECT_TRUE(Near(Pixel(22, 26), kLit)) << Hex(Pixel(22, 26));
    EXPECT_TRUE(Near(Pixel(48, 26), kLit));
    EXPECT_TRUE(Near(Pixel(52, 26), kUnlit)) << Hex(Pixel(52, 26));
    EXPECT_TRUE(Near(Pixel(118, 26), kUnlit));
}

TEST_P(MeterTest, WideBarLightsFromItsLowEndInEitherOrientation)
{
    // A bar wider than tall: unturned in a horizontal meter, turned in a vertical one; lit from the low end.
    Add<TMeterControl>(CGRectMake(20, 20, 100, 12), "MeterWide", 0, 10, 3);
    Add<TMeterControl>(CGRectMake(140, 20, 12, 100), "MeterWide", 0, 10, 3);
    Render();
    EXPECT_TRUE(Near(Pixel(22, 26), kLit)) << Hex(Pixel(22, 26));
    EXPECT_TRUE(Near(Pixel(52, 26), kUnlit)) << Hex(Pixel(52, 26));
    EXPECT_TRUE(Near(Pixel(146, 118), kLit)) << Hex(Pixel(146, 118));
    EXPECT_TRUE(Near(Pixel(146, 88), kUnlit)) << Hex(Pixel(146, 88));
}

TEST_P(MeterTest, PartialMeterLightsOneSegment)
{
    Add<TMeterPartialControl>(CGRectMake(20, 20, 12, 100), "Meter", 0, 9, 0);
    ControlRef vertical = lastControl;
    Add<TMeterPartialControl>(CGRectMake(60, 20, 100, 12), "Meter", 0, 9, 0);
    ControlRef horizontal = lastControl;
    Render();
    EXPECT_TRUE(Near(Pixel(26, 115), kLit)) << Hex(Pixel(26, 115));
    EXPECT_TRUE(Near(Pixel(26, 105), kUnlit));
    EXPECT_TRUE(Near(Pixel(26, 25), kUnlit));
    EXPECT_TRUE(Near(Pixel(65, 26), kLit)) << Hex(Pixel(65, 26));
    EXPECT_TRUE(Near(Pixel(75, 26), kUnlit));
    SetControl32BitValue(vertical, 9);
    SetControl32BitValue(horizontal, 9);
    Render();
    EXPECT_TRUE(Near(Pixel(26, 25), kLit));
    EXPECT_TRUE(Near(Pixel(26, 35), kUnlit));
    EXPECT_TRUE(Near(Pixel(26, 115), kUnlit));
    EXPECT_TRUE(Near(Pixel(155, 26), kLit));
    EXPECT_TRUE(Near(Pixel(145, 26), kUnlit));
}

TEST_P(MeterTest, ClicksMapOverValuePlusOneSteps)
{
    Add<TMeterControl>(CGRectMake(20, 20, 12, 100), "Meter", 0, 9, 5);
    // 4% below the top computes 9.6, rounded to 10 and clamped to 9; 3% above the bottom computes 0.3.
    Mouse(kEventMouseDown, 26, 24);
    Mouse(kEventMouseUp, 26, 24);
    EXPECT_EQ(GetControl32BitValue(lastControl), 9);
    Mouse(kEventMouseDown, 26, 117);
    Mouse(kEventMouseUp, 26, 117);
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
}

TEST_P(MeterTest, OptionAloneIsTenTimesSlower)
{
    Add<TMeterControl>(CGRectMake(20, 20, 100, 12), "Meter", 0, 99, 0);
    Mouse(kEventMouseDown, 20, 26);
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
    Mouse(kEventMouseDragged, 70, 26, optionKey);  // half the bar: 50 steps over 10
    EXPECT_EQ(GetControl32BitValue(lastControl), 5);
    Mouse(kEventMouseDragged, 70, 26);  // the absolute mapping at the same point
    EXPECT_EQ(GetControl32BitValue(lastControl), 50);
    Mouse(kEventMouseUp, 70, 26);
    ControlKind kind = {};
    GetControlKind(lastControl, &kind);
    EXPECT_EQ(kind.kind, FourCC("slid"));
}

KORDEL_BOTH_WINDOW_KINDS(MeterTest);
