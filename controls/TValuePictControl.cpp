// The value picture: pictures by value, loaded on demand and kept until the title changes.
#include "controls/TValuePictControl.h"

#include "controls/TImageCache.h"

// Shows one picture for the current value: a value or title change puts an image in mImage, and
// drawing just paints mImage. The map and mImage hold separate references, so emptying the map
// leaves the shown picture valid until ValueChanged replaces it. Tracking turns mouse movement
// into a new value, and the resulting value change brings in the matching picture.
TValuePictControl::~TValuePictControl()
{
    CGImageRelease(mImage);
    EmptyPictures();
}

void TValuePictControl::EmptyPictures()
{
    for (auto& entry : mImageByValue) CGImageRelease(entry.second);
    mImageByValue.clear();
}

OSStatus TValuePictControl::Initialize(TCarbonEvent&)
{
    ValueChanged();
    return noErr;
}

void TValuePictControl::ValueChanged()
{
    CGImageRelease(mImage);
    mImage = nullptr;
    const SInt32 value = GetValue();
    auto cached = mImageByValue.find(value);
    if (cached != mImageByValue.end()) {
        mImage = CGImageRetain(cached->second);
    } else if (mBundle) {
        char stem[100];
        // A title that is not ASCII or is too long names no picture: the control stays blank.
        if (GetTitleASCII(stem, sizeof stem)) {
            KCFHolder<CFStringRef> file(
                CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s%ld.png"), stem, long(value)));
            if (file) mImage = TImageCache::GetImage(mBundle, file, nullptr, nullptr);
            // The map takes a reference of its own beside mImage's. A failed load is not stored,
            // so the next change to this value tries again.
            if (mImage) mImageByValue[value] = CGImageRetain(mImage);
        }
    }
    Invalidate();
}

void TValuePictControl::TitleChanged()
{
    // The cached pictures belong to the old stem and would otherwise still be found by value.
    EmptyPictures();
    ValueChanged();
}

void TValuePictControl::CompatibleDraw(RgnHandle, CGContextRef inContext, bool)
{
    DrawImageInBounds(inContext, mImage);
}

SInt32 TValuePictControl::DragValue(SInt32 inValue, SInt32 inMinimum, SInt32 inMaximum, float inDX, float inDY)
{
    // With RangeOf giving 127, 30 points to the right add 12.7, so 64 becomes 76.7 before rounding
    // and clamping.
    const float product = (inDX - inDY) * RangeOf(inMinimum, inMaximum);
    return RoundAndClamp(double(inValue) + double(product) / 300.0, inMinimum, inMaximum);
}

OSStatus TValuePictControl::StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom)
{
    const SInt32 value = GetValue();
    const HIPoint where = GetLocalMouse(inEvent);
    const SInt32 newValue = DragValue(value, GetMinimum(), GetMaximum(), where.x - ioFrom.x, where.y - ioFrom.y);
    if (newValue != value) {
        SetValue(newValue);
        // The origin moves only when the value does, so movements too small for a step add up
        // instead of being lost.
        ioFrom = where;
    }
    return noErr;
}
