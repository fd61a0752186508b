// An image-skinned push button: one image per value ("<name>.png", "<name>1.png", "<name>2.png", …, the
// first image also standing for the pressed look) and an optional caption. The platform tracks the click;
// a release inside sends the control's command.
#pragma once

#include <vector>

#include "controls/ControlKinds.h"
#include "controls/TViewNoCompositingCompatible.h"

class TImageButton : public TViewNoCompositingCompatible {
public:
    static constexpr const char* kClassSuffix = "button";

    ControlKind GetKind() override { return ToolkitKind(kKindImageButton); }
    UInt32 GetBehaviors() override
    {
        return TViewNoCompositingCompatible::GetBehaviors() | kControlSupportsEmbedding | kControlHasSpecialBackground;
    }
    OSStatus Initialize(TCarbonEvent& inEvent) override;
    void TitleChanged() override;
    void ValueChanged() override { Invalidate(); }
    void CompatibleDraw(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    OSStatus Track(TCarbonEvent&, ControlPartCode*) override { return eventNotHandledErr; }
    OSStatus SetData(OSType inTag, ControlPartCode inPart, Size inSize, const void* inPtr) override;
    OSStatus GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr) override;

    size_t GetImageCount() const { return mImages.size(); }
    CGImageRef GetImageAt(size_t i) const { return i < mImages.size() ? mImages[i] : nullptr; }
    CFStringRef GetText() const { return mText; }
    float GetTextMargin() const { return mTextMargin; }
    // The caption's horizontal offset in a box of inWidth for text of inTextWidth, by alignment.
    static float CaptionOffset(SInt16 inJust, float inWidth, float inTextWidth, float inMargin);

protected:
    friend class TViewNoCompositingCompatible;
    explicit TImageButton(HIViewRef inControl);
    ~TImageButton() override;

private:
    void ReleaseImages();

    std::vector<CGImageRef> mImages;  // each retained; as many as the numbered files that exist
    CFStringRef mText = nullptr;
    ControlFontStyleRec mFontStyle = {};
    float mTextMargin = 5;
};
