// The rotary knob: title parsing, the turning image, and the drag rule with its two fine modes.
#include "controls/TKnobControl.h"

#include <cmath>
#include <cstdio>

#include "controls/TImageCache.h"

TKnobControl::~TKnobControl()
{
    CGImageRelease(mKnobImage);
    CGImageRelease(mBackImage);
}

OSStatus TKnobControl::Initialize(TCarbonEvent&)
{
    TitleChanged();
    return noErr;
}

namespace {
CGImageRef LoadNamed(CFBundleRef bundle, const char* format, const char* name)
{
    KCFHolder<CFStringRef> file(CFStringCreateWithFormat(nullptr, nullptr, KCFStringMakeConstant(format), name));
    return file ? TImageCache::GetImage(bundle, file, nullptr, nullptr) : nullptr;
}
}  // namespace

void TKnobControl::TitleChanged()
{
    CGImageRelease(mKnobImage);
    CGImageRelease(mBackImage);
    mKnobImage = mBackImage = nullptr;
    if (!mBundle) return;

    char text[100];
    // A title that is not ASCII or is too long names no image; the angles and offsets take their defaults.
    GetTitleASCII(text, sizeof text);
    char name[100] = "";
    float start = -135, end = 135, dx = 0, dy = 0;
    int n = std::sscanf(text, "%99s %f %f %f %f", name, &start, &end, &dx, &dy);
    if (n < 1) name[0] = 0;
    if (n <= 1) start = -135;
    if (n <= 2) end = 135;
    if (n <= 3) dx = 0;
    if (n <= 4) dy = 0;
    mStartAngle = start;
    mEndAngle = end;
    mCenterOffsetX = dx;
    mCenterOffsetY = dy;
    if (name[0]) {
        mKnobImage = LoadNamed(mBundle, "%s.png", name);
        mBackImage = LoadNamed(mBundle, "%sBack.png", name);
    }
    // A knob re-skinned after it was drawn shows its new images at once.
    FlushStaticBackground();
    Invalidate();
}

void TKnobControl::ValueChanged() { Invalidate(); }

void TKnobControl::DrawStaticBackground(RgnHandle, CGContextRef inContext, bool)
{
    DrawImageInBounds(inContext, mBackImage);
}

float TKnobControl::AngleForValue(SInt32 inValue, SInt32 inMinimum, SInt32 inMaximum, float inStart, float inEnd)
{
    const float range = RangeOf(inMinimum, inMaximum);
    const float fraction = range != 0 ? float(int64_t(inValue) - int64_t(inMinimum)) / range : 0.0f;
    return inStart + fraction * (inEnd - inStart);
}

void TKnobControl::CompatibleDraw(RgnHandle, CGContextRef inContext, bool)
{
    // The back image is drawn once, with the static background (cached in a non-composited window): drawn
    // again here it would cost a second image draw per value change and double a translucent back image.
    if (!mKnobImage) return;
    const HIRect bounds = Bounds();

    const float angle = AngleForValue(GetValue(), GetMinimum(), GetMaximum(), mStartAngle, mEndAngle);
    float width = bounds.size.width, height = bounds.size.height;
    if (mBackImage) {
        width = bounds.size.width * (float(CGImageGetWidth(mKnobImage)) / float(CGImageGetWidth(mBackImage)));
        height = bounds.size.height * (float(CGImageGetHeight(mKnobImage)) / float(CGImageGetHeight(mBackImage)));
    }
    const float cx = (CGRectGetMinX(bounds) + CGRectGetMaxX(bounds)) / 2 + mCenterOffsetX;
    const float cy = (CGRectGetMinY(bounds) + CGRectGetMaxY(bounds)) / 2 + mCenterOffsetY;
    CGContextSaveGState(inContext);
    CGContextTranslateCTM(inContext, cx, cy);
    CGContextRotateCTM(inContext, angle * 2 * float(M_PI) / 360);
    HIRect knob = CGRectMake(-width / 2, -height / 2, width, height);
    HIViewDrawCGImage(inContext, &knob, mKnobImage);
    CGContextRestoreGState(inContext);
}

SInt32 TKnobControl::DragValue(SInt32 inValue, SInt32 inMinimum, SInt32 inMaximum, float inDX, float inDY,
                               UInt32 inModifiers)
{
    // Shift is the fine drag Linux desktops know, as fine as Option.
    const double divisor = (inModifiers & controlKey) ? 20000 : (inModifiers & (optionKey | shiftKey)) ? 1000 : 50;
    const float product = (inDX - inDY) * RangeOf(inMinimum, inMaximum);
    return RoundAndClamp(double(inValue) + double(product) / divisor, inMinimum, inMaximum);
}

OSStatus TKnobControl::StartTracking(TCarbonEvent& inEvent, HIPoint& ioFrom)
{
    if (IsDoubleClick(inEvent, ioFrom)) ReturnToDefault();
    return noErr;
}

OSStatus TKnobControl::StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom)
{
    const SInt32 value = GetValue();
    const HIPoint where = GetLocalMouse(inEvent);
    const SInt32 newValue = DragValue(value, GetMinimum(), GetMaximum(), where.x - ioFrom.x, where.y - ioFrom.y,
                                      GetModifiers(inEvent));
    if (newValue != value) {
        SetValue(newValue);
        ioFrom = where;
    }
    return noErr;
}
