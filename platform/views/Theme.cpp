// Our theme: fonts by theme font ID, text colours, brushes, and text boxes drawn with Pango.
#include <cmath>
#include <cstring>

#include "platform/draw/DrawInternal.h"
#include "platform/fonts/FontsInternal.h"
#include "platform/views/ViewInternal.h"

namespace {

// Turns theme font IDs, text colour codes and brush codes into concrete fonts and RGB values, and
// measures and draws single lines of text with Pango and cairo. TextSize and DrawText both build
// their layout in MakeLayout, so a text is measured in the same font that it is drawn in. The
// public functions below them check their pointers, convert the string to UTF-8 and choose the
// cairo context. The current port is shared state: it supplies the foreground colour, the font for
// kThemeCurrentPortFont and the drawing target when no context is passed.
struct ThemeFont {
    const char* family;
    SInt16 size;
    Style face;
};

// The family pointers are string literals, so the result stays valid after the call.
// kThemeCurrentPortFont has no case and gets the default entry; only MakeLayout looks at the port.
ThemeFont FontOf(ThemeFontID id)
{
    switch (id) {
    case kThemeSmallSystemFont: return {"DejaVu Sans", 11, 0};
    case kThemeSmallEmphasizedSystemFont: return {"DejaVu Sans", 11, bold};
    case kThemeViewsFont: return {"DejaVu Sans", 12, 0};
    case kThemeEmphasizedSystemFont: return {"DejaVu Sans", 13, bold};
    case kThemeLabelFont: return {"DejaVu Sans", 10, 0};
    case kThemeMenuItemFont:
    case kThemeMenuTitleFont: return {"DejaVu Sans", 13, 0};
    default: return {"DejaVu Sans", 13, 0};
    }
}

// The caller owns the returned layout and must release it with g_object_unref.
PangoLayout* MakeLayout(const std::string& utf8, ThemeFontID font)
{
    PangoLayout* layout = pango_layout_new(KFontSharedPangoContext());
    ThemeFont f = FontOf(font);
    std::string family = f.family;
    SInt16 size = f.size;
    Style face = f.face;
    // Without a current port the default entry from FontOf stays in force. A port text size of
    // zero or below becomes 12.
    if (font == kThemeCurrentPortFont) {
        if (GrafPtr port = GetQDGlobalsThePort()) {
            family = KFontFamilyName(KPortGetTextFont(port));
            size = KPortGetTextSize(port) > 0 ? KPortGetTextSize(port) : 12;
            face = KPortGetTextFace(port);
        }
    }
    PangoFontDescription* desc = KFontCreateDescription(family, face, size);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    return layout;
}

}  // namespace

namespace kview {

// A null string becomes an empty one, so callers can pass it on without a check.
std::string ToUTF8(CFStringRef s) { return s ? KCFStringToUTF8(s) : std::string(); }

// Pango measures from the baseline with y growing downwards, so the top of the line is negative.
// With PANGO_SCALE 1024, y = -12288 and height = 15360 give ascent 12 and descent 3. Each result
// pointer may be null.
void TextSize(const std::string& utf8, ThemeFontID font, double* width, double* ascent, double* descent)
{
    PangoLayout* layout = MakeLayout(utf8, font);
    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &logical);
    if (width) *width = double(logical.width) / PANGO_SCALE;
    if (ascent) *ascent = double(-logical.y) / PANGO_SCALE;
    if (descent) *descent = double(logical.height + logical.y) / PANGO_SCALE;
    g_object_unref(layout);
}

void DrawText(cairo_t* cr, const std::string& utf8, ThemeFontID font, double x, double top, double width, double height,
              SInt16 just, const RGBColor& color)
{
    PangoLayout* layout = MakeLayout(utf8, font);
    // Fits the layout's context to the target's resolution and transform. The layout must then be
    // told of the change, and both steps come before the line is fetched, because a new layout
    // pass would invalidate it.
    pango_cairo_update_context(cr, pango_layout_get_context(layout));
    pango_layout_context_changed(layout);
    PangoRectangle logical;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    pango_layout_line_get_extents(line, nullptr, &logical);
    double w = double(logical.width) / PANGO_SCALE, ascent = double(-logical.y) / PANGO_SCALE;
    // Zero serves teFlushDefault and teFlushLeft. In a box 100 wide, a text 40 wide moves by 30
    // when centred and by 60 when flush right. A text 120 wide gives -10 or -20, and the clip cuts
    // off what sticks out.
    double dx = 0;
    if (just == teCenter)
        dx = (width - w) / 2;
    else if (just == teFlushRight)
        dx = width - w;
    // Save and restore keep the clip and the colour from leaking into the caller's later drawing.
    cairo_save(cr);
    cairo_rectangle(cr, x, top, width, height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, color.red / 65535.0, color.green / 65535.0, color.blue / 65535.0);
    // Pango draws the line with its baseline at the current point, so the ascent is added to bring
    // the text's top to the box's top.
    cairo_move_to(cr, x + dx, top + ascent);
    pango_cairo_show_layout_line(cr, line);
    cairo_restore(cr);
    // The line belongs to the layout, so this release has to follow the drawing.
    g_object_unref(layout);
}

}  // namespace kview

using namespace kview;

OSStatus GetThemeFont(ThemeFontID font, ScriptCode, char* name, SInt16* size, Style* style)
{
    ThemeFont f = FontOf(font);
    if (name) std::strcpy(name, f.family);
    if (size) *size = f.size;
    if (style) *style = f.face;
    return noErr;
}

// Only the family counts here: IDs that differ just in size or face give the same number.
FMFontFamily KGetThemeFontFamily(ThemeFontID font) { return FMGetFontFamilyFromName(FontOf(font).family); }

// A code without a case answers black and noErr; a null out is the only error.
OSStatus GetThemeTextColor(ThemeTextColor color, SInt16, Boolean, RGBColor* out)
{
    if (!out) return paramErr;
    switch (color) {
    case kThemeTextColorWhite: *out = {0xFFFF, 0xFFFF, 0xFFFF}; break;
    case kThemeTextColorDialogInactive:
    case kThemeTextColorPushButtonInactive: *out = {0x7FFF, 0x7FFF, 0x7FFF}; break;
    default: *out = {0, 0, 0}; break;
    }
    return noErr;
}

OSStatus SetThemeTextColor(ThemeTextColor color, SInt16 depth, Boolean isColorDevice)
{
    RGBColor c;
    GetThemeTextColor(color, depth, isColorDevice, &c);
    RGBForeColor(&c);
    return noErr;
}

// Brushes without a case, kThemeBrushDialogBackgroundActive among them, answer light grey with
// noErr.
OSStatus GetThemeBrushAsColor(ThemeBrush brush, SInt16, Boolean, RGBColor* out)
{
    if (!out) return paramErr;
    switch (brush) {
    case kThemeBrushBlack: *out = {0, 0, 0}; break;
    case kThemeBrushWhite: *out = {0xFFFF, 0xFFFF, 0xFFFF}; break;
    case kThemeBrushPrimaryHighlightColor: *out = {0x7FFF, 0xAFFF, 0xFFFF}; break;
    case kThemeBrushSecondaryHighlightColor: *out = {0xCFFF, 0xCFFF, 0xCFFF}; break;
    default: *out = {0xEEEE, 0xEEEE, 0xEEEE}; break;
    }
    return noErr;
}

OSStatus GetThemeTextDimensions(CFStringRef text, ThemeFontID font, ThemeDrawState, Boolean, Point* ioBounds,
                                SInt16* outBaseline)
{
    if (!ioBounds) return paramErr;
    double w, a, d;
    kview::TextSize(ToUTF8(text), font, &w, &a, &d);
    // Rounding up keeps the bounds from being smaller than the text. Ascent 12.3 and descent 3.4
    // give a height of 16 and a baseline of -4.
    ioBounds->h = int16_t(std::ceil(w));
    ioBounds->v = int16_t(std::ceil(a + d));
    if (outBaseline) *outBaseline = int16_t(-std::ceil(d));
    return noErr;
}

OSStatus DrawThemeTextBox(CFStringRef text, ThemeFontID font, ThemeDrawState state, Boolean, const Rect* box,
                          SInt16 just, CGContextRef context)
{
    if (!box) return paramErr;
    RGBColor color;
    // Read before the context is looked at, so the port's colour applies to both ways of drawing.
    GetForeColor(&color);
    if (state == kThemeStateInactive) GetThemeTextColor(kThemeTextColorPushButtonInactive, 32, true, &color);
    std::string utf8 = ToUTF8(text);
    double x = box->left, y = box->top, w = box->right - box->left, h = box->bottom - box->top;
    if (context) {
        // This cairo context is borrowed from the CGContext and is not destroyed here, unlike the
        // one created below for the port's window.
        DrawText(KCGContextGetCairo(context), utf8, font, x, y, w, h, just, color);
        return noErr;
    }
    GrafPtr port = GetQDGlobalsThePort();
    if (!port) return paramErr;
    cairo_t* cr = cairo_create(Backing(port->window));
    DrawText(cr, utf8, font, x, y, w, h, just, color);
    cairo_destroy(cr);
    return noErr;
}
