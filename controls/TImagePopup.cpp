// The image pop-up: title, item text, image mode, and the menu popped up at the control.
#include "controls/TImagePopup.h"

#include <algorithm>
#include <cmath>

#include "controls/AUGUI.h"
#include "controls/TImageCache.h"

// Shows a skinned field for the current menu item and runs the menu when it is clicked.
// TitleChanged sets the back image, margins and alignment, while SetData supplies the menu, the
// font style and the image mode. ValueChanged caches the current item's text for CompatibleDraw,
// which in image mode draws the picture from GetImageForValue instead. Track pops up the menu and
// stores the choice as the control's value. The menu, the item text and the images are owned
// references, given up when replaced and in the destructor.
TImagePopup::TImagePopup(HIViewRef inControl) : TViewNoCompositingCompatible(inControl)
{
    mFontStyle.font = kControlFontSmallSystemFont;
    mFontStyle.just = teFlushDefault;
    ChangeAutoInvalidateFlags(kAutoInvalidateOnActivate | kAutoInvalidateOnHilite | kAutoInvalidateOnEnable, 0);
}

TImagePopup::~TImagePopup()
{
    CGImageRelease(mBackImage);
    ReleaseMenu();
    CFSafeRelease(mItemText);
    EmptyValueImages();
    CFSafeRelease(mBaseName);
}

void TImagePopup::ReleaseMenu()
{
    if (!mMenu) return;
    // The menu list holds the menu since it was given to us; it goes with it.
    if (GetMenuHandle(GetMenuID(mMenu)) == mMenu) DeleteMenu(GetMenuID(mMenu));
    ::ReleaseMenu(mMenu);
    mMenu = nullptr;
}

void TImagePopup::EmptyValueImages()
{
    for (auto& entry : mValueImages) CGImageRelease(entry.second);
    mValueImages.clear();
}

OSStatus TImagePopup::Initialize(TCarbonEvent&)
{
    TitleChanged();
    return noErr;
}

void TImagePopup::TitleChanged()
{
    if (!mBundle) return;
    KCFHolder<CFArrayRef> tokens(CopyTitleTokens());
    if (!tokens) return;
    const CFIndex count = CFArrayGetCount(tokens);
    auto token = [&](CFIndex i) { return TokenAt(tokens, i); };
    // An empty first token leaves the back image and the base name alone, so a title can change
    // just the margins.
    if (count >= 1 && CFStringGetLength(token(0)) > 0) {
        CGImageRelease(mBackImage);
        mBackImage = TImageCache::GetImage(mBundle, token(0), CFSTR("png"), nullptr);
        if (!mBaseName || CFStringCompare(mBaseName, token(0), 0) != kCFCompareEqualTo)
            EmptyValueImages();  // the value images of another name are not ours any more
        CFSafeRelease(mBaseName);
        mBaseName = CFStringCreateCopy(nullptr, token(0));
    }
    // A margin missing from the title goes back to 0, whereas a missing alignment keeps its
    // earlier setting.
    mLeftMargin = count >= 2 ? float(CFStringGetDoubleValue(token(1))) : 0;
    mRightMargin = count >= 3 ? float(CFStringGetDoubleValue(token(2))) : 0;
    // The token is the numeric QuickDraw alignment, such as 1 for centred or -1 for flush right.
    if (count >= 4) mFontStyle.just = SInt16(CFStringGetIntValue(token(3)));
    Invalidate();
}

void TImagePopup::ValueChanged()
{
    CFSafeRelease(mItemText);
    // Cleared before the lookup, so with no menu, or no item at this value, the old text isn't
    // shown or released twice.
    mItemText = nullptr;
    if (mMenu) {
        CFStringRef text = nullptr;
        // The value is used directly as the 1-based item number, cut to the 16 bits of a menu
        // index. The copied text is ours to release.
        if (CopyMenuItemTextAsCFString(mMenu, MenuItemIndex(GetValue() & 0xFFFF), &text) == noErr) mItemText = text;
    }
    Invalidate();
}

CGImageRef TImagePopup::GetImageForValue()
{
    // Value 1 gives key 0 and value 3 gives key 2, loaded from the base name followed by "2". The
    // subtraction is done in 64 bits because the lowest 32-bit value would overflow.
    const SInt32 key = SInt32(int64_t(GetValue()) - 1);
    auto cached = mValueImages.find(key);
    if (cached != mValueImages.end()) return cached->second;
    if (!mBaseName || !mBundle) return nullptr;
    KCFHolder<CFStringRef> name(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@%d"), mBaseName, int(key)));
    CGImageRef image = name ? TImageCache::GetImage(mBundle, name, CFSTR("png"), nullptr) : nullptr;
    // The map keeps the reference, so callers must not release the image they get. A failed load
    // isn't remembered and is tried again at the next draw.
    if (image) mValueImages[key] = image;
    return image;
}

void TImagePopup::CompatibleDraw(RgnHandle, CGContextRef inContext, bool)
{
    const HIRect r = Bounds();
    if (mBackImage) HIViewDrawCGImage(inContext, &r, mBackImage);
    if (mImageMode) {
        if (CGImageRef image = GetImageForValue()) HIViewDrawCGImage(inContext, &r, image);
        // Image mode ends here, so the item text isn't drawn over the value's picture.
        return;
    }
    if (!mItemText) return;
    // The text is drawn as active only if the control is both enabled and not hilited as inactive.
    const bool active = GetHilite() != kControlInactivePart && IsEnabled();
    const ThemeDrawState state = active ? kThemeStateActive : kThemeStateInactive;
    // The theme colour goes to the window's own port, whichever port was current, in both window kinds.
    if (WindowRef owner = GetOwner()) SetPortWindowPort(owner);
    SetThemeTextColor(kThemeTextColorPushButtonInactive, 32, true);
    // A skin that gives the item text its own colour (a light one on a dark field) is not drawn in the
    // theme's inactive grey, which reads as disabled.
    if (mFontStyle.flags & kControlUseForeColorMask) RGBForeColor(&mFontStyle.foreColor);
    Point size = {0, 0};
    SInt16 baseline = 0;
    GetThemeTextDimensions(mItemText, kThemeSmallSystemFont, state, false, &size, &baseline);
    const float th = size.v;
    // The text is centred vertically between the margins. In a field of 100 by 20 with margins 4
    // and 12 and a text height of 12, the box starts at 4, 4 and is 84 wide.
    HIRect box = CGRectMake(r.origin.x + mLeftMargin, r.origin.y + (r.size.height - th) / 2,
                            r.size.width - mLeftMargin - mRightMargin, th);
    Rect qdBox;
    AUGUI::HIRectToQDRect(box, qdBox);
    DrawThemeTextBox(mItemText, kThemeSmallSystemFont, state, false, &qdBox, mFontStyle.just, inContext);
}

SInt32 TImagePopup::ValueForChosenItem(SInt32 inItem, SInt32 inMinimum, SInt32 inMaximum)
{
    const SInt32 item = inItem & 0xFF;
    // For a range of 1 to 5, item 9 becomes 5 and item 0 becomes 1.
    return item < inMinimum ? inMinimum : std::min(item, inMaximum);
}

OSStatus TImagePopup::Track(TCarbonEvent&, ControlPartCode* outPartHit)
{
    // With no menu the click counts as handled but hits no part.
    if (!mMenu) {
        if (outPartHit) *outPartHit = kControlNoPart;
        return noErr;
    }
    const HIRect r = Bounds();
    HIPoint corner = {std::round(r.origin.x + mLeftMargin), std::round(r.origin.y)};
    ConvertToGlobal(corner);
    // A QuickDraw Point lists the vertical coordinate first, hence y before x.
    Point where = {SInt16(corner.y), SInt16(corner.x)};
    AUGUI::ConvertWindowPointToGlobal(GetOwner(), where);

    SInt16 savedFont = 0;
    UInt16 savedSize = 0;
    // The menu's own font is saved here and put back after the pop-up, as the menu object may be
    // used elsewhere too.
    GetMenuFont(mMenu, &savedFont, &savedSize);
    char family[256] = "";
    // This size stands if the theme call doesn't supply one; it sets the menu's font and also its
    // vertical position below.
    SInt16 fontSize = 11;
    Style face = 0;
    GetThemeFont(kThemeSmallSystemFont, smSystemScript, family, &fontSize, &face);
    SetMenuFont(mMenu, KGetThemeFontFamily(kThemeSmallSystemFont), UInt16(fontSize));
    const SInt32 value = GetValue();
    // Doesn't return until the menu closes. The current item is passed so that the menu opens with
    // it at the given point. The result has the menu's ID in the high word and the item in the low
    // word, or is 0 if nothing was chosen.
    const SInt32 chosen = PopUpMenuSelect(mMenu, SInt16(where.v - fontSize), where.h, MenuItemIndex(value & 0xFFFF));
    SetMenuFont(mMenu, savedFont, savedSize);

    if (chosen != 0) {
        const SInt32 newValue = ValueForChosenItem(LoWord(chosen), GetMinimum(), GetMaximum());
        // Choosing the current item again doesn't set the value.
        if (newValue != value) SetValue(newValue);
    }
    if (outPartHit) *outPartHit = kControlMenuPart;
    return noErr;
}

ControlPartCode TImagePopup::HitTest(const HIPoint& inWhere)
{
    return CGRectContainsPoint(Bounds(), inWhere) ? ControlPartCode(kControlMenuPart) : ControlPartCode(kControlNoPart);
}

OSStatus TImagePopup::GetRegion(ControlPartCode inPart, RgnHandle outRgn)
{
    // These four parts share the full bounds, the same area HitTest accepts. A null region still
    // gets noErr for them.
    if (inPart != kControlMenuPart && inPart != kControlButtonPart && inPart != kControlStructureMetaPart &&
        inPart != kControlContentMetaPart)
        return eventNotHandledErr;
    Rect bounds;
    AUGUI::HIRectToQDRect(Bounds(), bounds);
    if (outRgn) RectRgn(outRgn, &bounds);
    return noErr;
}

OSStatus TImagePopup::SetData(OSType inTag, ControlPartCode, Size inSize, const void* inPtr)
{
    switch (inTag) {
    case kImageModeTag: {
        if (inSize != 4) return kViewErrDataSizeMismatch;
        if (!inPtr) return -50;
        const bool mode = *static_cast<const SInt32*>(inPtr) != 0;
        // The control is redrawn only when the mode really changes; any nonzero number turns it
        // on.
        if (mode != mImageMode) {
            mImageMode = mode;
            Invalidate();
        }
        return noErr;
    }
    case kControlFontStyleTag:
        if (inSize != Size(sizeof(ControlFontStyleRec))) return kViewErrDataSizeMismatch;
        if (!inPtr) return -50;
        mFontStyle = *static_cast<const ControlFontStyleRec*>(inPtr);
        Invalidate();
        return noErr;
    case kControlPopupButtonMenuRefTag: {
        if (inSize != kReferenceTagSize) return kViewErrDataSizeMismatch;
        if (!inPtr) return -50;
        MenuRef menu = *static_cast<const MenuRef*>(inPtr);
        // Needed because ReleaseMenu below would give up the very menu being kept.
        if (menu == mMenu) return noErr;
        ReleaseMenu();
        // The menu isn't retained here but is released later, so the control takes over the
        // caller's reference.
        mMenu = menu;
        // Puts the menu in the menu list without showing it in the menu bar, as a pop-up needs.
        if (mMenu) InsertMenu(mMenu, kInsertHierarchicalMenu);
        // The value is the same, but its item text must now come from the new menu.
        ValueChanged();
        return noErr;
    }
    default:
        return kViewErrDataNotSupported;
    }
}

OSStatus TImagePopup::GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr)
{
    // Other tags go to the base class, which leaves the menu tag as the sole case for the default
    // branch below.
    if (inTag != kImageModeTag && inTag != kControlFontStyleTag && inTag != kControlPopupButtonMenuRefTag)
        return TViewNoCompositingCompatible::GetData(inTag, inPart, inSize, outSize, inPtr);
    // Zeroed first, so a size mismatch leaves 0 here and not an old number.
    if (outSize) *outSize = 0;
    switch (inTag) {
    case kImageModeTag:
        if (inSize != 4) return kViewErrDataSizeMismatch;
        if (inPtr) *static_cast<SInt32*>(inPtr) = mImageMode ? 1 : 0;
        break;
    case kControlFontStyleTag:
        if (inSize != Size(sizeof(ControlFontStyleRec))) return kViewErrDataSizeMismatch;
        if (inPtr) *static_cast<ControlFontStyleRec*>(inPtr) = mFontStyle;
        break;
    default:
        if (inSize != kReferenceTagSize) return kViewErrDataSizeMismatch;
        if (inPtr) *static_cast<MenuRef*>(inPtr) = mMenu;
        break;
    }
    if (outSize) *outSize = inSize;
    return noErr;
}
