// The base of every custom control of the editor: one control class that draws right in composited and
// non-composited windows (in the second kind over a prerendered image of its static background), the
// class registry by bundle identifier, the non-blocking mouse-tracking loop the subclasses feed with their
// value arithmetic, and the hit that sends the control's command.
#pragma once

#include "controls/TView.h"

class TViewNoCompositingCompatible : public TView {
public:
    ~TViewNoCompositingCompatible() override;

    virtual void FlushStaticBackground();
    // What never moves (a back image, a scale); the base draws nothing.
    virtual void DrawStaticBackground(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing);
    // The moving parts; every control class supplies it.
    virtual void CompatibleDraw(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) = 0;
    virtual OSStatus SetUpTracking(TCarbonEvent& inEvent);
    virtual OSStatus StartTracking(TCarbonEvent& inEvent, HIPoint& ioFrom);
    virtual OSStatus StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom);
    virtual OSStatus StopTracking(TCarbonEvent& inEvent, HIPoint& ioFrom);
    virtual bool UseNonblockingTracking();
    // Paints the static backgrounds of the toolkit ancestors, outermost first, then this control's own.
    virtual void DrawBackgroundImage(CGContextRef inContext);
    virtual OSStatus mouseDragged(TCarbonEvent& inEvent);
    virtual OSStatus mouseUp(TCarbonEvent& inEvent);

    // The editor's marks on a control, set through data tags by whoever binds it: the value a double-click
    // returns to, a MIDI learn waiting for this control, the controller bound to it, and a look of doing
    // nothing in the current mode (the control still works).
    enum : OSType {
        kDefaultValueTag = FourCC("Dflt"),     // SInt32 control value
        kLearnWaitingTag = FourCC("LrnW"),     // 1 byte, non-zero while waiting
        kLearnControllerTag = FourCC("LrnC"),  // SInt32 controller number, -1 for none
        kInactiveLookTag = FourCC("Dimm"),     // 1 byte, non-zero to look inactive
    };
    OSStatus SetSharedData(OSType inTag, Size inSize, const void* inPtr) override;
    bool HasDefaultValue() const { return mHasDefault; }
    SInt32 GetDefaultValue() const { return mDefaultValue; }
    bool IsLearnWaiting() const { return mLearnWaiting; }
    SInt32 GetLearnController() const { return mLearnController; }
    bool LooksInactive() const { return mLooksInactive; }

    OSStatus ControlHit(ControlPartCode inPart, UInt32 inModifiers) override;
    void Draw(RgnHandle inLimitRgn, CGContextRef inContext) override;
    OSStatus GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr) override;
    ControlPartCode HitTest(const HIPoint& inWhere) override;
    OSStatus Track(TCarbonEvent& inEvent, ControlPartCode* outPartHit) override;

    bool IsCompositing() const;
    void ConvertToLocal(HIPoint& ioPoint) const;
    void ConvertToGlobal(HIPoint& ioPoint) const;
    void PrerenderStaticBackground();
    CFBundleRef GetClassBundle() const { return mBundle; }
    CGImageRef GetStaticBackground() const { return mStaticBackground; }
    bool IsTracking() const { return mMouseHandler != nullptr; }

    static OSStatus MouseEventHandler(EventHandlerCallRef inCall, EventRef inEvent, void* inControl);
    // The window-level procedures the editor view installs: the erase patch of a non-composited window's
    // port and the idle timer. They reach the editor only as a TEditorView.
    static void BackgroundEraseRectProc(GrafVerb inVerb, const Rect* inRect);
    static void TimerProc(EventLoopTimerRef inTimer, void* inData);

    // The registry of control classes, by class ID.
    static OSStatus RegisterSubclass(CFStringRef inClassID, TObjectConstructProc inConstructProc);
    static OSStatus UnRegisterSubclass(CFStringRef inClassID);
    static void UnRegisterAllClasses();
    static void SetClassBundle(CFBundleRef inBundle);
    static CFBundleRef GetStaticBundle() { return sStaticBundle; }

    // The bundle identifier, a point and T's class suffix; the caller releases it.
    template <class T>
    static CFStringRef CopyClassIDForBundleID(CFStringRef inBundleID)
    {
        return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@.%@"), inBundleID,
                                        KCFStringMakeConstant(T::kClassSuffix));
    }
    template <class T>
    static OSStatus RegisterClassForBundleID(CFStringRef inBundleID)
    {
        CFStringRef classID = CopyClassIDForBundleID<T>(inBundleID);
        if (!classID) return -108;
        RegisterSubclass(classID, Construct<T>);
        CFRelease(classID);
        return 0;
    }
    template <class T>
    static OSStatus Construct(HIObjectRef inBaseObject, TObject** outObject)
    {
        *outObject = new T(inBaseObject);
        return 0;
    }
    // Makes a control of class ID inClassID (registering it for T when needed); adds it to inWindow's root
    // view when a window is given and gives it inBounds as its frame when they are given.
    template <class T>
    static OSStatus Create(HIViewRef* outControl, const HIRect* inBounds, WindowRef inWindow, CFStringRef inClassID)
    {
        return CreateView(outControl, inBounds, inWindow, inClassID, Construct<T>);
    }

    // False while the editor builds its window: prerendering waits until the whole hierarchy is in place.
    static bool sWindowReady;

protected:
    explicit TViewNoCompositingCompatible(HIViewRef inControl);

    // The title split at each single space (two spaces in a row make an empty token); null without one.
    CFArrayRef CopyTitleTokens() const;
    static CFStringRef TokenAt(CFArrayRef inTokens, CFIndex inIndex)
    {
        return static_cast<CFStringRef>(CFArrayGetValueAtIndex(inTokens, inIndex));
    }
    // The title as ASCII text of at most size − 1 characters; false (and no name) for any other title.
    bool GetTitleASCII(char* outBuffer, CFIndex inSize) const;
    // Draws an image, when there is one, stretched over the bounds.
    void DrawImageInBounds(CGContextRef inContext, CGImageRef inImage) const;

    // Draws the marks above over what the control drew.
    void DrawMarks(CGContextRef inContext) const;
    // True when this mouse-down follows the last one at about the same place within the double-click time.
    bool IsDoubleClick(TCarbonEvent& inEvent, const HIPoint& inWhere);
    // Moves the value by wheel notches: a step per notch for a range of up to 100 values, else a hundredth
    // of the range (a thousandth with Shift); sends the change like a drag.
    OSStatus StepValueByWheel(SInt32 inDelta, UInt32 inModifiers);
    // A double-click's action: the default value, when one was given. True when it was set.
    bool ReturnToDefault();

    // Reads the 'wmou' point of a mouse event and converts it to view coordinates.
    HIPoint GetLocalMouse(TCarbonEvent& inEvent) const;
    UInt32 GetModifiers(TCarbonEvent& inEvent) const;

    CFBundleRef mBundle = nullptr;
    HIPoint mTrackingPoint = {0, 0};
    EventHandlerRef mMouseHandler = nullptr;
    CGImageRef mStaticBackground = nullptr;

private:
    bool mHasDefault = false;
    SInt32 mDefaultValue = 0;
    bool mLearnWaiting = false;
    SInt32 mLearnController = -1;
    bool mLooksInactive = false;
    double mLastDownTime = -1;
    HIPoint mLastDownPoint = {0, 0};

    static OSStatus CreateView(HIViewRef* outControl, const HIRect* inBounds, WindowRef inWindow,
                               CFStringRef inClassID, TObjectConstructProc inConstructProc);
    static void releaseImageBuffer(void* info, const void* data, size_t size);

    static CFBundleRef sStaticBundle;
    static CFMutableDictionaryRef mRegisteryCache;
};
