// The value text control's two pictures.
#include "controls/TValueTextControl.h"

#include "controls/AUGUI.h"
#include "controls/TImageCache.h"

// Keeps two images looked up from the first word of the title and paints one over the other.
// Initialize takes the same path as a title change, so TitleChanged is the one place that loads
// them. Either picture may be null, and drawing then leaves it out.
TValueTextControl::~TValueTextControl()
{
    CGImageRelease(mThumbImage);
    CGImageRelease(mBackImage);
}

OSStatus TValueTextControl::Initialize(TCarbonEvent&)
{
    TitleChanged();
    return noErr;
}

void TValueTextControl::TitleChanged()
{
    CGImageRelease(mThumbImage);
    CGImageRelease(mBackImage);
    // Cleared before the early returns below, so that a missing bundle or title leaves no released
    // pointer behind for drawing.
    mThumbImage = mBackImage = nullptr;
    if (!mBundle) return;
    KCFHolder<CFArrayRef> tokens(CopyTitleTokens());
    if (!tokens || CFArrayGetCount(tokens) < 1) return;
    CFStringRef name = TokenAt(tokens, 0);
    mBackImage = TImageCache::GetImage(mBundle, name, CFSTR("png"), nullptr);
    KCFHolder<CFStringRef> thumb(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@Thumb"), name));
    if (thumb) mThumbImage = TImageCache::GetImage(mBundle, thumb, CFSTR("png"), nullptr);
}

namespace {
void DrawAtPixelSize(CGContextRef context, const HIRect& bounds, CGImageRef image)
{
    // The image keeps its own size and is only moved to the view's origin; the view's size does
    // not scale it.
    HIRect where = CGRectOffset(AUGUI::RectForCGImage(image), bounds.origin.x, bounds.origin.y);
    CGContextSaveGState(context);
    HIViewDrawCGImage(context, &where, image);
    CGContextRestoreGState(context);
}
}  // namespace

void TValueTextControl::CompatibleDraw(RgnHandle, CGContextRef inContext, bool)
{
    const HIRect bounds = Bounds();
    if (mBackImage) DrawAtPixelSize(inContext, bounds, mBackImage);
    if (mThumbImage) DrawAtPixelSize(inContext, bounds, mThumbImage);
}
