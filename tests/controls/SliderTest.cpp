// The slider: orientation, the thumb's place at the ends of its travel, the pointer mapping with its
// clamps, the fine modes, the detent and the data tags, in both window kinds.
#include "tests/controls/ControlFixture.h"

using namespace ControlTest;

class SliderTest : public WindowFixture {};

TEST_P(SliderTest, OrientationFromShape)
{
    EXPECT_EQ(TSliderControl::OrientationForRect(CGRectMake(0, 0, 20, 200)), 1);
    EXPECT_EQ(TSliderControl::OrientationForRect(CGRectMake(0, 0, 20, 20)), 0);
    EXPECT_EQ(TSliderControl::OrientationForRect(CGRectMake(0, 0, 200, 20)), 0);

    TSliderControl* vertical = Add<TSliderControl>(CGRectMake(10, 10, 20, 160), "Fader");
    ASSERT_NE(vertical, nullptr);
    EXPECT_TRUE(vertical->IsVertical());
    EXPECT_FALSE(vertical->IsRotated());
    EXPECT_FLOAT_EQ(vertical->ScaleX(), 1.0f);
    // A horizontal slider with the same (tall) images turns them; its scale takes the image's width as
    // the cross extent: 40 / 20.
    TSliderControl* horizontal = Add<TSliderControl>(CGRectMake(40, 10, 160, 40), "Fader");
    EXPECT_FALSE(horizontal->IsVertical());
    EXPECT_TRUE(horizontal->IsRotated());
    EXPECT_FLOAT_EQ(horizontal->ScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(horizontal->ScaleY(), 2.0f);
    // A vertical slider whose track is wider than tall turns both images; its scale divides by the image's
    // height: 20 / 20.
    TSliderControl* wideTrack = Add<TSliderControl>(CGRectMake(220, 10, 20, 200), "PadBack");
    EXPECT_TRUE(wideTrack->IsRotated());
    EXPECT_FLOAT_EQ(wideTrack->ScaleX(), 20.0f / 120.0f);
}

TEST_P(SliderTest, TitleSetsInsetsAndOffset)
{
    TSliderControl* slider = Add<TSliderControl>(CGRectMake(10, 10, 20, 160), "Fader 4 6 6");
    ASSERT_NE(slider, nullptr);
    EXPECT_NE(slider->GetTrackImage(), nullptr);
    EXPECT_NE(slider->GetThumbImage(), nullptr);
    EXPECT_FLOAT_EQ(slider->GetCrossOffset(), 4);
    EXPECT_FLOAT_EQ(slider->GetLeadingInset(), 6);
    EXPECT_FLOAT_EQ(slider->GetTrailingInset(), 6);
    SetControlTitleWithCFString(lastControl, CFSTR("Fader"));
    EXPECT_FLOAT_EQ(slider->GetCrossOffset(), 0);
    EXPECT_FLOAT_EQ(slider->GetLeadingInset(), 0);
    EXPECT_FLOAT_EQ(slider->GetTrailingInset(), 0);
    SetControlTitleWithCFString(lastControl, CFSTR("Fader  x 3"));  // an empty token and a word count as 0
    EXPECT_FLOAT_EQ(slider->GetCrossOffset(), 0);
    EXPECT_FLOAT_EQ(slider->GetLeadingInset(), 0);
    EXPECT_FLOAT_EQ(slider->GetTrailingInset(), 3);
}

TEST_P(SliderTest, ThumbSitsAtTheEndsOfItsTravel)
{
    // Vertical: 20 × 160, thumb 20 × 12, no insets: the minimum puts the thumb at the bottom.
    Add<TSliderControl>(CGRectMake(20, 20, 20, 160), "Fader", 0, 100, 0);
    ControlRef vertical = lastControl;
    // Horizontal with insets 6 and 10: the images turn a quarter and scale by 20 / 20.
    Add<TSliderControl>(CGRectMake(60, 20, 160, 20), "Fader 0 6 10", 0, 100, 0);
    ControlRef horizontal = lastControl;
    Render();
    EXPECT_TRUE(Near(Pixel(30, 175), KordelGallery::kThumbColor)) << Hex(Pixel(30, 175));
    EXPECT_TRUE(Near(Pixel(25, 165), KordelGallery::kTrackColor)) << Hex(Pixel(25, 165));
    EXPECT_TRUE(Near(Pixel(25, 25), KordelGallery::kTrackColor));
    // The horizontal thumb's left edge is at minX + a = 66: 12 wide once turned.
    EXPECT_TRUE(Near(Pixel(67, 30), KordelGallery::kThumbColor)) << Hex(Pixel(67, 30));
    EXPECT_TRUE(Near(Pixel(77, 30), KordelGallery::kThumbColor));
    EXPECT_FALSE(Near(Pixel(64, 30), KordelGallery::kThumbColor));
    EXPECT_FALSE(Near(Pixel(79, 30), KordelGallery::kThumbColor));

    SetControl32BitValue(vertical, 100);
    SetControl32BitValue(horizontal, 100);
    Render();
    EXPECT_TRUE(Near(Pixel(30, 25), KordelGallery::kThumbColor));
    EXPECT_TRUE(Near(Pixel(25, 175), KordelGallery::kTrackColor));
    // At the maximum its right edge is at maxX − b = 210.
    EXPECT_TRUE(Near(Pixel(209, 30), KordelGallery::kThumbColor)) << Hex(Pixel(209, 30));
    EXPECT_FALSE(Near(Pixel(211, 30), KordelGallery::kThumbColor));
}

TEST_P(SliderTest, ImagesDrawnLyingDownTurnInAVerticalSlider)
{
    // Track 160 × 20 and thumb 12 × 20 in a 20 × 160 view: both turn a quarter; the scale is 20 / 20.
    TSliderControl* slider = Add<TSliderControl>(CGRectMake(20, 20, 20, 160), "FaderWide", 0, 100, 0);
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->IsRotated());
    EXPECT_FLOAT_EQ(slider->ScaleX(), 1.0f);
    Render();
    EXPECT_TRUE(Near(Pixel(30, 175), KordelGallery::kThumbColor)) << Hex(Pixel(30, 175));
    EXPECT_TRUE(Near(Pixel(30, 165), KordelGallery::kTrackColor)) << Hex(Pixel(30, 165));
    EXPECT_TRUE(Near(Pixel(22, 25), KordelGallery::kTrackColor));
    SetControl32BitValue(lastControl, 100);
    Render();
    EXPECT_TRUE(Near(Pixel(30, 25), KordelGallery::kThumbColor)) << Hex(Pixel(30, 25));
}

TEST_P(SliderTest, ClickAndDragMapThePointerAndClamp)
{
    Add<TSliderControl>(CGRectMake(20, 20, 20, 160), "Fader", 0, 100, 50);
    // The travel runs from y 6 (the maximum) to y 154 (the minimum) inside the view.
    Mouse(kEventMouseDown, 30, 26);
    EXPECT_EQ(GetControl32BitValue(lastControl), 100);
    Mouse(kEventMouseDragged, 30, 20 + 6 + 148 * 0.75f);
    EXPECT_EQ(GetControl32BitValue(lastControl), 25);
    Mouse(kEventMouseDragged, 30, 400);
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
    Mouse(kEventMouseDragged, 30, -300);
    EXPECT_EQ(GetControl32BitValue(lastControl), 100);
    Mouse(kEventMouseUp, 30, -300);
}

TEST_P(SliderTest, FineModesAndTheirCombination)
{
    Add<TSliderControl>(CGRectMake(20, 20, 160, 20), "Fader", 0, 100, 0);
    TSliderControl* slider = Object<TSliderControl>(lastControl);
    ASSERT_NE(slider, nullptr);
    // Turned thumb 12 long: the travel is 148, from x 26.
    Mouse(kEventMouseDown, 26, 30);
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
    // 74 points right with Control alone: half the travel over 50: 1 step.
    Mouse(kEventMouseDragged, 100, 30, controlKey);
    EXPECT_EQ(GetControl32BitValue(lastControl), 1);
    // With Option alone: 10 times as slow as absolute, measured from where the value last changed.
    Mouse(kEventMouseDragged, 100 + 29.6f, 30, optionKey);
    EXPECT_EQ(GetControl32BitValue(lastControl), 3);
    // Control and Option together: the absolute mapping.
    Mouse(kEventMouseDragged, 100, 30, controlKey | optionKey);
    EXPECT_EQ(GetControl32BitValue(lastControl), 50);
    // Caps Lock with Control is not "Control alone" either.
    Mouse(kEventMouseDragged, 137, 30, controlKey | alphaLock);
    EXPECT_EQ(GetControl32BitValue(lastControl), 75);
    Mouse(kEventMouseUp, 137, 30);
}

TEST_P(SliderTest, DetentHoldsUntilFifteenPointsNet)
{
    Add<TSliderControl>(CGRectMake(20, 20, 160, 20), "Fader", -100, 100, 0);
    const SInt32 on = 1, zero = 0;
    ASSERT_EQ(SetControlData(lastControl, 0, TSliderControl::kUseDetentTag, 4, &on), noErr);
    ASSERT_EQ(SetControlData(lastControl, 0, TSliderControl::kDetentValueTag, 4, &zero), noErr);
    Mouse(kEventMouseDown, 100, 30);  // the middle: 0
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
    Mouse(kEventMouseDragged, 110, 30);  // 10 net: held at 0
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
    Mouse(kEventMouseDragged, 100, 30);  // back: 0 net
    Mouse(kEventMouseDragged, 112, 30);  // 12 net
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
    Mouse(kEventMouseDragged, 116, 30);  // 16 net: the normal mapping takes over
    EXPECT_NE(GetControl32BitValue(lastControl), 0);
    Mouse(kEventMouseUp, 116, 30);
    // A value within the range of the detent snaps to it on the next drag event.
    SetControl32BitValue(lastControl, 60);
    Mouse(kEventMouseDown, 150, 30);
    Mouse(kEventMouseDragged, 151, 30);
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
    Mouse(kEventMouseUp, 151, 30);
}

TEST_P(SliderTest, DataTagsAndStatusCodes)
{
    Add<TSliderControl>(CGRectMake(20, 20, 160, 20), "Fader");
    const SInt32 seven = 7;
    SInt32 out = 0;
    ByteCount size = 0;
    EXPECT_EQ(SetControlData(lastControl, 0, TSliderControl::kUseDetentTag, 4, &seven), noErr);
    EXPECT_EQ(GetControlData(lastControl, 0, TSliderControl::kUseDetentTag, 4, &out, &size), noErr);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(GetControlData(lastControl, 0, TSliderControl::kDetentRangeTag, 4, &out, nullptr), noErr);
    EXPECT_EQ(out, 100);
    EXPECT_EQ(SetControlData(lastControl, 0, TSliderControl::kDetentValueTag, 4, &seven), noErr);
    EXPECT_EQ(GetControlData(lastControl, 0, TSliderControl::kDetentValueTag, 4, &out, nullptr), noErr);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(GetControlData(lastControl, 0, TSliderControl::kDetentRangeTag, 2, &out, nullptr),
              kViewErrDataSizeMismatch);
    EXPECT_EQ(SetControlData(lastControl, 0, TSliderControl::kDetentRangeTag, 8, &seven), kViewErrDataSizeMismatch);
    EXPECT_EQ(SetControlData(lastControl, 0, FourCC("what"), 4, &seven), kViewErrDataNotSupported);
    ControlKind kind = {};
    EXPECT_EQ(GetControlKind(lastControl, &kind), noErr);
    EXPECT_EQ(kind.signature, kToolkitSignature);
    EXPECT_EQ(kind.kind, FourCC("slid"));
}

KORDEL_BOTH_WINDOW_KINDS(SliderTest);
