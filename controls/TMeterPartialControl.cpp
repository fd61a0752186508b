// The single-segment meter's drawing: only the value's own segment of the bar is lit.
#include "controls/TMeterPartialControl.h"

void TMeterPartialControl::CompatibleDraw(RgnHandle, CGContextRef inContext, bool)
{
    if (!mThumbImage) return;
    const BarGeometry bar = GetBarGeometry();
    const float steps = ValueSteps();
    const float step = bar.travel / steps;
    const float top = (float(int64_t(GetValue()) - GetMinimum() + 1) / steps) * bar.travel;
    DrawLit(inContext, bar, top - step, step);
}
