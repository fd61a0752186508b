// The image button (its images and caption from the title, the image shown by value and while held, its
// tags) and the image pop-up (title, menu, chosen items, image mode, tags), in both window kinds.
#include "tests/controls/ControlFixture.h"

using namespace ControlTest;

// The arguments are alignment, width, text width and margin. Flush right gives 100 − 20 − 5 = 75;
// centring gives (100 − 20) / 2 = 40 and leaves the margin out.
TEST(ImageButtonCaption, AlignmentOffsets)
{
    EXPECT_FLOAT_EQ(TImageButton::CaptionOffset(teFlushDefault, 100, 20, 5), 5);
    EXPECT_FLOAT_EQ(TImageButton::CaptionOffset(teFlushRight, 100, 20, 5), 75);
    EXPECT_FLOAT_EQ(TImageButton::CaptionOffset(teCenter, 100, 20, 5), 40);
    EXPECT_FLOAT_EQ(TImageButton::CaptionOffset(teFlushLeft, 100, 20, 5), 40);  // −2 is centred like 1
}

// The order matters: 300 is first cut to its low byte, 300 − 256 = 44, and then held to the range.
// Clamping first would give 100 in the first case. 256 becomes 0, which the minimum raises to 1.
TEST(ImagePopupChoice, LowEightBitsThenClamped)
{
    EXPECT_EQ(TImagePopup::ValueForChosenItem(300, 1, 100), 44);
    EXPECT_EQ(TImagePopup::ValueForChosenItem(300, 1, 10), 10);
    EXPECT_EQ(TImagePopup::ValueForChosenItem(256, 1, 10), 1);
    EXPECT_EQ(TImagePopup::ValueForChosenItem(3, 1, 10), 3);
}

class ImageButtonPopupTest : public WindowFixture {
protected:
    // Items are numbered from 1, so item n reads "Item n" and a test can match a control's value
    // with its text directly.
    static MenuRef NewMenu(int items)
    {
        MenuRef menu = nullptr;
        CreateNewMenu(400, 0, &menu);
        for (int i = 1; i <= items; ++i) {
            KCFHolder<CFStringRef> text(KCFStringCreateWithUTF8("Item " + std::to_string(i)));
            AppendMenuItemTextWithCFString(menu, text, 0, 0, nullptr);
        }
        return menu;
    }
    // Chooses item sChoice of the open pop-up menu (0: dismisses it) when the modal loop idles.
    static void ChooseItem(WindowRef window, void*)
    {
        HIRect item = {};
        // When the item has no rectangle to aim at, the Escape branch runs too, so the modal loop
        // still gets an event that ends it.
        if (sChoice > 0 && KGetOpenPopUpMenuItemRect(MenuItemIndex(sChoice), &item)) {
            HIPoint p = {CGRectGetMidX(item), CGRectGetMidY(item)};
            // The pointer moves onto the item first; the release at the same point then chooses
            // it.
            KWindowInjectMouse(window, kEventMouseMoved, p, 1, 0);
            KWindowInjectMouse(window, kEventMouseUp, p, 1, 0);
        } else {
            KWindowInjectKey(window, kKeyEscape, "", 0);
        }
    }
    // Static because ChooseItem is a plain callback with no fixture object. Set it before the
    // click that opens the menu.
    static int sChoice;
};
int ImageButtonPopupTest::sChoice = 0;

TEST_P(ImageButtonPopupTest, ButtonTitleImagesAndCaption)
{
    TImageButton* button = Add<TImageButton>(CGRectMake(20, 20, 64, 24), "Button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetImageCount(), 2u);  // Button.png and Button1.png; Button2.png is the first missing
    EXPECT_EQ(button->GetText(), nullptr);
    // The second token is the caption, with + standing for a space, and the third is the text
    // margin.
    SetControlTitleWithCFString(lastControl, CFSTR("Button Hi+Fi 8"));
    ASSERT_NE(button->GetText(), nullptr);
    EXPECT_EQ(KCFStringToUTF8(button->GetText()), "Hi Fi");
    EXPECT_FLOAT_EQ(button->GetTextMargin(), 8);
    // One token keeps the caption.
    SetControlTitleWithCFString(lastControl, CFSTR("Button"));
    EXPECT_EQ(KCFStringToUTF8(button->GetText()), "Hi Fi");
    // Without Wave.png, Wave1.png is the image for value 0.
    SetControlTitleWithCFString(lastControl, CFSTR("Wave"));
    EXPECT_EQ(button->GetImageCount(), 3u);
}

TEST_P(ImageButtonPopupTest, ButtonShowsImageByValueAndWhileHeld)
{
    // The maximum of 5 lies beyond the two images loaded, so the value 4 set below is accepted by
    // the control yet has no image of its own.
    Add<TImageButton>(CGRectMake(20, 20, 64, 24), "Button", 0, 5, 1);
    Render();
    EXPECT_TRUE(Near(Pixel(30, 30), KordelGallery::kButtonOnColor)) << Hex(Pixel(30, 30));
    SetControl32BitValue(lastControl, 4);  // no fifth image: image 0
    Render();
    EXPECT_TRUE(Near(Pixel(30, 30), KordelGallery::kButtonOffColor));
    // Back to 1 before highlighting: at value 4 image 0 was already showing, so the held state
    // would have made no visible difference.
    SetControl32BitValue(lastControl, 1);
    HiliteControl(lastControl, kControlButtonPart);
    Render();
    EXPECT_TRUE(Near(Pixel(30, 30), KordelGallery::kButtonOffColor));
    HiliteControl(lastControl, kControlNoPart);

    // Standard tracking: a release inside sends the command.
    int commands = 0;
    static const EventTypeSpec kCommand[] = {{kEventClassCommand, kEventCommandProcess}};
    // The lambda captures nothing, so it can serve as a C callback; the counter reaches it through
    // the user data pointer.
    auto handler = [](EventHandlerCallRef, EventRef, void* data) -> OSStatus {
        ++*static_cast<int*>(data);
        return noErr;
    };
    InstallWindowEventHandler(window, handler, 1, kCommand, &commands, nullptr);
    SetControlCommandID(lastControl, FourCC("SYNC"));
    // The button spans x 20 to 84 and y 20 to 44, so (32, 32) is a release inside. The later drag
    // ends at (200, 200), outside, and must leave the count at 1.
    Drag(30, 30, 32, 32);
    EXPECT_EQ(commands, 1);
    Drag(30, 30, 200, 200);
    EXPECT_EQ(commands, 1);
}

TEST_P(ImageButtonPopupTest, ButtonTags)
{
    Add<TImageButton>(CGRectMake(20, 20, 64, 24), "Button");
    CFStringRef caption = CFSTR("Go");
    // The data is the string reference itself, so the size is that of a pointer, not of the text.
    EXPECT_EQ(SetControlData(lastControl, 0, kControlStaticTextCFStringTag, sizeof caption, &caption), noErr);
    CFStringRef out = nullptr;
    ByteCount size = 0;
    EXPECT_EQ(GetControlData(lastControl, 0, kControlStaticTextCFStringTag, sizeof out, &out, &size), noErr);
    EXPECT_EQ(KCFStringToUTF8(out), "Go");
    EXPECT_EQ(size, sizeof out);
    ControlFontStyleRec style = {};
    // The flag marks the alignment as the one field of the record to apply.
    style.flags = kControlUseJustMask;
    style.just = teFlushRight;
    EXPECT_EQ(SetControlData(lastControl, 0, kControlFontStyleTag, sizeof style, &style), noErr);
    ControlFontStyleRec back = {};
    EXPECT_EQ(GetControlData(lastControl, 0, kControlFontStyleTag, sizeof back, &back, nullptr), noErr);
    EXPECT_EQ(back.just, teFlushRight);
    // A size other than the record's is refused, even though the pointer leads to a full record.
    EXPECT_EQ(SetControlData(lastControl, 0, kControlFontStyleTag, 20, &style), kViewErrDataSizeMismatch);
    // The button answers no other tag, not even 'kind' or 'TVew'.
    void* object = nullptr;
    EXPECT_EQ(GetControlData(lastControl, 0, FourCC("TVew"), sizeof object, &object, nullptr), kViewErrDataNotSupported);
    EXPECT_EQ(SetControlData(lastControl, 0, FourCC("what"), 4, &object), kViewErrDataNotSupported);
    Render();  // a caption draws without trouble
}

TEST_P(ImageButtonPopupTest, PopupTitleAndTags)
{
    // After the image name come the left margin, the right margin and the alignment.
    TImagePopup* popup = Add<TImagePopup>(CGRectMake(20, 20, 120, 24), "Popup 6 8 -1", 1, 3, 1);
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(popup->GetBackImage(), nullptr);
    EXPECT_FLOAT_EQ(popup->GetLeftMargin(), 6);
    EXPECT_FLOAT_EQ(popup->GetRightMargin(), 8);
    EXPECT_EQ(popup->GetJust(), -1);
    // One token: both margins 0, the alignment as it was.
    SetControlTitleWithCFString(lastControl, CFSTR("Popup"));
    EXPECT_FLOAT_EQ(popup->GetLeftMargin(), 0);
    EXPECT_FLOAT_EQ(popup->GetRightMargin(), 0);
    EXPECT_EQ(popup->GetJust(), -1);

    MenuRef menu = NewMenu(3);
    ASSERT_EQ(SetControlData(lastControl, 0, kControlPopupButtonMenuRefTag, sizeof menu, &menu), noErr);
    // The value was 1 before the menu arrived, so the item text follows at once without a new
    // value being set.
    EXPECT_EQ(KCFStringToUTF8(popup->GetItemText()), "Item 1");
    SetControl32BitValue(lastControl, 3);
    EXPECT_EQ(KCFStringToUTF8(popup->GetItemText()), "Item 3");
    MenuRef out = nullptr;
    EXPECT_EQ(GetControlData(lastControl, 0, kControlPopupButtonMenuRefTag, sizeof out, &out, nullptr), noErr);
    EXPECT_EQ(out, menu);
    EXPECT_EQ(SetControlData(lastControl, 0, kControlPopupButtonMenuRefTag, sizeof menu, &menu), noErr);  // same: no-op

    // Image mode redraws only when it changes.
    const SInt32 on = 1;
    // Draws what is pending, so that the redraw flag checked next can come only from setting the
    // mode. The update after it clears the flag again for the repeated set.
    KWindowUpdate(window);
    EXPECT_EQ(SetControlData(lastControl, 0, TImagePopup::kImageModeTag, 4, &on), noErr);
    EXPECT_TRUE(HIViewGetNeedsDisplay(lastControl));
    KWindowUpdate(window);
    EXPECT_EQ(SetControlData(lastControl, 0, TImagePopup::kImageModeTag, 4, &on), noErr);
    EXPECT_FALSE(HIViewGetNeedsDisplay(lastControl));
    SInt32 mode = 0;
    // Starts at a wrong size, so reading 4 afterwards proves that the call wrote it.
    ByteCount size = 99;
    EXPECT_EQ(GetControlData(lastControl, 0, TImagePopup::kImageModeTag, 4, &mode, &size), noErr);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(GetControlData(lastControl, 0, TImagePopup::kImageModeTag, 2, &mode, &size), kViewErrDataSizeMismatch);
    EXPECT_EQ(SetControlData(lastControl, 0, FourCC("what"), 4, &mode), kViewErrDataNotSupported);
    ControlKind kind = {};
    EXPECT_EQ(GetControlKind(lastControl, &kind), noErr);  // a get of another tag goes to the base
    EXPECT_EQ(kind.kind, FourCC("popb"));
    EXPECT_EQ(popup->HitTest(CGPointMake(popup->Bounds().origin.x + 1, popup->Bounds().origin.y + 1)), kControlMenuPart);
    RgnHandle region = NewRgn();
    EXPECT_EQ(popup->GetRegion(kControlMenuPart, region), noErr);
    // The menu part is the one with a region here; asking for the indicator reports the request as
    // not handled.
    EXPECT_EQ(popup->GetRegion(kControlIndicatorPart, region), eventNotHandledErr);
    DisposeRgn(region);
}

TEST_P(ImageButtonPopupTest, PopupDrawsItemTextOrValueImage)
{
    Add<TImagePopup>(CGRectMake(20, 20, 120, 24), "Popup 6 6 0", 1, 3, 1);
    MenuRef menu = NewMenu(3);
    SetControlData(lastControl, 0, kControlPopupButtonMenuRefTag, sizeof menu, &menu);
    Render();
    // Near the right end, beyond the short item text, so the plain back image is expected.
    EXPECT_TRUE(Near(Pixel(130, 32), KordelGallery::kPopupBackColor));
    // The item's text draws somewhere over the back image, from the left margin on.
    bool text = false;
    // The scan starts at x 26, the frame's 20 plus the left margin of 6. Glyph positions depend on
    // the font, so one pixel that differs from the back colour is enough, and both loops stop
    // there.
    for (int x = 26; x < 80 && !text; ++x)
        for (int y = 24; y < 40 && !text; ++y) text = !Near(Pixel(float(x), float(y)), KordelGallery::kPopupBackColor);
    EXPECT_TRUE(text);
    // Image mode with base name "Wave": value 2 shows Wave1.png over the back image.
    SetControlTitleWithCFString(lastControl, CFSTR("Wave"));
    const SInt32 on = 1;
    SetControlData(lastControl, 0, TImagePopup::kImageModeTag, 4, &on);
    // With a minimum of 1, value 2 is the second choice, and it takes the image numbered 1.
    SetControl32BitValue(lastControl, 2);
    Render();
    EXPECT_TRUE(Near(Pixel(40, 32), KordelGallery::WaveColor(1))) << Hex(Pixel(40, 32));
}

TEST_P(ImageButtonPopupTest, PopupMenuChoosesTheValue)
{
    Add<TImagePopup>(CGRectMake(20, 20, 120, 24), "Popup", 1, 3, 1);
    // Without a menu a click is taken and does nothing.
    Drag(30, 30, 30, 30);
    EXPECT_EQ(GetControl32BitValue(lastControl), 1);

    MenuRef menu = NewMenu(3);
    SetControlData(lastControl, 0, kControlPopupButtonMenuRefTag, sizeof menu, &menu);
    // Must be installed before the click: the mouse-down runs the menu's modal loop, and the
    // injected choice is what lets that call return.
    KSetModalIdleProc(ChooseItem, nullptr);
    sChoice = 3;
    Mouse(kEventMouseDown, 30, 30);
    Mouse(kEventMouseUp, 30, 30);
    EXPECT_EQ(GetControl32BitValue(lastControl), 3);
    // The value stays at 3 from the first choice, so a dismissal that reset it to the minimum of 1
    // would show.
    sChoice = 0;  // dismissed: nothing changes
    Mouse(kEventMouseDown, 30, 30);
    Mouse(kEventMouseUp, 30, 30);
    EXPECT_EQ(GetControl32BitValue(lastControl), 3);
    // The callback is not tied to a window, so it is taken out before later tests run modal loops
    // of their own.
    KSetModalIdleProc(nullptr, nullptr);
}

KORDEL_BOTH_WINDOW_KINDS(ImageButtonPopupTest);
