// kordel-skin: draws every image of the editor's skin (background, about box, text-field and pop-up
// backgrounds, knob, fader, toggles, buttons, XY pad, source pages) into a resources folder, each at two
// densities: "Knob.png" for ordinary screens and "Knob@2x.png", twice as many pixels each way, for a
// backing scale of 2. The geometry
// here mirrors resources/window.layout and resources/Src.layout; docs/skin.md says how to restyle.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Components run from 0 to 1, as cairo takes them. Alpha defaults to opaque, so the palette can
// give three numbers; gradient stops are added with the rgb calls and ignore it.
struct Colour {
    double r, g, b, a = 1.0;
};

// The palette: a deep slate panel look with one warm accent; read-out fields are sunk into the panel, with
// light text.
const Colour kWindowTop{0.106, 0.118, 0.141};
const Colour kWindowBottom{0.075, 0.082, 0.098};
const Colour kPanel{0.149, 0.165, 0.196};
const Colour kPanelEdge{0.243, 0.267, 0.314};
const Colour kLabel{0.706, 0.737, 0.784};
const Colour kTitle{0.933, 0.945, 0.961};
const Colour kAccent{0.988, 0.659, 0.251};
const Colour kAccentDim{0.490, 0.337, 0.157};
const Colour kField{0.071, 0.078, 0.094};
const Colour kFieldEdge{0.290, 0.314, 0.365};
const Colour kGroove{0.055, 0.063, 0.078};

constexpr double kPi = 3.14159265358979323846;

// Output folder, set by main before the first Image call. Image adds the slash between it and the
// file name.
std::string gOut;

void SetColour(cairo_t* cr, const Colour& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Adds a rounded rectangle to the path without painting it. cairo_arc joins the current point to
// the start of its arc with a straight line, so four corner arcs, clockwise from the top right,
// also produce the sides. Keep r at or below half the shorter side, or the corners overlap.
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Without a fresh sub-path, a leftover current point would be joined to the first corner by a
    // stray line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Fills the current path with a vertical gradient between y0 and y1, then strokes it with a 1-point edge.
void FillAndEdge(cairo_t* cr, double y0, double y1, const Colour& top, const Colour& bottom, const Colour& edge)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, p);
    // The path has to survive the fill, because the stroke below outlines the same shape.
    cairo_fill_preserve(cr);
    // The context keeps its own reference to its source pattern, so ours can be dropped here.
    cairo_pattern_destroy(p);
    SetColour(cr, edge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

enum Align { kLeft, kCentre, kRight };

// Text in DejaVu Sans; y is the top of the text box, x its anchor by alignment.
void Text(cairo_t* cr, const std::string& text, double x, double y, double size, const Colour& c,
          Align align = kLeft, bool bold = false, double letterSpacing = 0)
{
    // The layout measures the text before drawing it, which is how centred and right-aligned text
    // find their left edge.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "DejaVu Sans");
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is in the context's own units rather than typographic points, so it does
    // not depend on a font resolution; Image's scale then doubles it for the @2x file.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    if (letterSpacing != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        // Spacing is given in Pango units, cut to a whole number: 0.6 becomes 614 of 1024. The
        // list takes ownership of the attribute, and the layout holds its own reference to the
        // list, hence the unref of the list alone.
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(letterSpacing * PANGO_SCALE)));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, text.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // With a measured width of 45 and x = 100, left is 100, 77.5 or 55 for left, centre and right
    // alignment.
    double left = align == kLeft ? x : align == kCentre ? x - w / 2.0 : x - w;
    SetColour(cr, c);
    // Rounding to whole points starts the text box on a pixel boundary at both densities; the 77.5
    // above becomes 78.
    cairo_move_to(cr, std::round(left), std::round(y));
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

// A small caps-style label centred over a control of width w at x.
void Label(cairo_t* cr, const std::string& text, double x, double w, double y)
{
    // The width serves just to find the centre; text longer than w is neither wrapped nor cut and
    // spills evenly to both sides.
    Text(cr, text, x + w / 2, y, 9.5, kLabel, kCentre, true, 0.6);
}

// Writes an RGB24 image surface as a JPEG and returns false if the file cannot be opened or
// closed. A fatal libjpeg error does not come back here: the standard error handler prints a
// message and exits the program.
bool WriteJPEG(cairo_surface_t* surface, const std::string& path)
{
    // Cairo requires a flush before its pixels are read directly, so that pending drawing has
    // reached the buffer.
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    // Rows may be padded, so each row is located by the stride and not by width times four.
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error handler must be in place before jpeg_create_compress, which can already report
    // errors.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that field is set first; the quality is set
    // afterwards because this call would reset it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        // An RGB24 pixel is one native-endian 32-bit value with red in bits 16 to 23. Reading it
        // whole and shifting gives the same result on either byte order: 0x1B1E24 yields the bytes
        // 1B, 1E, 24.
        const uint32_t* src = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 3 + 0] = (src[x] >> 16) & 0xFF;
            row[size_t(x) * 3 + 1] = (src[x] >> 8) & 0xFF;
            row[size_t(x) * 3 + 2] = src[x] & 0xFF;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes out what the compressor still buffers, so it must come before fclose and after all h
    // rows have been supplied.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffered data may reach the disk as late as the close, so its result counts as part of the
    // write.
    return std::fclose(f) == 0;
}

// Set by Image when a file cannot be written and turned into the exit status by main. The run
// carries on, so one pass reports each image that failed this way.
bool gFailed = false;

// Draws one image of w × h points at each density; the drawing code works in points.
void Image(const std::string& name, int w, int h, const std::function<void(cairo_t*)>& draw)
{
    // The extension picks both the encoder and the pixel format.
    const bool jpeg = name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
    // The name needs a dot: without one, the substr call for the @2x name would throw.
    const size_t dot = name.rfind('.');
    for (int scale : {1, 2}) {
        // JPEG has no alpha channel, so its surface has none either. An ARGB32 surface starts
        // fully transparent, and whatever the drawing leaves untouched, such as the area outside
        // rounded corners, stays so in the PNG.
        cairo_surface_t* surface =
            cairo_image_surface_create(jpeg ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w * scale, h * scale);
        cairo_t* cr = cairo_create(surface);
        // One point becomes scale pixels, so a 52-point knob fills 52 or 104 pixels with the same
        // drawing code.
        cairo_scale(cr, scale, scale);
        // The callback runs once per density, so it must draw the same thing each time and keep no
        // state between calls.
        draw(cr);
        cairo_destroy(cr);
        // For "Src0.png" the dot is at 4, which gives "Src0" + "@2x" + ".png".
        const std::string file = scale == 1 ? name : name.substr(0, dot) + "@2x" + name.substr(dot);
        const std::string path = gOut + "/" + file;
        const bool ok =
            jpeg ? WriteJPEG(surface, path) : cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        if (!ok) {
            std::fprintf(stderr, "kordel-skin: cannot write %s\n", path.c_str());
            gFailed = true;
        }
    }
}

void Panel(cairo_t* cr, double x, double y, double w, double h, const std::string& title)
{
    // The half-point inset puts the 1-point stroke on whole pixels at ordinary density: for x = 16
    // the path runs at 16.5 and the edge covers 16 to 17. The other outlined boxes in the skin use
    // the same inset.
    RoundRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 8);
    FillAndEdge(cr, y, y + h, Colour{kPanel.r + 0.02, kPanel.g + 0.02, kPanel.b + 0.02}, kPanel, kPanelEdge);
    // An empty title leaves out the accent bar as well as the text; the source pages and the about
    // box use that.
    if (!title.empty()) {
        SetColour(cr, kAccent);
        cairo_rectangle(cr, x + 14, y + 13, 3, 11);
        cairo_fill(cr);
        Text(cr, title, x + 23, y + 10, 11, kTitle, kLeft, true, 1.2);
    }
}

void WindowBackdrop(cairo_t* cr, int h)
{
    // h sets the length of the gradient alone; the paint below covers the whole surface, so this
    // must be drawn before anything else.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(p, 0, kWindowTop.r, kWindowTop.g, kWindowTop.b);
    cairo_pattern_add_color_stop_rgb(p, 1, kWindowBottom.r, kWindowBottom.g, kWindowBottom.b);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
}

// ---------------------------------------------------------------------------------------------------------
// Geometry shared with the layout files.

constexpr int kWidth = 760, kHeight = 520;
constexpr int kKnob = 52;       // knob images and views
constexpr int kFieldW = 64, kFieldH = 20;
constexpr int kFaderW = 32, kFaderH = 140;
// The thumb's centre travels the track height less one thumb height, 140 - 18 = 122 points.
constexpr int kThumbH = 18;
constexpr int kToggleW = 112, kToggleH = 28;
constexpr int kSeparateW = 92;  // narrower, to clear the MIX fader's scale
constexpr int kButtonW = 76, kButtonH = 28;
// The pad's position is in window points. Half of kHandle is the margin the handle's centre keeps
// from the pad's edges, used by the scales here and by the grid in DrawPad.
constexpr int kPadX = 52, kPadY = 300, kPadW = 176, kPadH = 160, kHandle = 22;
// Placed at 432, 276, a page ends at 744, 504, which keeps the window's 16-point margin on the
// right and at the bottom.
constexpr int kPageW = 312, kPageH = 228;

void DrawBackground(cairo_t* cr)
{
    WindowBackdrop(cr, kHeight);
    // Header.
    Text(cr, "KORDEL", 24, 12, 22, kTitle, kLeft, true, 3);
    Text(cr, "loop \xc2\xb7 stretch \xc2\xb7 shift \xc2\xb7 separate", 160, 20, 11, kLabel, kLeft, false, 0.5);
    SetColour(cr, kPanelEdge);
    cairo_rectangle(cr, 16, 51, kWidth - 32, 1);
    cairo_fill(cr);

    Panel(cr, 16, 64, 360, 200, "TRANSPORT");
    const char* transport[] = {"SPEED", "TEMPO", "LOOP", "BUFFER"};
    // Centres each label on one of four equal columns. For i = 0 the centre is 16 + 360 / 8 = 61,
    // so the knob-wide box starts at 61 - 26 = 35; the next ones start at 125, 215 and 305.
    for (int i = 0; i < 4; ++i) Label(cr, transport[i], 16 + 360 * (2 * i + 1) / 8 - kKnob / 2, kKnob, 100);
    Label(cr, "SYNC MODE", 32, 132, 202);
    Label(cr, "READ HEAD", 188, 164, 202);

    Panel(cr, 388, 64, 356, 200, "PITCH");
    const char* pitch[] = {"SHIFT", "RECALAGE", "FREQ"};
    // Three columns, in integer arithmetic that drops fractions: 356 / 6 gives 59, so the boxes
    // start at 421, 540 and 658.
    for (int i = 0; i < 3; ++i) Label(cr, pitch[i], 388 + 356 * (2 * i + 1) / 6 - kKnob / 2, kKnob, 100);
    // The box spans two toggles and a 12-point gap, 236 in all, and its centre, 566, is the centre
    // of the panel.
    Label(cr, "MODES", 448, 2 * kToggleW + 12, 202);

    Panel(cr, 16, 276, 232, 228, "SPEED \xc3\x97 SHIFT");
    // The pad's scales, outside it so that the handle never covers them: the handle's centre travels over
    // the pad less half the handle, speed by ratios (1x in the middle), shift in semitones.
    const double left = kPadX + kHandle / 2.0, right = kPadX + kPadW - kHandle / 2.0;
    const double top = kPadY + kHandle / 2.0, bottom = kPadY + kPadH - kHandle / 2.0;
    // The last literal is split because a hex escape swallows every hex digit after it; written
    // together, the 12 would become part of the escape.
    const char* shifts[] = {"+12", "+6", "0", "-6", "\xe2\x88\x92" "12"};
    // Row centres run from top = 311 to bottom = 449 in steps of 34.5, with 0 at 380, the pad's
    // middle. Subtracting 6 moves the text box up so that the text sits around its row.
    for (int i = 0; i < 5; ++i)
        Text(cr, shifts[i], kPadX - 4, top + (bottom - top) * i / 4 - 6, 9, i == 2 ? kTitle : kLabel, kRight);
    const char* speeds[] = {"\xc2\xbc\xc3\x97", "\xc2\xbd\xc3\x97", "1\xc3\x97", "2\xc3\x97", "4\xc3\x97"};
    // The columns fall at 63, 101.5, 140, 178.5 and 217, so 1× stands over the pad's middle, 52 +
    // 88 = 140.
    for (int i = 0; i < 5; ++i)
        Text(cr, speeds[i], left + (right - left) * i / 4, kPadY + kPadH + 3, 9, i == 2 ? kTitle : kLabel, kCentre);
    Text(cr, "speed \xe2\x86\x92", 232, 486, 9, kLabel, kRight);
    Text(cr, "shift st \xe2\x86\x91", 32, 486, 9, kLabel, kLeft);

    Panel(cr, 260, 276, 160, 228, "MIX");
    Label(cr, "GAIN", 268, 48, 308);
    Label(cr, "CENTRE POS", 326, 80, 308);
    Label(cr, "CENTRE", 320, kSeparateW, 412);

    // The source pane's pages are drawn over this area.
    Panel(cr, 432, 276, kPageW, kPageH, "");
}

void DrawKnobBack(cairo_t* cr)
{
    double c = kKnob / 2.0;
    // Scale: an arc from -135 to +135 degrees, with ticks.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i <= 10; ++i) {
        // Cairo measures angles from three o'clock, clockwise on screen, so the -90 makes zero
        // point straight up. i = 0 gives -225 degrees, lower left; i = 5 gives -90, the top; i =
        // 10 gives 45, lower right.
        double a = (-135 + 27 * i - 90) * kPi / 180;
        // The ticks at both ends and in the middle are 4 points long, the others 2.5. All eleven
        // gather in one path and are stroked together.
        double r1 = c - 2, r0 = i % 5 == 0 ? c - 6 : c - 4.5;
        cairo_move_to(cr, c + r0 * std::cos(a), c + r0 * std::sin(a));
        cairo_line_to(cr, c + r1 * std::cos(a), c + r1 * std::sin(a));
    }
    SetColour(cr, kLabel);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    // Body.
    cairo_arc(cr, c, c + 1, c - 7, 0, 2 * kPi);
    // A translucent disc one point lower than the body, drawn first so that just its lower rim
    // shows as a shadow.
    SetColour(cr, Colour{0, 0, 0, 0.45});
    cairo_fill(cr);
    cairo_arc(cr, c, c, c - 7.5, 0, 2 * kPi);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 6, 0, kKnob - 6);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.30, 0.32, 0.37);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.13, 0.14, 0.17);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void DrawKnobCap(cairo_t* cr)
{
    double c = kKnob / 2.0;
    cairo_arc(cr, c, c, c - 11, 0, 2 * kPi);
    // The inner circle sits up and to the left of the centre, which places the highlight there.
    cairo_pattern_t* p = cairo_pattern_create_radial(c - 4, c - 6, 2, c, c, c - 11);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.36, 0.38, 0.43);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.18, 0.19, 0.23);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    SetColour(cr, Colour{0.42, 0.45, 0.51});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The pointer, upright: the knob turns the whole image.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The pointer runs from y = 21 to 9.5, and its round end reaches 8. That is beyond the cap,
    // whose top is at 11, but still on the body in KnobBack.png, whose top is at 7.5.
    cairo_move_to(cr, c, c - 5);
    cairo_line_to(cr, c, 9.5);
    SetColour(cr, kAccent);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
}

void DrawField(cairo_t* cr, int w, int h)
{
    RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
    SetColour(cr, kField);
    cairo_fill_preserve(cr);
    SetColour(cr, kFieldEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// Both states share the same geometry and differ in colours and the lamp's glow, so swapping the
// two images does not shift anything.
void DrawToggle(cairo_t* cr, const std::string& label, bool on, int width)
{
    RoundRect(cr, 0.5, 0.5, width - 1, kToggleH - 1, 6);
    SetColour(cr, on ? Colour{0.20, 0.17, 0.12} : Colour{0.11, 0.12, 0.145});
    cairo_fill_preserve(cr);
    SetColour(cr, on ? kAccent : kPanelEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The lamp.
    cairo_arc(cr, 15, kToggleH / 2.0, 5, 0, 2 * kPi);
    SetColour(cr, on ? kAccent : Colour{0.25, 0.27, 0.31});
    cairo_fill(cr);
    // The glow has the lamp's own colour at a quarter strength, so over the lamp it changes
    // nothing and it shows as a ring between radius 5 and 8.
    if (on) {
        cairo_arc(cr, 15, kToggleH / 2.0, 8, 0, 2 * kPi);
        SetColour(cr, Colour{kAccent.r, kAccent.g, kAccent.b, 0.25});
        cairo_fill(cr);
    }
    // Centres the text in the space right of the lamp, from 28 to 6 short of the edge: at 67 for a
    // width of 112, at 57 for 92.
    Text(cr, label, (28 + width - 6) / 2.0, 7.5, 10, on ? kTitle : kLabel, kCentre, true, 0.5);
}

void DrawButton(cairo_t* cr, int w, int h, const std::string& label)
{
    RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 6);
    FillAndEdge(cr, 0, h, Colour{0.27, 0.29, 0.34}, Colour{0.19, 0.205, 0.24}, Colour{0.40, 0.43, 0.49});
    Text(cr, label, w / 2.0, (h - 13) / 2.0, 10.5, kTitle, kCentre, true, 0.8);
}

void DrawFaderTrack(cairo_t* cr)
{
    double cx = kFaderW / 2.0;
    for (int i = 0; i <= 10; ++i) {
        // Ticks mark where the thumb's centre can stand, not the full track: y runs from 9 through
        // 70 to 131. Change the thumb's height and they follow.
        double y = kThumbH / 2.0 + (kFaderH - kThumbH) * i / 10.0;
        double len = i % 5 == 0 ? 8 : 5;
        cairo_rectangle(cr, 1, std::round(y), len, 1);
        // Mirrors the tick on the right side. The longest ticks end at 9 and begin again at 23,
        // clear of the groove, which covers 13 to 19.
        cairo_rectangle(cr, kFaderW - 1 - len, std::round(y), len, 1);
    }
    SetColour(cr, Colour{0.45, 0.48, 0.54});
    cairo_fill(cr);
    RoundRect(cr, cx - 3, 4, 6, kFaderH - 8, 3);
    SetColour(cr, kGroove);
    cairo_fill(cr);
}

void DrawFaderThumb(cairo_t* cr)
{
    RoundRect(cr, 3.5, 0.5, kFaderW - 7, kThumbH - 1, 3);
    FillAndEdge(cr, 0, kThumbH, Colour{0.55, 0.58, 0.64}, Colour{0.28, 0.30, 0.35}, Colour{0.08, 0.09, 0.11});
    // The accent line covers y 8 to 10, centred on the thumb's middle at 9, so it is what reads
    // against the track's ticks.
    cairo_rectangle(cr, 6, kThumbH / 2.0 - 1, kFaderW - 12, 2);
    SetColour(cr, kAccent);
    cairo_fill(cr);
}

void DrawPad(cairo_t* cr)
{
    RoundRect(cr, 0.5, 0.5, kPadW - 1, kPadH - 1, 6);
    SetColour(cr, kGroove);
    cairo_fill_preserve(cr);
    SetColour(cr, kPanelEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // A line for each octave of speed and each 6 semitones of shift, where the handle's centre stands for
    // them; 1x and 0 semitones, the pad's middle, in the accent.
    cairo_set_line_width(cr, 1);
    for (int i = 0; i <= 8; ++i) {
        // Skipping odd steps leaves five lines each way, at the same fractions as the five labels
        // on each scale in DrawBackground.
        if (i % 2 == 1) continue;
        // Rounding and then adding a half keeps a 1-point line on one pixel column: for i = 2, 11
        // + 38.5 = 49.5 rounds to 50 and the line runs at 50.5.
        const double x = std::round(kHandle / 2.0 + (kPadW - kHandle) * i / 8.0) + 0.5;
        const double y = std::round(kHandle / 2.0 + (kPadH - kHandle) * i / 8.0) + 0.5;
        SetColour(cr, i == 4 ? kAccentDim : Colour{0.17, 0.18, 0.21});
        cairo_move_to(cr, x, 3);
        cairo_line_to(cr, x, kPadH - 3);
        cairo_move_to(cr, 3, y);
        cairo_line_to(cr, kPadW - 3, y);
        // Stroked on each pass because the colour changes for the middle line; the stroke also
        // empties the path for the next pair.
        cairo_stroke(cr);
    }
}

void DrawHandle(cairo_t* cr)
{
    double c = kHandle / 2.0;
    cairo_arc(cr, c, c, c - 1, 0, 2 * kPi);
    // A translucent halo of radius 10 around the solid dot of radius 6, which lets the pad's lines
    // show through near the edge.
    SetColour(cr, Colour{kAccent.r, kAccent.g, kAccent.b, 0.28});
    cairo_fill(cr);
    cairo_arc(cr, c, c, c - 5, 0, 2 * kPi);
    SetColour(cr, kAccent);
    cairo_fill_preserve(cr);
    SetColour(cr, Colour{1, 1, 1, 0.9});
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

void DrawPopup(cairo_t* cr)
{
    // These sizes repeat the 132 by 24 given to Image for Popup.png; change them together.
    DrawField(cr, 132, 24);
    double x = 132 - 14, y = 12;
    cairo_move_to(cr, x - 4, y - 2);
    cairo_line_to(cr, x + 4, y - 2);
    cairo_line_to(cr, x, y + 3);
    cairo_close_path(cr);
    SetColour(cr, Colour{0.30, 0.32, 0.36});
    cairo_fill(cr);
}

// The index is the page number n in SrcN.png, so the order here decides which tab each page
// lights.
const char* kSourceNames[3] = {"LEFT", "CENTRE", "RIGHT"};

// Page n of the source pane: the tab strip with tab n lit, the labels of the page's controls.
void DrawSourcePage(cairo_t* cr, int n)
{
    // Same size and style as the untitled panel in DrawBackground, here with its origin at 0, 0,
    // so a page placed there covers it exactly.
    Panel(cr, 0, 0, kPageW, kPageH, "");
    for (int i = 0; i < 3; ++i) {
        // Tabs start at 12, 112 and 212, the last ending at 300, which leaves 12 points on either
        // side of the 312-point page. Their 88 by 24 is also the size of TabHit.png.
        double x = 12 + 100 * i, y = 8, w = 88, h = 24;
        RoundRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 5);
        SetColour(cr, i == n ? Colour{0.20, 0.17, 0.12} : Colour{0.11, 0.12, 0.145});
        cairo_fill_preserve(cr);
        SetColour(cr, i == n ? kAccent : kPanelEdge);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        Text(cr, kSourceNames[i], x + w / 2, y + 5.5, 10.5, i == n ? kTitle : kLabel, kCentre, true, 0.8);
    }
    Label(cr, "GAIN", 12, 56, 40);
    const char* row1[] = {"PAN", "SHIFT", "GATE"};
    const char* row2[] = {"MIN FREQ", "MAX FREQ"};
    // The box is widened by 10 on both sides of a knob at 92 + 72 * i, which leaves its centre on
    // the knob's: 118, 190 and 262. The row below uses the first two of these columns.
    for (int i = 0; i < 3; ++i) Label(cr, row1[i], 92 + 72 * i - 10, kKnob + 20, 40);
    for (int i = 0; i < 2; ++i) Label(cr, row2[i], 92 + 72 * i - 10, kKnob + 20, 132);
}

void DrawAbout(cairo_t* cr)
{
    WindowBackdrop(cr, kHeight);
    // Dims the repeated backdrop by a quarter before the box is drawn, so the box stands out. The
    // image stays opaque and hides whatever is beneath it.
    SetColour(cr, Colour{0, 0, 0, 0.25});
    cairo_paint(cr);
    double w = 440, h = 250, x = (kWidth - w) / 2, y = (kHeight - h) / 2;
    Panel(cr, x, y, w, h, "");
    SetColour(cr, kAccent);
    cairo_rectangle(cr, x, y + 1, w, 3);
    cairo_fill(cr);
    Text(cr, "KORDEL", kWidth / 2.0, y + 28, 30, kTitle, kCentre, true, 4);
    Text(cr, "version 1.0", kWidth / 2.0, y + 72, 11, kAccent, kCentre, true);
    Text(cr, "A real-time stereo effect: a beat-long loop recorder, a playback", kWidth / 2.0, y + 104, 11, kLabel, kCentre);
    Text(cr, "head with its own speed, a phase-vocoder pitch shift and a", kWidth / 2.0, y + 122, 11, kLabel, kCentre);
    Text(cr, "centre separation with its own mix for left, centre and right.", kWidth / 2.0, y + 140, 11, kLabel, kCentre);
    Text(cr, "Right-click a control, then move a MIDI controller, to learn it.", kWidth / 2.0, y + 170, 11, kTitle, kCentre);
    Text(cr, "click anywhere to close", kWidth / 2.0, y + 214, 10, Colour{0.50, 0.53, 0.58}, kCentre, false, 0.5);
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit status: 2 for wrong usage, 1 if any image could not be written, 0 otherwise.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kordel-skin OUTPUT-FOLDER\n");
        return 2;
    }
    // The folder must already exist, since nothing here creates it and every write would fail
    // without it.
    gOut = argv[1];

    // The background can be a JPEG because it paints every pixel; images with rounded or empty
    // areas need PNG's alpha.
    Image("AUBackground.jpg", kWidth, kHeight, DrawBackground);
    Image("about.png", kWidth, kHeight, DrawAbout);
    Image("backText.png", kFieldW, kFieldH, [](cairo_t* cr) { DrawField(cr, kFieldW, kFieldH); });
    Image("KnobBack.png", kKnob, kKnob, DrawKnobBack);
    Image("Knob.png", kKnob, kKnob, DrawKnobCap);
    Image("Fader.png", kFaderW, kFaderH, DrawFaderTrack);
    Image("FaderThumb.png", kFaderW, kThumbH, DrawFaderThumb);
    Image("XYBack.png", kPadW, kPadH, DrawPad);
    Image("XY.png", kHandle, kHandle, DrawHandle);
    Image("Popup.png", 132, 24, DrawPopup);
    // Each row yields two images, the stem followed by 0 for off and 1 for on, such as
    // TgFormant0.png and TgFormant1.png. The width is per toggle because SEPARATE is narrower.
    // Capturing by reference works below because Image has finished with the callback when it
    // returns.
    const struct {
        const char* stem;
        const char* label;
        int width;
    } toggles[] = {{"TgKeyboard", "KEYBOARD", kToggleW}, {"TgFormant", "FORMANT", kToggleW},
                   {"TgSeparate", "SEPARATE", kSeparateW}};
    for (const auto& t : toggles)
        for (int v = 0; v < 2; ++v)
            Image(std::string(t.stem) + std::to_string(v) + ".png", t.width, kToggleH,
                  [&](cairo_t* cr) { DrawToggle(cr, t.label, v == 1, t.width); });
    // The sizes passed to Image and to DrawButton must match, or the button is cut off or leaves a
    // transparent margin.
    Image("BtnSync.png", kButtonW, kButtonH, [](cairo_t* cr) { DrawButton(cr, kButtonW, kButtonH, "SYNC"); });
    Image("BtnPhase.png", kButtonW, kButtonH, [](cairo_t* cr) { DrawButton(cr, kButtonW, kButtonH, "PHASE"); });
    Image("BtnAbout.png", 64, kButtonH, [](cairo_t* cr) { DrawButton(cr, 64, kButtonH, "ABOUT"); });
    // The tabs are drawn by the pages; their buttons only take the click.
    Image("TabHit.png", 88, 24, [](cairo_t*) {});
    for (int n = 0; n < 3; ++n)
        Image("Src" + std::to_string(n) + ".png", kPageW, kPageH, [n](cairo_t* cr) { DrawSourcePage(cr, n); });
    return gFailed ? 1 : 0;
}
