// One fixed picture named by the title (the whole file name), drawn as the control's static background;
// it may hold other views. The editor's background picture and the panes' pictures are of this class.
#pragma once

#include "controls/ControlKinds.h"
#include "controls/TViewNoCompositingCompatible.h"

class TPngPictControl : public TViewNoCompositingCompatible {
public:
    static constexpr const char* kClassSuffix = "pict";
    static constexpr OSType kImageTag = FourCC("Img.");

    ControlKind GetKind() override { return ToolkitKind(kKindPngPict); }
    UInt32 GetBehaviors() override { return TViewNoCompositingCompatible::GetBehaviors() | kControlSupportsEmbedding; }
    OSStatus Initialize(TCarbonEvent& inEvent) override;
    void TitleChanged() override;
    void DrawStaticBackground(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    void CompatibleDraw(RgnHandle, CGContextRef, bool) override {}
    OSStatus SetData(OSType inTag, ControlPartCode inPart, Size inSize, const void* inPtr) override;
    OSStatus GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr) override;

    CGImageRef GetImage() const { return mImage; }

protected:
    friend class TViewNoCompositingCompatible;
    explicit TPngPictControl(HIViewRef inControl) : TViewNoCompositingCompatible(inControl) {}
    ~TPngPictControl() override { CGImageRelease(mImage); }

private:
    CGImageRef mImage = nullptr;
};
