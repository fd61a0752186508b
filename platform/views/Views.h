// Views: the tree of views in a window, view classes registered under class-ID strings, and the control
// calls on each view (value and range, title, states, command, properties, control data, features, parts,
// focus, tracking actions, contextual clicks), in the names of the platform's view system.
//
// Geometry. In a composited window a view's frame is in its superview's coordinates and its bounds are
// (0, 0, width, height); the view draws into a context in those coordinates. In a non-composited window
// every view's frame and bounds are in window coordinates (the frame and the bounds are the same
// rectangle), moving a view moves the views inside it along, and HIViewConvertPoint leaves points alone.
//
// Classes. HIObjectRegisterSubclass registers a class ID with a construct handler; HIObjectCreate and the
// layout files (platform/layout/Nib.h) make a view of it: the handler first receives the construct event
// ('hiob' 1) with its constructData as user data and the new view in 'hioi' (typeHIObjectRef), and answers
// its instance in 'hioi' (typeVoidPtr); the initialize event ('hiob' 2, the caller's event when one was
// given) and, when the view is disposed of, the destruct event ('hiob' 3) then reach the same handler with
// the instance as user data. The handler also receives every other event type it registered, on the view.
//
// Standard kinds (made with the Create…Control calls or by kind in a layout file) draw and track
// themselves: push button, check box, radio button and radio group, static text, edit text, pop-up
// button, slider, user pane, scroll view. They answer control data 'kind', 'font' and, where it applies,
// 'cfst' (text) and 'mhan' (menu).
//
// Everything here belongs to the main (event-loop) thread.
#pragma once

#include "platform/views/Events.h"

// ---------------------------------------------------------------------------------------------------------
// Classes and objects.

#define kHIViewClassID CFSTR("org.kordel.view")

OSStatus HIObjectRegisterSubclass(CFStringRef classID, CFStringRef baseClassID, OptionBits options,
                                  EventHandlerUPP constructProc, UInt32 numEvents, const EventTypeSpec* eventList,
                                  void* constructData, HIObjectClassRef* outClassRef);
// hiObjectClassHasInstancesErr while views of the class exist are not a concern here: a class may be
// unregistered while its views live on (they keep the handler they were made with).
OSStatus HIObjectUnregisterClass(HIObjectClassRef classRef);
bool KHIObjectIsClassRegistered(CFStringRef classID);
// Makes a view of a registered class (or kHIViewClassID: a plain view). The view has no window until it is
// added to one.
OSStatus HIObjectCreate(CFStringRef classID, EventRef constructData, HIObjectRef* outObject);
// The instance the class's construct handler answered (null for views of standard kinds).
void* HIObjectDynamicCast(HIObjectRef object, CFStringRef classID);
CFStringRef HIObjectCopyClassID(HIObjectRef object);
bool KHIViewIsAlive(HIViewRef view);  // false for a view that was disposed of

// ---------------------------------------------------------------------------------------------------------
// The tree.

HIViewRef HIViewGetRoot(WindowRef window);
OSStatus GetRootControl(WindowRef window, ControlRef* outControl);
OSStatus HIViewAddSubview(HIViewRef parent, HIViewRef child);  // keeps the child's frame numbers
OSStatus HIViewRemoveFromSuperview(HIViewRef view);
// Places control inside container; in a non-composited window its frame (window coordinates) is kept, in
// a composited one it becomes relative to the container with the same numbers. A tree that moves from one
// kind of window to the other keeps its views' places relative to the moved view (their frames are
// converted); the same holds for HIViewAddSubview and HIViewRemoveFromSuperview (a view outside any window
// has a composited window's geometry).
OSStatus EmbedControl(ControlRef control, ControlRef container);
HIViewRef HIViewGetSuperview(HIViewRef view);
OSStatus GetSuperControl(ControlRef control, ControlRef* outParent);
HIViewRef HIViewGetFirstSubview(HIViewRef view);
HIViewRef HIViewGetLastSubview(HIViewRef view);
HIViewRef HIViewGetNextView(HIViewRef view);
HIViewRef HIViewGetPreviousView(HIViewRef view);
OSStatus CountSubControls(ControlRef control, UInt16* outCount);
OSStatus GetIndexedSubControl(ControlRef control, UInt16 index, ControlRef* outSub);  // 1-based
typedef uint32_t HIViewZOrderOp;
enum : HIViewZOrderOp { kHIViewZOrderAbove = 1, kHIViewZOrderBelow = 2 };
// Above with a null other: in front of all siblings; below with null: behind all.
OSStatus HIViewSetZOrder(HIViewRef view, HIViewZOrderOp op, HIViewRef other);
// Disposes of the view and everything inside it (destruct events, innermost first).
void DisposeControl(ControlRef control);
WindowRef GetControlOwner(ControlRef control);
WindowRef HIViewGetWindow(HIViewRef view);

OSStatus HIViewSetID(HIViewRef view, HIViewID id);
OSStatus HIViewGetID(HIViewRef view, HIViewID* outID);
OSStatus SetControlID(ControlRef control, const ControlID* id);
OSStatus GetControlID(ControlRef control, ControlID* outID);
// Searches the view's descendants at any depth (not the view itself), in tree order; errUnknownControl
// when none has the ID.
OSStatus HIViewFindByID(HIViewRef startView, HIViewID id, HIViewRef* outView);
// The same from the window's root.
OSStatus GetControlByID(WindowRef window, const ControlID* id, ControlRef* outControl);

// ---------------------------------------------------------------------------------------------------------
// Geometry and drawing.

OSStatus HIViewGetBounds(HIViewRef view, HIRect* outRect);
OSStatus HIViewGetFrame(HIViewRef view, HIRect* outRect);
OSStatus HIViewSetFrame(HIViewRef view, const HIRect* frame);
OSStatus HIViewMoveBy(HIViewRef view, float dx, float dy);
OSStatus HIViewPlaceInSuperviewAt(HIViewRef view, float x, float y);
// Rect versions (window coordinates in a non-composited window, superview coordinates otherwise).
Rect* GetControlBounds(ControlRef control, Rect* outRect);
void SetControlBounds(ControlRef control, const Rect* rect);
void MoveControl(ControlRef control, SInt16 h, SInt16 v);
void SizeControl(ControlRef control, SInt16 w, SInt16 h);
// Converts between views of one window; null stands for the window's root (window content coordinates).
OSStatus HIViewConvertPoint(HIPoint* ioPoint, HIViewRef from, HIViewRef to);
OSStatus HIViewConvertRect(HIRect* ioRect, HIViewRef from, HIViewRef to);

OSStatus HIViewSetNeedsDisplay(HIViewRef view, Boolean needsDisplay);
Boolean HIViewGetNeedsDisplay(HIViewRef view);
// Draws the view and everything inside it now (in a composited window: marks it and redraws the window
// now).
void Draw1Control(ControlRef control);
void DrawControls(WindowRef window);
// Draws an image into rect with its first row at the rectangle's minimum y: upright in a view's top-down
// coordinates.
OSStatus HIViewDrawCGImage(CGContextRef context, const HIRect* rect, CGImageRef image);

// ---------------------------------------------------------------------------------------------------------
// Visibility and states.

OSStatus HIViewSetVisible(HIViewRef view, Boolean visible);
Boolean HIViewIsVisible(HIViewRef view);  // the view and all its ancestors
void ShowControl(ControlRef control);
void HideControl(ControlRef control);
OSStatus SetControlVisibility(ControlRef control, Boolean visible, Boolean draw);
Boolean IsControlVisible(ControlRef control);  // the view's own flag
OSStatus ActivateControl(ControlRef control);
OSStatus DeactivateControl(ControlRef control);
Boolean IsControlActive(ControlRef control);
OSStatus EnableControl(ControlRef control);
OSStatus DisableControl(ControlRef control);
Boolean IsControlEnabled(ControlRef control);
// The hilite is a part code: 0 none, a part while it is pressed, 255 inactive.
void HiliteControl(ControlRef control, ControlPartCode part);
UInt16 GetControlHilite(ControlRef control);

// ---------------------------------------------------------------------------------------------------------
// Value, range, title, command.

SInt32 GetControl32BitValue(ControlRef control);
// Clamped to [minimum, maximum]; a change sends the value-changed event.
void SetControl32BitValue(ControlRef control, SInt32 value);
SInt32 GetControl32BitMinimum(ControlRef control);
void SetControl32BitMinimum(ControlRef control, SInt32 minimum);  // the value follows into the range
SInt32 GetControl32BitMaximum(ControlRef control);
void SetControl32BitMaximum(ControlRef control, SInt32 maximum);
inline SInt16 GetControlValue(ControlRef c) { return SInt16(GetControl32BitValue(c)); }
inline void SetControlValue(ControlRef c, SInt16 v) { SetControl32BitValue(c, v); }

OSStatus SetControlTitleWithCFString(ControlRef control, CFStringRef title);  // null: empty
OSStatus CopyControlTitleAsCFString(ControlRef control, CFStringRef* outTitle);  // always a string
OSStatus SetControlCommandID(ControlRef control, UInt32 commandID);
OSStatus GetControlCommandID(ControlRef control, UInt32* outCommandID);
OSStatus GetControlKind(ControlRef control, ControlKind* outKind);

// ---------------------------------------------------------------------------------------------------------
// Properties (bytes by creator and tag) and control data (by tag and part, answered by the view).

OSStatus SetControlProperty(ControlRef control, OSType creator, OSType tag, ByteCount size, const void* data);
// controlPropertyNotFoundErr when absent; the buffer must hold the whole property (else errDataSizeMismatch).
OSStatus GetControlProperty(ControlRef control, OSType creator, OSType tag, ByteCount bufferSize,
                            ByteCount* actualSize, void* buffer);
OSStatus GetControlPropertySize(ControlRef control, OSType creator, OSType tag, ByteCount* outSize);
OSStatus RemoveControlProperty(ControlRef control, OSType creator, OSType tag);

// The view's handlers answer first; a view of a standard kind answers its own tags; anything else gives
// errDataNotSupported (-30581). A handler's eventNotHandledErr counts as not answered.
OSStatus SetControlData(ControlRef control, ControlPartCode part, ResType tag, ByteCount size, const void* data);
OSStatus GetControlData(ControlRef control, ControlPartCode part, ResType tag, ByteCount bufferSize, void* buffer,
                        ByteCount* actualSize);
OSStatus GetControlDataSize(ControlRef control, ControlPartCode part, ResType tag, ByteCount* outSize);

enum : ResType {
    kControlKindTag = FourCC("kind"),
    kControlFontStyleTag = FourCC("font"),
    kControlStaticTextCFStringTag = FourCC("cfst"),
    kControlEditTextCFStringTag = FourCC("cfst"),
    kControlEditTextSelectionTag = FourCC("sele"),
    kControlEditTextLockedTag = FourCC("lock"),
    kControlEditTextKeyFilterTag = FourCC("fltr"),
    kControlEditTextTextTag = FourCC("text"),
    kControlPopupButtonMenuRefTag = FourCC("mhan"),
    kControlPopupButtonMenuHandleTag = FourCC("mhan"),
};
// Standard kinds, under the signature kControlKindSignatureStandard.
enum : OSType {
    kControlKindSignatureStandard = FourCC("kstd"),
    kControlKindPushButton = FourCC("push"),
    kControlKindCheckBox = FourCC("cbox"),
    kControlKindRadioButton = FourCC("rdbt"),
    kControlKindRadioGroup = FourCC("rgrp"),
    kControlKindStaticText = FourCC("stxt"),
    kControlKindEditText = FourCC("etxt"),
    kControlKindEditUnicodeText = FourCC("eutx"),
    kControlKindPopupButton = FourCC("popb"),
    kControlKindSlider = FourCC("sldr"),
    kControlKindUserPane = FourCC("upan"),
    kControlKindScrollView = FourCC("scrl"),
    kControlKindHIView = FourCC("hivw"),
};

// Standard kinds by code; bounds as for SetControlBounds; window may be null (the view then has none).
OSStatus CreatePushButtonControl(WindowRef window, const Rect* bounds, CFStringRef title, ControlRef* out);
OSStatus CreateCheckBoxControl(WindowRef window, const Rect* bounds, CFStringRef title, SInt32 initialValue,
                               Boolean autoToggle, ControlRef* out);
OSStatus CreateRadioButtonControl(WindowRef window, const Rect* bounds, CFStringRef title, SInt32 initialValue,
                                  Boolean autoToggle, ControlRef* out);
OSStatus CreateRadioGroupControl(WindowRef window, const Rect* bounds, ControlRef* out);
OSStatus CreateStaticTextControl(WindowRef window, const Rect* bounds, CFStringRef text,
                                 const ControlFontStyleRec* style, ControlRef* out);
OSStatus CreateEditUnicodeTextControl(WindowRef window, const Rect* bounds, CFStringRef text, Boolean isPassword,
                                      const ControlFontStyleRec* style, ControlRef* out);
OSStatus CreatePopupButtonControl(WindowRef window, const Rect* bounds, CFStringRef title, SInt16 menuID,
                                  Boolean variableWidth, SInt16 titleWidth, SInt16 titleJustification,
                                  Style titleStyle, ControlRef* out);
OSStatus CreateSliderControl(WindowRef window, const Rect* bounds, SInt32 value, SInt32 minimum, SInt32 maximum,
                             UInt16 orientation, UInt16 numTickMarks, Boolean liveTracking,
                             void* liveTrackingProc, ControlRef* out);
OSStatus CreateUserPaneControl(WindowRef window, const Rect* bounds, UInt32 features, ControlRef* out);
enum : OptionBits { kHIScrollViewOptionsVertScroll = 1, kHIScrollViewOptionsHorizScroll = 2 };
OSStatus HIScrollViewCreate(OptionBits options, HIViewRef* outView);
// A standard view of any kind code above (the layout files use it).
OSStatus KCreateStandardControl(OSType kind, WindowRef window, const Rect* bounds, ControlRef* out);

// Features.
OSStatus HIViewChangeFeatures(HIViewRef view, UInt32 setFeatures, UInt32 clearFeatures);
OSStatus GetControlFeatures(ControlRef control, UInt32* outFeatures);

// Live-tracking actions: called with the part under the pointer at every step of standard tracking (and
// after each value change that tracking makes).
typedef void (*ControlActionProcPtr)(ControlRef control, ControlPartCode part);
typedef ControlActionProcPtr ControlActionUPP;
inline ControlActionUPP NewControlActionUPP(ControlActionProcPtr p) { return p; }
void SetControlAction(ControlRef control, ControlActionUPP action);
ControlActionUPP GetControlAction(ControlRef control);

// Reference constant.
void SetControlReference(ControlRef control, SInt32 data);
SInt32 GetControlReference(ControlRef control);

// ---------------------------------------------------------------------------------------------------------
// Parts, hit testing, tracking.

// The part of the view at a point in its bounds' coordinates (asks the view).
ControlPartCode TestControl(ControlRef control, Point point);
ControlPartCode KHIViewHitTest(HIViewRef view, const HIPoint* point);
// The deepest visible view whose frame holds the point (window content coordinates), and its part.
ControlRef FindControlUnderMouse(Point windowPoint, WindowRef window, ControlPartCode* outPart);
// The deepest visible subview of view at a point in view's coordinates (deep: all levels).
OSStatus HIViewGetSubviewHit(HIViewRef view, const HIPoint* point, Boolean deep, HIViewRef* outView);
// The region of a part, from the view (kEventControlGetPartRegion).
OSStatus GetControlRegion(ControlRef control, ControlPartCode part, RgnHandle outRegion);
// Sends the contextual-click event to the view; menuDisplayed is true when the view answered it.
OSStatus HandleControlContextualMenuClick(ControlRef control, Point where, Boolean* menuDisplayed);

// ---------------------------------------------------------------------------------------------------------
// Keyboard focus.

OSStatus SetKeyboardFocus(WindowRef window, ControlRef control, ControlPartCode part);
OSStatus ClearKeyboardFocus(WindowRef window);
OSStatus GetKeyboardFocus(WindowRef window, ControlRef* outControl);
// Moves the focus to the next (Shift in modifiers: previous) view that takes focus, among the visible,
// enabled descendants of root in tree order, wrapping around.
OSStatus HIViewAdvanceFocus(HIViewRef root, UInt32 modifiers);
OSStatus HIViewGetFocusPart(HIViewRef view, ControlPartCode* outPart);

// ---------------------------------------------------------------------------------------------------------
// Rectangular regions (what GetControlRegion fills).

RgnHandle NewRgn();
void DisposeRgn(RgnHandle region);
void RectRgn(RgnHandle region, const Rect* rect);
void SetRectRgn(RgnHandle region, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom);
Rect* GetRegionBounds(RgnHandle region, Rect* outBounds);
bool EmptyRgn(RgnHandle region);
