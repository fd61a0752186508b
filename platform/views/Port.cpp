// Window ports: the current port, its colours and text settings, its table of drawing procedures, the
// standard rectangle procedure, and contexts on the port's pixels.
#include "platform/draw/DrawInternal.h"
#include "platform/views/ViewInternal.h"

using namespace kview;

namespace {

// Holds the current port and sends rectangle drawing to it. SetPort stores the pointer unchecked,
// and the drawing, colour and text calls fetch it through GetQDGlobalsThePort, which gives null
// once the window is no longer alive, so they then do nothing or answer defaults. The rectangle
// calls pass through Through, which picks the port's own rectProc or StdRect, and StdRect paints
// on the window's backing surface.
GrafPtr gCurrentPort = nullptr;

bool PortAlive(CGrafPtr port) { return port && KWindowIsAlive(port->window); }

// Only sets the source colour; the caller still fills or strokes. The 16-bit channels are scaled
// so that 65535 becomes 1.0.
void Fill(cairo_t* cr, const RGBColor& c)
{
    cairo_set_source_rgb(cr, c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0);
}

}  // namespace

CGrafPtr GetWindowPort(WindowRef window) { return KWindowIsAlive(window) ? &window->port : nullptr; }
WindowRef GetWindowFromPort(CGrafPtr port) { return PortAlive(port) ? port->window : nullptr; }
void SetPort(GrafPtr port) { gCurrentPort = port; }
void GetPort(GrafPtr* out)
{
    if (out) *out = gCurrentPort;
}
GrafPtr GetQDGlobalsThePort() { return PortAlive(gCurrentPort) ? gCurrentPort : nullptr; }
void SetPortWindowPort(WindowRef window) { SetPort(GetWindowPort(window)); }

Rect* GetPortBounds(CGrafPtr port, Rect* out)
{
    if (!out) return out;
    *out = Rect{0, 0, 0, 0};
    // Rect's order is top, left, bottom, right, so the height comes before the width.
    if (PortAlive(port)) *out = Rect{0, 0, int16_t(port->window->Height()), int16_t(port->window->Width())};
    return out;
}

CQDProcs* GetPortGrafProcs(CGrafPtr port) { return PortAlive(port) ? port->procs : nullptr; }
void SetPortGrafProcs(CGrafPtr port, CQDProcs* procs)
{
    // The table is kept by pointer, so it must outlive its use by the port; null brings StdRect
    // back.
    if (PortAlive(port)) port->procs = procs;
}

void SetStdCProcs(CQDProcs* procs)
{
    if (!procs) return;
    *procs = CQDProcs{};
    procs->rectProc = StdRect;
}

void StdRect(GrafVerb verb, const Rect* r)
{
    GrafPtr port = GetQDGlobalsThePort();
    // Empty and reversed rectangles draw nothing.
    if (!port || !r || r->right <= r->left || r->bottom <= r->top) return;
    cairo_t* cr = cairo_create(Backing(port->window));
    double x = r->left, y = r->top, w = r->right - r->left, h = r->bottom - r->top;
    switch (verb) {
    case kQDGrafVerbErase:
        cairo_rectangle(cr, x, y, w, h);
        Fill(cr, port->back);
        cairo_fill(cr);
        break;
    case kQDGrafVerbPaint:
    case kQDGrafVerbFill:
        cairo_rectangle(cr, x, y, w, h);
        Fill(cr, port->fore);
        cairo_fill(cr);
        break;
    case kQDGrafVerbFrame:
        cairo_set_line_width(cr, 1);
        // Half a unit in from each side, the 1-wide line stays inside the rectangle: for 10 to 20
        // the path runs from 10.5 to 19.5 and covers 10 to 20.
        cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
        Fill(cr, port->fore);
        cairo_stroke(cr);
        break;
    case kQDGrafVerbInvert:
        cairo_rectangle(cr, x, y, w, h);
        cairo_set_source_rgb(cr, 1, 1, 1);
        // Difference with white gives 1 minus the old channel, so 0.25 becomes 0.75 and a second
        // inversion restores it. The operator ends with this context.
        cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
        cairo_fill(cr);
        break;
    default: break;
    }
    cairo_destroy(cr);
}

// A custom rectProc may call StdRect to get the standard drawing, since StdRect doesn't come back
// through here. Empty rectangles are passed on to it too.
static void Through(GrafVerb verb, const Rect* r)
{
    GrafPtr port = GetQDGlobalsThePort();
    if (!port || !r) return;
    if (port->procs && port->procs->rectProc)
        port->procs->rectProc(verb, r);
    else
        StdRect(verb, r);
}

void EraseRect(const Rect* r) { Through(kQDGrafVerbErase, r); }
void PaintRect(const Rect* r) { Through(kQDGrafVerbPaint, r); }
void FrameRect(const Rect* r) { Through(kQDGrafVerbFrame, r); }
void InvertRect(const Rect* r) { Through(kQDGrafVerbInvert, r); }

void RGBForeColor(const RGBColor* c)
{
    if (GrafPtr p = GetQDGlobalsThePort(); p && c) p->fore = *c;
}
void RGBBackColor(const RGBColor* c)
{
    if (GrafPtr p = GetQDGlobalsThePort(); p && c) p->back = *c;
}
// Without a live port the answer is black, and GetBackColor's is white.
void GetForeColor(RGBColor* c)
{
    if (!c) return;
    GrafPtr p = GetQDGlobalsThePort();
    *c = p ? p->fore : RGBColor{0, 0, 0};
}
void GetBackColor(RGBColor* c)
{
    if (!c) return;
    GrafPtr p = GetQDGlobalsThePort();
    *c = p ? p->back : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
}
void TextFont(SInt16 font)
{
    if (GrafPtr p = GetQDGlobalsThePort()) p->textFont = font;
}
void TextSize(SInt16 size)
{
    if (GrafPtr p = GetQDGlobalsThePort()) p->textSize = size;
}
void TextFace(Style face)
{
    if (GrafPtr p = GetQDGlobalsThePort()) p->textFace = face;
}
SInt16 KPortGetTextFont(CGrafPtr port) { return PortAlive(port) ? port->textFont : 0; }
SInt16 KPortGetTextSize(CGrafPtr port) { return PortAlive(port) ? port->textSize : 0; }
Style KPortGetTextFace(CGrafPtr port) { return PortAlive(port) ? port->textFace : 0; }

// On success the caller must hand the context back through QDEndCGContext; on failure the result
// is null.
OSStatus QDBeginCGContext(CGrafPtr port, CGContextRef* out)
{
    if (!out) return paramErr;
    *out = nullptr;
    if (!PortAlive(port)) return paramErr;
    *out = KCGContextCreateForSurface(Backing(port->window), port->window->Height(), true);
    return *out ? OSStatus(noErr) : OSStatus(memFullErr);
}

OSStatus QDEndCGContext(CGrafPtr port, CGContextRef* io)
{
    if (!io) return paramErr;
    // Released before the window is tested, so the context is given back even if the window closed
    // in between.
    CGContextRelease(*io);
    *io = nullptr;
    // Tells cairo that the pixels may have changed outside its own drawing on this surface.
    if (PortAlive(port)) cairo_surface_mark_dirty(Backing(port->window));
    return noErr;
}
