// The picture controls: pictures by value and their drag, the picture button's wrap, the picture control's
// 'Img.' tag, and the value text's two pictures at their own size, in both window kinds.
#include "tests/controls/ControlFixture.h"

using namespace ControlTest;

TEST(ValuePictDragRule, ThreeHundredPointsSweepTheRange)
{
    EXPECT_EQ(TValuePictControl::DragValue(0, 0, 3, 300, 0), 3);
    EXPECT_EQ(TValuePictControl::DragValue(0, 0, 3, 0, -300), 3);
    EXPECT_EQ(TValuePictControl::DragValue(3, 0, 3, -150, 0), 2);  // 1.5 rounds to even
    EXPECT_EQ(TValuePictControl::DragValue(0, 0, 3, 49, 0), 0);
    EXPECT_EQ(TValuePictControl::DragValue(0, 0, 3, 51, 0), 1);
    EXPECT_EQ(TValuePictControl::DragValue(1, 0, 3, -900, 0), 0);
}

class PictureControlsTest : public WindowFixture {};

TEST_P(PictureControlsTest, ValuePictureShowsThePictureOfItsValue)
{
    TValuePictControl* pict = Add<TValuePictControl>(CGRectMake(20, 20, 40, 30), "Wave", -1, 3, 0);
    ASSERT_NE(pict, nullptr);
    for (SInt32 v : {0, 1, 2, 3}) {
        SetControl32BitValue(lastControl, v);
        Render();
        EXPECT_TRUE(Near(Pixel(40, 35), KordelGallery::WaveColor(v))) << v << ": " << Hex(Pixel(40, 35));
    }
    // Wave-1.png does not exist: the control is blank and asks again next time.
    const size_t cached = pict->GetCachedPictureCount();
    SetControl32BitValue(lastControl, -1);
    EXPECT_EQ(pict->GetImage(), nullptr);
    EXPECT_EQ(pict->GetCachedPictureCount(), cached);
    Render();
    EXPECT_TRUE(Near(Pixel(40, 35), KordelGallery::kBackgroundColor)) << Hex(Pixel(40, 35));
    // A drag of 300 points right sweeps the whole range.
    Drag(30, 30, 330, 30);
    EXPECT_EQ(GetControl32BitValue(lastControl), 3);
}

TEST_P(PictureControlsTest, PictureButtonStepsAndWraps)
{
    Add<TValuePictButtonControl>(CGRectMake(20, 20, 30, 30), "Toggle", 0, 1, 0);
    Render();
    EXPECT_TRUE(Near(Pixel(35, 35), KordelGallery::ToggleColor(0)));
    Drag(30, 30, 31, 31);
    EXPECT_EQ(GetControl32BitValue(lastControl), 1);
    Render();
    EXPECT_TRUE(Near(Pixel(35, 35), KordelGallery::ToggleColor(1)));
    Drag(30, 30, 30, 30);
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);  // from the maximum to the minimum
    // A release outside is no click.
    Drag(30, 30, 200, 200);
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
    // With one value every click sets that value.
    SetControl32BitMaximum(lastControl, 0);
    Drag(30, 30, 30, 30);
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
    ControlKind kind = {};
    GetControlKind(lastControl, &kind);
    EXPECT_EQ(kind.kind, FourCC("bttn"));
}

namespace {
OSStatus CountValueChanges(EventHandlerCallRef, EventRef, void* counter)
{
    ++*static_cast<int*>(counter);
    return eventNotHandledErr;
}
}  // namespace

TEST_P(PictureControlsTest, PictureControlTakesItsPictureByTag)
{
    TPngPictControl* pict = Add<TPngPictControl>(CGRectMake(20, 20, 40, 30), "Wave1.png", 0, 1, 0);
    ASSERT_NE(pict, nullptr);
    Render();
    EXPECT_TRUE(Near(Pixel(40, 35), KordelGallery::WaveColor(1)));

    int changes = 0;
    static const EventTypeSpec kValue[] = {{kEventClassControl, kEventControlValueFieldChanged}};
    InstallControlEventHandler(lastControl, CountValueChanges, 1, kValue, &changes, nullptr);
    CGImageRef image = TImageCache::GetImage(KordelGallery::SharedSkinBundle(), CFSTR("Wave3.png"), nullptr, nullptr);
    ASSERT_EQ(SetControlData(lastControl, 0, TPngPictControl::kImageTag, sizeof image, &image), noErr);
    // Value 0 went to 1 and back, so every observer ran twice; the picture is the new one.
    EXPECT_EQ(GetControl32BitValue(lastControl), 0);
    EXPECT_EQ(changes, 2);
    CGImageRef out = nullptr;
    EXPECT_EQ(GetControlData(lastControl, 0, TPngPictControl::kImageTag, sizeof out, &out, nullptr), noErr);
    EXPECT_EQ(out, image);
    Render();
    EXPECT_TRUE(Near(Pixel(40, 35), KordelGallery::WaveColor(3)));
    EXPECT_EQ(SetControlData(lastControl, 0, TPngPictControl::kImageTag, 2, &image), kViewErrDataSizeMismatch);

    // An empty title shows nothing.
    SetControlTitleWithCFString(lastControl, CFSTR(""));
    EXPECT_EQ(pict->GetImage(), nullptr);
    Render();
    EXPECT_TRUE(Near(Pixel(40, 35), KordelGallery::kBackgroundColor));
}

TEST_P(PictureControlsTest, ValueTextDrawsItsPicturesAtTheirOwnSize)
{
    TValueTextControl* text = Add<TValueTextControl>(CGRectMake(20, 20, 100, 40), "Rate and more", 0, 10, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->GetBackImage(), nullptr);
    EXPECT_NE(text->GetThumbImage(), nullptr);
    Render();
    // Rate.png (60 × 20) from the corner, RateThumb.png (20 × 20) over it; the rest of the bounds is empty.
    EXPECT_TRUE(Near(Pixel(30, 30), KordelGallery::kValueTextThumbColor)) << Hex(Pixel(30, 30));
    EXPECT_TRUE(Near(Pixel(60, 30), KordelGallery::kValueTextBackColor)) << Hex(Pixel(60, 30));
    EXPECT_TRUE(Near(Pixel(100, 30), KordelGallery::kBackgroundColor));
    EXPECT_TRUE(Near(Pixel(30, 50), KordelGallery::kBackgroundColor));

    // What reaches beyond the bounds is clipped.
    HIRect small = CGRectMake(20, 20, 40, 10);
    HIViewSetFrame(lastControl, &small);
    Render();
    EXPECT_TRUE(Near(Pixel(50, 25), KordelGallery::kValueTextBackColor)) << Hex(Pixel(50, 25));
    EXPECT_TRUE(Near(Pixel(70, 25), KordelGallery::kBackgroundColor)) << Hex(Pixel(70, 25));
    EXPECT_TRUE(Near(Pixel(50, 35), KordelGallery::kBackgroundColor)) << Hex(Pixel(50, 35));

    SetControlTitleWithCFString(lastControl, CFSTR("Missing"));
    EXPECT_EQ(text->GetBackImage(), nullptr);
    EXPECT_EQ(text->GetThumbImage(), nullptr);
}

KORDEL_BOTH_WINDOW_KINDS(PictureControlsTest);
