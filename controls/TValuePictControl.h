// A picture per value: the title is the file-name stem, the picture of value v is "<stem><v>.png"; dragging
// right or up steps through the values, 300 points sweeping the whole range.
#pragma once

#include <map>

#include "controls/ControlKinds.h"
#include "controls/TViewNoCompositingCompatible.h"

class TValuePictControl : public TViewNoCompositingCompatible {
public:
    static constexpr const char* kClassSuffix = "valpict";

    ControlKind GetKind() override { return ToolkitKind(kKindValuePict); }
    OSStatus Initialize(TCarbonEvent& inEvent) override;
    void TitleChanged() override;
    void ValueChanged() override;
    void CompatibleDraw(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    OSStatus StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom) override;
    bool UseNonblockingTracking() override { return true; }

    static SInt32 DragValue(SInt32 inValue, SInt32 inMinimum, SInt32 inMaximum, float inDX, float inDY);
    CGImageRef GetImage() const { return mImage; }
    size_t GetCachedPictureCount() const { return mImageByValue.size(); }

protected:
    friend class TViewNoCompositingCompatible;
    explicit TValuePictControl(HIViewRef inControl) : TViewNoCompositingCompatible(inControl) {}
    ~TValuePictControl() override;

private:
    void EmptyPictures();

    CGImageRef mImage = nullptr;
    std::map<SInt32, CGImageRef> mImageByValue;  // each picture retained
};
