// The edit field: keys (arrows with Shift, backspace, insertion and replacement, Tab and Return), the key
// filter, clicks (single, double, triple) and drags, the lock, the caret timer, the data tags, and the
// caret and selection as drawn, in both window kinds.
#include <algorithm>
#include <string>

#include "tests/controls/ControlFixture.h"

using namespace ControlTest;

namespace {

std::string Utf8(const TUnicodeTextStorage& text)
{
    KCFHolder<CFStringRef> s(text.GetString());
    return KCFStringToUTF8(s);
}

SInt16 sFilterCalls = 0;
// Passes letters, turning them upper case, and Return; drops everything else.
SInt16 UpperCaseLetters(ControlRef, SInt16*, SInt16* ioCharCode, UInt16*)
{
    ++sFilterCalls;
    if (*ioCharCode >= 'a' && *ioCharCode <= 'z') *ioCharCode = SInt16(*ioCharCode - 'a' + 'A');
    const bool letter = *ioCharCode >= 'A' && *ioCharCode <= 'Z';
    return letter || *ioCharCode == 13 ? TTransparentEditText::kKeyFilterPassKey : TTransparentEditText::kKeyFilterBlockKey;
}

}  // namespace

class EditTextTest : public WindowFixture {
protected:
    TTransparentEditText* AddField(const char* text, float x = 20, float y = 20)
    {
        TTransparentEditText* field = Add<TTransparentEditText>(CGRectMake(x, y, 200, 22), text);
        EXPECT_NE(field, nullptr);
        return field;
    }
    void Select(SInt16 start, SInt16 end)
    {
        const SInt16 selection[2] = {start, end};
        ASSERT_EQ(SetControlData(lastControl, 0, TTransparentEditText::kSelectionTag, 4, selection), noErr);
    }
};

TEST_P(EditTextTest, ArrowsBackspaceAndTyping)
{
    TTransparentEditText* field = AddField("hello world");
    SetKeyboardFocus(window, lastControl, kControlEditTextPart);
    struct Case {
        SInt16 start, end;
        UniChar key;
        UInt32 modifiers;
        UInt32 expectedStart, expectedEnd;
        const char* expectedText;
    } cases[] = {
        {2, 5, 28, 0, 2, 2, "hello world"},         // left without Shift collapses to the start
        {2, 5, 28, shiftKey, 1, 5, "hello world"},  // with Shift the start moves
        {3, 3, 28, 0, 2, 2, "hello world"},
        {0, 3, 28, 0, 0, 3, "hello world"},          // nothing at the text's start
        {2, 5, 29, 0, 5, 5, "hello world"},          // right collapses to the end
        {2, 5, 29, shiftKey, 2, 6, "hello world"},
        {11, 11, 29, 0, 11, 11, "hello world"},     // nothing at the end
        {3, 3, 30, 0, 0, 0, "hello world"},          // up: to the start
        {2, 5, 30, shiftKey, 0, 5, "hello world"},
        {2, 5, 31, 0, 11, 11, "hello world"},        // down: to the end
        {2, 5, 31, shiftKey, 2, 11, "hello world"},
        {0, 0, 8, 0, 0, 0, "hello world"},           // backspace at 0 deletes nothing
        {5, 5, 8, 0, 4, 4, "hell world"},
        {1, 3, 8, 0, 1, 1, "hlo world"},
        {1, 3, 'X', 0, 2, 2, "hXlo world"},          // typing over a selection replaces it
        {3, 3, 127, 0, 3, 3, "helo world"},          // forward delete takes the character after the caret
        {1, 3, 127, 0, 1, 1, "hlo world"},           // or the selection
        {11, 11, 127, 0, 11, 11, "hello world"},     // and nothing at the end
        {3, 5, 1, 0, 0, 0, "hello world"},           // Home
        {3, 5, 1, shiftKey, 0, 5, "hello world"},
        {3, 5, 4, 0, 11, 11, "hello world"},         // End
        {3, 5, 4, shiftKey, 3, 11, "hello world"},
        {0, 3, 30, 0, 0, 0, "hello world"},          // up from a selection at the start collapses it
        {4, 4, 27, 0, 4, 4, "hello world"},          // other control characters are ignored
    };
    for (const Case& c : cases) {
        CFStringRef text = CFSTR("hello world");
        SetControlData(lastControl, 0, TTransparentEditText::kTextTag, sizeof text, &text);
        Select(c.start, c.end);
        field->ProcessTextInput(&c.key, 1, c.modifiers);
        EXPECT_EQ(field->GetSelStart(), c.expectedStart) << "key " << c.key << " on [" << c.start << "," << c.end << "]";
        EXPECT_EQ(field->GetSelEnd(), c.expectedEnd) << "key " << c.key << " on [" << c.start << "," << c.end << "]";
        EXPECT_EQ(Utf8(field->GetText()), c.expectedText) << "key " << c.key;
    }
    // Several code units at once, the first printable: all are inserted and the caret follows them.
    Select(5, 5);
    const UniChar three[] = {'a', 'b', 'c'};
    field->ProcessTextInput(three, 3, 0);
    EXPECT_EQ(Utf8(field->GetText()), "helloabc world");
    EXPECT_EQ(field->GetSelStart(), 8u);
    EXPECT_EQ(field->GetSelEnd(), 8u);
}

TEST_P(EditTextTest, KeysFromTheWindowAndTheKeyFilter)
{
    TTransparentEditText* field = AddField("ab");
    SetKeyboardFocus(window, lastControl, kControlEditTextPart);
    Select(2, 2);
    KWindowInjectText(window, "cd");
    KWindowInjectKey(window, kKeyLeft, "", shiftKey);
    RunCurrentEventLoop(0);
    EXPECT_EQ(Utf8(field->GetText()), "abcd");
    EXPECT_EQ(field->GetSelStart(), 3u);
    EXPECT_EQ(field->GetSelEnd(), 4u);
    KWindowInjectKey(window, kKeyBackSpace, "", 0);
    RunCurrentEventLoop(0);
    EXPECT_EQ(Utf8(field->GetText()), "abc");
    // Home, End, forward Delete and Control-A as a desktop's keys bring them.
    KWindowInjectKey(window, kKeyHome, "", 0);
    KWindowInjectKey(window, kKeyDelete, "", 0);
    RunCurrentEventLoop(0);
    EXPECT_EQ(Utf8(field->GetText()), "bc");
    EXPECT_EQ(field->GetSelStart(), 0u);
    KWindowInjectKey(window, kKeyEnd, "", shiftKey);
    RunCurrentEventLoop(0);
    EXPECT_EQ(field->GetSelEnd(), 2u);
    KWindowInjectKey(window, kKeyEnd, "", 0);
    KWindowInjectKey(window, 'a', "", controlKey);
    RunCurrentEventLoop(0);
    EXPECT_EQ(field->GetSelStart(), 0u);
    EXPECT_EQ(field->GetSelEnd(), 2u);
    EXPECT_EQ(Utf8(field->GetText()), "bc");
    KWindowInjectText(window, "abc");
    RunCurrentEventLoop(0);
    EXPECT_EQ(Utf8(field->GetText()), "abc");

    // A text-input event carrying several code units inserts them all.
    TCarbonEvent input(kEventClassTextInput, kEventTextInputUnicodeForKeyEvent);
    const UniChar units[] = {'x', 'y', 'z'};
    input.SetParameter(kEventParamTextInputSendText, typeUnicodeText, sizeof units, units);
    EXPECT_EQ(field->TextInput(input), noErr);
    EXPECT_EQ(Utf8(field->GetText()), "abcxyz");
    EXPECT_EQ(field->GetSelStart(), 6u);
    CFStringRef abc = CFSTR("abc");
    SetControlData(lastControl, 0, TTransparentEditText::kTextTag, sizeof abc, &abc);
    Select(3, 3);

    TTransparentEditText::KeyFilterProc filter = UpperCaseLetters;
    ASSERT_EQ(SetControlData(lastControl, 0, TTransparentEditText::kKeyFilterTag, sizeof filter, &filter), noErr);
    sFilterCalls = 0;
    KWindowInjectText(window, "x1y");
    RunCurrentEventLoop(0);
    EXPECT_EQ(Utf8(field->GetText()), "abcXY");
    EXPECT_EQ(sFilterCalls, 3);
    // Return, passed by the filter, gives up the keyboard focus.
    KWindowInjectKey(window, kKeyReturn, "\r", 0);
    RunCurrentEventLoop(0);
    ControlRef focus = nullptr;
    GetKeyboardFocus(window, &focus);
    EXPECT_EQ(focus, nullptr);
    EXPECT_FALSE(field->IsFocused());
}

TEST_P(EditTextTest, TabMovesTheFocus)
{
    AddField("a", 20, 20);
    ControlRef first = lastControl;
    AddField("b", 20, 50);
    ControlRef second = lastControl;
    AddField("c", 20, 80);
    ControlRef third = lastControl;
    ControlRef focus = nullptr;
    const UniChar tab = 9;

    SetKeyboardFocus(window, second, kControlEditTextPart);
    Object<TTransparentEditText>(second)->ProcessTextInput(&tab, 1, 0);
    GetKeyboardFocus(window, &focus);
    EXPECT_EQ(focus, third);
    Object<TTransparentEditText>(third)->ProcessTextInput(&tab, 1, shiftKey);
    GetKeyboardFocus(window, &focus);
    EXPECT_EQ(focus, second);
    // A next focus control set by tag wins over the window's order.
    ASSERT_EQ(SetControlData(second, 0, TTransparentEditText::kNextFocusControlTag, sizeof first, &first), noErr);
    Object<TTransparentEditText>(second)->ProcessTextInput(&tab, 1, 0);
    GetKeyboardFocus(window, &focus);
    EXPECT_EQ(focus, first);
    EXPECT_TRUE(Object<TTransparentEditText>(first)->IsFocused());
    EXPECT_FALSE(Object<TTransparentEditText>(second)->IsFocused());
}

TEST_P(EditTextTest, ClicksDoubleClicksTripleClicksAndDrags)
{
    TTransparentEditText* field = AddField("hello world");
    const float y = 31, start = 24.5f, end = 215, inHello = 32;
    Mouse(kEventMouseDown, end, y);
    EXPECT_TRUE(field->IsFocused());
    EXPECT_EQ(field->GetSelStart(), 11u);
    EXPECT_EQ(field->GetSelEnd(), 11u);
    // A drag from the end to the start selects everything; back over the anchor leaves it.
    Mouse(kEventMouseDragged, start, y);
    EXPECT_EQ(field->GetSelStart(), 0u);
    EXPECT_EQ(field->GetSelEnd(), 11u);
    Mouse(kEventMouseDragged, end, y);
    EXPECT_EQ(field->GetSelStart(), 0u);
    EXPECT_EQ(field->GetSelEnd(), 11u);
    Mouse(kEventMouseUp, end, y);

    // Far enough from the last click: a single click again. Then a second within 5 points: a word.
    Mouse(kEventMouseDown, inHello, y);
    Mouse(kEventMouseUp, inHello, y);
    EXPECT_EQ(field->GetClickCount(), 1);
    Mouse(kEventMouseDown, inHello + 3, y + 2);
    EXPECT_EQ(field->GetClickCount(), 2);
    EXPECT_EQ(field->GetSelStart(), 0u);
    EXPECT_EQ(field->GetSelEnd(), 5u);
    Mouse(kEventMouseUp, inHello + 3, y + 2);
    // A third selects the whole text, and dragging after it changes nothing.
    Mouse(kEventMouseDown, inHello, y);
    EXPECT_EQ(field->GetClickCount(), 3);
    EXPECT_EQ(field->GetSelStart(), 0u);
    EXPECT_EQ(field->GetSelEnd(), 11u);
    Mouse(kEventMouseDragged, start, y);
    EXPECT_EQ(field->GetSelStart(), 0u);
    EXPECT_EQ(field->GetSelEnd(), 11u);
    Mouse(kEventMouseUp, start, y);
    // Five points away is not a double click.
    Mouse(kEventMouseDown, inHello + 5, y);
    EXPECT_EQ(field->GetClickCount(), 1);
    Mouse(kEventMouseUp, inHello + 5, y);
}

TEST_P(EditTextTest, DoubleClickNeedsTheDoubleClickTime)
{
    TTransparentEditText* field = AddField("hello world");
    const double interval = GetDblTime() / 60.0;
    auto clickAt = [&](double time) {
        TCarbonEvent down(kEventClassControl, kEventControlTrack);
        down.SetTime(time);
        HIPoint where = {12, 11};
        field->StartTracking(down, where);
        return field->GetClickCount();
    };
    const double t = GetCurrentEventTime();
    EXPECT_EQ(clickAt(t), 1);
    EXPECT_EQ(clickAt(t + interval * 0.5), 2);
    EXPECT_EQ(clickAt(t + interval * 0.9), 3);
    EXPECT_EQ(clickAt(t + interval * 2.5), 1);  // too late after the last one
    EXPECT_EQ(field->GetSelStart(), field->GetSelEnd());
}

TEST_P(EditTextTest, WordsAroundAnOffset)
{
    TTransparentEditText* field = AddField("hello world");
    struct Case {
        UInt32 offset, start, end;
    } cases[] = {{0, 0, 5}, {3, 0, 5}, {5, 5, 6}, {6, 6, 11}, {8, 6, 11}, {11, 6, 11}};
    for (const Case& c : cases) {
        UInt32 start = 99, end = 99;
        field->FindWordAtOffset(c.offset, start, end);
        EXPECT_EQ(start, c.start) << "at " << c.offset;
        EXPECT_EQ(end, c.end) << "at " << c.offset;
    }
}

TEST_P(EditTextTest, LockedFieldIgnoresEverything)
{
    TTransparentEditText* field = AddField("abc");
    const uint8_t locked = 1;
    ASSERT_EQ(SetControlData(lastControl, 0, TTransparentEditText::kLockTag, 1, &locked), noErr);
    uint8_t out = 0;
    EXPECT_EQ(GetControlData(lastControl, 0, TTransparentEditText::kLockTag, 1, &out, nullptr), noErr);
    EXPECT_EQ(out, 1);
    ControlPartCode part = 99;
    EXPECT_EQ(field->SetFocusPart(kControlEditTextPart, false, &part), errCouldntSetFocus);
    EXPECT_EQ(part, 99);
    EXPECT_FALSE(field->IsCaretTimerRunning());
    Mouse(kEventMouseDown, 215, 31);
    Mouse(kEventMouseUp, 215, 31);
    EXPECT_EQ(field->GetSelEnd(), 0u);
    KWindowInjectText(window, "zz");
    RunCurrentEventLoop(0);
    EXPECT_EQ(Utf8(field->GetText()), "abc");
}

TEST_P(EditTextTest, FocusRunsTheCaretTimer)
{
    TTransparentEditText* field = AddField("abc");
    EXPECT_FALSE(field->IsCaretTimerRunning());
    ControlPartCode part = 0;
    ASSERT_EQ(field->SetFocusPart(kControlEditTextPart, false, &part), noErr);
    EXPECT_EQ(part, kControlEditTextPart);
    EXPECT_TRUE(field->IsCaretTimerRunning());
    EXPECT_FALSE(field->IsCaretVisible());
    // The focus arrives with everything selected; the caret blinks once the selection is empty.
    EXPECT_EQ(field->GetSelStart(), 0u);
    EXPECT_EQ(field->GetSelEnd(), 3u);
    Select(1, 1);
    RunCurrentEventLoop(0.05);  // the first firing is at once
    EXPECT_TRUE(field->IsCaretVisible());
    field->UpdateCaret();
    EXPECT_FALSE(field->IsCaretVisible());
    // A request for the next part while focused gives the focus up and stops the blinking.
    ASSERT_EQ(field->SetFocusPart(kControlFocusNextPart, false, &part), noErr);
    EXPECT_EQ(part, kControlFocusNoPart);
    EXPECT_FALSE(field->IsFocused());
    EXPECT_FALSE(field->IsCaretTimerRunning());
}

TEST_P(EditTextTest, DataTagsAndStatusCodes)
{
    TTransparentEditText* field = AddField("hello");
    Select(0, 32767);
    EXPECT_EQ(field->GetSelStart(), 0u);
    EXPECT_EQ(field->GetSelEnd(), 5u);
    Select(-1, 2);
    EXPECT_EQ(field->GetSelStart(), 5u);
    EXPECT_EQ(field->GetSelEnd(), 5u);
    Select(1, 3);
    SInt16 selection[2] = {};
    EXPECT_EQ(GetControlData(lastControl, 0, TTransparentEditText::kSelectionTag, 4, selection, nullptr), noErr);
    EXPECT_EQ(selection[0], 1);
    EXPECT_EQ(selection[1], 3);

    // Text in and out; a shorter text pulls the selection in.
    Select(4, 5);
    CFStringRef text = CFSTR("hi");
    EXPECT_EQ(SetControlData(lastControl, 0, TTransparentEditText::kTextTag, sizeof text, &text), noErr);
    EXPECT_EQ(field->GetSelStart(), 2u);
    EXPECT_EQ(field->GetSelEnd(), 2u);
    CFStringRef copy = nullptr;
    EXPECT_EQ(GetControlData(lastControl, 0, TTransparentEditText::kTextTag, sizeof copy, &copy, nullptr), noErr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(KCFStringToUTF8(copy), "hi");
    CFRelease(copy);
    CFStringRef none = nullptr;
    EXPECT_EQ(SetControlData(lastControl, 0, TTransparentEditText::kTextTag, sizeof none, &none), noErr);
    EXPECT_EQ(Utf8(field->GetText()), "hi");

    // 'font': only font, size and colour flags count.
    auto sizeOf = [&]() {
        ATSUStyle style = nullptr;
        EXPECT_EQ(GetControlData(lastControl, 0, TTransparentEditText::kStyleTag, sizeof style, &style, nullptr), noErr);
        Fixed size = 0;
        ATSUGetAttribute(style, kATSUSizeTag, sizeof size, &size, nullptr);
        ATSUDisposeStyle(style);
        return FixedToInt(size);
    };
    EXPECT_EQ(sizeOf(), 10);
    ControlFontStyleRec record = {};
    record.flags = kControlUseFaceMask;
    record.size = 12;
    EXPECT_EQ(SetControlData(lastControl, 0, TTransparentEditText::kFontTag, sizeof record, &record), noErr);
    EXPECT_EQ(sizeOf(), 10);
    record.flags = kControlUseSizeMask;
    EXPECT_EQ(SetControlData(lastControl, 0, TTransparentEditText::kFontTag, sizeof record, &record), noErr);
    EXPECT_EQ(sizeOf(), 12);
    EXPECT_EQ(GetControlData(lastControl, 0, TTransparentEditText::kFontTag, sizeof record, &record, nullptr), noErr);

    const SInt16 part = 7;
    SInt16 partOut = 0;
    EXPECT_EQ(SetControlData(lastControl, 0, TTransparentEditText::kNextFocusPartTag, 2, &part), noErr);
    EXPECT_EQ(GetControlData(lastControl, 0, TTransparentEditText::kNextFocusPartTag, 2, &partOut, nullptr), noErr);
    EXPECT_EQ(partOut, 7);
    EXPECT_EQ(SetControlData(lastControl, 0, FourCC("what"), 4, &part), kViewErrDataNotSupported);
    EXPECT_EQ(SetControlData(lastControl, 0, TTransparentEditText::kSelectionTag, 8, selection), kViewErrDataSizeMismatch);
    EXPECT_EQ(GetControlData(lastControl, 0, TTransparentEditText::kLockTag, 4, selection, nullptr), kViewErrDataSizeMismatch);
    EXPECT_EQ(field->HitTest(CGPointMake(field->Bounds().origin.x + 1, field->Bounds().origin.y + 1)),
              kControlEditTextPart);
    ControlKind kind = {};
    GetControlKind(lastControl, &kind);
    EXPECT_EQ(kind.kind, FourCC("eutx"));
}

TEST_P(EditTextTest, CaretAndSelectionAsDrawn)
{
    TTransparentEditText* field = AddField("ooo ooo");
    CGImageRef back = TImageCache::GetImage(KordelGallery::SharedSkinBundle(), CFSTR("TextBack"), CFSTR("png"), nullptr);
    ASSERT_EQ(SetControlData(lastControl, 0, TTransparentEditText::kBackImageTag, sizeof back, &back), noErr);
    CGImageRelease(back);
    SetKeyboardFocus(window, lastControl, kControlEditTextPart);
    Select(0, 0);
    RunCurrentEventLoop(0.05);
    ASSERT_TRUE(field->IsCaretVisible());
    Render();
    // The caret: a dark vertical line at the text's left edge, 4 points inside the bounds.
    uint32_t darkest = 0xFFFFFFFF;
    for (int x = 23; x <= 25; ++x)
        for (int y = 26; y <= 36; ++y) darkest = std::min(darkest, Pixel(float(x), float(y)) & 0xFF);
    EXPECT_LT(darkest, 0x80u);
    EXPECT_TRUE(Near(Pixel(40, 24), KordelGallery::kTextBackColor)) << Hex(Pixel(40, 24));

    // A selection is filled with the highlight colour at 0.7 over the background, above the low letters.
    float ascent = 0, descent = 0;
    field->GetLineHeight(kATSUFromTextBeginning, ascent, descent);
    const float baselineY = 20 + 22 - field->GetTextInset() - field->GetBaselineForLine(kATSUFromTextBeginning);
    const float probeY = baselineY - ascent + 1.5f;
    Select(0, 7);
    Render();
    RGBColor highlight = {};
    GetThemeBrushAsColor(kThemeBrushPrimaryHighlightColor, 32, true, &highlight);
    auto blend = [](uint16_t over, uint32_t under) { return uint32_t(0.7 * (over >> 8) + 0.3 * under + 0.5); };
    const uint32_t bg = KordelGallery::kTextBackColor;
    const uint32_t expected = 0xFF000000 | blend(highlight.red, (bg >> 16) & 0xFF) << 16 |
                              blend(highlight.green, (bg >> 8) & 0xFF) << 8 | blend(highlight.blue, bg & 0xFF);
    EXPECT_TRUE(Near(Pixel(27, probeY), expected, 12)) << Hex(Pixel(27, probeY)) << " expected " << Hex(expected);
    Select(0, 0);
    field->UpdateCaret();  // hide the caret
    Render();
    EXPECT_TRUE(Near(Pixel(27, probeY), bg)) << Hex(Pixel(27, probeY));
}

KORDEL_BOTH_WINDOW_KINDS(EditTextTest);
