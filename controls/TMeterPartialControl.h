// The single-segment meter: of n + 1 equal segments of the lit bar only the value's own is lit, like one
// lamp in a column of lamps. It tracks like the bar meter.
#pragma once

#include "controls/TMeterControl.h"

class TMeterPartialControl : public TMeterControl {
public:
    static constexpr const char* kClassSuffix = "meterp";

    void CompatibleDraw(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;

protected:
    friend class TViewNoCompositingCompatible;
    explicit TMeterPartialControl(HIViewRef inControl) : TMeterControl(inControl) {}
    ~TMeterPartialControl() override = default;
};
