// The bar meter's drawing and pointer mapping.
//
// A bar image taller than wide is the meter's usual skin: drawn upright in a vertical meter and turned a
// quarter (its bottom end to the left) in a horizontal one. A bar wider than tall has its left end as its
// low end: drawn unturned in a horizontal meter and turned back a quarter (its left end to the bottom) in
// a vertical one, its long side taking the along-axis scale. Either way it lights from the low end.
#include "controls/TMeterControl.h"

#include <cmath>

#include "controls/AUGUI.h"

namespace {
constexpr float kQuarterTurn = 90 * 2 * float(M_PI) / 360;
}

float TMeterControl::ScaleY()
{
    if (!mTrackImage) return 1.0f;
    const HIRect b = Bounds();
    const HIRect track = AUGUI::RectForCGImage(mTrackImage);
    const float iw = float(track.size.width), ih = float(track.size.height);
    const bool vertical = IsVertical();
    if (!IsRotated()) return vertical ? b.size.height / ih : b.size.width / iw;
    return vertical ? b.size.height / iw : b.size.width / ih;
}

TMeterControl::BarGeometry TMeterControl::GetBarGeometry()
{
    BarGeometry bar = {};
    const HIRect b = Bounds();
    const bool vertical = IsVertical();
    const HIRect pixels = mThumbImage ? AUGUI::RectForCGImage(mThumbImage) : b;
    const bool tallBar = OrientationForRect(pixels) == 1;
    const float sx = ScaleX(), sy = ScaleY();
    HIRect footprint;
    if (tallBar) {
        bar.image = ScaledThumbBounds();
        bar.turn = vertical ? 0 : kQuarterTurn;
        footprint = ThumbFootprint();
    } else {
        bar.image = CGRectMake(0, 0, pixels.size.width * sy, pixels.size.height * sx);
        bar.turn = vertical ? -kQuarterTurn : 0;
        footprint = bar.image;
        if (vertical) std::swap(footprint.size.width, footprint.size.height);
    }
    bar.length = vertical ? footprint.size.height : footprint.size.width;
    bar.travel = bar.length - (mLeadingInset + mTrailingInset) * sy;
    const float midX = CGRectGetMidX(b), midY = CGRectGetMidY(b);
    if (vertical)
        footprint.origin = CGPointMake(midX + mCrossOffset - footprint.size.width / 2,
                                       midY + mLeadingInset - bar.travel / 2);
    else
        footprint.origin = CGPointMake(midX + mLeadingInset + bar.travel / 2 - footprint.size.width,
                                       midY + mCrossOffset - footprint.size.height / 2);
    bar.footprint = footprint;
    return bar;
}

void TMeterControl::DrawLit(CGContextRef inContext, const BarGeometry& inBar, float inFrom, float inLength)
{
    const HIRect& fp = inBar.footprint;
    HIRect lit = IsVertical() ? CGRectMake(fp.origin.x, fp.origin.y + fp.size.height - inFrom - inLength,
                                           fp.size.width, inLength)
                              : CGRectMake(fp.origin.x + inFrom, fp.origin.y, inLength, fp.size.height);
    if (!(inLength > 0)) return;
    CGContextSaveGState(inContext);
    CGContextClipToRect(inContext, lit);
    CGContextTranslateCTM(inContext, CGRectGetMidX(fp), CGRectGetMidY(fp));
    if (inBar.turn != 0) CGContextRotateCTM(inContext, inBar.turn);
    HIRect image = CGRectMake(-inBar.image.size.width / 2, -inBar.image.size.height / 2, inBar.image.size.width,
                              inBar.image.size.height);
    HIViewDrawCGImage(inContext, &image, mThumbImage);
    CGContextRestoreGState(inContext);
}

void TMeterControl::CompatibleDraw(RgnHandle, CGContextRef inContext, bool)
{
    if (!mThumbImage) return;
    const BarGeometry bar = GetBarGeometry();
    const float n = RangeOf(GetMinimum(), GetMaximum());
    // A range of one value shows the bar unlit.
    const float lit = n != 0 ? (float(int64_t(GetValue()) - GetMinimum()) / n) * bar.travel : 0.0f;
    DrawLit(inContext, bar, 0, lit);
}

float TMeterControl::BarFraction(const HIPoint& inPoint)
{
    const BarGeometry bar = GetBarGeometry();
    const HIRect b = Bounds();
    if (!(bar.length > 0)) return 0;
    const double l = bar.length, a = mLeadingInset;
    if (IsVertical()) return float(1 - (inPoint.y - b.size.height / 2 - a + l / 2) / l);
    return float((inPoint.x - b.size.width / 2 - a + l / 2) / l);
}

OSStatus TMeterControl::StartTracking(TCarbonEvent&, HIPoint& ioFrom)
{
    mDetentTravel = 0;
    const float x = BarFraction(ioFrom) * ValueSteps() + float(GetMinimum());
    SetValueIfChanged(RoundAndClamp(x, GetMinimum(), GetMaximum()));
    return noErr;
}

OSStatus TMeterControl::StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom)
{
    const float fraction = BarFraction(GetLocalMouse(inEvent));
    return DragStep(inEvent, ioFrom, fraction, GetBarGeometry().length, ValueSteps());
}
