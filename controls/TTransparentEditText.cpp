// The transparent edit field: layout, drawing of text, caret and selection, pointer and key editing,
// focus, the caret timer and the data tags.
#include "controls/TTransparentEditText.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/AUGUI.h"
#include "controls/TImageCache.h"

namespace {
// Runs an editable single-line field on top of ATSUI. Keys come in through TextInput, which
// reduces an event to code units and modifiers, and ProcessTextInput turns those into selection
// moves or edits of mText; clicks and drags become offsets through OffsetForPoint. The selection
// is a pair with mSelStart <= mSelEnd <= text length, and ClampSelection restores that order.
// After a text or style change UpdateTextLayout has to run before ForceRedraw, because the layout
// works on the storage's own buffer. Focus and activation start and stop the timer that blinks the
// caret.
constexpr UInt32 kShift = shiftKey;
constexpr UniChar kHome = 1, kEnter = 3, kEnd = 4, kBackspace = 8, kTab = 9, kReturn = 13, kForwardDelete = 127;
constexpr UniChar kLeft = 28, kRight = 29, kUp = 30, kDown = 31;

// The character a special key types, for keys whose text-input event carries none.
UniChar CharacterForKey(UInt32 keyCode)
{
    switch (keyCode) {
    case kKeyBackSpace: return kBackspace;
    case kKeyTab: return kTab;
    case kKeyReturn: return kReturn;
    case kKeyEnter: return kEnter;
    case kKeyLeft: return kLeft;
    case kKeyRight: return kRight;
    case kKeyUp: return kUp;
    case kKeyDown: return kDown;
    case kKeyEscape: return 27;
    case kKeyDelete: return kForwardDelete;
    case kKeyHome: return kHome;
    case kKeyEnd: return kEnd;
    default: return 0;
    }
}

// Gives the layout a valid address when the storage has no buffer yet; it is passed with a length
// of 0.
const UniChar kNoText[1] = {0};
}  // namespace

TTransparentEditText::TTransparentEditText(HIViewRef inControl) : TViewNoCompositingCompatible(inControl)
{
    // Room for the first 100 code units up front, so short values are typed without growing the
    // buffer.
    mText.ReserveSpace(100);
    ChangeAutoInvalidateFlags(kAutoInvalidateOnActivate | kAutoInvalidateOnEnable, 0);
}

TTransparentEditText::~TTransparentEditText()
{
    if (mStyle) ATSUDisposeStyle(mStyle);
    if (mLayout) ATSUDisposeTextLayout(mLayout);
    // The timer holds a bare pointer to this object, so it must be gone before the object is.
    RemoveCaretUpdateTimer();
    CGImageRelease(mFocusImage);
    CGImageRelease(mBackImage);
}

OSStatus TTransparentEditText::Initialize(TCarbonEvent&)
{
    ActivateInterface(kKeyboardFocus);
    if (ATSUCreateStyle(&mStyle) == noErr) {
        Fixed size = IntToFixed(10);
        ATSUAttributeTag tag = kATSUSizeTag;
        ByteCount length = sizeof size;
        ATSUAttributeValuePtr value = &size;
        ATSUSetAttributes(mStyle, 1, &tag, &length, &value);
    }
    ATSUCreateTextLayout(&mLayout);
    // Loads the control's title as the first text and lays it out, so it has to follow the
    // creation of both the style and the layout.
    TitleChanged();
    return noErr;
}

// The end is limited first and the start is then limited by the end, which keeps the pair ordered.
// With 3 units of text, a selection of 5 to 8 becomes 3 to 3. The anchor is limited by the length
// alone, since during a drag it may be either end of the selection.
void TTransparentEditText::ClampSelection()
{
    const UInt32 length = mText.GetLength();
    mSelEnd = std::min(mSelEnd, length);
    mSelStart = std::min(mSelStart, mSelEnd);
    mAnchor = std::min(mAnchor, length);
}

// A start beyond the end collapses onto the end: Select(6, 4) in a text of 10 gives 4 to 4. The
// anchor is not moved to the new selection, so callers that begin a drag set it themselves.
void TTransparentEditText::Select(UInt32 inStart, UInt32 inEnd)
{
    mSelStart = inStart;
    mSelEnd = inEnd;
    ClampSelection();
}

void TTransparentEditText::TitleChanged()
{
    KCFHolder<CFStringRef> title;
    if (CopyControlTitleAsCFString(GetViewRef(), title.out()) != noErr || !title) return;
    mText.SetString(title);
    ClampSelection();
    UpdateTextLayout();
    ForceRedraw();
}

// ATSUI keeps the pointer it is given and does not copy the text. An edit can move the buffer or
// change its length, so this must follow each change of mText, before the next measuring or
// drawing. The style is then applied as one run over the new length.
void TTransparentEditText::UpdateTextLayout()
{
    if (!mLayout) return;
    const UniChar* chars = mText.GetChars() ? mText.GetChars() : kNoText;
    const UInt32 length = mText.GetLength();
    ATSUSetTextPointerLocation(mLayout, chars, 0, length, length);
    if (mStyle) ATSUSetRunStyle(mLayout, mStyle, 0, length);
}

// In compositing mode the drawing is left to the next update. Otherwise the control is drawn at
// once, provided it sits in a window.
void TTransparentEditText::ForceRedraw()
{
    if (IsCompositing())
        Invalidate();
    else if (GetOwner())
        Draw1Control(GetViewRef());
}

// Without a layout both results are 0, and the baseline then falls in the middle of the text area.
void TTransparentEditText::GetLineHeight(UniCharArrayOffset inLine, float& outAscent, float& outDescent)
{
    Fixed ascent = 0, descent = 0;
    if (mLayout) {
        ATSUGetLineControl(mLayout, inLine, kATSULineAscentTag, sizeof ascent, &ascent, nullptr);
        ATSUGetLineControl(mLayout, inLine, kATSULineDescentTag, sizeof descent, &descent, nullptr);
    }
    outAscent = FixedToFloat(ascent);
    outDescent = FixedToFloat(descent);
}

float TTransparentEditText::GetBaselineForLine(UniCharArrayOffset inLine)
{
    float ascent = 0, descent = 0;
    GetLineHeight(inLine, ascent, descent);
    // The line centred in the text area (the bounds less the inset), measured up from its bottom edge.
    const float area = Bounds().size.height - 2 * mTextInset;
    // With bounds 22 high and an inset of 4 the area is 14; an ascent of 9 and a descent of 3
    // leave 2 spare, so the baseline lies 1 + 3 = 4 above the area's bottom edge.
    return (area - ascent - descent) * 0.5f + descent;
}

// Gives the word around an offset as a range with outStart <= outEnd <= text length. Without a
// layout both ends stay at the offset, limited to the text, so the range is empty.
void TTransparentEditText::FindWordAtOffset(UInt32 inOffset, UInt32& outStart, UInt32& outEnd)
{
    const UInt32 length = mText.GetLength();
    UniCharArrayOffset start = inOffset, end = inOffset;
    // The previous boundary is sought from one past the offset, so that an offset at a word's first
    // character finds that word rather than the space before it.
    if (mLayout) {
        // The limit matters at the end of the text, where one past the offset would lie outside
        // it.
        ATSUPreviousCursorPosition(mLayout, std::min(inOffset + 1, length), kATSUByWord, &start);
        ATSUNextCursorPosition(mLayout, inOffset, kATSUByWord, &end);
    }
    outStart = std::min<UInt32>(start, length);
    outEnd = std::max(outStart, std::min<UInt32>(end, length));
}

UInt32 TTransparentEditText::OffsetForPoint(const HIPoint& inPoint, bool& outLeading)
{
    const float baseline = GetBaselineForLine(kATSUFromTextBeginning);
    // kATSUFromTextBeginning is the largest 32-bit value, so if no layout replaces it, the final
    // minimum turns it into the text length.
    UniCharArrayOffset offset = kATSUFromTextBeginning, secondary = 0;
    Boolean leading = true;
    if (mLayout)
        ATSUPositionToOffset(mLayout, FloatToFixed(inPoint.x - mTextInset),
                             FloatToFixed(inPoint.y - baseline - mTextInset), &offset, &leading, &secondary);
    outLeading = leading;
    // The layout answers an offset inside the text; anything else is taken as its end.
    return std::min<UInt32>(offset, mText.GetLength());
}

ControlPartCode TTransparentEditText::HitTest(const HIPoint& inWhere)
{
    return CGRectContainsPoint(Bounds(), inWhere) ? ControlPartCode(kControlEditTextPart)
                                                   : ControlPartCode(kControlNoPart);
}

// The structure, the content and the text part all cover the full bounds. A null region is
// accepted and still answers noErr, so a caller can ask just whether the part exists.
OSStatus TTransparentEditText::GetRegion(ControlPartCode inPart, RgnHandle outRgn)
{
    if (inPart != kControlStructureMetaPart && inPart != kControlContentMetaPart && inPart != kControlEditTextPart)
        return eventNotHandledErr;
    Rect bounds;
    AUGUI::HIRectToQDRect(Bounds(), bounds);
    if (outRgn) RectRgn(outRgn, &bounds);
    return noErr;
}

// ---------------------------------------------------------------------------------------------------------
// Drawing.

void TTransparentEditText::DrawStaticBackground(RgnHandle, CGContextRef inContext, bool)
{
    DrawImageInBounds(inContext, mBackImage);
}

namespace {
// The colour of the mark on a field whose last input was not taken as typed.
constexpr float kRefusedColour[3] = {0.93f, 0.33f, 0.27f};
}  // namespace

void TTransparentEditText::CompatibleDraw(RgnHandle, CGContextRef inContext, bool)
{
    if (!mLayout) return;
    // The offsets go straight to ATSUI below, so they must lie inside the current text.
    ClampSelection();
    if (mInputRefused) {
        CGContextSaveGState(inContext);
        CGContextSetRGBStrokeColor(inContext, kRefusedColour[0], kRefusedColour[1], kRefusedColour[2], 1);
        // The inset is half the line width, which keeps the 1.5 wide stroke wholly inside the
        // bounds.
        CGContextStrokeRectWithWidth(inContext, CGRectInset(Bounds(), 0.75f, 0.75f), 1.5f);
        CGContextRestoreGState(inContext);
    }
    CGContextSaveGState(inContext);
    // A starting colour, in case the theme supplies none.
    RGBColor highlight = {0x8000, 0xA000, 0xFFFF};
    GetThemeBrushAsColor(kThemeBrushPrimaryHighlightColor, 32, true, &highlight);

    // The view's y axis points down while ATSUI draws with y up, so the axis is flipped and the
    // origin moved to the bottom left of the text area. For bounds of 100 by 22 at the origin and
    // an inset of 4, that is the view point (4, 18). From there the result of GetBaselineForLine
    // can be used directly as a y coordinate.
    CGContextScaleCTM(inContext, 1, -1);
    const HIRect r = CGRectInset(Bounds(), mTextInset, mTextInset);
    CGContextTranslateCTM(inContext, CGRectGetMinX(r), -CGRectGetMaxY(r));
    ATSUAttributeTag tag = kATSUCGContextTag;
    ByteCount size = sizeof inContext;
    ATSUAttributeValuePtr value = &inContext;
    // The layout draws into the context stored in it, and each draw call brings its own, so it is
    // set again before the first ATSUDrawText.
    ATSUSetLayoutControls(mLayout, 1, &tag, &size, &value);

    const float b = GetBaselineForLine(kATSUFromTextBeginning);
    ATSUDrawText(mLayout, kATSUFromTextBeginning, kATSUToTextEnd, 0, FloatToFixed(b));

    // A locked or unfocused field shows its text without caret or highlight.
    if (!mLocked && mFocused) {
        if (mSelStart == mSelEnd) {
            if (mCaretVisible) {
                ATSUCaret main = {}, second = {};
                Boolean split = false;
                ATSUOffsetToPosition(mLayout, mSelStart, mLeadingEdge, &main, &second, &split);
                CGContextBeginPath(inContext);
                // Where text directions meet, one offset has two places on the line; the layout
                // then reports a split and the second caret is drawn as well.
                for (const ATSUCaret* caret : {&main, split ? &second : nullptr}) {
                    if (!caret) continue;
                    // Caret positions are relative to the baseline with y pointing down, hence the
                    // subtraction from b.
                    CGContextMoveToPoint(inContext, FixedToFloat(caret->fX), b - FixedToFloat(caret->fY));
                    CGContextAddLineToPoint(inContext, FixedToFloat(caret->fDeltaX), b - FixedToFloat(caret->fDeltaY));
                }
                CGContextClosePath(inContext);
                CGContextSetRGBStrokeColor(inContext, 0, 0, 0, 1);
                CGContextSetLineWidth(inContext, 1);
                CGContextStrokePath(inContext);
            }
        } else {
            ATSUCaret p = {}, q = {}, unused = {};
            Boolean split = false;
            ATSUOffsetToPosition(mLayout, mSelStart, true, &p, &unused, &split);
            ATSUOffsetToPosition(mLayout, mSelEnd, true, &q, &unused, &split);
            const float px = FixedToFloat(p.fX), py = FixedToFloat(p.fY), pdy = FixedToFloat(p.fDeltaY);
            CGContextSetRGBFillColor(inContext, highlight.red / 65535.0f, highlight.green / 65535.0f,
                                     highlight.blue / 65535.0f, 0.7f);
            // The width is the distance between the carets at the two ends of the selection. With
            // b = 4, py = -9 and pdy = 3, the rectangle starts at y = 1 and is 12 high.
            CGContextFillRect(inContext, CGRectMake(px, b - pdy, FixedToFloat(q.fX) - px, std::fabs(pdy) + std::fabs(py)));
            CGContextSetRGBFillColor(inContext, 0, 0, 0, 1);
            // The highlight was painted over the first drawing of the text, so the selected part
            // is drawn again on top of it.
            ATSUDrawText(mLayout, mSelStart, mSelEnd - mSelStart, 0, FloatToFixed(b));
        }
    }
    CGContextRestoreGState(inContext);
}

// ---------------------------------------------------------------------------------------------------------
// Pointer.

OSStatus TTransparentEditText::StartTracking(TCarbonEvent& inEvent, HIPoint& ioFrom)
{
    if (mLocked) return noErr;
    if (!mFocused) {
        // The click that brings the focus selects everything, so that typing replaces the value.
        SetKeyboardFocus(GetOwner(), GetViewRef(), kControlEditTextPart);
        bool leading = true;
        mAnchor = OffsetForPoint(ioFrom, leading);
        // Counted as a first click, so a quick second one in the same place selects a word.
        mClickCount = 1;
        mLastClickTime = inEvent.GetTime();
        mLastClickPoint = ioFrom;
        Select(0, mText.GetLength());
        ForceRedraw();
        return noErr;
    }

    const double t = inEvent.GetTime();
    // GetDblTime is in ticks of a sixtieth of a second, so 30 ticks allow 0.5 seconds. Time and
    // place are compared with the click just before, not with the first of the series.
    if (t - mLastClickTime < GetDblTime() / 60.0 && std::fabs(ioFrom.x - mLastClickPoint.x) < 5 &&
        std::fabs(ioFrom.y - mLastClickPoint.y) < 5)
        ++mClickCount;
    else
        mClickCount = 1;
    mLastClickTime = t;
    mLastClickPoint = ioFrom;

    bool leading = true;
    const UInt32 offset = OffsetForPoint(ioFrom, leading);
    if (mClickCount >= 3) {
        mAnchor = 0;
        Select(0, mText.GetLength());
        mLeadingEdge = leading;
    } else if (mClickCount == 2) {
        UInt32 start = 0, end = 0;
        FindWordAtOffset(offset, start, end);
        Select(start, end);
        mLeadingEdge = true;
        // The anchor is the clicked offset and not the start of the word, because StillTracking
        // looks up the anchor's word again on each move.
        mAnchor = offset;
    } else if (!(mSelStart == offset && mSelEnd == offset)) {
        mAnchor = mSelStart = mSelEnd = offset;
        mLeadingEdge = leading;
    }
    ForceRedraw();
    return noErr;
}

OSStatus TTransparentEditText::StillTracking(TCarbonEvent& inEvent, HIPoint&)
{
    // After a triple click the whole text is selected, and a drag must not reduce it.
    if (mLocked || mClickCount > 2) return noErr;
    bool leading = true;
    const UInt32 offset = OffsetForPoint(GetLocalMouse(inEvent), leading);
    if (mClickCount == 2) {
        UInt32 a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        FindWordAtOffset(mAnchor, a0, a1);
        FindWordAtOffset(offset, b0, b1);
        // Joins the anchor's word and the word under the pointer, in either drag direction. In
        // "one two three" an anchor in "two" (4 to 7) and a pointer in "three" (8 to 13) select 4
        // to 13.
        Select(std::min(a0, b0), std::max(a1, b1));
    } else if (offset < mAnchor) {
        Select(offset, mAnchor);
        mLeadingEdge = leading;
    } else if (offset > mAnchor) {
        Select(mAnchor, offset);
    }
    ForceRedraw();
    return noErr;
}

// ---------------------------------------------------------------------------------------------------------
// Keys.

OSStatus TTransparentEditText::TextInput(TCarbonEvent& inEvent)
{
    if (mLocked) return noErr;
    UInt32 size = 0;
    std::vector<UniChar> text;
    if (inEvent.GetParameterSize(kEventParamTextInputSendText, &size) == noErr && size >= sizeof(UniChar)) {
        // The size is in bytes and rounds down to whole code units: 5 bytes give 2.
        text.resize(size / sizeof(UniChar));
        inEvent.GetParameter(kEventParamTextInputSendText, typeUnicodeText, UInt32(text.size() * sizeof(UniChar)),
                             text.data());
    }
    UInt32 modifiers = 0, keyCode = 0;
    EventRef keyEvent = nullptr;
    if (inEvent.GetParameter(kEventParamTextInputSendKeyboardEvent, typeEventRef, &keyEvent) == noErr && keyEvent) {
        TCarbonEvent key(keyEvent);
        key.GetParameter(kEventParamKeyModifiers, typeWildCard, &modifiers);
        key.GetParameter(kEventParamKeyCode, typeWildCard, &keyCode);
    }
    // Editing keys reach us by key code when their event carries no character of its own.
    if (UniChar special = CharacterForKey(keyCode)) text.assign(1, special);
    if ((modifiers & controlKey) && (keyCode == 'a' || keyCode == 'A')) {
        Select(0, mText.GetLength());
        ForceRedraw();
        return noErr;
    }
    if (text.empty()) return noErr;

    if (mKeyFilter) {
        // Each unit gets fresh copies of the key code and modifiers, so what the filter changes
        // for one does not reach the next. Its changes to the character and the modifiers are
        // passed on, a changed key code is not. A blocked unit is skipped and the rest still go
        // through.
        for (UniChar unit : text) {
            SInt16 code = SInt16(keyCode);
            SInt16 character = SInt16(unit);
            UInt16 filtered = UInt16(modifiers);
            if (mKeyFilter(GetViewRef(), &code, &character, &filtered) != kKeyFilterPassKey) continue;
            const UniChar passed = UniChar(character);
            ProcessTextInput(&passed, 1, filtered);
        }
    } else {
        ProcessTextInput(text.data(), UInt32(text.size()), modifiers);
    }
    return noErr;
}

// The first code unit decides what the whole run does: a command, or text to insert. With a key
// filter installed the units arrive one at a time, without one they come together.
void TTransparentEditText::ProcessTextInput(const UniChar* inCharacters, UInt32 inCount, UInt32 inModifiers)
{
    if (!inCharacters || inCount == 0) return;
    ClampSelection();
    const UniChar u = inCharacters[0];
    const bool shift = (inModifiers & kShift) != 0;
    const UInt32 length = mText.GetLength();
    // The mark stays through Enter, Return and Tab, which give up the focus; other input starts a
    // correction and clears it.
    if (mInputRefused && u != kEnter && u != kReturn && u != kTab) {
        mInputRefused = false;
        ForceRedraw();
    }
    switch (u) {
    case kEnter:
    case kReturn:
        if (WindowRef owner = GetOwner()) ClearKeyboardFocus(owner);
        return;
    case kTab:
        if (mNextFocusControl)
            SetKeyboardFocus(GetControlOwner(mNextFocusControl), mNextFocusControl, kControlFocusNextPart);
        else if (WindowRef owner = GetOwner())
            HIViewAdvanceFocus(HIViewGetRoot(owner), inModifiers);
        return;
    case kLeft:
        if (mSelStart == 0) return;
        // A plain Left on a selection collapses it to its start without stepping: 2 to 5 becomes 2
        // to 2, while a caret at 3 moves to 2. With Shift the start moves and the end stays, so 2
        // to 5 becomes 1 to 5.
        if (mSelStart == mSelEnd || shift) --mSelStart;
        if (!shift) mSelEnd = mSelStart;
        ForceRedraw();
        return;
    case kHome:
    case kUp:
        // Returns when nothing would change. With 0 to 4 selected, Shift-Home has nothing to do,
        // but a plain Home still has to collapse the selection to 0. Up shares this case because
        // there is a single line.
        if (mSelStart == 0 && (shift || mSelEnd == 0)) return;
        mSelStart = 0;
        if (!shift) mSelEnd = 0;
        ForceRedraw();
        return;
    case kRight:
        if (mSelEnd >= length) return;
        // The mirror of Left: a plain Right turns 2 to 5 into 5 to 5, and Shift makes it 2 to 6.
        if (mSelStart == mSelEnd || shift) ++mSelEnd;
        if (!shift) mSelStart = mSelEnd;
        ForceRedraw();
        return;
    case kEnd:
    case kDown:
        if (mSelEnd >= length && (shift || mSelStart >= length)) return;
        mSelEnd = length;
        if (!shift) mSelStart = length;
        ForceRedraw();
        return;
    case kBackspace:
        if (mSelStart != mSelEnd) {
            mText.Delete(mSelStart, mSelEnd - mSelStart);
            // The deleted range began at the start, so the caret belongs there.
            mSelEnd = mSelStart;
        } else if (mSelStart > 0) {
            mText.Delete(mSelStart - 1, 1);
            --mSelStart;
            --mSelEnd;
        }
        UpdateTextLayout();
        ForceRedraw();
        return;
    case kForwardDelete:
        if (mSelStart != mSelEnd)
            mText.Delete(mSelStart, mSelEnd - mSelStart);
        else if (mSelEnd < length)
            mText.Delete(mSelStart, 1);
        // Collapses a deleted selection onto its start; for a plain caret this changes nothing.
        mSelEnd = mSelStart;
        UpdateTextLayout();
        ForceRedraw();
        return;
    default:
        // Control characters without a case above are dropped, so they do not enter the text as a
        // leading unit.
        if (u < 32) return;
        if (mSelStart != mSelEnd) mText.Delete(mSelStart, mSelEnd - mSelStart);
        // Measured after the selection is removed, so that the difference is just what was
        // inserted. Typing "xy" over units 1 to 3 of "abcdef" leaves 4 units, then 6, and the
        // caret goes to 1 + 2 = 3.
        const UInt32 before = mText.GetLength();
        mText.InsertText(mSelStart, inCharacters, inCount);
        // A failed growth inserts nothing and leaves the caret where it was.
        mSelStart = mSelEnd = mSelStart + (mText.GetLength() - before);
        UpdateTextLayout();
        ForceRedraw();
        return;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Focus and caret.

OSStatus TTransparentEditText::SetFocusPart(ControlPartCode inDesiredFocus, Boolean, ControlPartCode* outActualFocus)
{
    ControlPartCode part = inDesiredFocus;
    // The field has a single focus part, so a request for the next one while focused means leaving
    // the field.
    if (part == kControlFocusNextPart && mFocused) part = kControlFocusNoPart;
    // Must be worked out before mFocused changes. A repeated request to a focused field is not an
    // arrival and keeps the user's selection.
    const bool arriving = part != kControlFocusNoPart && !mFocused;
    mFocused = part != kControlFocusNoPart;
    if (mLocked) return errCouldntSetFocus;
    if (arriving) {
        Select(0, mText.GetLength());
        mInputRefused = false;
    }
    if (mFocused)
        InstallCaretUpdateTimer();
    else
        RemoveCaretUpdateTimer();
    ForceRedraw();
    if (outActualFocus) *outActualFocus = part;
    return noErr;
}

// The caret blinks while the control is active; a field that is locked or has no focus is left
// alone here.
void TTransparentEditText::ActiveStateChanged()
{
    mActive = IsControlActive(GetViewRef());
    if (mLocked || !mFocused) return;
    if (mActive)
        InstallCaretUpdateTimer();
    else
        RemoveCaretUpdateTimer();
}

void TTransparentEditText::InstallCaretUpdateTimer()
{
    // The timer first fires without delay and UpdateCaret flips this flag, so starting from hidden
    // makes the caret appear at once.
    mCaretVisible = false;
    // A second timer would overwrite the reference to the first, which could then no longer be
    // removed.
    if (mCaretTimer) return;
    InstallEventLoopTimer(GetMainEventLoop(), 0, kCaretInterval, CaretUpdateTimerCallback, this, &mCaretTimer);
}

void TTransparentEditText::RemoveCaretUpdateTimer()
{
    if (!mCaretTimer) return;
    RemoveEventLoopTimer(mCaretTimer);
    // Clearing the reference makes a repeated call harmless and lets InstallCaretUpdateTimer start
    // a new timer.
    mCaretTimer = nullptr;
}

void TTransparentEditText::CaretUpdateTimerCallback(EventLoopTimerRef, void* inControl)
{
    if (inControl) static_cast<TTransparentEditText*>(inControl)->UpdateCaret();
}

void TTransparentEditText::UpdateCaret()
{
    // A selection is drawn without a caret, so there is nothing to blink or redraw.
    if (mSelStart != mSelEnd) return;
    mCaretVisible = !mCaretVisible;
    ForceRedraw();
}

// ---------------------------------------------------------------------------------------------------------
// Data tags.

OSStatus TTransparentEditText::SetData(OSType inTag, ControlPartCode, Size inSize, const void* inPtr)
{
    Size expected;
    switch (inTag) {
    case kTextTag: case kKeyFilterTag: case kStyleTag: case kBackImageTag: case kFocusImageTag:
    case kFocusImageURLTag: case kNextFocusControlTag:
        expected = kReferenceTagSize;
        break;
    case kSelectionTag: expected = 4; break;
    case kLockTag: case kInputRefusedTag: expected = 1; break;
    case kFontTag: expected = Size(sizeof(ControlFontStyleRec)); break;
    case kNextFocusIDTag: expected = Size(sizeof(ControlID)); break;
    case kNextFocusPartTag: expected = 2; break;
    default: return kViewErrDataNotSupported;
    }
    if (inSize != expected) return kViewErrDataSizeMismatch;
    if (!inPtr) return -50;

    switch (inTag) {
    case kTextTag:
        if (CFStringRef text = *static_cast<const CFStringRef*>(inPtr)) {
            mText.SetString(text);
            // The old selection may reach past a shorter text, and the layout still describes the
            // previous one; both are put right before the redraw.
            ClampSelection();
            UpdateTextLayout();
            ForceRedraw();
        }
        return noErr;
    case kSelectionTag: {
        const SInt16* offsets = static_cast<const SInt16*>(inPtr);
        // Sign-extended, then compared unsigned: a negative offset counts as beyond the text.
        const UInt32 start = UInt32(SInt32(offsets[0])), end = UInt32(SInt32(offsets[1]));
        const UInt32 length = mText.GetLength();
        // In a text of 10, the pair (2, 32767) selects 2 to 10, (6, 2) collapses to 6, and (-1, 3)
        // puts the caret at 10.
        mSelStart = std::min(start, length);
        mSelEnd = std::min(std::max(end, mSelStart), length);
        ForceRedraw();
        return noErr;
    }
    case kLockTag:
        mLocked = *static_cast<const uint8_t*>(inPtr) != 0;
        return noErr;
    case kInputRefusedTag:
        mInputRefused = *static_cast<const uint8_t*>(inPtr) != 0;
        ForceRedraw();
        return noErr;
    case kKeyFilterTag:
        // A null filter turns filtering off, as TextInput tests the pointer before each use.
        mKeyFilter = *static_cast<const KeyFilterProc*>(inPtr);
        return noErr;
    case kFontTag: {
        // Just the attributes whose flags are set are collected, packed from index 0, so the
        // others keep their present value in the style. A font family without a matching ATSUI
        // font is left out and the size and colour still apply.
        const ControlFontStyleRec& record = *static_cast<const ControlFontStyleRec*>(inPtr);
        ATSUAttributeTag tags[3];
        ByteCount sizes[3];
        ATSUAttributeValuePtr values[3];
        ATSUFontID font = 0;
        Fixed fontSize = 0;
        RGBColor color = record.foreColor;
        ItemCount n = 0;
        if ((record.flags & kControlUseFontMask) && ATSUFONDtoFontID(record.font, 0, &font) == noErr) {
            // The comma operator works from left to right, so all three arrays are written at the
            // same index before n advances.
            tags[n] = kATSUFontTag, sizes[n] = sizeof font, values[n++] = &font;
        }
        if (record.flags & kControlUseSizeMask) {
            fontSize = IntToFixed(record.size);
            tags[n] = kATSUSizeTag, sizes[n] = sizeof fontSize, values[n++] = &fontSize;
        }
        if (record.flags & kControlUseForeColorMask) tags[n] = kATSUColorTag, sizes[n] = sizeof color, values[n++] = &color;
        if (n && mStyle) ATSUSetAttributes(mStyle, n, tags, sizes, values);
        UpdateTextLayout();
        ForceRedraw();
        return noErr;
    }
    case kStyleTag: {
        ATSUStyle source = *static_cast<const ATSUStyle*>(inPtr);
        ATSUStyle copy = nullptr;
        // The copy is made before the old style is disposed of, so a failure leaves the field as
        // it was. The field owns the copy and the caller keeps its own style.
        if (!source || ATSUCreateAndCopyStyle(source, &copy) != noErr) return -50;
        if (mStyle) ATSUDisposeStyle(mStyle);
        mStyle = copy;
        // The layout's run still names the disposed style until this replaces it.
        UpdateTextLayout();
        ForceRedraw();
        return noErr;
    }
    case kBackImageTag: {
        CGImageRef image = *static_cast<const CGImageRef*>(inPtr);
        // Retained before the old image is released, so setting the same image again cannot free
        // it in between. Null is accepted and removes the background.
        CGImageRetain(image);
        CGImageRelease(mBackImage);
        mBackImage = image;
        // A background prerendered with the old image would keep showing it.
        FlushStaticBackground();
        return noErr;
    }
    case kFocusImageTag: {
        CGImageRef image = *static_cast<const CGImageRef*>(inPtr);
        CGImageRetain(image);
        CGImageRelease(mFocusImage);
        mFocusImage = image;
        if (mFocused) ForceRedraw();
        return noErr;
    }
    case kFocusImageURLTag: {
        CGImageRelease(mFocusImage);
        CFURLRef url = *static_cast<const CFURLRef*>(inPtr);
        mFocusImage = url ? TImageCache::GetImage(url) : nullptr;
        return noErr;
    }
    case kNextFocusControlTag:
        // Null returns Tab to moving through the window's own focus order.
        mNextFocusControl = *static_cast<const ControlRef*>(inPtr);
        return noErr;
    case kNextFocusIDTag: {
        // Cleared first, so a failed lookup leaves no next control. The ID is resolved now and not
        // when Tab is pressed, so the control must already be in the window.
        mNextFocusControl = nullptr;
        ControlRef found = nullptr;
        if (WindowRef owner = GetOwner())
            if (GetControlByID(owner, static_cast<const ControlID*>(inPtr), &found) == noErr) mNextFocusControl = found;
        return noErr;
    }
    // Reached for kNextFocusPartTag alone. A tag added to the size switch needs its own case here,
    // or its data would be stored as the focus part.
    default:
        mNextFocusPart = *static_cast<const SInt16*>(inPtr);
        return noErr;
    }
}

OSStatus TTransparentEditText::GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr)
{
    Size expected;
    switch (inTag) {
    case kTextTag: case kKeyFilterTag: case kStyleTag: case kFocusImageTag: case kNextFocusControlTag:
        expected = kReferenceTagSize;
        break;
    case kSelectionTag: expected = 4; break;
    case kLockTag: expected = 1; break;
    case kFontTag: expected = Size(sizeof(ControlFontStyleRec)); break;
    case kNextFocusPartTag: expected = 2; break;
    // Tags without a readable value here, among them the background image and the refused mark, go
    // to the base class.
    default: return TViewNoCompositingCompatible::GetData(inTag, inPart, inSize, outSize, inPtr);
    }
    if (inSize != expected) return kViewErrDataSizeMismatch;
    if (inTag == kFontTag) return noErr;
    if (!inPtr) return -50;
    switch (inTag) {
    // Creates a new string on each call, which the caller has to release.
    case kTextTag:
        *static_cast<CFStringRef*>(inPtr) = mText.GetString();
        break;
    case kSelectionTag: {
        SInt16* offsets = static_cast<SInt16*>(inPtr);
        offsets[0] = SInt16(mSelStart & 0xFFFF);
        offsets[1] = SInt16(mSelEnd & 0xFFFF);
        break;
    }
    case kLockTag:
        *static_cast<uint8_t*>(inPtr) = mLocked ? 1 : 0;
        break;
    case kKeyFilterTag:
        *static_cast<KeyFilterProc*>(inPtr) = mKeyFilter;
        break;
    case kStyleTag: {
        // The caller receives a copy of its own to dispose of, or null if there is no style to
        // copy.
        ATSUStyle copy = nullptr;
        if (mStyle) ATSUCreateAndCopyStyle(mStyle, &copy);
        *static_cast<ATSUStyle*>(inPtr) = copy;
        break;
    }
    case kFocusImageTag:
        *static_cast<CGImageRef*>(inPtr) = mFocusImage;
        break;
    case kNextFocusControlTag:
        *static_cast<ControlRef*>(inPtr) = mNextFocusControl;
        break;
    default:
        *static_cast<SInt16*>(inPtr) = mNextFocusPart;
        break;
    }
    return noErr;
}
