// The X11 backend: a real window (top-level or inside a given parent) showing a window's backing store,
// with pointer, modifier, key and text input, expose and resize read from the server on the run loop.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <glib.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/views/ViewInternal.h"

// One process-wide connection serves the windows attached here, read on the run loop of the thread
// that opened it. KWindowAttachX11 opens it on first use, creates the server window and hangs this
// record on the KWindow. From then on KWindowX11ProcessEvents takes events off the queue and
// Dispatch finds their window by id, turns pixels into points and passes input on through the
// kview delivery calls and KWindowInjectMouse. In the other direction X11Present copies the
// backing store to the server. The kview functions that take a window do nothing until it has a
// record, and X11Destroy takes the record away again.
struct KX11Window {
    Window xid = 0;
    cairo_surface_t* surface = nullptr;
    bool ownsWindow = true;
    bool exposed = false;
};

namespace {

Display* gDisplay = nullptr;
KRunLoopRef gLoop = nullptr;
Atom gDeleteAtom = 0;

// Null for an id that no live window holds, so events still queued for a window after X11Destroy
// find nothing and Dispatch drops them.
KWindow* WindowOf(Window xid)
{
    for (KWindow* w : kview::AllWindows())
        if (w->alive && w->x11 && w->x11->xid == xid) return w;
    return nullptr;
}

// Mod1 is conventionally Alt and Mod4 the Super key; they stand in for option and command. Button
// bits in the state are not carried over.
UInt32 Modifiers(unsigned int state)
{
    UInt32 m = 0;
    if (state & ShiftMask) m |= shiftKey;
    if (state & ControlMask) m |= controlKey;
    if (state & Mod1Mask) m |= optionKey;
    if (state & LockMask) m |= alphaLock;
    if (state & Mod4Mask) m |= cmdKey;
    return m;
}

// X numbers the middle button 2 and the right one 3, while here 2 is the secondary button, so the
// two swap; any other number counts as primary.
UInt16 Button(unsigned int b) { return b == 3 ? 2 : (b == 2 ? 3 : 1); }

void Dispatch(XEvent& ev)
{
    KWindow* w = WindowOf(ev.xany.window);
    if (!w) return;
    switch (ev.type) {
    case Expose:
        // The count says how many expose events are still to follow. Each answer covers the whole
        // window, so only the last of a series is acted on.
        if (ev.xexpose.count == 0) {
            w->x11->exposed = true;
            // With invalid content pending, a bare present would show old pixels, so the window is
            // redrawn instead.
            if (w->dirty)
                kview::RedrawWindow(w);
            else
                kview::X11Present(w);
        }
        break;
    case ConfigureNotify: {
        const int pixelsWide = ev.xconfigure.width, pixelsHigh = ev.xconfigure.height;
        // The server reports pixels and the window is kept in points: 800 by 600 pixels at scale 2
        // become 400 by 300. Moves also arrive as this event, and the comparison with the current
        // size lets them pass without a resize.
        const int width = int(std::lround(pixelsWide / w->scale)), height = int(std::lround(pixelsHigh / w->scale));
        if (width != w->Width() || height != w->Height()) {
            Rect r = w->content;
            r.right = int16_t(r.left + width);
            r.bottom = int16_t(r.top + height);
            SetWindowBounds(w, kWindowContentRgn, &r);
            cairo_xlib_surface_set_size(w->x11->surface, pixelsWide, pixelsHigh);
        }
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        HIPoint p{float(ev.xbutton.x / w->scale), float(ev.xbutton.y / w->scale)};
        // Buttons 4 and 5 are the wheel's notches up and down; 6 and 7 (sideways) are not used.
        if (ev.xbutton.button == 4 || ev.xbutton.button == 5) {
            // The server sends a press and a release for each notch. Counting only the press keeps
            // one notch from scrolling twice.
            if (ev.type == ButtonPress)
                kview::DeliverWheel(w, p, ev.xbutton.button == 4 ? 1 : -1, Modifiers(ev.xbutton.state));
            break;
        }
        if (ev.xbutton.button >= 6 && ev.xbutton.button <= 7) break;
        UInt32 mods = Modifiers(ev.xbutton.state);
        if (ev.type == ButtonPress)
            KWindowInjectMouse(w, kEventMouseDown, p, Button(ev.xbutton.button), mods);
        else
            KWindowInjectMouse(w, kEventMouseUp, p, Button(ev.xbutton.button), mods);
        break;
    }
    case MotionNotify: {
        HIPoint p{float(ev.xmotion.x / w->scale), float(ev.xmotion.y / w->scale)};
        // Sent as a plain move even while a button is held, since the button bits in the state are
        // not looked at here.
        KWindowInjectMouse(w, kEventMouseMoved, p, 1, Modifiers(ev.xmotion.state));
        break;
    }
    case KeyPress:
    case KeyRelease: {
        char buf[32];
        KeySym sym = 0;
        // One byte is held back for the terminator written next. The text comes in Latin-1, which
        // is why it is converted to UTF-8 below.
        int n = XLookupString(&ev.xkey, buf, sizeof buf - 1, &sym, nullptr);
        buf[std::max(n, 0)] = 0;
        std::string text;
        if (sym >= 0x01000100 && sym <= 0x0110FFFF) {
            // A keysym that stands for a Unicode character (what xdotool and input tools send for others).
            char u[8];
            // The euro keysym 0x010020AC gives character 0x20AC, three bytes in UTF-8. The buffer
            // is not terminated, so the returned length has to go along with it.
            text.assign(u, size_t(g_unichar_to_utf8(gunichar(sym - 0x01000000), u)));
        } else if (n > 0) {
            gchar* utf8 = g_convert(buf, n, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
            text = utf8 ? utf8 : "";
            g_free(utf8);
        }
        // Control characters are keys, not text: Return yields character 13, which is cleared
        // here, and travels on by its code 0xFF0D alone.
        if (!text.empty() && (uint8_t(text[0]) < 32 || text[0] == 127)) text.clear();
        // The low 16 bits serve as the key code, so a Unicode keysym such as 0x010020AC arrives as
        // 0x20AC.
        kview::DeliverKey(w, ev.type == KeyPress ? kEventRawKeyDown : kEventRawKeyUp, UInt32(sym & 0xFFFF), text,
                          Modifiers(ev.xkey.state));
        break;
    }
    case ClientMessage:
        // A close request from the window manager hides the window; it is not disposed of, and its
        // references stay with their owners.
        if (Atom(ev.xclient.data.l[0]) == gDeleteAtom) HideWindow(w);
        break;
    default: break;
    }
}

// Only the first successful call uses the name; later windows share that connection whatever
// display they ask for. After a failure gDisplay is still null, so the next call tries again.
bool Open(const char* name)
{
    if (gDisplay) return true;
    gDisplay = XOpenDisplay(name);
    if (!gDisplay) return false;
    gDeleteAtom = XInternAtom(gDisplay, "WM_DELETE_WINDOW", False);
    gLoop = KRunLoopGetCurrent();
    // Every round trip (a present's XSync, a map) also reads the events that came before its reply into
    // Xlib's queue, where no poll of the connection sees them.
    KRunLoopSetWaitFd(gLoop, ConnectionNumber(gDisplay), [] { KWindowX11ProcessEvents(); },
                      [] { return XEventsQueued(gDisplay, QueuedAlready) > 0; });
    return true;
}

}  // namespace

void KWindowX11ProcessEvents()
{
    if (!gDisplay) return;
    kview::DispatchScope scope;
    // XPending also flushes requests not yet sent, and it is asked again after each event, so
    // events that a handler brings in are dealt with in the same call.
    while (XPending(gDisplay)) {
        XEvent ev;
        XNextEvent(gDisplay, &ev);
        Dispatch(ev);
    }
}

OSStatus KWindowAttachX11(WindowRef w, const char* displayName, unsigned long parent)
{
    if (!KWindowIsAlive(w)) return errInvalidWindowRef;
    // Attaching twice is harmless: the existing server window stays, and the new parent is
    // ignored.
    if (w->x11) return noErr;
    if (!Open(displayName)) return -1;
    int screen = DefaultScreen(gDisplay);
    Window parentWindow = parent ? Window(parent) : RootWindow(gDisplay, screen);
    XSetWindowAttributes attrs;
    std::memset(&attrs, 0, sizeof attrs);
    attrs.background_pixel = WhitePixel(gDisplay, screen);
    // StructureNotifyMask is what brings the ConfigureNotify events that carry a resize.
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                       KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    const unsigned pixelsWide = unsigned(std::lround(w->Width() * w->scale));
    const unsigned pixelsHigh = unsigned(std::lround(w->Height() * w->scale));
    // A child starts at its parent's top-left corner, a top-level window at the content's
    // position.
    Window xid = XCreateWindow(gDisplay, parentWindow, parent ? 0 : w->content.left, parent ? 0 : w->content.top,
                               pixelsWide, pixelsHigh, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel | CWEventMask, &attrs);
    if (!xid) return -1;
    auto* x = new KX11Window;
    x->xid = xid;
    x->surface = cairo_xlib_surface_create(gDisplay, xid, DefaultVisual(gDisplay, screen), int(pixelsWide),
                                           int(pixelsHigh));
    // In points like the backing store, so that presenting copies pixel for pixel.
    cairo_surface_set_device_scale(x->surface, w->scale, w->scale);
    w->x11 = x;
    XSizeHints hints;
    std::memset(&hints, 0, sizeof hints);
    // The size at attach time, in pixels, is also the smallest one the window manager is asked to
    // allow.
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = hints.base_width = int(pixelsWide);
    hints.min_height = hints.base_height = int(pixelsHigh);
    XSetWMNormalHints(gDisplay, xid, &hints);
    // Without this protocol a window manager closes a window by cutting the client's connection,
    // which would take the other windows along. A child window is not the window manager's
    // concern.
    if (!parent) XSetWMProtocols(gDisplay, xid, &gDeleteAtom, 1);
    kview::X11SetTitle(w);
    if (w->visible) kview::X11Show(w, true);
    // Waits until the server has handled the requests, so the window exists there when the caller
    // passes its id on.
    XSync(gDisplay, False);
    return noErr;
}

double KDesktopBackingScale(const char* displayName)
{
    if (const char* gdk = std::getenv("GDK_SCALE"); gdk && *gdk) {
        char* end = nullptr;
        const long scale = std::strtol(gdk, &end, 10);
        // The whole string has to be a number: "2" gives 2 and "8" is cut to 4, but "1.5" stops at
        // the point and falls through to the resolution below.
        if (end && *end == '\0' && scale >= 1) return double(std::min(scale, 4L));
    }
    const char* name = displayName ? displayName : std::getenv("DISPLAY");
    if (!name || !*name) return 1;
    // A connection of its own, closed before returning, so the scale can be asked for before any
    // window is attached.
    Display* display = XOpenDisplay(name);
    if (!display) return 1;
    double scale = 1;
    // The resource string holds lines of "name:\tvalue"; Xft.dpi is the font resolution desktops set.
    if (const char* resources = XResourceManagerString(display)) {
        const std::string all(resources);
        const size_t at = all.find("Xft.dpi:");
        if (at != std::string::npos && (at == 0 || all[at - 1] == '\n')) {
            const double dpi = std::strtod(all.c_str() + at + 8, nullptr);
            // 144 dpi is 1.5 and rounds to 2, 120 dpi is 1.25 and rounds to 1; the clamp lifts
            // very low resolutions, which would round to 0, back to 1.
            if (dpi > 0) scale = std::clamp(std::round(dpi / 96), 1.0, 4.0);
        }
    }
    XCloseDisplay(display);
    return scale;
}

unsigned long KWindowGetX11Window(WindowRef w) { return KWindowIsAlive(w) && w->x11 ? w->x11->xid : 0; }

namespace kview {

void X11Present(KWindow* w)
{
    if (!w->x11 || !gDisplay) return;
    cairo_t* cr = cairo_create(w->x11->surface);
    cairo_set_source_surface(cr, Backing(w), 0, 0);
    // Replaces the window's pixels instead of blending over them, so nothing of the previous frame
    // shows through transparent parts.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(w->x11->surface);
    XSync(gDisplay, False);
}

void X11Destroy(KWindow* w)
{
    if (!w->x11) return;
    // The surface draws on the server window, so it goes first. Clearing the pointer at the end
    // makes a second call harmless.
    cairo_surface_destroy(w->x11->surface);
    if (gDisplay) {
        XDestroyWindow(gDisplay, w->x11->xid);
        XSync(gDisplay, False);
    }
    delete w->x11;
    w->x11 = nullptr;
}

void X11SetTitle(KWindow* w)
{
    if (!w->x11 || !gDisplay) return;
    std::string t = ToUTF8(w->title);
    XStoreName(gDisplay, w->x11->xid, t.c_str());
}

void X11Show(KWindow* w, bool show)
{
    if (!w->x11 || !gDisplay) return;
    if (show)
        XMapRaised(gDisplay, w->x11->xid);
    else
        XUnmapWindow(gDisplay, w->x11->xid);
    XSync(gDisplay, False);
}

// Only reports that something can be read; handling it is left to the caller. The wait is cut to
// whole milliseconds, so 0.02 waits up to 20 and anything under 0.001 does not wait.
bool X11WaitModal(double seconds)
{
    if (!gDisplay) return false;
    // Events already in Xlib's queue do not make the connection readable, so polling without this
    // check could sleep while input is waiting.
    if (XPending(gDisplay)) return true;
    pollfd p{ConnectionNumber(gDisplay), POLLIN, 0};
    return poll(&p, 1, int(seconds * 1000)) > 0;
}

}  // namespace kview
