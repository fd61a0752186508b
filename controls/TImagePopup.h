// An image-skinned pop-up menu: a back image with the current item's text on it (or, in image mode, one
// image per value, "<name>0.png" for value 1); a click opens the menu at the control and the chosen item
// becomes the value (1-based).
#pragma once

#include <map>

#include "controls/ControlKinds.h"
#include "controls/TViewNoCompositingCompatible.h"

class TImagePopup : public TViewNoCompositingCompatible {
public:
    static constexpr const char* kClassSuffix = "popup";
    static constexpr OSType kImageModeTag = FourCC("I!Tx");

    ControlKind GetKind() override { return ToolkitKind(kKindImagePopup); }
    UInt32 GetBehaviors() override
    {
        return TViewNoCompositingCompatible::GetBehaviors() | kControlSupportsEmbedding | kControlHasSpecialBackground;
    }
    OSStatus Initialize(TCarbonEvent& inEvent) override;
    void TitleChanged() override;
    void ValueChanged() override;
    void CompatibleDraw(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    OSStatus Track(TCarbonEvent& inEvent, ControlPartCode* outPartHit) override;
    ControlPartCode HitTest(const HIPoint& inWhere) override;
    OSStatus GetRegion(ControlPartCode inPart, RgnHandle outRgn) override;
    OSStatus SetData(OSType inTag, ControlPartCode inPart, Size inSize, const void* inPtr) override;
    OSStatus GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr) override;

    CGImageRef GetImageForValue();
    // The value a chosen menu item number leads to: its low 8 bits, clamped to the range.
    static SInt32 ValueForChosenItem(SInt32 inItem, SInt32 inMinimum, SInt32 inMaximum);

    MenuRef GetMenu() const { return mMenu; }
    CFStringRef GetItemText() const { return mItemText; }
    float GetLeftMargin() const { return mLeftMargin; }
    float GetRightMargin() const { return mRightMargin; }
    SInt16 GetJust() const { return mFontStyle.just; }
    bool GetImageMode() const { return mImageMode; }
    CGImageRef GetBackImage() const { return mBackImage; }

protected:
    friend class TViewNoCompositingCompatible;
    explicit TImagePopup(HIViewRef inControl);
    ~TImagePopup() override;

private:
    void ReleaseMenu();
    void EmptyValueImages();

    CGImageRef mBackImage = nullptr;
    MenuRef mMenu = nullptr;
    CFStringRef mItemText = nullptr;
    ControlFontStyleRec mFontStyle = {};
    float mLeftMargin = 0;
    float mRightMargin = 0;
    CFStringRef mBaseName = nullptr;
    bool mImageMode = false;
    std::map<SInt32, CGImageRef> mValueImages;  // value − 1 → image, each retained
};
