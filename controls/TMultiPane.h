// A container that shows one of its panes, chosen by its value: the pane of value n is the view with ID
// ('subP', n) at any depth inside it; a view ('subP', 9999) holds a picture common to all panes.
#pragma once

#include "controls/ControlKinds.h"
#include "controls/TViewNoCompositingCompatible.h"

class TMultiPane : public TViewNoCompositingCompatible {
public:
    static constexpr const char* kClassSuffix = "multipane";
    static constexpr OSType kPaneSignature = FourCC("subP");
    static constexpr SInt32 kCommonPane = 9999;

    ControlKind GetKind() override { return ToolkitKind(kKindMultiPane); }
    UInt32 GetBehaviors() override { return TViewNoCompositingCompatible::GetBehaviors() | kControlSupportsEmbedding; }
    OSStatus Initialize(TCarbonEvent&) override { return noErr; }
    void ValueChanged() override;
    void Draw(RgnHandle inLimitRgn, CGContextRef inContext) override;
    void CompatibleDraw(RgnHandle, CGContextRef, bool) override {}

protected:
    friend class TViewNoCompositingCompatible;
    explicit TMultiPane(HIViewRef inControl) : TViewNoCompositingCompatible(inControl) {}
};
