// A value-carrying control drawn as two pictures at their own pixel size from its top-left corner: a back
// picture "<name>.png" and a thumb "<name>Thumb.png" on top. Clicks go through standard tracking and send
// the control's command; the value is set from outside and every change redraws it.
#pragma once

#include "controls/ControlKinds.h"
#include "controls/TViewNoCompositingCompatible.h"

class TValueTextControl : public TViewNoCompositingCompatible {
public:
    static constexpr const char* kClassSuffix = "valtext";

    ControlKind GetKind() override { return ToolkitKind(kKindValueText); }
    UInt32 GetBehaviors() override
    {
        return TViewNoCompositingCompatible::GetBehaviors() | kControlSupportsEmbedding | kControlHasSpecialBackground;
    }
    OSStatus Initialize(TCarbonEvent& inEvent) override;
    void TitleChanged() override;
    void ValueChanged() override { Invalidate(); }
    void CompatibleDraw(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    bool UseNonblockingTracking() override { return false; }

    CGImageRef GetBackImage() const { return mBackImage; }
    CGImageRef GetThumbImage() const { return mThumbImage; }

protected:
    friend class TViewNoCompositingCompatible;
    explicit TValueTextControl(HIViewRef inControl) : TViewNoCompositingCompatible(inControl) {}
    ~TValueTextControl() override;

private:
    CGImageRef mThumbImage = nullptr;
    CGImageRef mBackImage = nullptr;
};
