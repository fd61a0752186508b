// A view's C++ object: the view system's control events become virtual calls, with the defaults the
// controls build on, and value, title, hilite, enabled and activation changes redraw the view when its
// auto-invalidate flag for them is set.
#pragma once

#include "controls/TObject.h"
#include "platform/views/HIToolbox.h"

class TView : public TObject {
public:
    enum {
        kAutoInvalidateOnActivate = 1 << 0,
        kAutoInvalidateOnHilite = 1 << 1,
        kAutoInvalidateOnEnable = 1 << 2,
        kAutoInvalidateOnValueChange = 1 << 3,
        kAutoInvalidateOnTitleChange = 1 << 4,
    };
    enum Interface { kDragAndDrop = 1, kKeyboardFocus = 2 };

    ~TView() override;

    virtual ControlKind GetKind() = 0;
    virtual UInt32 GetBehaviors();
    virtual void ActiveStateChanged();
    virtual void BoundsChanged(UInt32 inOptions, const HIRect& inOriginalBounds, const HIRect& inCurrentBounds);
    virtual void EnabledStateChanged();
    virtual void HiliteChanged(ControlPartCode inOriginalPart, ControlPartCode inCurrentPart);
    virtual void OwninmWindowChanged(WindowRef inOriginalWindow, WindowRef inCurrentWindow);
    virtual void VisibilityChanged();
    virtual void TitleChanged();
    virtual void ValueChanged();
    virtual OSStatus ControlHit(ControlPartCode inPart, UInt32 inModifiers);
    // inContext is null in a window without compositing.
    virtual void Draw(RgnHandle inLimitRgn, CGContextRef inContext);
    virtual OSStatus GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr);
    virtual OSStatus GetRegion(ControlPartCode inPart, RgnHandle outRgn);
    virtual ControlPartCode HitTest(const HIPoint& inWhere);
    virtual OSStatus SetData(OSType inTag, ControlPartCode inPart, Size inSize, const void* inPtr);
    virtual OSStatus SetFocusPart(ControlPartCode inDesiredFocus, Boolean inFocusEverything,
                                  ControlPartCode* outActualFocus);
    virtual OSStatus TextInput(TCarbonEvent& inEvent);
    virtual OSStatus Track(TCarbonEvent& inEvent, ControlPartCode* outPartHit);
    virtual OSStatus GetSizeConstraints(HISize* outMin, HISize* outMax);
    virtual OSStatus GetOptimalSizeSelf(HISize* outSize, float* outBaseLine);
    virtual bool DragEnter(void* inDrag);
    virtual bool DragWithin(void* inDrag);
    virtual bool DragLeave(void* inDrag);
    virtual OSStatus DragReceive(void* inDrag);
    virtual OSStatus ProcessCommand(const HICommand& inCommand);
    virtual OSStatus UpdateCommandStatus(const HICommand& inCommand);
    virtual OSStatus ActivateInterface(Interface inInterface);
    // A turn of the mouse wheel over the view, in notches (positive: up); not taken by default.
    virtual OSStatus MouseWheelMoved(SInt32 inDelta, UInt32 inModifiers);
    // Data tags every control of a family takes, asked before SetData; not taken by default.
    virtual OSStatus SetSharedData(OSType inTag, Size inSize, const void* inPtr);

    // Accessors.
    ControlRef GetViewRef() const { return GetObjectRef(); }
    SInt32 GetValue() const;
    void SetValue(SInt32 inValue);
    SInt32 GetMinimum() const;
    void SetMinimum(SInt32 inMinimum);
    SInt32 GetMaximum() const;
    void SetMaximum(SInt32 inMaximum);
    UInt16 GetHilite() const;
    Boolean IsEnabled() const;
    Boolean IsActive() const;
    Boolean IsVisible() const;
    OSStatus Invalidate();
    HIRect Bounds() const;  // view coordinates
    HIRect Frame() const;   // parent coordinates
    OSStatus SetFrame(const HIRect& inFrame);
    WindowRef GetOwner() const;
    UInt32 GetAutoInvalidateFlags() const { return mAutoInvalidateFlags; }
    void ChangeAutoInvalidateFlags(UInt32 inSetFlags, UInt32 inClearFlags);

    // Reports GetBehaviors() as the view's features (the object handler does this before Initialize runs,
    // so that subclasses that do not call up still report theirs).
    OSStatus Initialize(TCarbonEvent& inEvent) override;

protected:
    explicit TView(HIViewRef inControl);

private:
    static OSStatus ViewEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent, void* inUserData);
    OSStatus HandleViewEvent(EventHandlerCallRef inCallRef, TCarbonEvent& inEvent);
    void AutoInvalidate(UInt32 inFlag);

    UInt32 mAutoInvalidateFlags = 0;
    EventHandlerRef mViewHandler = nullptr;
    UInt32 mInterfaces = 0;
};
