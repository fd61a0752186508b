// A view's C++ object: control events to virtual calls, the defaults, and auto-invalidation.
#include "controls/TView.h"

#include <cstring>

namespace {

// Connects one control to one C++ object: the constructor installs a handler for the events listed
// here with the object as its user data, and the destructor removes it. Each event goes through
// the static ViewEventHandler to HandleViewEvent, which unpacks the parameters, calls the matching
// virtual method and writes results back into the event. Value, range and visibility stay in the
// control, and the accessors read them from there. A new case in HandleViewEvent also needs its
// event in this table, or it is not delivered to the handler.
const EventTypeSpec kViewEvents[] = {
    {kEventClassControl, kEventControlHit},
    {kEventClassControl, kEventControlHitTest},
    {kEventClassControl, kEventControlDraw},
    {kEventClassControl, kEventControlSetFocusPart},
    {kEventClassControl, kEventControlActivate},
    {kEventClassControl, kEventControlDeactivate},
    {kEventClassControl, kEventControlTrack},
    {kEventClassControl, kEventControlGetPartRegion},
    {kEventClassControl, kEventControlSetData},
    {kEventClassControl, kEventControlGetData},
    {kEventClassControl, kEventControlGetSizeConstraints},
    {kEventClassControl, kEventControlGetOptimalBounds},
    {kEventClassControl, kEventControlValueFieldChanged},
    {kEventClassControl, kEventControlTitleChanged},
    {kEventClassControl, kEventControlHiliteChanged},
    {kEventClassControl, kEventControlEnabledStateChanged},
    {kEventClassControl, kEventControlBoundsChanged},
    {kEventClassControl, kEventControlVisibilityChanged},
    {kEventClassControl, kEventControlOwningWindowChanged},
    {kEventClassControl, kEventControlDragEnter},
    {kEventClassControl, kEventControlDragWithin},
    {kEventClassControl, kEventControlDragLeave},
    {kEventClassControl, kEventControlDragReceive},
    {kEventClassTextInput, kEventTextInputUnicodeForKeyEvent},
    {kEventClassCommand, kEventCommandProcess},
    {kEventClassCommand, kEventCommandUpdateStatus},
    {kEventClassMouse, kEventMouseWheelMoved},
};

// Reads one event parameter by value. The default fallback is zero or null for the types used
// here, so a handler cannot tell a missing parameter from a real zero.
template <typename T>
T Param(TCarbonEvent& e, EventParamName name, EventParamType type, T fallback = T())
{
    T v = fallback;
    // The fallback is put back after a failed read, whatever the call left in v.
    if (e.GetParameter(name, type, &v) != noErr) v = fallback;
    return v;
}

}  // namespace

TView::TView(HIViewRef inControl) : TObject(inControl)
{
    // The handler keeps a plain pointer to this object, so the object must outlive it.
    // mViewHandler receives the reference that the destructor needs.
    InstallEventHandler(GetControlEventTarget(inControl), ViewEventHandler,
                        ItemCount(sizeof kViewEvents / sizeof kViewEvents[0]), kViewEvents, this, &mViewHandler);
}

TView::~TView()
{
    // Without this, a later event of the control would be passed to a destroyed object.
    if (mViewHandler) RemoveEventHandler(mViewHandler);
}

OSStatus TView::Initialize(TCarbonEvent& inEvent)
{
    // GetBehaviors is virtual and the object is complete by now, so a subclass's bits are
    // included; the same call in the constructor would get TView's own. The final 0 clears no
    // features.
    HIViewChangeFeatures(GetViewRef(), GetBehaviors(), 0);
    return TObject::Initialize(inEvent);
}

// An override should combine its bits with these, or the view no longer reports data access and
// region support.
UInt32 TView::GetBehaviors() { return kControlSupportsDataAccess | kControlSupportsGetRegion; }
void TView::ActiveStateChanged() {}
void TView::BoundsChanged(UInt32, const HIRect&, const HIRect&) {}
void TView::EnabledStateChanged() {}
void TView::HiliteChanged(ControlPartCode, ControlPartCode) {}
void TView::OwninmWindowChanged(WindowRef, WindowRef) {}
void TView::VisibilityChanged() {}
void TView::TitleChanged() {}
void TView::ValueChanged() {}
// eventNotHandledErr lets the event go on to the control's other handlers; an override that
// returns noErr ends it here.
OSStatus TView::ControlHit(ControlPartCode, UInt32) { return eventNotHandledErr; }
void TView::Draw(RgnHandle, CGContextRef) {}

// Answers the control kind tag and declines the rest, so an override should pass the tags it does
// not know up to this one.
OSStatus TView::GetData(OSType inTag, ControlPartCode, Size inSize, Size* outSize, void* inPtr)
{
    if (inTag != kControlKindTag) return errDataNotSupported;
    // The size must match exactly; a larger buffer is refused too.
    if (inSize != Size(sizeof(ControlKind))) return errDataSizeMismatch;
    // A null buffer asks for the size alone: nothing is copied, but outSize is still filled in.
    if (inPtr) {
        ControlKind kind = GetKind();
        std::memcpy(inPtr, &kind, sizeof kind);
    }
    if (outSize) *outSize = sizeof(ControlKind);
    return noErr;
}

OSStatus TView::GetRegion(ControlPartCode, RgnHandle) { return eventNotHandledErr; }
ControlPartCode TView::HitTest(const HIPoint&) { return kControlNoPart; }
OSStatus TView::SetData(OSType, ControlPartCode, Size, const void*) { return eventNotHandledErr; }
OSStatus TView::SetSharedData(OSType, Size, const void*) { return eventNotHandledErr; }
OSStatus TView::MouseWheelMoved(SInt32, UInt32) { return eventNotHandledErr; }
OSStatus TView::SetFocusPart(ControlPartCode, Boolean, ControlPartCode*) { return eventNotHandledErr; }
OSStatus TView::TextInput(TCarbonEvent&) { return eventNotHandledErr; }
OSStatus TView::Track(TCarbonEvent&, ControlPartCode*) { return eventNotHandledErr; }
OSStatus TView::GetSizeConstraints(HISize*, HISize*) { return eventNotHandledErr; }
OSStatus TView::GetOptimalSizeSelf(HISize*, float*) { return eventNotHandledErr; }
// HandleViewEvent turns false into eventNotHandledErr and true into noErr for the three bool drag
// methods.
bool TView::DragEnter(void*) { return false; }
bool TView::DragWithin(void*) { return false; }
bool TView::DragLeave(void*) { return false; }
OSStatus TView::DragReceive(void*) { return eventNotHandledErr; }
OSStatus TView::ProcessCommand(const HICommand&) { return eventNotHandledErr; }
OSStatus TView::UpdateCommandStatus(const HICommand&) { return eventNotHandledErr; }

OSStatus TView::ActivateInterface(Interface inInterface)
{
    // Interfaces add up: kDragAndDrop (1) and then kKeyboardFocus (2) give 3. Without the
    // kKeyboardFocus bit, HandleViewEvent declines focus and text input events before SetFocusPart
    // or TextInput is called.
    mInterfaces |= UInt32(inInterface);
    return noErr;
}

SInt32 TView::GetValue() const { return GetControl32BitValue(GetViewRef()); }
// Nothing is stored in the object. The control reports the change as an event, and that event is
// what calls ValueChanged.
void TView::SetValue(SInt32 inValue) { SetControl32BitValue(GetViewRef(), inValue); }
SInt32 TView::GetMinimum() const { return GetControl32BitMinimum(GetViewRef()); }
void TView::SetMinimum(SInt32 inMinimum) { SetControl32BitMinimum(GetViewRef(), inMinimum); }
SInt32 TView::GetMaximum() const { return GetControl32BitMaximum(GetViewRef()); }
void TView::SetMaximum(SInt32 inMaximum) { SetControl32BitMaximum(GetViewRef(), inMaximum); }
UInt16 TView::GetHilite() const { return GetControlHilite(GetViewRef()); }
Boolean TView::IsEnabled() const { return IsControlEnabled(GetViewRef()); }
Boolean TView::IsActive() const { return IsControlActive(GetViewRef()); }
Boolean TView::IsVisible() const { return HIViewIsVisible(GetViewRef()); }
// Marks the whole view as needing a redraw; it does not call Draw itself.
OSStatus TView::Invalidate() { return HIViewSetNeedsDisplay(GetViewRef(), true); }

HIRect TView::Bounds() const
{
    // Zeroed first because the result of the call is not checked.
    HIRect r = CGRectZero;
    HIViewGetBounds(GetViewRef(), &r);
    return r;
}

HIRect TView::Frame() const
{
    HIRect r = CGRectZero;
    HIViewGetFrame(GetViewRef(), &r);
    return r;
}

OSStatus TView::SetFrame(const HIRect& inFrame) { return HIViewSetFrame(GetViewRef(), &inFrame); }
WindowRef TView::GetOwner() const { return GetControlOwner(GetViewRef()); }

void TView::ChangeAutoInvalidateFlags(UInt32 inSetFlags, UInt32 inClearFlags)
{
    // Clearing comes last, so a flag named in both arguments ends up off. With flags 1, set 8 and
    // clear 1, the result is (1 | 8) & ~1 = 8.
    mAutoInvalidateFlags = (mAutoInvalidateFlags | inSetFlags) & ~inClearFlags;
}

void TView::AutoInvalidate(UInt32 inFlag)
{
    // Does nothing until a subclass has turned the flag on, since the flags start at 0.
    if (mAutoInvalidateFlags & inFlag) Invalidate();
}

OSStatus TView::ViewEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent, void* inUserData)
{
    TCarbonEvent event(inEvent);
    // The user data is the pointer the constructor passed at installation.
    return static_cast<TView*>(inUserData)->HandleViewEvent(inCallRef, event);
}

// Kind numbers have meaning only within their class, so the class is tested first and only control
// events reach the switch. Requests return the virtual method's result. Change notifications
// return eventNotHandledErr even after the method has run, so that other handlers of the control
// still see them.
OSStatus TView::HandleViewEvent(EventHandlerCallRef, TCarbonEvent& inEvent)
{
    if (inEvent.GetClass() == kEventClassTextInput) {
        // A view that has not activated keyboard focus lets the key event go on to other handlers.
        if (!(mInterfaces & kKeyboardFocus)) return eventNotHandledErr;
        return TextInput(inEvent);
    }
    if (inEvent.GetClass() == kEventClassMouse) {
        if (inEvent.GetKind() != kEventMouseWheelMoved) return eventNotHandledErr;
        return MouseWheelMoved(Param<SInt32>(inEvent, kEventParamMouseWheelDelta, typeSInt32),
                               Param<UInt32>(inEvent, kEventParamKeyModifiers, typeUInt32));
    }
    if (inEvent.GetClass() == kEventClassCommand) {
        HICommand command{};
        // Without the command record there is nothing to pass on, so the event is declined rather
        // than sent with an empty command.
        if (inEvent.GetParameter(kEventParamDirectObject, typeHICommand, UInt32(sizeof command), &command) != noErr)
            return eventNotHandledErr;
        // The table lists two command kinds, so whatever is not a process event is a status
        // update.
        return inEvent.GetKind() == kEventCommandProcess ? ProcessCommand(command) : UpdateCommandStatus(command);
    }
    switch (inEvent.GetKind()) {
    case kEventControlHit:
        return ControlHit(Param<ControlPartCode>(inEvent, kEventParamControlPart, typeControlPartCode),
                          Param<UInt32>(inEvent, kEventParamKeyModifiers, typeUInt32));
    case kEventControlHitTest: {
        HIPoint where = Param<HIPoint>(inEvent, kEventParamMouseLocation, typeHIPoint);
        ControlPartCode part = HitTest(where);
        // Missing the view is an answer too: kControlNoPart is written back and the event still
        // counts as handled.
        inEvent.SetParameter(kEventParamControlPart, typeControlPartCode, part);
        return noErr;
    }
    case kEventControlDraw:
        // A missing context parameter becomes null, and Draw overrides use that to tell the two
        // window kinds apart.
        Draw(Param<RgnHandle>(inEvent, kEventParamRgnHandle, typeQDRgnHandle),
             Param<CGContextRef>(inEvent, kEventParamCGContextRef, typeCGContextRef));
        return noErr;
    case kEventControlSetFocusPart: {
        if (!(mInterfaces & kKeyboardFocus)) return eventNotHandledErr;
        ControlPartCode part = Param<ControlPartCode>(inEvent, kEventParamControlPart, typeControlPartCode);
        Boolean everything = Param<Boolean>(inEvent, kEventParamControlFocusEverything, typeBoolean);
        // Starts as the requested part, so an override that accepts the focus without setting a
        // part confirms the request as it stands.
        ControlPartCode actual = part;
        OSStatus err = SetFocusPart(part, everything, &actual);
        if (err == noErr) inEvent.SetParameter(kEventParamControlPart, typeControlPartCode, actual);
        return err;
    }
    case kEventControlActivate:
    case kEventControlDeactivate:
        // Both kinds share this path, so an override asks IsActive which one it was. The method
        // runs before the redraw request so that it can update its state first.
        ActiveStateChanged();
        AutoInvalidate(kAutoInvalidateOnActivate);
        return eventNotHandledErr;
    case kEventControlTrack: {
        ControlPartCode part = Param<ControlPartCode>(inEvent, kEventParamControlPart, typeControlPartCode);
        // The same variable carries the part in and out. It is written back only on noErr, so a
        // declined event keeps its original part.
        OSStatus err = Track(inEvent, &part);
        if (err == noErr) inEvent.SetParameter(kEventParamControlPart, typeControlPartCode, part);
        return err;
    }
    case kEventControlGetPartRegion:
        return GetRegion(Param<ControlPartCode>(inEvent, kEventParamControlPart, typeControlPartCode),
                         Param<RgnHandle>(inEvent, kEventParamControlRegion, typeQDRgnHandle));
    case kEventControlSetData:
        // SetSharedData is offered the tag first, and any result but eventNotHandledErr ends the
        // search, errors included. A shared tag with a wrong size is thus reported at once and is
        // not offered to SetData.
        if (OSStatus shared = SetSharedData(Param<UInt32>(inEvent, kEventParamControlDataTag, typeUInt32),
                                            Param<SInt32>(inEvent, kEventParamControlDataBufferSize, typeSInt32),
                                            Param<void*>(inEvent, kEventParamControlDataBuffer, typePtr));
            shared != eventNotHandledErr)
            return shared;
        return SetData(Param<UInt32>(inEvent, kEventParamControlDataTag, typeUInt32),
                       Param<ControlPartCode>(inEvent, kEventParamControlPart, typeControlPartCode),
                       Param<SInt32>(inEvent, kEventParamControlDataBufferSize, typeSInt32),
                       Param<void*>(inEvent, kEventParamControlDataBuffer, typePtr));
    case kEventControlGetData:
        return GetData(Param<UInt32>(inEvent, kEventParamControlDataTag, typeUInt32),
                       Param<ControlPartCode>(inEvent, kEventParamControlPart, typeControlPartCode),
                       Param<SInt32>(inEvent, kEventParamControlDataBufferSize, typeSInt32),
                       Param<Size*>(inEvent, kEventParamControlDataOutSize, typePtr),
                       Param<void*>(inEvent, kEventParamControlDataBuffer, typePtr));
    case kEventControlGetSizeConstraints: {
        HISize mn{0, 0}, mx{0, 0};
        OSStatus err = GetSizeConstraints(&mn, &mx);
        // The sizes go into the event only on success; otherwise the zeros above would be taken
        // for real limits.
        if (err == noErr) {
            inEvent.SetParameter(kEventParamMinimumSize, typeHISize, mn);
            inEvent.SetParameter(kEventParamMaximumSize, typeHISize, mx);
        }
        return err;
    }
    case kEventControlGetOptimalBounds: {
        HISize size{0, 0};
        float baseline = 0;
        OSStatus err = GetOptimalSizeSelf(&size, &baseline);
        if (err == noErr) {
            // Only the size carries information here; the origin is fixed at zero.
            HIRect r = CGRectMake(0, 0, size.width, size.height);
            inEvent.SetParameter(kEventParamCurrentBounds, typeHIRect, r);
            // The parameter is a 16-bit integer and the cast drops the fraction: a baseline of
            // 11.8 is reported as 11.
            SInt16 b = SInt16(baseline);
            inEvent.SetParameter(kEventParamControlOptimalBaselineOffset, typeSInt16, b);
        }
        return err;
    }
    case kEventControlValueFieldChanged:
        // The hook runs first, so a subclass has its new picture or text ready before the
        // automatic redraw is requested.
        ValueChanged();
        AutoInvalidate(kAutoInvalidateOnValueChange);
        return eventNotHandledErr;
    case kEventControlTitleChanged:
        TitleChanged();
        AutoInvalidate(kAutoInvalidateOnTitleChange);
        return eventNotHandledErr;
    case kEventControlHiliteChanged:
        HiliteChanged(Param<ControlPartCode>(inEvent, kEventParamControlPreviousPart, typeControlPartCode),
                      Param<ControlPartCode>(inEvent, kEventParamControlPart, typeControlPartCode));
        AutoInvalidate(kAutoInvalidateOnHilite);
        return eventNotHandledErr;
    case kEventControlEnabledStateChanged:
        EnabledStateChanged();
        AutoInvalidate(kAutoInvalidateOnEnable);
        return eventNotHandledErr;
    case kEventControlBoundsChanged:
        // No auto-invalidate flag covers bounds, visibility or window changes. An override that
        // needs a redraw after one of them must ask for it itself.
        BoundsChanged(Param<UInt32>(inEvent, kEventParamAttributes, typeUInt32),
                      Param<HIRect>(inEvent, kEventParamOriginalBounds, typeHIRect),
                      Param<HIRect>(inEvent, kEventParamCurrentBounds, typeHIRect));
        return eventNotHandledErr;
    case kEventControlVisibilityChanged:
        VisibilityChanged();
        return eventNotHandledErr;
    case kEventControlOwningWindowChanged:
        OwninmWindowChanged(Param<WindowRef>(inEvent, kEventParamControlOriginalOwningWindow, typeWindowRef),
                            Param<WindowRef>(inEvent, kEventParamControlCurrentOwningWindow, typeWindowRef));
        return eventNotHandledErr;
    case kEventControlDragEnter: return DragEnter(nullptr) ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
    case kEventControlDragWithin: return DragWithin(nullptr) ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
    case kEventControlDragLeave: return DragLeave(nullptr) ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
    case kEventControlDragReceive: return DragReceive(nullptr);
    default: return eventNotHandledErr;
    }
}
