// The picture control: its picture from the title or from data tag 'Img.'.
#include "controls/TPngPictControl.h"

#include "controls/TImageCache.h"

// Keeps one picture and draws it as the static background. The picture comes either from the file
// the title names or from a caller through SetData; both ways replace mImage and flush the cached
// background so that the next drawing shows it.
OSStatus TPngPictControl::Initialize(TCarbonEvent&)
{
    TitleChanged();
    return noErr;
}

void TPngPictControl::TitleChanged()
{
    // Cleared before the early returns, so a missing bundle or title leaves no released pointer
    // behind.
    CGImageRelease(mImage);
    mImage = nullptr;
    if (!mBundle) return;
    KCFHolder<CFStringRef> title;
    if (CopyControlTitleAsCFString(GetViewRef(), title.out()) != noErr || !title) return;
    mImage = TImageCache::GetImage(mBundle, title, nullptr, nullptr);
    FlushStaticBackground();
}

void TPngPictControl::DrawStaticBackground(RgnHandle, CGContextRef inContext, bool)
{
    DrawImageInBounds(inContext, mImage);
}

OSStatus TPngPictControl::SetData(OSType inTag, ControlPartCode inPart, Size inSize, const void* inPtr)
{
    if (inTag != kImageTag) return TViewNoCompositingCompatible::SetData(inTag, inPart, inSize, inPtr);
    if (inSize != kReferenceTagSize) return kViewErrDataSizeMismatch;
    if (!inPtr) return -50;
    CGImageRelease(mImage);
    // Nothing is retained here although this object releases the image later, so the caller's
    // reference passes to it.
    mImage = *static_cast<const CGImageRef*>(inPtr);
    // Every value observer runs, so that whoever shows this picture elsewhere follows.
    const SInt32 value = GetValue();
    // Runs after mImage is replaced, so observers find the new picture. A value of 5 goes to 0 and
    // back to 5, and 0 goes to 1 and back.
    SetValue(value == 0 ? 1 : 0);
    SetValue(value);
    FlushStaticBackground();
    return noErr;
}

OSStatus TPngPictControl::GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr)
{
    if (inTag != kImageTag) return TViewNoCompositingCompatible::GetData(inTag, inPart, inSize, outSize, inPtr);
    if (inSize != kReferenceTagSize) return kViewErrDataSizeMismatch;
    if (inPtr) *static_cast<CGImageRef*>(inPtr) = mImage;
    if (outSize) *outSize = inSize;
    return noErr;
}
