// Graphics helpers shared by the controls.
#include "controls/AUGUI.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace AUGUI {

// Gives the controls aligned, zeroed buffers, rectangle and point conversions, and one way to
// apply a font-style record. The functions are independent of each other and keep no state here.
// Points pass through the window conversions as floats and are cut back to 16-bit integers.
// SetFontFromFontStyleRec starts from a theme font, lets the record override it, sets the current
// port's font, and then sets up either the given context or the port's colours.
void* malloc_aligned(size_t size, void*& base)
{
    base = nullptr;
    // malloc(0) may return null, which would pass for a failure, so at least one byte is
    // requested.
    void* block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    void* result = block;
    if (reinterpret_cast<uintptr_t>(block) % 16 != 0) {
        // Reaching the next boundary takes at most 15 bytes: an address ending in 8 moves up by 8.
        // If realloc fails, the old block is still allocated and is freed here.
        void* larger = std::realloc(block, size + 15);
        if (!larger) {
            std::free(block);
            return nullptr;
        }
        block = larger;
        result = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
    }
    std::memset(result, 0, size);
    // Set only on success, so after a failure base is null and freeing it does nothing.
    base = block;
    return result;
}

CGRect RectForCGImage(CGImageRef image)
{
    if (!image) return CGRectZero;
    // The scale is pixels per point: 128 pixels at a scale of 2 are 64 points.
    const double scale = KCGImageGetScale(image);
    return CGRectMake(0, 0, CGFloat(CGImageGetWidth(image) / scale), CGFloat(CGImageGetHeight(image) / scale));
}

void HIRectToQDRect(const HIRect& rect, Rect& qdRect)
{
    qdRect.top = int16_t(CGRectGetMinY(rect));
    qdRect.left = int16_t(CGRectGetMinX(rect));
    qdRect.bottom = int16_t(CGRectGetMaxY(rect));
    qdRect.right = int16_t(CGRectGetMaxX(rect));
}

void ConvertWindowPointToGlobal(WindowRef window, Point& point)
{
    HIPoint p{float(point.h), float(point.v)};
    KWindowPointToGlobal(window, &p);
    // The casts drop the fraction toward zero, so 10.9 becomes 10 and -0.5 becomes 0.
    point.h = int16_t(p.x);
    point.v = int16_t(p.y);
}

void ConvertGlobalToWindowPoint(WindowRef window, Point& point)
{
    HIPoint p{float(point.h), float(point.v)};
    KWindowPointFromGlobal(window, &p);
    point.h = int16_t(p.x);
    point.v = int16_t(p.y);
}

void SetFontFromFontStyleRec(CGContextRef context, const ControlFontStyleRec& record, ThemeFontID themeFont,
                             ThemeTextColor themeTextColor)
{
    ThemeFontID theme = (record.flags & kControlUseThemeFontIDMask) ? ThemeFontID(record.font) : themeFont;
    char name[256] = {0};
    SInt16 size = 12;
    Style style = 0;
    GetThemeFont(theme, smSystemScript, name, &size, &style);
    // The record's own font, size and face count when it names no theme font, or when it names one
    // and asks to add to it.
    bool mayOverride = !(record.flags & kControlUseThemeFontIDMask) || (record.flags & kControlAddToMetaFontMask);
    if (mayOverride && (record.flags & kControlUseFontMask)) {
        char family[256];
        if (FMGetFontFamilyName(record.font, family, sizeof family)) std::strcpy(name, family);
    }
    // The context's font is the family's font for the theme's style; the record's face reaches the port only.
    char postScript[300];
    KFontCopyPostScriptName(FMGetFontFamilyFromName(name), style, postScript, sizeof postScript);
    FMFontFamily number = FMGetFontFamilyFromName(name);
    // Number, size and style hold the theme's choice up to here, and a flag that is not set leaves
    // its value alone.
    if (mayOverride) {
        if (record.flags & kControlUseFontMask) number = record.font;
        if (record.flags & kControlUseSizeMask) size = record.size;
        if (record.flags & kControlUseFaceMask) style = Style(record.style & 0xFF);
    }
    TextFont(number);
    TextSize(size);
    TextFace(style);
    if (context) {
        CGContextSelectFont(context, postScript, size, kCGEncodingMacRoman);
        // Colour components are 16-bit, so 65535 becomes 1.0. A context gets no theme colour and
        // ignores the record's background.
        if (record.flags & kControlUseForeColorMask)
            CGContextSetRGBFillColor(context, record.foreColor.red / 65535.0f, record.foreColor.green / 65535.0f,
                                     record.foreColor.blue / 65535.0f, 1);
    } else {
        // The theme colour goes first so that the record's foreground, if flagged, replaces it.
        SetThemeTextColor(themeTextColor, 32, true);
        if (record.flags & kControlUseForeColorMask) RGBForeColor(&record.foreColor);
        if (record.flags & kControlUseBackColorMask) RGBBackColor(&record.backColor);
    }
}

}  // namespace AUGUI
