// The custom control base: registry, drawing in both window kinds, prerendered static backgrounds,
// non-blocking tracking and the command on a hit.
#include "controls/TViewNoCompositingCompatible.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/AUGUI.h"
#include "controls/ControlKinds.h"
#include "controls/TEditorView.h"

// Gives custom controls one path for drawing, tracking and commands in windows with and without
// compositing. RegisterSubclass and CreateView make the views, and the cached class handles let
// the classes be unregistered later. Draw picks the window kind, then paints the static
// background, the control through CompatibleDraw, and the marks. For a control that opts in, Track
// installs a mouse handler on the window, drags go to StillTracking, and the release removes the
// handler and posts a control hit. These static members are shared by the views, while the
// prerendered background and mouse handler belong to one view.
bool TViewNoCompositingCompatible::sWindowReady = false;
CFBundleRef TViewNoCompositingCompatible::sStaticBundle = nullptr;
// Maps a class ID to its class handle. It stays null until the first successful registration, so
// its users test for that.
CFMutableDictionaryRef TViewNoCompositingCompatible::mRegisteryCache = nullptr;

namespace {
constexpr OSType kTViewTag = FourCC("TVew");
// The control counts as a single part: HitTest gives this code for any point inside the bounds.
constexpr ControlPartCode kHitPart = 10;

CFTypeRef AsCF(CFBundleRef bundle) { return reinterpret_cast<CFTypeRef>(bundle); }
}  // namespace

TViewNoCompositingCompatible::TViewNoCompositingCompatible(HIViewRef inControl) : TView(inControl)
{
    // The view holds its own reference to the bundle set at this moment. A later SetClassBundle
    // affects new views and leaves this one with its old bundle.
    if (sStaticBundle) mBundle = reinterpret_cast<CFBundleRef>(const_cast<KCFObject*>(CFRetain(AsCF(sStaticBundle))));
}

TViewNoCompositingCompatible::~TViewNoCompositingCompatible()
{
    // The handler sits on the window and points to this object, so it must go if the view dies in
    // the middle of a drag.
    if (mMouseHandler) RemoveEventHandler(mMouseHandler);
    // CFRelease must not be given null, hence the test; CGImageRelease accepts it.
    if (mBundle) CFRelease(AsCF(mBundle));
    CGImageRelease(mStaticBackground);
}

// ---------------------------------------------------------------------------------------------------------
// Registry.

void TViewNoCompositingCompatible::SetClassBundle(CFBundleRef inBundle)
{
    // Retained before the old one is released, so setting the same bundle again cannot free it in
    // between.
    if (inBundle) CFRetain(AsCF(inBundle));
    if (sStaticBundle) CFRelease(AsCF(sStaticBundle));
    sStaticBundle = inBundle;
}

OSStatus TViewNoCompositingCompatible::RegisterSubclass(CFStringRef inClassID, TObjectConstructProc inConstructProc)
{
    // -50 is the Toolbox's paramErr.
    if (!inClassID || !inConstructProc) return -50;
    HIObjectClassRef classRef = nullptr;
    // The construct procedure travels as the class's user data, so one shared event handler can
    // serve every registered class.
    OSStatus status = HIObjectRegisterSubclass(inClassID, kHIViewClassID, 0, TObject::ObjectEventHandler, 4,
                                               TObject::kObjectEvents,
                                               reinterpret_cast<void*>(inConstructProc), &classRef);
    if (status != noErr) return status;
    if (!mRegisteryCache)
        mRegisteryCache =
            CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The dictionary's value callbacks retain and release CF objects, so the bare handle cannot be
    // stored as it is; a CFNumber carries its address.
    int64_t handle = int64_t(reinterpret_cast<intptr_t>(classRef));
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt64Type, &handle);
    CFDictionarySetValue(mRegisteryCache, inClassID, number);
    // The dictionary now holds its own reference.
    CFRelease(number);
    return noErr;
}

namespace {
// Reverses the wrapping done in RegisterSubclass. If the number cannot be read the handle stays 0,
// and the callers skip a null handle.
HIObjectClassRef HandleOf(const void* value)
{
    int64_t handle = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &handle);
    return reinterpret_cast<HIObjectClassRef>(intptr_t(handle));
}

// The result is dropped, so a class that cannot be unregistered does not keep the others from
// their turn.
void UnregisterEntry(const void*, const void* value, void*)
{
    if (HIObjectClassRef handle = HandleOf(value)) HIObjectUnregisterClass(handle);
}
}  // namespace

OSStatus TViewNoCompositingCompatible::UnRegisterSubclass(CFStringRef inClassID)
{
    const void* value = nullptr;
    // An ID that is not in the cache counts as already unregistered, so repeating the call is
    // harmless.
    if (!mRegisteryCache || !inClassID || !CFDictionaryGetValueIfPresent(mRegisteryCache, inClassID, &value))
        return noErr;
    HIObjectClassRef handle = HandleOf(value);
    OSStatus status = handle ? HIObjectUnregisterClass(handle) : noErr;
    // The entry goes even when unregistering failed; a second call then returns noErr without
    // another try.
    CFDictionaryRemoveValue(mRegisteryCache, inClassID);
    return status;
}

void TViewNoCompositingCompatible::UnRegisterAllClasses()
{
    if (!mRegisteryCache) return;
    // Emptied in a separate step, because a dictionary must not change while a function is being
    // applied to it.
    CFDictionaryApplyFunction(mRegisteryCache, UnregisterEntry, nullptr);
    CFDictionaryRemoveAllValues(mRegisteryCache);
}

OSStatus TViewNoCompositingCompatible::CreateView(HIViewRef* outControl, const HIRect* inBounds, WindowRef inWindow,
                                                  CFStringRef inClassID, TObjectConstructProc inConstructProc)
{
    if (!outControl || !inClassID) return -50;
    *outControl = nullptr;
    EventRef initialize = nullptr;
    OSStatus status = CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, kEventAttributeNone,
                                  &initialize);
    if (status != noErr) return status;
    // The result is ignored on purpose of reuse: for the second view of a class the ID is already
    // registered and this call reports an error. HIObjectCreate then decides whether the class is
    // usable.
    RegisterSubclass(inClassID, inConstructProc);
    HIObjectRef object = nullptr;
    status = HIObjectCreate(inClassID, initialize, &object);
    // Released before the status test, so both outcomes give the event back.
    ReleaseEvent(initialize);
    if (status != noErr) return status;
    // Without a window the view is created but not embedded, and placing it is left to the caller.
    if (inWindow) HIViewAddSubview(HIViewGetRoot(inWindow), object);
    // Set after embedding, because a frame is expressed in the parent's coordinates.
    if (inBounds) HIViewSetFrame(object, inBounds);
    *outControl = object;
    return noErr;
}

// ---------------------------------------------------------------------------------------------------------
// Geometry.

bool TViewNoCompositingCompatible::IsCompositing() const
{
    WindowRef owner = GetOwner();
    WindowAttributes attributes = 0;
    // A view without a window, or one whose attributes cannot be read, counts as not composited.
    return owner && GetWindowAttributes(owner, &attributes) == noErr && (attributes & kWindowCompositingAttribute);
}

void TViewNoCompositingCompatible::ConvertToLocal(HIPoint& ioPoint) const
{
    // Without compositing the frame's origin is taken off by hand: with the frame at (40, 20), the
    // window point (50, 25) becomes (10, 5).
    if (!IsCompositing()) {
        HIRect frame = Frame();
        ioPoint.x -= frame.origin.x;
        ioPoint.y -= frame.origin.y;
    }
    HIViewConvertPoint(&ioPoint, nullptr, GetViewRef());
}

void TViewNoCompositingCompatible::ConvertToGlobal(HIPoint& ioPoint) const
{
    HIViewConvertPoint(&ioPoint, GetViewRef(), nullptr);
}

HIPoint TViewNoCompositingCompatible::GetLocalMouse(TCarbonEvent& inEvent) const
{
    HIPoint where = {0, 0};
    inEvent.GetParameter(kEventParamWindowMouseLocation, typeHIPoint, &where);
    ConvertToLocal(where);
    return where;
}

UInt32 TViewNoCompositingCompatible::GetModifiers(TCarbonEvent& inEvent) const
{
    UInt32 modifiers = 0;
    // The wildcard type accepts the parameter in whatever type it was stored. If it is missing,
    // the result is 0, meaning no modifier keys.
    inEvent.GetParameter(kEventParamKeyModifiers, typeWildCard, &modifiers);
    return modifiers;
}

// The caller releases the array; null means the title could not be read. Each single space
// separates, so two in a row give an empty token between them: "a  b" becomes "a", "", "b".
CFArrayRef TViewNoCompositingCompatible::CopyTitleTokens() const
{
    KCFHolder<CFStringRef> title;
    if (CopyControlTitleAsCFString(GetViewRef(), title.out()) != noErr || !title) return nullptr;
    return CFStringCreateArrayBySeparatingStrings(nullptr, title, CFSTR(" "));
}

bool TViewNoCompositingCompatible::GetTitleASCII(char* outBuffer, CFIndex inSize) const
{
    if (!outBuffer || inSize < 1) return false;
    // The buffer is a valid empty string from here on, so a caller that ignores the result still
    // reads terminated text.
    outBuffer[0] = 0;
    KCFHolder<CFStringRef> title;
    if (CopyControlTitleAsCFString(GetViewRef(), title.out()) != noErr || !title) return false;
    // Fails if a character is not ASCII or the text with its terminator does not fit: a buffer of
    // 100 takes at most 99 characters.
    if (CFStringGetCString(title, outBuffer, inSize, kCFStringEncodingASCII)) return true;
    // A failed conversion may have left part of the title behind.
    outBuffer[0] = 0;
    return false;
}

void TViewNoCompositingCompatible::DrawImageInBounds(CGContextRef inContext, CGImageRef inImage) const
{
    if (!inImage) return;
    HIRect bounds = Bounds();
    // The image is stretched to the bounds, whatever its own size.
    HIViewDrawCGImage(inContext, &bounds, inImage);
}

ControlPartCode TViewNoCompositingCompatible::HitTest(const HIPoint& inWhere)
{
    // The left and top edges belong to the rectangle, the right and bottom ones do not: in bounds
    // 100 wide from 0, x = 0 hits and x = 100 misses.
    return CGRectContainsPoint(Bounds(), inWhere) ? kHitPart : ControlPartCode(kControlNoPart);
}

OSStatus TViewNoCompositingCompatible::GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize,
                                               void* inPtr)
{
    // This private tag is how DrawBackgroundImage recognises ancestors built on this class and
    // gets their objects. Other tags go up to TView.
    if (inTag != kTViewTag) return TView::GetData(inTag, inPart, inSize, outSize, inPtr);
    // The object's address: a pointer wide.
    if (inSize != Size(sizeof(TViewNoCompositingCompatible*))) return kViewErrDataSizeMismatch;
    // The pointer is lent, not owned: it is good only as long as the view exists.
    if (inPtr) *static_cast<TViewNoCompositingCompatible**>(inPtr) = this;
    if (outSize) *outSize = inSize;
    return noErr;
}

OSStatus TViewNoCompositingCompatible::ControlHit(ControlPartCode, UInt32)
{
    UInt32 command = 0;
    // A disabled control, or one whose command ID is 0, declines the hit, and other handlers may
    // take it.
    if (!IsEnabled() || GetControlCommandID(GetViewRef(), &command) != noErr || command == 0)
        return eventNotHandledErr;
    EventRef event = nullptr;
    if (CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeNone, &event) != noErr)
        return eventNotHandledErr;
    HICommandExtended record = {};
    // The attribute tells receivers that source.control is the valid member of the source union.
    record.attributes = kHICommandFromControl;
    record.commandID = command;
    record.source.control = GetViewRef();
    // The extended record is passed under the plain command type; TView's handler reads just the
    // HICommand part from it.
    OSStatus status = SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof record, &record);
    if (status == noErr)
        SendEventToEventTargetWithOptions(event, GetControlEventTarget(GetViewRef()), kEventTargetSendToAllHandlers);
    ReleaseEvent(event);
    // Reports whether the command could be built and sent, not whether a handler accepted it.
    return status == noErr ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
}

// ---------------------------------------------------------------------------------------------------------
// Drawing.

void TViewNoCompositingCompatible::DrawStaticBackground(RgnHandle, CGContextRef, bool) {}

// A context means a composited window, where the system has set up the drawing. Without one, the
// method selects the window's port, erases, opens its own context and draws the same layers in the
// same order.
void TViewNoCompositingCompatible::Draw(RgnHandle inLimitRgn, CGContextRef inContext)
{
    if (inContext) {
        DrawStaticBackground(inLimitRgn, inContext, true);
        CompatibleDraw(inLimitRgn, inContext, true);
        DrawMarks(inContext);
        return;
    }
    WindowRef owner = GetOwner();
    if (!owner) return;
    // EraseRect works on the current port, so the window's port must be selected first.
    SetPortWindowPort(owner);
    const HIRect bounds = Bounds();
    Rect qdBounds;
    AUGUI::HIRectToQDRect(bounds, qdBounds);
    EraseRect(&qdBounds);
    // Built on the first draw and after a flush. If it cannot be built, mStaticBackground stays
    // null and the background is drawn directly below.
    if (!mStaticBackground) PrerenderStaticBackground();

    CGrafPtr port = GetWindowPort(owner);
    CGContextRef context = nullptr;
    // Nothing was opened here, so leaving without QDEndCGContext is correct.
    if (QDBeginCGContext(port, &context) != noErr || !context) return;
    Rect portBounds;
    GetPortBounds(port, &portBounds);
    // Turns the bottom-up context top-down like the port: in a port 300 high, y = 10 lands at 300
    // - 10 = 290 from the bottom.
    CGContextTranslateCTM(context, 0, CGFloat(portBounds.bottom - portBounds.top));
    CGContextScaleCTM(context, 1, -1);
    if (mStaticBackground)
        HIViewDrawCGImage(context, &bounds, mStaticBackground);
    else
        DrawStaticBackground(inLimitRgn, context, false);
    // Set after the background, so it limits the control and its marks but not
    // DrawStaticBackground.
    CGContextClipToRect(context, bounds);
    CompatibleDraw(inLimitRgn, context, false);
    DrawMarks(context);
    // Must come before the context is closed, so that the drawing is marked for transfer to the
    // window.
    CGContextSynchronize(context);
    QDEndCGContext(port, &context);
}

OSStatus TViewNoCompositingCompatible::SetSharedData(OSType inTag, Size inSize, const void* inPtr)
{
    // The first switch checks the tag and size and the second reads the data, so no value is read
    // from a buffer of the wrong size. Unknown tags leave here, and TView then offers them to
    // SetData.
    switch (inTag) {
    case kDefaultValueTag:
    case kLearnControllerTag:
        if (inSize != Size(sizeof(SInt32))) return kViewErrDataSizeMismatch;
        break;
    case kLearnWaitingTag:
    case kInactiveLookTag:
        if (inSize != 1) return kViewErrDataSizeMismatch;
        break;
    default:
        return eventNotHandledErr;
    }
    if (!inPtr) return -50;
    switch (inTag) {
    case kDefaultValueTag:
        mDefaultValue = *static_cast<const SInt32*>(inPtr);
        // A separate flag is needed because any number, 0 included, can be a default. It has no
        // visible effect, so this case returns without a redraw.
        mHasDefault = true;
        return noErr;
    case kLearnControllerTag:
        // A negative number means no controller, and DrawMarks then shows no badge for it.
        mLearnController = *static_cast<const SInt32*>(inPtr);
        break;
    case kLearnWaitingTag:
        mLearnWaiting = *static_cast<const uint8_t*>(inPtr) != 0;
        break;
    default:
        mLooksInactive = *static_cast<const uint8_t*>(inPtr) != 0;
        break;
    }
    // The remaining tags change what DrawMarks paints, so the view has to be redrawn.
    Invalidate();
    return noErr;
}

namespace {
// The skin's accent, for the learn marks, and the panel's shade that veils an inactive control.
constexpr float kAccent[3] = {0.988f, 0.659f, 0.251f};
// The last number is the opacity: at 0.66, about a third of the control still shows through.
constexpr float kVeil[4] = {0.160f, 0.176f, 0.208f, 0.66f};
}  // namespace

void TViewNoCompositingCompatible::DrawMarks(CGContextRef inContext) const
{
    // With no mark to show, the context is left untouched.
    if (!inContext || (!mLooksInactive && !mLearnWaiting && mLearnController < 0)) return;
    const HIRect bounds = Bounds();
    CGContextSaveGState(inContext);
    // The veil goes first, so the learn frame and badge stay at full strength on an inactive
    // control.
    if (mLooksInactive) {
        CGContextSetRGBFillColor(inContext, kVeil[0], kVeil[1], kVeil[2], kVeil[3]);
        CGContextFillRect(inContext, bounds);
    }
    if (mLearnWaiting) {
        CGContextSetRGBStrokeColor(inContext, kAccent[0], kAccent[1], kAccent[2], 1);
        // A line of width 2 is centred on its path, so the inset of 1 keeps the whole frame inside
        // the bounds.
        CGContextStrokeRectWithWidth(inContext, CGRectInset(bounds, 1, 1), 2);
    }
    if (mLearnController >= 0 || mLearnWaiting) {
        char text[16];
        // Waiting takes precedence over an assigned controller. The longest number,
        // "CC2147483647", needs 13 bytes with its terminator and fits.
        if (mLearnWaiting)
            std::snprintf(text, sizeof text, "MIDI?");
        else
            std::snprintf(text, sizeof text, "CC%d", int(mLearnController));
        CGContextSelectFont(inContext, "DejaVu Sans-Bold", 8, kKCGEncodingUTF8);
        CGFloat width = 0, ascent = 0, descent = 0;
        KCGContextMeasureText(inContext, text, std::strlen(text), &width, &ascent, &descent);
        // The badge sits in the top right corner, sized to the text: a measured width of 20.3
        // rounds up to 21 and gives a badge 27 wide, with 3 points on either side.
        const HIRect badge = CGRectMake(CGRectGetMaxX(bounds) - std::ceil(width) - 6, CGRectGetMinY(bounds),
                                        std::ceil(width) + 6, std::ceil(ascent + descent) + 3);
        CGContextSetRGBFillColor(inContext, kAccent[0], kAccent[1], kAccent[2], 1);
        CGContextFillRect(inContext, badge);
        CGContextSetRGBFillColor(inContext, 0.08f, 0.08f, 0.09f, 1);
        // The context runs top-down; the text space runs up.
        CGContextSetTextMatrix(inContext, CGAffineTransformMakeScale(1, -1));
        CGContextShowTextAtPoint(inContext, CGRectGetMinX(badge) + 3, CGRectGetMinY(badge) + 1.5f + ascent, text,
                                 std::strlen(text));
    }
    CGContextRestoreGState(inContext);
}

// Call this once for each mouse press, because every call updates the remembered time and point.
bool TViewNoCompositingCompatible::IsDoubleClick(TCarbonEvent& inEvent, const HIPoint& inWhere)
{
    const double t = inEvent.GetTime();
    // GetDblTime counts ticks of 1/60 second, so 30 ticks allow half a second. The second press
    // must also lie less than 5 points away on both axes. A negative stored time means there is no
    // first press to pair with.
    const bool twice = mLastDownTime >= 0 && t - mLastDownTime < GetDblTime() / 60.0 &&
                       std::fabs(inWhere.x - mLastDownPoint.x) < 5 && std::fabs(inWhere.y - mLastDownPoint.y) < 5;
    // A third click starts a new pair.
    mLastDownTime = twice ? -1 : t;
    mLastDownPoint = inWhere;
    return twice;
}

bool TViewNoCompositingCompatible::ReturnToDefault()
{
    if (!mHasDefault) return false;
    // The default is fitted to the current range, which may have changed since it was set. False
    // above tells the caller that no default exists.
    SetValue(RoundAndClamp(mDefaultValue, GetMinimum(), GetMaximum()));
    return true;
}

OSStatus TViewNoCompositingCompatible::StepValueByWheel(SInt32 inDelta, UInt32 inModifiers)
{
    const float range = RangeOf(GetMinimum(), GetMaximum());
    // An empty range or a zero turn changes nothing but still counts as handled.
    if (range <= 0 || inDelta == 0) return noErr;
    double step = 1;
    // Up to a range of 100 each notch moves by 1. Beyond that it moves by a hundredth of the
    // range, or a thousandth with shift: a range of 1000 gives steps of 10 and 1.
    if (range > 100) step = range / ((inModifiers & shiftKey) ? 1000.0 : 100.0);
    SetValue(RoundAndClamp(double(GetValue()) + inDelta * step, GetMinimum(), GetMaximum()));
    return noErr;
}

void TViewNoCompositingCompatible::releaseImageBuffer(void* info, const void* data, size_t)
{
    // data is the aligned address the pixels start at; info is the block's own start, the only
    // address that free accepts.
    if (data) std::free(info);
}

void TViewNoCompositingCompatible::PrerenderStaticBackground()
{
    // Until the flag is set no picture is cached, and Draw paints the static background directly.
    if (!sWindowReady) return;
    const HIRect bounds = Bounds();
    // Written as a negated comparison so that a size that is not a number is rejected along with
    // one below a point.
    if (!(bounds.size.width >= 1) || !(bounds.size.height >= 1)) return;
    // At the window's density, so that the background stays as sharp as what is drawn over it.
    const double scale = KWindowGetBackingScale(GetOwner());
    // The size is cut to whole points before scaling: a width of 101.7 at scale 1.5 becomes 101 *
    // 1.5 = 151.5, rounded to 152 pixels and 608 bytes a row.
    const size_t w = size_t(std::lround(size_t(bounds.size.width) * scale));
    const size_t h = size_t(std::lround(size_t(bounds.size.height) * scale));
    const size_t rowBytes = 4 * w;
    void* base = nullptr;
    // Two addresses come back: buffer is where the pixels go, base is what must be freed.
    void* buffer = AUGUI::malloc_aligned(rowBytes * h, base);
    if (!buffer) return;
    // Four bytes a pixel with the alpha byte ignored. The context and the image below must use the
    // same layout, or the colours would be misread.
    const CGBitmapInfo layout = CGBitmapInfo(kCGImageAlphaNoneSkipFirst) | kCGBitmapByteOrder32Host;
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = CGBitmapContextCreate(buffer, w, h, 8, rowBytes, space, layout);
    if (!context) {
        CGColorSpaceRelease(space);
        std::free(base);
        return;
    }
    // Together these steps map points to pixels, turn the axis top-down and bring the bounds'
    // origin to the bitmap's top left corner, so the drawing code can use view coordinates.
    CGContextScaleCTM(context, CGFloat(scale), CGFloat(scale));
    CGContextTranslateCTM(context, 0, bounds.size.height);
    CGContextScaleCTM(context, 1, -1);
    CGContextTranslateCTM(context, -bounds.origin.x, -bounds.origin.y);
    CGContextSetRGBFillColor(context, 255, 255, 255, 255);
    CGContextFillRect(context, bounds);
    DrawBackgroundImage(context);
    // Drawing has to be finished before the image is made from the same memory.
    CGContextRelease(context);

    // From here the provider is responsible for the memory and frees it through releaseImageBuffer
    // when its last reference goes.
    CGDataProviderRef provider = CGDataProviderCreateWithData(base, buffer, rowBytes * h, releaseImageBuffer);
    if (!provider) {
        std::free(base);
        CGColorSpaceRelease(space);
        return;
    }
    mStaticBackground = CGImageCreate(w, h, 8, 32, rowBytes, space, layout, provider, nullptr, true,
                                      kCGRenderingIntentDefault);
    // The image keeps the provider alive. If the image could not be made, this release frees the
    // pixels, and with mStaticBackground null a later draw tries again.
    CGDataProviderRelease(provider);
    CGColorSpaceRelease(space);
}

void TViewNoCompositingCompatible::DrawBackgroundImage(CGContextRef inContext)
{
    // Looks for the nearest ancestor built on this class; views of other kinds do not answer the
    // tag and are passed over.
    for (HIViewRef ancestor = HIViewGetSuperview(GetViewRef()); ancestor; ancestor = HIViewGetSuperview(ancestor)) {
        TViewNoCompositingCompatible* control = nullptr;
        if (GetControlData(ancestor, 0, kTViewTag, sizeof control, &control, nullptr) == noErr && control) {
            // That ancestor draws its own ancestors first, so the layers build up from the
            // outermost inwards. The break is needed because going on would draw the outer layers
            // a second time.
            control->DrawBackgroundImage(inContext);
            break;
        }
    }
    // Drawn last, so this view's background lies on top of its ancestors'.
    DrawStaticBackground(nullptr, inContext, IsCompositing());
}

void TViewNoCompositingCompatible::FlushStaticBackground()
{
    // Without a cached picture there is nothing outdated to replace, so no redraw is requested
    // either.
    if (!mStaticBackground) return;
    CGImageRelease(mStaticBackground);
    mStaticBackground = nullptr;
    Invalidate();
}

// ---------------------------------------------------------------------------------------------------------
// Tracking.

bool TViewNoCompositingCompatible::UseNonblockingTracking() { return false; }
OSStatus TViewNoCompositingCompatible::StartTracking(TCarbonEvent&, HIPoint&) { return noErr; }
OSStatus TViewNoCompositingCompatible::StillTracking(TCarbonEvent&, HIPoint&) { return noErr; }

OSStatus TViewNoCompositingCompatible::Track(TCarbonEvent& inEvent, ControlPartCode* outPartHit)
{
    // Set before the opt-in test, so the caller's variable is defined on both paths.
    if (outPartHit) *outPartHit = kControlNoPart;
    // Declining leaves the press to the control's standard tracking.
    if (!UseNonblockingTracking()) return eventNotHandledErr;
    // Returns as soon as the handler is installed; the drag itself arrives later as separate
    // events, and the window's event loop keeps running.
    return SetUpTracking(inEvent);
}

OSStatus TViewNoCompositingCompatible::SetUpTracking(TCarbonEvent& inEvent)
{
    static const EventTypeSpec kMouseEvents[] = {{kEventClassMouse, kEventMouseUp},
                                                 {kEventClassMouse, kEventMouseDragged}};
    // A handler is still here if an earlier drag never saw its release. Installing a second one
    // would lose the first reference and deliver each movement twice.
    if (mMouseHandler) {
        RemoveEventHandler(mMouseHandler);
        mMouseHandler = nullptr;
    }
    // Installed on the window and not on the view, so that movements and the release arrive even
    // when the mouse has left the bounds.
    if (WindowRef owner = GetOwner())
        InstallEventHandler(GetWindowEventTarget(owner), MouseEventHandler, 2, kMouseEvents, this, &mMouseHandler);
    HIPoint where = {0, 0};
    inEvent.GetParameter(kEventParamMouseLocation, typeHIPoint, &where);
    if (!IsCompositing()) {
        HIRect frame = Frame();
        where.x -= frame.origin.x;
        where.y -= frame.origin.y;
    }
    // The point is in place before StartTracking, which gets it by reference and may move it.
    // Later drags measure from it.
    mTrackingPoint = where;
    StartTracking(inEvent, mTrackingPoint);
    return noErr;
}

OSStatus TViewNoCompositingCompatible::MouseEventHandler(EventHandlerCallRef, EventRef inEvent, void* inControl)
{
    auto* control = static_cast<TViewNoCompositingCompatible*>(inControl);
    // Returning eventNotHandledErr leaves the event to the window's other handlers.
    if (!control || GetEventClass(inEvent) != kEventClassMouse) return eventNotHandledErr;
    TCarbonEvent event(inEvent);
    switch (GetEventKind(inEvent)) {
    case kEventMouseUp:
        return control->mouseUp(event);
    case kEventMouseDragged:
        return control->mouseDragged(event);
    default:
        return eventNotHandledErr;
    }
}

OSStatus TViewNoCompositingCompatible::mouseDragged(TCarbonEvent& inEvent)
{
    // The stored point is passed by reference, so an override decides when the origin of the next
    // movement advances.
    return StillTracking(inEvent, mTrackingPoint);
}

OSStatus TViewNoCompositingCompatible::StopTracking(TCarbonEvent& inEvent, HIPoint&)
{
    HIPoint where = {0, 0};
    inEvent.GetParameter(kEventParamWindowMouseLocation, typeHIPoint, &where);
    // The window point in the bounds' coordinates (the same numbers in a non-composited window).
    HIViewConvertPoint(&where, nullptr, GetViewRef());
    ControlPartCode part = HitTest(where);
    // The part goes into the event because mouseUp reads it back from there to build the hit.
    inEvent.SetParameter(kEventParamControlPart, typeControlPartCode, part);
    return noErr;
}

OSStatus TViewNoCompositingCompatible::mouseUp(TCarbonEvent& inEvent)
{
    // The handler goes first, so the drag is over even if StopTracking reports an error.
    if (mMouseHandler) {
        RemoveEventHandler(mMouseHandler);
        mMouseHandler = nullptr;
    }
    // Any error ends the release here, and no hit is posted.
    if (OSStatus status = StopTracking(inEvent, mTrackingPoint)) return status;
    ControlPartCode part = kControlNoPart;
    UInt32 modifiers = 0;
    // Releasing outside the bounds gives kControlNoPart, and the hit is still posted with that
    // part.
    inEvent.GetParameter(kEventParamControlPart, typeWildCard, &part);
    inEvent.GetParameter(kEventParamKeyModifiers, typeWildCard, &modifiers);
    // A drag has no standard tracking to report the hit, so the event is put together here with
    // the part and modifier keys of the release.
    TCarbonEvent hit(kEventClassControl, kEventControlHit);
    ControlRef self = GetViewRef();
    hit.SetParameter(kEventParamDirectObject, typeControlRef, self);
    hit.SetParameter(kEventParamControlPart, typeControlPartCode, part);
    hit.SetParameter(kEventParamKeyModifiers, typeUInt32, modifiers);
    // Queued rather than sent, so it is handled after this mouse handler has returned.
    hit.PostToQueue(GetCurrentEventQueue(), kEventPriorityStandard);
    return noErr;
}

// The window-level procedures: the erase patch of a non-composited window's port repaints the editor's
// background where the port is erased; the idle timer steps the editor.
void TViewNoCompositingCompatible::BackgroundEraseRectProc(GrafVerb inVerb, const Rect* inRect)
{
    // The standard operation comes first for every verb. Only an erase with a rectangle goes on to
    // the picture, which then covers the erased area.
    StdRect(inVerb, inRect);
    if (inVerb != kQDGrafVerbErase || !inRect) return;
    CGrafPtr port = GetQDGlobalsThePort();
    WindowRef window = port ? GetWindowFromPort(port) : nullptr;
    TEditorView* view = nullptr;
    ByteCount size = 0;
    // The editor view is found through a window property that holds its pointer. A port without a
    // window, or a window without that property, keeps the plain erase.
    if (!window ||
        GetWindowProperty(window, TEditorView::kPropertyCreator, TEditorView::kViewPropertyTag, sizeof view, &size,
                          &view) != noErr ||
        !view)
        return;
    CGImageRef image = view->GetBackgroundImage();
    if (!image) return;
    CGContextRef context = nullptr;
    if (QDBeginCGContext(port, &context) != noErr || !context) return;
    Rect portBounds;
    GetPortBounds(port, &portBounds);
    CGContextTranslateCTM(context, 0, float(portBounds.bottom - portBounds.top));
    // Turns the context top-down, so the QuickDraw rectangles below can be used unchanged.
    CGContextScaleCTM(context, 1, -1);
    // Limits painting to the erased rectangle, while the image is laid over the whole pane, so
    // each patch lines up with the picture around it.
    CGContextClipToRect(context, CGRectMake(inRect->left, inRect->top, inRect->right - inRect->left,
                                            inRect->bottom - inRect->top));
    Rect pane;
    view->GetPaneBounds(&pane);
    HIRect paneRect = CGRectMake(pane.left, pane.top, pane.right - pane.left, pane.bottom - pane.top);
    HIViewDrawCGImage(context, &paneRect, image);
    QDEndCGContext(port, &context);
}

void TViewNoCompositingCompatible::TimerProc(EventLoopTimerRef, void* inData)
{
    // The timer's data must be the TEditorView it was installed for, and the timer has to be
    // removed before that view is destroyed.
    if (inData) static_cast<TEditorView*>(inData)->Idle();
}
