// The slider: title, images, the thumb's place, the pointer-to-value mapping, fine modes and the detent.
#include "controls/TSliderControl.h"

#include <cmath>
#include <cstdlib>

#include "controls/AUGUI.h"
#include "controls/TImageCache.h"

namespace {
// Half of pi, about 1.571 radians.
constexpr float kQuarterTurn = 90 * 2 * float(M_PI) / 360;
}

TSliderControl::~TSliderControl()
{
    CGImageRelease(mThumbImage);
    CGImageRelease(mTrackImage);
}

OSStatus TSliderControl::Initialize(TCarbonEvent&)
{
    TitleChanged();
    return noErr;
}

// The title's tokens are the track image's name, the cross offset, the leading inset and the
// trailing inset. With Fader, 2, 5 and 6 the images are Fader and FaderThumb, both of type png,
// and the numbers fill the three fields. A missing number counts as 0, but without a bundle or
// tokens the earlier numbers stay.
void TSliderControl::TitleChanged()
{
    CGImageRelease(mThumbImage);
    CGImageRelease(mTrackImage);
    mThumbImage = mTrackImage = nullptr;
    if (!mBundle) return;
    KCFHolder<CFArrayRef> tokens(CopyTitleTokens());
    if (!tokens) return;
    const CFIndex count = CFArrayGetCount(tokens);
    auto token = [&](CFIndex i) { return TokenAt(tokens, i); };
    if (count >= 1) {
        mTrackImage = TImageCache::GetImage(mBundle, token(0), CFSTR("png"), nullptr);
        if (mTrackImage) {
            // IsRotated compares this with the view's shape; without a track image the earlier
            // orientation remains.
            mTrackOrientation = OrientationForRect(AUGUI::RectForCGImage(mTrackImage));
            FlushStaticBackground();
        }
        KCFHolder<CFStringRef> thumb(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@Thumb"), token(0)));
        if (thumb) mThumbImage = TImageCache::GetImage(mBundle, thumb, CFSTR("png"), nullptr);
    }
    mCrossOffset = count >= 2 ? float(CFStringGetDoubleValue(token(1))) : 0;
    mLeadingInset = count >= 3 ? float(CFStringGetDoubleValue(token(2))) : 0;
    mTrailingInset = count >= 4 ? float(CFStringGetDoubleValue(token(3))) : 0;
}

// The scale across the slider: the view's short side over the matching side of the image. A 20 by
// 200 track gives 1.5 in a 30 by 300 view, and also in a 300 by 30 one, where the turned image's
// width lies along the view's height.
float TSliderControl::ScaleX()
{
    if (!mTrackImage) return 1.0f;
    const HIRect b = Bounds();
    const HIRect track = AUGUI::RectForCGImage(mTrackImage);
    const float iw = float(track.size.width), ih = float(track.size.height);
    const bool vertical = IsVertical();
    if (!IsRotated()) return vertical ? b.size.width / iw : b.size.height / ih;
    return vertical ? b.size.width / ih : b.size.height / iw;
}

// The thumb keeps its proportions however far the track is stretched lengthwise; the meter
// overrides this with a true along-axis scale.
float TSliderControl::ScaleY() { return ScaleX(); }

HIRect TSliderControl::ScaledThumbBounds()
{
    HIRect pixels = mThumbImage ? AUGUI::RectForCGImage(mThumbImage) : Bounds();
    return CGRectMake(0, 0, pixels.size.width * ScaleX(), pixels.size.height * ScaleY());
}

HIRect TSliderControl::ThumbFootprint()
{
    HIRect t = ScaledThumbBounds();
    if (IsRotated()) std::swap(t.size.width, t.size.height);
    return t;
}

void TSliderControl::DrawStaticBackground(RgnHandle, CGContextRef inContext, bool)
{
    if (!mTrackImage) return;
    const HIRect b = Bounds();
    const bool rotated = IsRotated();
    CGContextSaveGState(inContext);
    CGContextTranslateCTM(inContext, (CGRectGetMinX(b) + CGRectGetMaxX(b)) * 0.5f,
                          (CGRectGetMinY(b) + CGRectGetMaxY(b)) * 0.5f);
    if (rotated) CGContextRotateCTM(inContext, kQuarterTurn);
    // The sides are exchanged before the turn: in a 200 by 30 view the image is drawn 30 by 200
    // and, once turned about the centre, covers the view exactly.
    const float w = rotated ? b.size.height : b.size.width;
    const float h = rotated ? b.size.width : b.size.height;
    HIRect track = CGRectMake(-w / 2, -h / 2, w, h);
    HIViewDrawCGImage(inContext, &track, mTrackImage);
    CGContextRestoreGState(inContext);
}

void TSliderControl::CompatibleDraw(RgnHandle, CGContextRef inContext, bool)
{
    if (!mThumbImage) return;
    const HIRect b = Bounds();
    const HIRect t = ScaledThumbBounds();
    const HIRect tr = ThumbFootprint();
    const float tw = tr.size.width, th = tr.size.height;
    const float a = mLeadingInset, e = mCrossOffset;
    const float travel = AlongAxis(b) - AlongAxis(tr) - (mLeadingInset + mTrailingInset) * ScaleX();
    const float range = RangeOf(GetMinimum(), GetMaximum());
    // A range of one value keeps the thumb at the minimum end.
    const float f = range != 0 ? float(int64_t(GetValue()) - GetMinimum()) / range : 0.0f;
    // The offset from the middle of the travel. At scale 1, a 200 point view with a 30 point thumb
    // and insets of 5 has a travel of 160, so d runs from -80 to 80 and is -40 at a quarter of the
    // range.
    const float d = (f - 0.5f) * travel;
    CGContextSaveGState(inContext);
    if (IsVertical()) {
        CGContextTranslateCTM(inContext, CGRectGetMinX(b) + e + tw * 0.5f, CGRectGetMinY(b) + a + (th + travel) * 0.5f);
        // View coordinates grow downward, so the sign is reversed to put the minimum at the
        // bottom. In the same example the thumb's centre moves from 100 to 180 there.
        CGContextTranslateCTM(inContext, 0, -d);
    } else {
        CGContextTranslateCTM(inContext, CGRectGetMinX(b) + a + (tw + travel) * 0.5f, CGRectGetMinY(b) + e + th * 0.5f);
        CGContextTranslateCTM(inContext, d, 0);
    }
    // Turned last, so that the moves above stay along the view's own axes.
    if (IsRotated()) CGContextRotateCTM(inContext, kQuarterTurn);
    HIRect thumb = CGRectMake(-t.size.width / 2, -t.size.height / 2, t.size.width, t.size.height);
    HIViewDrawCGImage(inContext, &thumb, mThumbImage);
    CGContextRestoreGState(inContext);
}

// Treats the point as the thumb's centre. With a travel of 160, a 30 point thumb and a leading
// inset of 5, a vertical slider gives 1 at y 20 and 0 at y 180. Points past the ends give values
// outside 0 to 1; the callers limit the result to the value range.
float TSliderControl::TrackingFraction(const HIPoint& inPoint)
{
    const HIRect tr = ThumbFootprint();
    const float travel = AlongAxis(Bounds()) - mLeadingInset - mTrailingInset - AlongAxis(tr);
    // A thumb as long as the track leaves no travel: every point maps to the minimum.
    if (!(travel > 0)) return 0;
    if (IsVertical()) return 1 - (inPoint.y - mLeadingInset - tr.size.height / 2) / travel;
    return (inPoint.x - mLeadingInset - tr.size.width / 2) / travel;
}

OSStatus TSliderControl::StartTracking(TCarbonEvent& inEvent, HIPoint& ioFrom)
{
    // Each drag starts with a fresh count towards the detent's escape distance.
    mDetentTravel = 0;
    // When there is no default to return to, a double-click acts as a plain click.
    if (IsDoubleClick(inEvent, ioFrom) && ReturnToDefault()) return noErr;
    const float x = TrackingFraction(ioFrom) * RangeOf(GetMinimum(), GetMaximum()) + float(GetMinimum());
    SetValueIfChanged(RoundAndClamp(x, GetMinimum(), GetMaximum()));
    return noErr;
}

OSStatus TSliderControl::DragStep(TCarbonEvent& inEvent, HIPoint& ioLast, float inAbsoluteFraction, float inTravel,
                                  float inSteps)
{
    const HIPoint q = GetLocalMouse(inEvent);
    const UInt32 modifiers = GetModifiers(inEvent);
    const bool vertical = IsVertical();
    const float along = vertical ? q.y - ioLast.y : q.x - ioLast.x;
    // Upward movement counts as positive in a vertical slider: 50 points up over a travel of 200
    // is 0.25.
    const float relative = inTravel > 0 ? (vertical ? -along : along) / inTravel : 0.0f;
    const SInt32 v = GetValue(), minimum = GetMinimum(), maximum = GetMaximum();

    // The equality test lets the exact detent value catch even when the range is negative; the
    // 64-bit difference cannot overflow.
    if (mUseDetent && (v == mDetentValue || std::llabs(int64_t(v) - int64_t(mDetentValue)) <= int64_t(mDetentRange))) {
        // The sum is signed, so 10 points forward and 4 back leave 6. ioLast has to advance while
        // the detent holds, or the same movement would be added again.
        mDetentTravel += along;
        if (std::fabs(mDetentTravel) < kDetentEscape) {
            SetValueIfChanged(mDetentValue);
            ioLast = q;
            return noErr;
        }
    }
    mDetentTravel = 0;
    float x;
    // Compares the whole modifier word, so two of these keys held together give the absolute
    // mapping.
    if (modifiers == controlKey || modifiers == optionKey || modifiers == shiftKey)
        x = float(v) + relative * inSteps / (modifiers == controlKey ? 50.0f : 10.0f);
    else
        x = inAbsoluteFraction * inSteps + float(minimum);
    const SInt32 newValue = RoundAndClamp(x, minimum, maximum);
    // ioLast stays put here so that small fine movements add up. With 100 steps over a travel of
    // 200, one point under Control is worth only 0.01; restarting from each event would round slow
    // movement away.
    if (newValue == v) return noErr;
    SetValue(newValue);
    ioLast = q;
    return noErr;
}

OSStatus TSliderControl::StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom)
{
    const HIRect tr = ThumbFootprint();
    const float travel = AlongAxis(Bounds()) - mLeadingInset - mTrailingInset - AlongAxis(tr);
    const float fraction = TrackingFraction(GetLocalMouse(inEvent));
    return DragStep(inEvent, ioFrom, fraction, travel, RangeOf(GetMinimum(), GetMaximum()));
}

// Stores the setting without touching the value or redrawing; the next drag step is the first to
// use it. Any nonzero use flag is kept as 1.
OSStatus TSliderControl::SetData(OSType inTag, ControlPartCode, Size inSize, const void* inPtr)
{
    SInt32* field = inTag == kUseDetentTag ? &mUseDetent
                    : inTag == kDetentValueTag ? &mDetentValue
                    : inTag == kDetentRangeTag ? &mDetentRange
                                               : nullptr;
    if (!field) return kViewErrDataNotSupported;
    if (inSize != 4) return kViewErrDataSizeMismatch;
    if (!inPtr) return -50;
    const SInt32 value = *static_cast<const SInt32*>(inPtr);
    *field = inTag == kUseDetentTag ? (value != 0 ? 1 : 0) : value;
    return noErr;
}

OSStatus TSliderControl::GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr)
{
    const SInt32* field = inTag == kUseDetentTag ? &mUseDetent
                          : inTag == kDetentValueTag ? &mDetentValue
                          : inTag == kDetentRangeTag ? &mDetentRange
                                                     : nullptr;
    if (!field) return TViewNoCompositingCompatible::GetData(inTag, inPart, inSize, outSize, inPtr);
    if (inSize != 4) return kViewErrDataSizeMismatch;
    // A null inPtr asks for the size alone, though inSize must be 4 even then.
    if (inPtr) *static_cast<SInt32*>(inPtr) = *field;
    if (outSize) *outSize = 4;
    return noErr;
}
