// The knob: its drag rule (divisors by modifier key, clamps, the step start that moves only with the value),
// its title, and where its pointer is drawn, in both window kinds.
#include <cmath>

#include "tests/controls/ControlFixture.h"

using namespace ControlTest;

TEST(KnobDragRule, DivisorsModifiersAndClamps)
{
    struct Case {
        SInt32 value, minimum, maximum;
        float dx, dy;
        UInt32 modifiers;
        SInt32 expected;
    } cases[] = {
        {0, 0, 100, 0, -10, 0, 20},                       // 10 points up add 20 of a 0..100 range
        {0, 0, 100, 50, 0, 0, 100},                       // 50 points right sweep the range
        {0, 0, 100, 25, -25, 0, 100},                     // right and up both count
        {50, 0, 100, 0, 10, 0, 30},                       // down lowers
        {0, 0, 1000, 0, -10, optionKey, 10},              // Option: 1000 points for the range
        {0, 0, 20000, 0, -10, controlKey, 10},            // Control: 20000 points
        {0, 0, 20000, 0, -10, controlKey | optionKey, 10},  // both: Control's divisor
        {0, 0, 1000, 0, -10, shiftKey, 10},               // Shift: as fine as Option
        {0, 0, 20000, 0, -10, cmdKey, 4000},              // other keys leave the coarse divisor
        {90, 0, 100, 0, -100, 0, 100},                    // clamped at the maximum
        {10, 0, 100, -100, 0, 0, 0},                      // and at the minimum
        {0, -5, 5, 0, -1.25f, 0, 0},                      // 0.25 step of 10: rounds to the nearest
        {0, 0, 100, 0, -1.25f, 0, 2},                     // 2.5 rounds to even
        {7, 7, 7, 30, -30, 0, 7},                         // a one-value range stays put
        {0, INT32_MIN, INT32_MAX, 0, -1000, 0, INT32_MAX},  // no overflow on the widest range
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKnobControl::DragValue(c.value, c.minimum, c.maximum, c.dx, c.dy, c.modifiers), c.expected)
            << "value " << c.value << " range " << c.minimum << ".." << c.maximum << " drag " << c.dx << "," << c.dy
            << " modifiers " << c.modifiers;
}

TEST(KnobDragRule, AngleForValue)
{
    EXPECT_FLOAT_EQ(TKnobControl::AngleForValue(0, 0, 100, -135, 135), -135);
    EXPECT_FLOAT_EQ(TKnobControl::AngleForValue(100, 0, 100, -135, 135), 135);
    EXPECT_FLOAT_EQ(TKnobControl::AngleForValue(25, 0, 100, -150, 150), -75);
    // A knob whose minimum is its maximum shows its start angle rather than dividing by zero.
    EXPECT_FLOAT_EQ(TKnobControl::AngleForValue(3, 3, 3, -135, 135), -135);
}

class KnobTest : public WindowFixture {};

TEST_P(KnobTest, TitleNamesImagesAnglesAndOffsets)
{
    TKnobControl* knob = Add<TKnobControl>(CGRectMake(20, 20, 64, 64), "Knob");
    ASSERT_NE(knob, nullptr);
    EXPECT_NE(knob->GetKnobImage(), nullptr);
    EXPECT_NE(knob->GetBackImage(), nullptr);
    EXPECT_FLOAT_EQ(knob->GetStartAngle(), -135);
    EXPECT_FLOAT_EQ(knob->GetEndAngle(), 135);
    EXPECT_FLOAT_EQ(knob->GetCenterOffsetY(), 0);

    SetControlTitleWithCFString(lastControl, CFSTR("Knob -150 150 0 2"));
    EXPECT_FLOAT_EQ(knob->GetStartAngle(), -150);
    EXPECT_FLOAT_EQ(knob->GetEndAngle(), 150);
    EXPECT_FLOAT_EQ(knob->GetCenterOffsetX(), 0);
    EXPECT_FLOAT_EQ(knob->GetCenterOffsetY(), 2);

    // Without its back image the knob image fills the bounds; an unknown name loads nothing.
    SetControlTitleWithCFString(lastControl, CFSTR("Button 10"));
    EXPECT_NE(knob->GetKnobImage(), nullptr);
    EXPECT_EQ(knob->GetBackImage(), nullptr);
    EXPECT_FLOAT_EQ(knob->GetStartAngle(), 10);
    SetControlTitleWithCFString(lastControl, CFSTR("Nothing"));
    EXPECT_EQ(knob->GetKnobImage(), nullptr);
    EXPECT_EQ(knob->GetBackImage(), nullptr);
    EXPECT_FLOAT_EQ(knob->GetStartAngle(), -135);
    // A title that is not ASCII names nothing and keeps the default angles.
    SetControlTitleWithCFString(lastControl, KCFHolder<CFStringRef>(KCFStringCreateWithUTF8("Kn\xC3\xB6" "b 10 20")));
    EXPECT_EQ(knob->GetKnobImage(), nullptr);
    EXPECT_FLOAT_EQ(knob->GetEndAngle(), 135);
    Render();
}

TEST_P(KnobTest, PointerPointsAtTheAngleOfTheValue)
{
    Add<TKnobControl>(CGRectMake(20, 20, 64, 64), "Knob", 0, 100, 100);
    ASSERT_NE(lastControl, nullptr);
    const float cx = 52, cy = 52, r = 12;
    const float s = std::sqrt(0.5f);
    Render();
    // At the maximum the pointer has turned 135° clockwise from upright: down and to the right.
    EXPECT_TRUE(Near(Pixel(cx + r * s, cy + r * s), KordelGallery::kKnobPointerColor)) << Hex(Pixel(cx + r * s, cy + r * s));
    EXPECT_TRUE(Near(Pixel(cx - r * s, cy + r * s), KordelGallery::kKnobBodyColor)) << Hex(Pixel(cx - r * s, cy + r * s));
    EXPECT_TRUE(Near(Pixel(cx, cy - r), KordelGallery::kKnobBodyColor));
    // Outside the turning disc the back image shows.
    EXPECT_TRUE(Near(Pixel(22, 80), KordelGallery::kKnobBackColor)) << Hex(Pixel(22, 80));

    SetControl32BitValue(lastControl, 0);
    Render();
    EXPECT_TRUE(Near(Pixel(cx - r * s, cy + r * s), KordelGallery::kKnobPointerColor));
    SetControl32BitValue(lastControl, 50);
    Render();
    EXPECT_TRUE(Near(Pixel(cx, cy - r), KordelGallery::kKnobPointerColor));

    // A range of one value draws at the start angle.
    SetControl32BitMaximum(lastControl, 0);
    SetControl32BitMinimum(lastControl, 0);
    Render();
    EXPECT_TRUE(Near(Pixel(cx - r * s, cy + r * s), KordelGallery::kKnobPointerColor));
}

TEST_P(KnobTest, DragStepStartMovesOnlyWithTheValue)
{
    Add<TKnobControl>(CGRectMake(20, 20, 64, 64), "Knob", 0, 100, 90);
    ASSERT_NE(lastControl, nullptr);
    Mouse(kEventMouseDown, 50, 50);
    Mouse(kEventMouseDragged, 50, 40);  // up 10: +20, clamped to 100; the step start moves to y 40
    EXPECT_EQ(GetControl32BitValue(lastControl), 100);
    Mouse(kEventMouseDragged, 50, 30);  // further up changes nothing and keeps the start at 40
    EXPECT_EQ(GetControl32BitValue(lastControl), 100);
    Mouse(kEventMouseDragged, 50, 35);  // back down, still above the start: new value clamps to 100 again
    EXPECT_EQ(GetControl32BitValue(lastControl), 100);
    Mouse(kEventMouseDragged, 50, 40.2f);  // 0.2 below the start: 99.6 rounds to 100
    EXPECT_EQ(GetControl32BitValue(lastControl), 100);
    Mouse(kEventMouseDragged, 50, 40.5f);  // one step down
    EXPECT_EQ(GetControl32BitValue(lastControl), 99);
    Mouse(kEventMouseDragged, 50, 45.5f, optionKey);  // 5 points with Option: 98.5, rounded to even
    EXPECT_EQ(GetControl32BitValue(lastControl), 98);
    Mouse(kEventMouseUp, 50, 45.5f);
}

KORDEL_BOTH_WINDOW_KINDS(KnobTest);TEST_P(KnobTest, WheelStepsAndDoubleClickReturnsToTheDefault)
{
    Add<TKnobControl>(CGRectMake(20, 20, 64, 64), "Knob", 0, 100000, 50000);
    ASSERT_NE(lastControl, nullptr);
    // A fine scale moves a hundredth of its range a notch, a thousandth with Shift, and stops at its ends.
    KWindowInjectWheel(window, HIPoint{50, 50}, 1, 0);
    EXPECT_EQ(GetControl32BitValue(lastControl), 51000);
    KWindowInjectWheel(window, HIPoint{50, 50}, -2, shiftKey);
    EXPECT_EQ(GetControl32BitValue(lastControl), 50800);
    KWindowInjectWheel(window, HIPoint{50, 50}, 200, 0);
    EXPECT_EQ(GetControl32BitValue(lastControl), 100000);
    // Outside the knob the wheel does nothing to it.
    KWindowInjectWheel(window, HIPoint{150, 150}, -1, 0);
    EXPECT_EQ(GetControl32BitValue(lastControl), 100000);

    // Without a default a double-click changes nothing; with one it returns there.
    Mouse(kEventMouseDown, 50, 50);
    Mouse(kEventMouseUp, 50, 50);
    Mouse(kEventMouseDown, 50, 50);
    Mouse(kEventMouseUp, 50, 50);
    EXPECT_EQ(GetControl32BitValue(lastControl), 100000);
    const SInt32 home = 25000;
    ASSERT_EQ(SetControlData(lastControl, 0, TViewNoCompositingCompatible::kDefaultValueTag, sizeof home, &home), noErr);
    Mouse(kEventMouseDown, 50, 50);
    Mouse(kEventMouseUp, 50, 50);
    EXPECT_EQ(GetControl32BitValue(lastControl), 100000);  // one click is not two
    Mouse(kEventMouseDown, 50, 50);
    Mouse(kEventMouseUp, 50, 50);
    EXPECT_EQ(GetControl32BitValue(lastControl), 25000);

    // A range of a few values steps one value a notch.
    SetControl32BitMaximum(lastControl, 32);
    SetControl32BitValue(lastControl, 4);
    KWindowInjectWheel(window, HIPoint{50, 50}, 1, 0);
    EXPECT_EQ(GetControl32BitValue(lastControl), 5);
}
