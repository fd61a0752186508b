// The image button: images and caption from the title, the caption's font from data tag 'font'.
#include "controls/TImageButton.h"

#include <cstring>
#include <string>

#include "controls/AUGUI.h"
#include "controls/TImageCache.h"

// Turns a title into a row of images and a caption, and draws one image with the caption over it.
// Initialize and later title changes both go through TitleChanged, which refills mImages and
// mText; CompatibleDraw then picks an image by the control's value and places the caption with
// CaptionOffset. SetData can replace the caption and its font style without touching the images.
// The images and the caption are owned references, so whatever replaces them releases the old ones
// first.
TImageButton::TImageButton(HIViewRef inControl) : TViewNoCompositingCompatible(inControl)
{
    mFontStyle.font = kControlFontSmallSystemFont;
    mFontStyle.just = teCenter;
    ChangeAutoInvalidateFlags(kAutoInvalidateOnActivate | kAutoInvalidateOnHilite | kAutoInvalidateOnEnable, 0);
}

TImageButton::~TImageButton()
{
    ReleaseImages();
    CFSafeRelease(mText);
}

void TImageButton::ReleaseImages()
{
    for (CGImageRef image : mImages) CGImageRelease(image);
    mImages.clear();
}

OSStatus TImageButton::Initialize(TCarbonEvent&)
{
    TitleChanged();
    return noErr;
}

namespace {
// The image of a resource that exists; found is false when there is no such resource.
CGImageRef LoadResource(CFBundleRef bundle, CFStringRef name, bool& found)
{
    // A missing file and a file that can't be decoded both give a null image; found tells them
    // apart, so the numbering loop ends at a gap and not at a bad file.
    KCFHolder<CFURLRef> url(CFBundleCopyResourceURL(bundle, name, CFSTR("png"), nullptr));
    found = bool(url);
    return url ? TImageCache::GetImage(url) : nullptr;
}
}  // namespace

void TImageButton::TitleChanged()
{
    // Without a bundle or tokens the button keeps what it has. Later tokens are optional too: a
    // title with one token leaves the caption and margin as they were.
    if (!mBundle) return;
    KCFHolder<CFArrayRef> tokens(CopyTitleTokens());
    if (!tokens) return;
    const CFIndex count = CFArrayGetCount(tokens);
    if (count >= 1) {
        // Releasing before loading costs no second decode when the name is unchanged, as the image
        // cache keeps its own reference until it is reset.
        ReleaseImages();
        CFStringRef name = TokenAt(tokens, 0);
        bool found = false;
        if (CGImageRef image = LoadResource(mBundle, name, found)) mImages.push_back(image);
        // Every numbered image up to the first missing number, however many there are.
        for (int n = 1;; ++n) {
            KCFHolder<CFStringRef> numbered(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@%d"), name, n));
            CGImageRef image = numbered ? LoadResource(mBundle, numbered, found) : nullptr;
            if (!found) break;
            if (image) mImages.push_back(image);
        }
    }
    if (count >= 2) {
        std::string text = KCFStringToUTF8(TokenAt(tokens, 1));
        // A plus sign stands for a space within the caption token: "Play+All" is shown as "Play
        // All".
        for (char& c : text)
            if (c == '+') c = ' ';
        CFSafeRelease(mText);
        // An empty caption is stored as null, which makes CompatibleDraw stop after the image.
        mText = text.empty() ? nullptr : KCFStringCreateWithUTF8(text);
    }
    if (count >= 3)
        mTextMargin = float(CFStringGetDoubleValue(TokenAt(tokens, 2)));
    Invalidate();
}

namespace {
// The caption in the encoding the font was selected with; a character Mac Roman lacks shows as '?'.
std::string MacRomanBytes(CFStringRef text)
{
    // The extra byte is for the terminator that CFStringGetCString writes; the resize below then
    // cuts the buffer to the text's real length.
    std::string bytes(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingMacRoman)) + 1,
                      '\0');
    if (CFStringGetCString(text, bytes.data(), CFIndex(bytes.size()), kCFStringEncodingMacRoman)) {
        bytes.resize(std::strlen(bytes.c_str()));
        return bytes;
    }
    bytes.clear();
    // The conversion fails as a whole, so the text is rebuilt one UTF-16 unit at a time: ASCII
    // stays, and a character stored as a surrogate pair gives two question marks.
    for (CFIndex i = 0, n = CFStringGetLength(text); i < n; ++i) {
        const UniChar c = CFStringGetCharacterAtIndex(text, i);
        bytes.push_back(c < 128 ? char(c) : '?');
    }
    return bytes;
}
}  // namespace

// With a width of 100, a text width of 40 and a margin of 5, the default alignment gives 5, flush
// right 100 - 5 - 40 = 55, and centring (100 - 10 - 40) / 2 + 5 = 30. The margin cancels out when
// centring.
float TImageButton::CaptionOffset(SInt16 inJust, float inWidth, float inTextWidth, float inMargin)
{
    switch (inJust) {
    case teFlushDefault:
        return inMargin;
    case teFlushRight:
        return inWidth - inMargin - inTextWidth;
    default:
        return (inWidth - 2 * inMargin - inTextWidth) / 2 + inMargin;
    }
}

void TImageButton::CompatibleDraw(RgnHandle, CGContextRef inContext, bool)
{
    const HIRect r = Bounds();
    SInt32 index = GetHilite() == kControlButtonPart ? 0 : GetValue();
    // A value with no image of its own falls back to the first image, so the index is valid
    // whenever the list isn't empty.
    if (index < 0 || size_t(index) >= mImages.size()) index = 0;
    if (!mImages.empty()) HIViewDrawCGImage(inContext, &r, mImages[size_t(index)]);
    if (!mText) return;

    CGContextSaveGState(inContext);
    CGContextSetRGBStrokeColor(inContext, 0, 0, 0, 1);
    CGContextSetRGBFillColor(inContext, 0, 0, 0, 1);
    AUGUI::SetFontFromFontStyleRec(inContext, mFontStyle, kThemeSmallSystemFont, kThemeTextColorPushButtonActive);
    const std::string text = MacRomanBytes(mText);
    CGFloat tw = 0, ascent = 0, descent = 0;
    KCGContextMeasureText(inContext, text.data(), text.size(), &tw, &ascent, &descent);
    const float th = ascent + descent;
    // The style's alignment counts only when its flag is set; a style without the flag centres the
    // caption.
    const SInt16 just = (mFontStyle.flags & kControlUseJustMask) ? mFontStyle.just : SInt16(teCenter);
    const float x = r.origin.x + CaptionOffset(just, r.size.width, tw, mTextMargin);
    // Centres the text's full height, then steps up by the descent to reach the baseline. For a
    // height of 20, an ascent of 9 and a descent of 3 it lies at 16 - 3 = 13, so the text spans 4
    // to 16.
    const float baseline = r.origin.y + (r.size.height + th) / 2 - descent;
    // The view's y axis runs downwards, so the glyphs are flipped to stand upright.
    CGContextSetTextMatrix(inContext, CGAffineTransformConcat(CGContextGetTextMatrix(inContext),
                                                              CGAffineTransformMakeScale(1, -1)));
    CGContextSetTextDrawingMode(inContext, kCGTextFill);
    CGContextShowTextAtPoint(inContext, x, baseline, text.data(), text.size());
    CGContextRestoreGState(inContext);
}

OSStatus TImageButton::SetData(OSType inTag, ControlPartCode, Size inSize, const void* inPtr)
{
    if (inTag == kControlStaticTextCFStringTag) {
        if (inSize != kReferenceTagSize) return kViewErrDataSizeMismatch;
        if (!inPtr) return -50;
        CFStringRef text = *static_cast<const CFStringRef*>(inPtr);
        // The new text is retained before the old one is released, because both may be the same
        // string.
        if (text) CFRetain(text);
        CFSafeRelease(mText);
        mText = text;
        Invalidate();
        return noErr;
    }
    if (inTag == kControlFontStyleTag) {
        if (inSize != Size(sizeof(ControlFontStyleRec))) return kViewErrDataSizeMismatch;
        if (!inPtr) return -50;
        mFontStyle = *static_cast<const ControlFontStyleRec*>(inPtr);
        Invalidate();
        return noErr;
    }
    return kViewErrDataNotSupported;
}

OSStatus TImageButton::GetData(OSType inTag, ControlPartCode, Size inSize, Size* outSize, void* inPtr)
{
    if (inTag == kControlStaticTextCFStringTag) {
        if (inSize != kReferenceTagSize) return kViewErrDataSizeMismatch;
        // A null buffer skips the copy but still reports the size; inSize must match in either
        // case.
        if (inPtr) *static_cast<CFStringRef*>(inPtr) = mText;
    } else if (inTag == kControlFontStyleTag) {
        if (inSize != Size(sizeof(ControlFontStyleRec))) return kViewErrDataSizeMismatch;
        if (inPtr) *static_cast<ControlFontStyleRec*>(inPtr) = mFontStyle;
    } else {
        return kViewErrDataNotSupported;
    }
    if (outSize) *outSize = inSize;
    return noErr;
}
