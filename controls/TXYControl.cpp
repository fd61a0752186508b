// The XY pad: images, the handle's place, the pointer-to-fraction mapping and the two data tags.
#include "controls/TXYControl.h"

#include <algorithm>

#include "controls/AUGUI.h"
#include "controls/TImageCache.h"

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

void TXYControl::TitleChanged()
{
    CGImageRelease(mBackImage);
    CGImageRelease(mHandleImage);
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

HIRect TXYControl::HandleRect(float inWidth, float inHeight) const
{
    const HIRect b = Bounds();
    const double minX = CGRectGetMinX(b), maxX = CGRectGetMaxX(b), minY = CGRectGetMinY(b), maxY = CGRectGetMaxY(b);
    return CGRectMake(float(minX + mXFraction * (maxX - minX) - inWidth * 0.5),
                      float(maxY - mYFraction * (maxY - minY) - inHeight * 0.5), inWidth, inHeight);
}

void TXYControl::CompatibleDraw(RgnHandle, CGContextRef inContext, bool)
{
    if (!mHandleImage) return;
    const HIRect pixels = AUGUI::RectForCGImage(mHandleImage);
    HIRect handle = HandleRect(pixels.size.width, pixels.size.height);
    HIViewDrawCGImage(inContext, &handle, mHandleImage);
}

OSStatus TXYControl::StartTracking(TCarbonEvent&, HIPoint& ioFrom)
{
    const HIRect b = Bounds();
    // A pad with no width or height has no fraction to point at.
    if (b.size.width > 0) mXFraction = ioFrom.x / b.size.width;
    if (b.size.height > 0) mYFraction = 1 - ioFrom.y / b.size.height;
    FlipValue();
    return noErr;
}

OSStatus TXYControl::StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom)
{
    const HIPoint q = GetLocalMouse(inEvent);
    const UInt32 modifiers = GetModifiers(inEvent);
    const HIRect b = Bounds();
    const double w = b.size.width, h = b.size.height;
    if (modifiers == controlKey || modifiers == optionKey) {
        const double k = modifiers == controlKey ? 50 : 10;
        if (w > 0) mXFraction += (double(q.x) - ioFrom.x) / (w * k);
        if (h > 0) mYFraction -= (double(q.y) - ioFrom.y) / (h * k);
    } else {
        if (w > 0) mXFraction = q.x / w;
        if (h > 0) mYFraction = 1 - q.y / h;
    }
    mXFraction = std::clamp(mXFraction, 0.0, 1.0);
    mYFraction = std::clamp(mYFraction, 0.0, 1.0);
    FlipValue();
    ioFrom = q;
    return noErr;
}

void TXYControl::Redraw()
{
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
