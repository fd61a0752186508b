// The editor's single-line text field: no box of its own (an optional background image stretched over it,
// the text on top), its text as UTF-16 in a TUnicodeTextStorage laid out by the text layer, and the whole
// editing model: a caret blinking on a half-second timer, click, double-click (word), triple-click (all)
// and drag selection, arrows with Shift, Home and End, backspace and forward delete, Control-A, insertion
// and replacement, everything selected when the focus arrives, Tab to the next focus target, Return or
// Enter to give the focus up, a lock, a key filter, a mark for input that was not taken as typed, and the
// edit-text data tags.
#pragma once

#include "controls/ControlKinds.h"
#include "controls/TUnicodeTextStorage.h"
#include "controls/TViewNoCompositingCompatible.h"

class TTransparentEditText : public TViewNoCompositingCompatible {
public:
    static constexpr const char* kClassSuffix = "edittext";

    // The key filter installed with data tag 'fltr': called for each typed code unit with a copy of the key
    // code, the code unit itself (which it may change) and a copy of the modifiers (which it may change);
    // kKeyFilterPassKey lets the unit through, anything else drops it.
    typedef SInt16 (*KeyFilterProc)(ControlRef inControl, SInt16* ioKeyCode, SInt16* ioCharCode, UInt16* ioModifiers);
    enum : SInt16 { kKeyFilterBlockKey = 0, kKeyFilterPassKey = 1 };

    enum : OSType {
        kTextTag = FourCC("cfst"),
        kSelectionTag = FourCC("sele"),
        kLockTag = FourCC("lock"),
        kKeyFilterTag = FourCC("fltr"),
        kFontTag = FourCC("font"),
        kStyleTag = FourCC("ATSU"),
        kBackImageTag = FourCC("BKIM"),
        kFocusImageTag = FourCC("Fimg"),
        kFocusImageURLTag = FourCC("Furl"),
        kNextFocusControlTag = FourCC("NFCR"),
        kNextFocusIDTag = FourCC("NFID"),
        kNextFocusPartTag = FourCC("NFPC"),
        kInputRefusedTag = FourCC("Oran"),  // 1 byte: the last input was out of range or not a value
    };
    static constexpr double kCaretInterval = 0.5;

    OSStatus Initialize(TCarbonEvent& inEvent) override;
    ControlKind GetKind() override { return ToolkitKind(kKindEditText); }
    UInt32 GetBehaviors() override
    {
        return TViewNoCompositingCompatible::GetBehaviors() | kControlSupportsEmbedding | kControlSupportsFocus |
               kControlGetsFocusOnClick;
    }
    void ActiveStateChanged() override;
    void TitleChanged() override;
    OSStatus GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr) override;
    OSStatus GetRegion(ControlPartCode inPart, RgnHandle outRgn) override;
    ControlPartCode HitTest(const HIPoint& inWhere) override;
    OSStatus SetData(OSType inTag, ControlPartCode inPart, Size inSize, const void* inPtr) override;
    OSStatus SetFocusPart(ControlPartCode inDesiredFocus, Boolean inFocusEverything,
                          ControlPartCode* outActualFocus) override;
    OSStatus TextInput(TCarbonEvent& inEvent) override;
    void DrawStaticBackground(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    void CompatibleDraw(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    OSStatus StartTracking(TCarbonEvent& inEvent, HIPoint& ioFrom) override;
    OSStatus StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom) override;
    bool UseNonblockingTracking() override { return true; }
    virtual void ProcessTextInput(const UniChar* inCharacters, UInt32 inCount, UInt32 inModifiers);

    void InstallCaretUpdateTimer();
    void RemoveCaretUpdateTimer();
    void UpdateTextLayout();
    void GetLineHeight(UniCharArrayOffset inLine, float& outAscent, float& outDescent);
    float GetBaselineForLine(UniCharArrayOffset inLine);
    void FindWordAtOffset(UInt32 inOffset, UInt32& outStart, UInt32& outEnd);
    void ForceRedraw();
    void UpdateCaret();
    static void CaretUpdateTimerCallback(EventLoopTimerRef inTimer, void* inControl);

    const TUnicodeTextStorage& GetText() const { return mText; }
    UInt32 GetSelStart() const { return mSelStart; }
    UInt32 GetSelEnd() const { return mSelEnd; }
    bool IsFocused() const { return mFocused; }
    bool IsLocked() const { return mLocked; }
    bool IsInputRefused() const { return mInputRefused; }
    bool IsCaretVisible() const { return mCaretVisible; }
    bool IsCaretTimerRunning() const { return mCaretTimer != nullptr; }
    SInt32 GetClickCount() const { return mClickCount; }
    float GetTextInset() const { return mTextInset; }
    // The text offset under a view-local point, and the edge of the character there.
    UInt32 OffsetForPoint(const HIPoint& inPoint, bool& outLeading);
    ControlRef GetNextFocusControl() const { return mNextFocusControl; }

protected:
    friend class TViewNoCompositingCompatible;
    explicit TTransparentEditText(HIViewRef inControl);
    ~TTransparentEditText() override;

private:
    // Keeps the selection and the drag anchor inside the text after the text was replaced.
    void ClampSelection();
    void Select(UInt32 inStart, UInt32 inEnd);

    ATSUStyle mStyle = nullptr;
    ATSUTextLayout mLayout = nullptr;
    TUnicodeTextStorage mText;
    float mTextInset = 4.0f;
    bool mActive = false;
    bool mFocused = false;
    UInt32 mSelStart = 0;
    UInt32 mSelEnd = 0;
    bool mLeadingEdge = true;
    EventLoopTimerRef mCaretTimer = nullptr;
    bool mCaretVisible = false;
    UInt32 mAnchor = 0;
    double mLastClickTime = 0;
    HIPoint mLastClickPoint = {0, 0};
    SInt32 mClickCount = 0;
    CGImageRef mFocusImage = nullptr;
    CGImageRef mBackImage = nullptr;
    bool mLocked = false;
    KeyFilterProc mKeyFilter = nullptr;
    ControlRef mNextFocusControl = nullptr;
    SInt16 mNextFocusPart = 5;
    bool mInputRefused = false;
};
