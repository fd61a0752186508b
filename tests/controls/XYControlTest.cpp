// The XY pad: fractions from clicks and drags (absolute, relative with Option or Control, clamped), the
// value flip on every movement, the swapped data tags, and where the handle is drawn.
#include "tests/controls/ControlFixture.h"

using namespace ControlTest;

class XYControlTest : public WindowFixture {
protected:
    TXYControl* AddPad()
    {
        TXYControl* pad = Add<TXYControl>(CGRectMake(20, 20, 100, 100), "Pad", 0, 1, 0);
        EXPECT_NE(pad, nullptr);
        return pad;
    }
};

TEST_P(XYControlTest, ClicksSetBothFractions)
{
    TXYControl* pad = AddPad();
    Mouse(kEventMouseDown, 70, 70);
    EXPECT_DOUBLE_EQ(pad->GetXFraction(), 0.5);
    EXPECT_DOUBLE_EQ(pad->GetYFraction(), 0.5);
    EXPECT_EQ(GetControl32BitValue(lastControl), 1);
    Mouse(kEventMouseUp, 70, 70);
    Mouse(kEventMouseDown, 20, 20);
    EXPECT_DOUBLE_EQ(pad->GetXFraction(), 0.0);
    EXPECT_DOUBLE_EQ(pad->GetYFraction(), 1.0);
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
    Mouse(kEventMouseUp, 20, 20);
}

TEST_P(XYControlTest, DragsClampAndFineModesAreRelative)
{
    TXYControl* pad = AddPad();
    Mouse(kEventMouseDown, 70, 70);
    Mouse(kEventMouseDragged, 400, -50);
    EXPECT_DOUBLE_EQ(pad->GetXFraction(), 1.0);
    EXPECT_DOUBLE_EQ(pad->GetYFraction(), 1.0);
    Mouse(kEventMouseDragged, 70, 70);
    // Option alone: 10 points right add 0.01, 10 points down take 0.01 off.
    Mouse(kEventMouseDragged, 80, 80, optionKey);
    EXPECT_NEAR(pad->GetXFraction(), 0.51, 1e-9);
    EXPECT_NEAR(pad->GetYFraction(), 0.49, 1e-9);
    Mouse(kEventMouseDragged, 130, 80, controlKey);  // Control alone: 50 points for 0.01
    EXPECT_NEAR(pad->GetXFraction(), 0.52, 1e-9);
    // Every drag event flips the value, even without movement.
    const SInt32 before = GetControl32BitValue(lastControl);
    Mouse(kEventMouseDragged, 130, 80, controlKey);
    EXPECT_NE(GetControl32BitValue(lastControl), before);
    Mouse(kEventMouseUp, 130, 80);
}

TEST_P(XYControlTest, TagsCarryTheOtherAxis)
{
    TXYControl* pad = AddPad();
    const double quarter = 0.25, far = 1.5;
    EXPECT_EQ(SetControlData(lastControl, 0, TXYControl::kHorizontalTag, 8, &quarter), noErr);
    EXPECT_DOUBLE_EQ(pad->GetXFraction(), 0.25);
    EXPECT_EQ(SetControlData(lastControl, 0, TXYControl::kVerticalTag, 8, &far), noErr);
    EXPECT_DOUBLE_EQ(pad->GetYFraction(), 1.5);  // unchecked until the next drag
    double out = 0;
    EXPECT_EQ(GetControlData(lastControl, 0, TXYControl::kHorizontalTag, 8, &out, nullptr), noErr);
    EXPECT_DOUBLE_EQ(out, 0.25);
    const float small = 0.5f;
    EXPECT_EQ(SetControlData(lastControl, 0, TXYControl::kVerticalTag, 4, &small), kViewErrDataSizeMismatch);
    EXPECT_DOUBLE_EQ(pad->GetYFraction(), 1.5);
    EXPECT_EQ(GetControlData(lastControl, 0, TXYControl::kVerticalTag, 4, &out, nullptr), kViewErrDataSizeMismatch);
    EXPECT_EQ(SetControlData(lastControl, 0, FourCC("posZ"), 8, &quarter), kViewErrDataNotSupported);
}

TEST_P(XYControlTest, HandleMarksThePoint)
{
    AddPad();
    const double across = 0.25, up = 0.25;
    SetControlData(lastControl, 0, TXYControl::kHorizontalTag, 8, &across);
    SetControlData(lastControl, 0, TXYControl::kVerticalTag, 8, &up);
    Render();
    // A quarter from the left, a quarter up from the bottom: (45, 95); the 12-pixel handle is centred there.
    EXPECT_TRUE(Near(Pixel(45, 95), KordelGallery::kPadHandleColor)) << Hex(Pixel(45, 95));
    EXPECT_TRUE(Near(Pixel(48, 80), KordelGallery::kPadBackColor)) << Hex(Pixel(48, 80));
    EXPECT_TRUE(Near(Pixel(75, 95), KordelGallery::kPadBackColor));
}

KORDEL_BOTH_WINDOW_KINDS(XYControlTest);
