// A value picture that is clicked rather than dragged: each click steps the value up by one and wraps from
// the maximum to the minimum (the editor's toggles).
#pragma once

#include "controls/TValuePictControl.h"

class TValuePictButtonControl : public TValuePictControl {
public:
    static constexpr const char* kClassSuffix = "pbutton";

    ControlKind GetKind() override { return ToolkitKind(kKindPictButton); }
    bool UseNonblockingTracking() override { return false; }
    OSStatus ControlHit(ControlPartCode inPart, UInt32 inModifiers) override;

protected:
    friend class TViewNoCompositingCompatible;
    explicit TValuePictButtonControl(HIViewRef inControl) : TValuePictControl(inControl) {}
};
