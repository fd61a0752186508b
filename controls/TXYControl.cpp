// The XY pad: images, the handle's place, the pointer-to-fraction mapping and the two data tags.
#include "controls/TXYControl.h"

#include <algorithm>

#include "controls/AUGUI.h"
#include "controls/TImageCache.h"

// Both images belong to the pad, which gives up its references here and in TitleChanged.
// CGImageRelease accepts null, so a pad without images needs no check.
TXYControl::~TXYControl()
{
    CGImageRelease(mBackImage);
    CGImageRelease(mHandleImage);
}

OSStatus TXYControl::Initialize(TCarbonEvent&)
{
    TitleChanged();
    return noErr;
}

// The title names the artwork: a pad titled "Pad" loads Pad.png for the handle and PadBack.png for
// the background. A title that is not ASCII, or is longer than 99 characters, leaves the pad
// without either image.
void TXYControl::TitleChanged()
{
    CGImageRelease(mBackImage);
    CGImageRelease(mHandleImage);
    // Cleared before the early returns below, so that no released image is drawn or released a
    // second time.
    mBackImage = mHandleImage = nullptr;
    // A pad re-skinned after it was drawn shows its new background at once.
    FlushStaticBackground();
    if (!mBundle) return;
    char name[100];
    if (!GetTitleASCII(name, sizeof name)) return;
    KCFHolder<CFStringRef> handle(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s.png"), name));
    KCFHolder<CFStringRef> back(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%sBack.png"), name));
    if (handle) mHandleImage = TImageCache::GetImage(mBundle, handle, nullptr, nullptr);
    if (back) mBackImage = TImageCache::GetImage(mBundle, back, nullptr, nullptr);
}

void TXYControl::DrawStaticBackground(RgnHandle, CGContextRef inContext, bool)
{
    DrawImageInBounds(inContext, mBackImage);
}

HISize TXYControl::HandleSize() const
{
    const HIRect pixels = AUGUI::RectForCGImage(mHandleImage);
    return pixels.size;
}

// Places the handle by its travel, the pad's size less the handle's: on a pad 120 wide a 20-wide
// handle travels 100, so a fraction of 0.25 puts its left edge 25 from the pad's. The vertical
// fraction is turned over, 1 being the top. A handle larger than the pad has zero travel and stays
// at the bounds' origin.
HIRect TXYControl::HandleRect(float inWidth, float inHeight) const
{
    const HIRect b = Bounds();
    const double travelX = std::max(0.0, double(b.size.width) - inWidth);
    const double travelY = std::max(0.0, double(b.size.height) - inHeight);
    return CGRectMake(float(CGRectGetMinX(b) + mXFraction * travelX),
                      float(CGRectGetMinY(b) + (1 - mYFraction) * travelY), inWidth, inHeight);
}

// The inverse of HandleRect, taking the point as the handle's centre: x = 35 with the sizes above
// gives (35 - 10) / 100 = 0.25. Results are not limited to 0..1, so the tracking methods clamp
// them. On a pad of zero width or height that output keeps the value passed in.
void TXYControl::FractionsForPoint(const HIPoint& inPoint, double& outX, double& outY) const
{
    const HIRect b = Bounds();
    const HISize handle = HandleSize();
    const double travelX = double(b.size.width) - handle.width, travelY = double(b.size.height) - handle.height;
    // A pad no larger than its handle has no travel: the point's fraction of the whole pad stands in.
    outX = travelX > 0 ? (inPoint.x - handle.width / 2) / travelX
                       : b.size.width > 0 ? inPoint.x / b.size.width : outX;
    outY = travelY > 0 ? 1 - (inPoint.y - handle.height / 2) / travelY
                       : b.size.height > 0 ? 1 - inPoint.y / b.size.height : outY;
}

void TXYControl::CompatibleDraw(RgnHandle, CGContextRef inContext, bool)
{
    if (!mHandleImage) return;
    const HISize size = HandleSize();
    HIRect handle = HandleRect(size.width, size.height);
    HIViewDrawCGImage(inContext, &handle, mHandleImage);
}

OSStatus TXYControl::StartTracking(TCarbonEvent& inEvent, HIPoint& ioFrom)
{
    // A double-click returns to the pad's centre: no shift at the original speed.
    if (IsDoubleClick(inEvent, ioFrom)) {
        mXFraction = mYFraction = 0.5;
    } else {
        FractionsForPoint(ioFrom, mXFraction, mYFraction);
        mXFraction = std::clamp(mXFraction, 0.0, 1.0);
        mYFraction = std::clamp(mYFraction, 0.0, 1.0);
    }
    FlipValue();
    return noErr;
}

OSStatus TXYControl::StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom)
{
    const HIPoint q = GetLocalMouse(inEvent);
    const UInt32 modifiers = GetModifiers(inEvent);
    const HIRect b = Bounds();
    const double w = b.size.width, h = b.size.height;
    // One of these keys held alone turns the drag into a relative, finer one: on a pad 120 wide,
    // 12 pixels add 12 / (120 * 10) = 0.01, or 0.002 with Control. Any other modifier state,
    // combinations included, puts the handle back under the pointer.
    if (modifiers == controlKey || modifiers == optionKey || modifiers == shiftKey) {
        const double k = modifiers == controlKey ? 50 : 10;
        if (w > 0) mXFraction += (double(q.x) - ioFrom.x) / (w * k);
        if (h > 0) mYFraction -= (double(q.y) - ioFrom.y) / (h * k);
    } else {
        FractionsForPoint(q, mXFraction, mYFraction);
    }
    mXFraction = std::clamp(mXFraction, 0.0, 1.0);
    mYFraction = std::clamp(mYFraction, 0.0, 1.0);
    FlipValue();
    // The next relative step is measured from here; without this, each event would add the whole
    // distance again.
    ioFrom = q;
    return noErr;
}

void TXYControl::Redraw()
{
    // A compositing window repaints later from the invalidation. Otherwise the control paints
    // itself at once, and only while visible, since a hidden one would draw over its window.
    if (IsCompositing())
        Invalidate();
    else if (IsVisible())
        TViewNoCompositingCompatible::Draw(nullptr, nullptr);
}

OSStatus TXYControl::SetData(OSType inTag, ControlPartCode, Size inSize, const void* inPtr)
{
    if (inTag != kVerticalTag && inTag != kHorizontalTag) return kViewErrDataNotSupported;
    OSStatus status = noErr;
    if (inSize != Size(sizeof(double)))
        status = kViewErrDataSizeMismatch;
    else if (!inPtr)
        status = -50;
    else
        (inTag == kVerticalTag ? mYFraction : mXFraction) = *static_cast<const double*>(inPtr);
    // Reached after a wrong size or a null pointer too, with both fractions unchanged; an unknown
    // tag has already returned.
    Redraw();
    return status;
}

OSStatus TXYControl::GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr)
{
    if (inTag != kVerticalTag && inTag != kHorizontalTag)
        return TViewNoCompositingCompatible::GetData(inTag, inPart, inSize, outSize, inPtr);
    if (inSize != Size(sizeof(double))) return kViewErrDataSizeMismatch;
    if (!inPtr) return -50;
    *static_cast<double*>(inPtr) = inTag == kVerticalTag ? mYFraction : mXFraction;
    return noErr;
}
