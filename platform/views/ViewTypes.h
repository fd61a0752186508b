// Plain types and constants of the view system: references, geometry, view IDs, font-style records,
// commands, modifier keys and status codes. No behaviour lives here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/au/AudioUnitTypes.h"
#include "platform/core/CoreObjects.h"
#include "platform/draw/Draw.h"
#include "platform/text/TextLayout.h"

// Gives the view system its common vocabulary: fixed-width integers, handles, small records and
// numeric constants. The handles are pointers to structs that are only declared here, so code can
// pass them around without knowing their layout. The records are plain aggregates, so the order of
// their fields decides what a braced initialiser means. Some constants share a number, so a value
// can be read only together with the parameter or result it came from.
typedef int16_t SInt16;
typedef uint16_t UInt16;
typedef int32_t SInt32;
typedef uint32_t UInt32;
typedef uint32_t OptionBits;
typedef uint32_t ResType;
// Follows the platform's long, so its width can differ between systems, unlike the fixed-width
// types above.
typedef long Size;

// Plain aliases, so these pass to CG calls without conversion. They hold floating-point
// coordinates, while Rect and Point below hold 16-bit integers.
typedef CGPoint HIPoint;
typedef CGSize HISize;
typedef CGRect HIRect;

// Integer window-port geometry: rectangles as top, left, bottom, right.
struct Rect {
    // Width is right minus left and height is bottom minus top: {10, 20, 30, 70} is 50 wide and 20
    // high.
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
struct Point {
    // Vertical comes first: {5, 9} means 5 down and 9 across, the reverse of HIPoint's x, y order.
    int16_t v;
    int16_t h;
};

// This and the next two names are one pointer type, so the compiler does not tell them apart and
// functions cannot be overloaded on them.
typedef struct KView* HIObjectRef;
typedef HIObjectRef HIViewRef;
typedef HIViewRef ControlRef;
typedef struct KWindow* WindowRef;
typedef struct KEvent* EventRef;
typedef struct KEventTarget* EventTargetRef;
typedef struct KEventHandler* EventHandlerRef;
typedef struct KEventHandlerCall* EventHandlerCallRef;
typedef struct KEventQueue* EventQueueRef;
typedef struct KRunLoop* EventLoopRef;
typedef struct KEventLoopTimer* EventLoopTimerRef;
typedef struct KMenu* MenuRef;
typedef struct KHIObjectClass* HIObjectClassRef;
typedef struct KRegion* RgnHandle;
typedef struct KPort* CGrafPtr;
typedef CGrafPtr GrafPtr;

// Signed, because the focus steps and meta parts below are negative, and 16 bits wide, because 254
// and 255 would not fit in a signed byte.
typedef int16_t ControlPartCode;
typedef int16_t MenuID;
typedef uint16_t MenuItemIndex;
typedef uint32_t MenuCommand;
typedef uint32_t WindowAttributes;
typedef uint16_t ThemeFontID;
// Signed, as are the brushes: the theme's black and white have negative codes.
typedef int16_t ThemeTextColor;
typedef int16_t ThemeBrush;
typedef uint32_t ThemeDrawState;
typedef int16_t ScriptCode;
typedef int16_t TruncCode;

// A view's identity in its window: signature and number.
struct ControlID {
    OSType signature;
    SInt32 id;
};
typedef ControlID HIViewID;

// Has the same shape as ControlID but is a separate type, so one cannot be passed for the other by
// mistake.
struct ControlKind {
    OSType signature;
    OSType kind;
};

// The control font-style record, field for field.
struct ControlFontStyleRec {
    // A set of the mask bits below that tells which of the other fields count. For example, 0x0041
    // means that font and just are set.
    SInt16 flags;
    SInt16 font;
    SInt16 size;
    SInt16 style;
    SInt16 mode;
    SInt16 just;
    RGBColor foreColor;
    RGBColor backColor;
};
// Six 16-bit fields take 12 bytes and the two colours take the other 12, with no padding. Adding
// or widening a field stops the build here.
static_assert(sizeof(ControlFontStyleRec) == 24, "the font-style record is exchanged as 24 bytes");

enum : SInt16 {
    kControlUseFontMask = 0x0001,
    kControlUseFaceMask = 0x0002,
    kControlUseSizeMask = 0x0004,
    kControlUseForeColorMask = 0x0008,
    kControlUseBackColorMask = 0x0010,
    kControlUseModeMask = 0x0020,
    kControlUseJustMask = 0x0040,
    kControlUseThemeFontIDMask = 0x0080,
    kControlAddFontSizeMask = 0x0100,
    kControlAddToMetaFontMask = 0x0200,
};
// Font numbers of a font-style record that stand for the theme's fonts.
enum : SInt16 { kControlFontBigSystemFont = -1, kControlFontSmallSystemFont = -2, kControlFontSmallBoldSystemFont = -3 };
// Text alignment (the record's just).
enum : SInt16 { teFlushDefault = 0, teCenter = 1, teFlushRight = -1, teFlushLeft = -2 };

// Commands.
struct HICommand {
    UInt32 attributes;
    UInt32 commandID;
    struct {
        MenuRef menuRef;
        MenuItemIndex menuItemIndex;
    } menu;
};
// Starts with the same fields as HICommand and keeps its menu part at the same offset, but the
// source may also be a control or a window.
struct HICommandExtended {
    UInt32 attributes;
    UInt32 commandID;
    // The members share storage, so test attributes against the kHICommandFrom bits before reading
    // one. With kHICommandFromControl set, only control is meaningful.
    union {
        ControlRef control;
        WindowRef window;
        struct {
            MenuRef menuRef;
            MenuItemIndex menuItemIndex;
        } menu;
    } source;
};
enum : UInt32 { kHICommandFromMenu = 1, kHICommandFromControl = 2, kHICommandFromWindow = 4 };

// Modifier keys ('kmod', 32 bits).
enum : UInt32 {
    // One bit for each key, so held keys combine with or: command and shift together give 0x0300.
    cmdKey = 0x0100,
    shiftKey = 0x0200,
    alphaLock = 0x0400,
    optionKey = 0x0800,
    controlKey = 0x1000,
};

// Part codes.
enum : ControlPartCode {
    // Numbers repeat: 0 is no part, the entire control and no focus, while -1 and -2 are both
    // focus steps and meta parts. Two names for one number cannot both be case labels in a switch.
    kControlNoPart = 0,
    kControlIndicatorPart = 129,
    kControlDisabledPart = 254,
    kControlInactivePart = 255,
    kControlEntireControl = 0,
    kControlButtonPart = 10,
    kControlCheckBoxPart = 11,
    kControlRadioButtonPart = 12,
    kControlLabelPart = 1,
    kControlMenuPart = 2,
    kControlEditTextPart = 5,
    kControlFocusNoPart = 0,
    kControlFocusNextPart = -1,
    kControlFocusPrevPart = -2,
    kControlStructureMetaPart = -1,
    kControlContentMetaPart = -2,
};

// View features (reported at initialisation; HIViewChangeFeatures).
enum : UInt32 {
    // Single bits to be combined with or: embedding and focus together give 6. They are not listed
    // in strict bit order, so check the whole list before adding one.
    kControlSupportsEmbedding = 1u << 1,
    kControlSupportsFocus = 1u << 2,
    kControlWantsIdle = 1u << 3,
    kControlHasSpecialBackground = 1u << 7,
    kControlGetsFocusOnClick = 1u << 8,
    kControlSupportsDataAccess = 1u << 13,
    kControlSupportsGetRegion = 1u << 17,
    kControlSupportsLiveFeedback = 1u << 10,
};

// Status codes of the view system (the same values as the audio-unit kit's where both have them).
enum : OSStatus {
    errDataNotSupported = -30581,
    errCouldntSetFocus = -30585,
    errUnknownControl = -30584,
    errInvalidWindowRef = -5600,
    errInvalidWindowProperty = -5603,
    errWindowPropertyNotFound = -5604,
    // Equal to errInvalidWindowProperty, while a missing window property has its own code, -5604.
    // Code that handles views and windows alike must know which kind it asked.
    controlPropertyNotFoundErr = -5603,
    errControlIsNotEmbedder = -30590,
    errNeedsCompositedWindow = -30598,
    eventParameterNotFoundErr = -9870,
    eventInternalErr = -9868,
    eventHandlerAlreadyInstalledErr = -9876,
    eventAlreadyPostedErr = -9860,
    hiObjectClassExistsErr = -22080,
    hiObjectClassHasInstancesErr = -22081,
    hiObjectClassNotFoundErr = -22084,
    errAEWrongDataType = -1703,
    fnfErr = -43,
    kViewNoErr = 0,
    kViewErrNotHandled = -9874,
    // This code and the focus one below repeat the values of errDataNotSupported and
    // errCouldntSetFocus, so a comparison with either name gives the same answer.
    kViewErrDataNotSupported = -30581,
    kViewErrFocusRefused = -30585,
    kViewErrDataSizeMismatch = -30591,
};
