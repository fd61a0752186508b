// Windows: their lifetime and properties, the redraw of both kinds into the backing store, and input
// routing — window handlers first, then contextual clicks, control clicks, tracking (the view's own, or
// standard tracking with hilite, live actions and a hit on release inside), keys, text input and focus.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <glib.h>

#include "platform/draw/DrawInternal.h"
#include "platform/views/ViewInternal.h"

namespace kview {

namespace {
// The window whose mouse, wheel or key event is being delivered, or null outside delivery. It may
// point at a window that a handler has released in the meantime, so read it through InputWindow().
KWindow* gInputWindow = nullptr;
// Marks a window as the input window for one delivery. The previous value comes back on exit, so a
// handler that injects input into another window does not lose the outer one.
struct InputScope {
    KWindow* saved;
    explicit InputScope(KWindow* w) : saved(gInputWindow) { gInputWindow = w; }
    ~InputScope() { gInputWindow = saved; }
};
}  // namespace

// Checks the stored pointer against the window list first, because a handler may release the
// window while its own input is still being delivered.
KWindow* InputWindow() { return KWindowIsAlive(gInputWindow) ? gInputWindow : nullptr; }

// Live windows in creation order, newest last. KWindowIsAlive searches this list and
// KFindWindowAtGlobalPoint walks it backwards.
std::vector<KWindow*>& AllWindows()
{
    static std::vector<KWindow*> windows;
    return windows;
}

// Makes the surface on first use, so a window that is never drawn or copied has none. The pointer
// is good only until the next ResizeBacking.
cairo_surface_t* Backing(KWindow* w)
{
    if (!w->backing) ResizeBacking(w, w->Width(), w->Height());
    return w->backing;
}

void ResizeBacking(KWindow* w, int width, int height)
{
    if (w->backing) cairo_surface_destroy(w->backing);
    const double s = w->scale;
    w->backing = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(int(std::lround(width * s)), 1),
                                            std::max(int(std::lround(height * s)), 1));
    // Everything draws in points; cairo puts scale device pixels in each.
    cairo_surface_set_device_scale(w->backing, s, s);
    w->dirty = true;
}

namespace {
// Copied into each window when it is created; a later change leaves existing windows at their
// scale.
double gBackingScale = 1;
}  // namespace

// Gathers redraw requests: three calls before the loop runs post one callback and draw once.
// Without a loop the window is only marked dirty, and KWindowUpdate can draw it. Visibility is not
// looked at, so a hidden window's backing is kept up to date too.
void ScheduleRedraw(KWindow* w)
{
    if (!w || !w->alive) return;
    w->dirty = true;
    if (w->redrawPosted || !w->loop) return;
    w->redrawPosted = true;
    KRunLoopPost(w->loop, [w] {
        // The callback holds a bare pointer and the window may have been released since, so this
        // test must come before any field is touched.
        if (!KWindowIsAlive(w)) return;
        // Cleared before drawing, so that a request made by a draw handler can post another
        // callback. If KWindowUpdate has drawn in the meantime, dirty is false and nothing more
        // happens.
        w->redrawPosted = false;
        if (w->dirty) RedrawWindow(w);
    });
}

namespace {

// Sends the draw event (with a context in a composited window); the standard kinds draw when nobody did.
void SendDraw(KView* v, CGContextRef ctx)
{
    EventRef e = NewControlEvent(kEventControlDraw, v);
    if (ctx) Set(e, kEventParamCGContextRef, typeCGContextRef, ctx);
    OSStatus r = SendToView(v, e, kEventTargetDontPropagate);
    ReleaseEvent(e);
    // A handler may dispose of the view and still answer eventNotHandledErr, hence the second
    // test.
    if (r == eventNotHandledErr && ViewAlive(v)) StandardDraw(v, ctx);
}

// Draws a view, then its children over it. The clip is in window coordinates and shrinks at each
// level: a parent covering (0, 0, 60, 60) and a child with window frame (10, 10, 100, 50) leave
// (10, 10, 50, 50). An empty clip skips the whole subtree. The root gets no draw event, as
// RedrawWindow has already painted the background.
void DrawComposited(KView* v, cairo_surface_t* surface, double height, HIRect clip, bool isRoot)
{
    if (!v->visible || !v->alive) return;
    HIRect frame = WindowFrame(v);
    clip = CGRectIntersection(clip, frame);
    if (CGRectIsEmpty(clip)) return;
    if (!isRoot) {
        CGContextRef ctx = KCGContextCreateForSurface(surface, height, false);
        // The clip is in window coordinates, so it has to be set before the translation that puts
        // the view's own origin at (0, 0).
        CGContextClipToRect(ctx, clip);
        CGContextTranslateCTM(ctx, frame.origin.x, frame.origin.y);
        SendDraw(v, ctx);
        CGContextRelease(ctx);
    }
    v->needsDisplay = false;
    // Walks a copy, because draw handlers may add, remove or dispose of views; each child is
    // tested again before its turn.
    for (KView* c : std::vector<KView*>(v->children))
        if (ViewAlive(c)) DrawComposited(c, surface, height, clip, false);
}

// Handlers get no context here and draw into the current port, so the caller must have set the
// window's port first. Unlike DrawComposited, this does not clip a child to its parent.
void DrawNonComposited(KView* v, bool isRoot)
{
    if (!v->visible || !v->alive) return;
    if (!isRoot) SendDraw(v, nullptr);
    v->needsDisplay = false;
    for (KView* c : std::vector<KView*>(v->children))
        if (ViewAlive(c)) DrawNonComposited(c, false);
}

// Finishes a redraw. An open pop-up is painted last, into the same surface, so it covers the views
// and also shows up in KWindowCopyImage. Cairo must be flushed before the pixels are read
// directly.
void Present(KWindow* w)
{
    if (w->popUp) {
        cairo_t* cr = cairo_create(Backing(w));
        PopUpDraw(w, cr);
        cairo_destroy(cr);
    }
    cairo_surface_flush(Backing(w));
    if (w->x11) X11Present(w);
}

}  // namespace

void RedrawWindow(KWindow* w)
{
    if (!w || !w->alive) return;
    DispatchScope scope;
    // Cleared before drawing, so that a change reported by a draw handler is not lost when the
    // drawing ends.
    w->dirty = false;
    ++w->drawCount;
    cairo_surface_t* surface = Backing(w);
    double height = w->Height();
    if (w->Compositing()) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, w->background[0], w->background[1], w->background[2]);
        cairo_paint(cr);
        cairo_destroy(cr);
        DrawComposited(w->root, surface, height, CGRectMake(0, 0, float(w->Width()), float(w->Height())), true);
    } else {
        // The caller's port is put back afterwards, since a redraw can start in the middle of
        // someone else's drawing.
        GrafPtr saved;
        GetPort(&saved);
        SetPort(&w->port);
        Rect all{0, 0, int16_t(w->Height()), int16_t(w->Width())};
        EraseRect(&all);
        DrawNonComposited(w->root, true);
        SetPort(saved);
    }
    // A draw handler may have released the window. Its memory is still readable here because
    // ReleaseWindow defers the deletion.
    if (w->alive) Present(w);
}

namespace {

// Counts presses that follow each other closely: less than 5 points away on each axis and within
// the double-click time, which is in sixtieths of a second. Each press is compared with the one
// before it, so with a time of 30 (half a second) presses at 0, 0.3 and 0.6 seconds count 1, 2 and
// 3.
UInt32 ClickCount(KWindow*, HIPoint where, EventTime now)
{
    static HIPoint last{-1000, -1000};
    static EventTime lastTime = -1000;
    static UInt32 count = 0;
    bool near = std::fabs(where.x - last.x) < 5 && std::fabs(where.y - last.y) < 5;
    count = (near && now - lastTime < GetDblTime() / 60.0) ? count + 1 : 1;
    last = where;
    lastTime = now;
    return count;
}

// Reports a completed click in two steps: the hit event, then a command event if the view is of a
// standard kind and has a nonzero command. The hit handler may dispose of the view, so that is
// tested in between.
void SendHit(KView* v, ControlPartCode part, UInt32 modifiers)
{
    Notify(v, kEventControlHit, [&](EventRef e) {
        Set(e, kEventParamControlPart, typeControlPartCode, part);
        Set(e, kEventParamKeyModifiers, typeUInt32, modifiers);
    });
    if (!ViewAlive(v) || !v->standardKind || v->command == 0) return;
    EventRef c = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &c);
    HICommandExtended cmd{};
    cmd.attributes = kHICommandFromControl;
    cmd.commandID = v->command;
    cmd.source.control = v;
    Set(c, kEventParamDirectObject, typeHICommand, cmd);
    SendEventToEventTarget(c, &v->target);
    ReleaseEvent(c);
}

// One step of standard tracking, which MouseDown starts. Only the part first pressed counts: if
// part 10 was pressed, moving off it gives 0 and lifts the hilite, moving back gives 10 again, and
// releasing elsewhere sends no hit.
void TrackStep(KWindow* w, HIPoint where, bool release, UInt32 modifiers)
{
    KView* v = w->tracked;
    if (!ViewAlive(v)) {
        w->tracked = nullptr;
        return;
    }
    HIPoint p = ToEventCoordinates(v, where);
    ControlPartCode part = KHIViewHitTest(v, &p);
    ControlPartCode over = part == w->trackedPart ? part : ControlPartCode(0);
    if (release) {
        // Tracking ends before the hilite changes and the hit goes out, so a handler that causes
        // more mouse input does not find this view still tracked.
        w->tracked = nullptr;
        HiliteControl(v, 0);
        if (over != 0 && ViewAlive(v)) {
            // The standard kind responds first, so hit handlers run after its own change.
            StandardHit(v, over);
            SendHit(v, over, modifiers);
        }
        return;
    }
    HiliteControl(v, over);
    StandardTrackStep(v, p, false);
    // The action is called on every step, with part 0 while the pointer is off the pressed part.
    if (ViewAlive(v) && v->action) v->action(v, over);
}

// An event at a window point: 'wmou' the point, 'mloc' the screen point, 'kmod', 'wind'.
EventRef NewPointerEvent(EventClass eventClass, EventKind kind, KWindow* w, HIPoint where, UInt32 modifiers)
{
    EventRef e = nullptr;
    CreateEvent(nullptr, eventClass, kind, 0, 0, &e);
    HIPoint global = where;
    KWindowPointToGlobal(w, &global);
    Set(e, kEventParamWindowMouseLocation, typeHIPoint, where);
    Set(e, kEventParamMouseLocation, typeHIPoint, global);
    Set(e, kEventParamKeyModifiers, typeUInt32, modifiers);
    WindowRef wr = w;
    Set(e, kEventParamWindowRef, typeWindowRef, wr);
    return e;
}

// Takes a press that the window's mouse handlers left alone. A view can answer the click event, do
// its own tracking through the track event, or leave both and get standard tracking. Each stage
// may run handlers that dispose of the view, hence the repeated ViewAlive tests.
void MouseDown(KWindow* w, HIPoint where, UInt16 button, UInt32 modifiers, UInt32 clicks)
{
    // Button 2, or button 1 with Control and no other modifier except Caps Lock, asks for a
    // contextual menu. Control-Shift with button 1 goes on as an ordinary click.
    if (button == 2 || (button == 1 && (modifiers & controlKey) && !(modifiers & ~(controlKey | alphaLock)))) {
        EventRef e = NewPointerEvent(kEventClassWindow, kEventWindowContextualMenuSelect, w, where, modifiers);
        OSStatus r = SendEventToEventTarget(e, &w->target);
        ReleaseEvent(e);
        if (r == eventNotHandledErr && KWindowIsAlive(w)) {
            KView* v = ViewAt(w, where);
            if (v && v != w->root) {
                HIPoint p = ToEventCoordinates(v, where);
                Boolean shown;
                // Point holds the vertical coordinate first, hence y before x; the casts drop
                // fractions.
                HandleControlContextualMenuClick(v, Point{int16_t(p.y), int16_t(p.x)}, &shown);
            }
        }
        return;
    }
    KView* v = ViewAt(w, where);
    if (!v || v == w->root) return;
    HIPoint p = ToEventCoordinates(v, where);
    EventRef click = NewControlEvent(kEventControlClick, v);
    Set(click, kEventParamMouseLocation, typeHIPoint, p);
    Set(click, kEventParamWindowMouseLocation, typeHIPoint, where);
    Set(click, kEventParamKeyModifiers, typeUInt32, modifiers);
    Set(click, kEventParamClickCount, typeUInt32, clicks);
    OSStatus r = SendToView(v, click, 0);
    ReleaseEvent(click);
    // The click event has already gone out at this point, so disabled and inactive views hear of
    // it too; they just get no focus and no tracking.
    if (r != eventNotHandledErr || !ViewAlive(v) || !IsControlEnabled(v) || !IsControlActive(v)) return;
    ControlPartCode part = KHIViewHitTest(v, &p);
    if (part == kControlNoPart || !ViewAlive(v)) return;
    if ((v->features & kControlGetsFocusOnClick) || StandardTakesFocus(v)) SetKeyboardFocus(w, v, part);
    if (!ViewAlive(v)) return;
    EventRef track = NewControlEvent(kEventControlTrack, v);
    Set(track, kEventParamMouseLocation, typeHIPoint, p);
    Set(track, kEventParamWindowMouseLocation, typeHIPoint, where);
    Set(track, kEventParamKeyModifiers, typeUInt32, modifiers);
    Set(track, kEventParamControlPart, typeControlPartCode, part);
    r = SendToView(v, track, kEventTargetDontPropagate);
    ControlPartCode out = 0;
    // The part is read back from the event, which went out holding the pressed part. A handler
    // that answers noErr without changing it therefore causes a hit on that part; one that sets 0
    // causes none.
    if (r == noErr) Get(track, kEventParamControlPart, typeControlPartCode, &out);
    ReleaseEvent(track);
    if (r == noErr) {
        if (out != 0 && ViewAlive(v)) SendHit(v, out, modifiers);
        return;
    }
    if (r != eventNotHandledErr || !ViewAlive(v)) return;
    // Nothing loops here. The view is only remembered, and later drag and release events reach it
    // through DeliverMouse and TrackStep.
    w->tracked = v;
    w->trackedPart = part;
    HiliteControl(v, part);
    StandardTrackStep(v, p, true);
    if (ViewAlive(v) && v->action) v->action(v, part);
}

// Text that is not valid UTF-8 gives an empty string, as GLib then returns null. The count is in
// UTF-16 units: a character outside the basic plane takes two.
std::u16string ToUTF16(const std::string& utf8)
{
    std::u16string out;
    glong n = 0;
    gunichar2* s = g_utf8_to_utf16(utf8.data(), glong(utf8.size()), nullptr, &n, nullptr);
    if (s) out.assign(reinterpret_cast<char16_t*>(s), size_t(n));
    g_free(s);
    return out;
}

// The character a special key stands for, or 0 when the key has none and its typed text is kept.
// Return (13) and Enter (3) differ, as do backspace (8) and forward delete (127), so handlers can
// tell them apart.
UniChar ControlCharacter(UInt32 keyCode)
{
    switch (keyCode) {
    case kKeyBackSpace: return 8;
    case kKeyTab: return 9;
    case kKeyReturn: return 13;
    case kKeyEnter: return 3;
    case kKeyEscape: return 27;
    case kKeyLeft: return 28;
    case kKeyRight: return 29;
    case kKeyUp: return 30;
    case kKeyDown: return 31;
    case kKeyHome: return 1;
    case kKeyEnd: return 4;
    case kKeyDelete: return 127;
    default: return 0;
    }
}

}  // namespace

// Entry point for pointer input. An open pop-up is asked first, then the window's handlers; only
// what both leave reaches the views or the tracking in progress.
void DeliverMouse(KWindow* w, EventKind kind, HIPoint where, UInt16 button, UInt32 modifiers, UInt32 clicks)
{
    if (!KWindowIsAlive(w)) return;
    DispatchScope scope;
    InputScope input(w);
    if (kind == kEventMouseDown) w->buttonDown = true;
    if (kind == kEventMouseUp) w->buttonDown = false;
    // The source may report plain moves while a button is held; they become drags here, which is
    // what tracking listens for. The flag is updated before the pop-up is asked, so it stays right
    // when the pop-up takes the event.
    if (kind == kEventMouseMoved && w->buttonDown) kind = kEventMouseDragged;
    if (w->popUp && PopUpMouse(w, kind, where)) return;
    EventRef e = NewPointerEvent(kEventClassMouse, kind, w, where, modifiers);
    Set(e, kEventParamMouseButton, typeUInt16, button);
    Set(e, kEventParamClickCount, typeUInt32, clicks);
    OSStatus r = SendEventToEventTarget(e, &w->target);
    ReleaseEvent(e);
    if (r != eventNotHandledErr || !KWindowIsAlive(w)) return;
    switch (kind) {
    case kEventMouseDown: MouseDown(w, where, button, modifiers, clicks); break;
    case kEventMouseDragged:
        if (w->tracked) TrackStep(w, where, false, modifiers);
        break;
    case kEventMouseUp:
        if (w->tracked) TrackStep(w, where, true, modifiers);
        break;
    default: break;
    }
}

void DeliverWheel(KWindow* w, HIPoint where, SInt32 delta, UInt32 modifiers)
{
    if (!KWindowIsAlive(w) || w->popUp) return;
    DispatchScope scope;
    InputScope input(w);
    EventRef e = NewPointerEvent(kEventClassMouse, kEventMouseWheelMoved, w, where, modifiers);
    Set(e, kEventParamMouseWheelDelta, typeSInt32, delta);
    OSStatus r = SendEventToEventTarget(e, &w->target);
    // What the window leaves goes to the view under the pointer and up through its parents.
    if (r == eventNotHandledErr && KWindowIsAlive(w))
        if (KView* v = ViewAt(w, where); v && v != w->root) SendToView(v, e, 0);
    // The same event may go to the window and then to a view, so it is released only after both.
    ReleaseEvent(e);
}

// Delivers a key in stages, each only if the one before left it: the raw key event to the focused
// view or the window, a text-input event, the standard kind's own typing, and last Tab moving the
// focus. An open pop-up takes all keys instead and acts on key-down only.
void DeliverKey(KWindow* w, EventKind kind, UInt32 keyCode, const std::string& utf8, UInt32 modifiers)
{
    if (!KWindowIsAlive(w)) return;
    DispatchScope scope;
    InputScope input(w);
    if (w->popUp) {
        if (kind == kEventRawKeyDown) PopUpKey(w, keyCode);
        return;
    }
    std::u16string text = ToUTF16(utf8);
    if (UniChar c = ControlCharacter(keyCode)) text = std::u16string(1, char16_t(c));
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassKeyboard, kind, 0, 0, &e);
    Set(e, kEventParamKeyCode, typeUInt32, keyCode);
    Set(e, kEventParamKeyModifiers, typeUInt32, modifiers);
    SetParam(e, kEventParamKeyUnicodes, typeUnicodeText, text.data(), text.size() * 2);
    // The one-byte character parameter carries ASCII only; anything else, such as é, is sent as a
    // question mark, while the Unicode parameter keeps the real text.
    char first = text.empty() ? 0 : char(text[0] < 128 ? text[0] : '?');
    Set(e, kEventParamKeyMacCharCodes, typeChar, first);
    EventTargetRef target = w->focus ? &w->focus->target : &w->target;
    OSStatus r = SendEventToEventTarget(e, target);
    // A Control chord types nothing, but the focused view still hears of it (Control-A selects all).
    const bool chord = text.empty() && (modifiers & controlKey);
    if (r == eventNotHandledErr && kind == kEventRawKeyDown && (!text.empty() || chord) && KWindowIsAlive(w)) {
        EventRef t = nullptr;
        CreateEvent(nullptr, kEventClassTextInput, kEventTextInputUnicodeForKeyEvent, 0, 0, &t);
        SetParam(t, kEventParamTextInputSendText, typeUnicodeText, text.data(), text.size() * 2);
        // The raw key event travels inside the text event, so a text handler can still read the
        // key code and modifiers.
        Set(t, kEventParamTextInputSendKeyboardEvent, typeEventRef, e);
        // Read again, because the raw key handler may have moved the focus.
        KView* focus = w->focus;
        r = SendEventToEventTarget(t, focus ? &focus->target : &w->target);
        ReleaseEvent(t);
        if (r == eventNotHandledErr && !chord && ViewAlive(focus) &&
            StandardTextInput(focus, reinterpret_cast<const UniChar*>(text.data()), text.size()))
            r = noErr;
        // Reading text[0] needs non-empty text, which holds here because an empty text gets this
        // far only as a chord. A Tab that the focused view took has set r to noErr and does not
        // move the focus.
        if (r == eventNotHandledErr && !chord && text[0] == 9 && KWindowIsAlive(w))
            HIViewAdvanceFocus(w->root, modifiers);
    }
    ReleaseEvent(e);
}

}  // namespace kview

using namespace kview;

// ---------------------------------------------------------------------------------------------------------
// Windows.

bool KWindowIsAlive(WindowRef window)
{
    auto& all = AllWindows();
    // The list is searched before the pointer is followed, so a pointer to a deleted window is
    // compared but never read. Keep this order.
    return window && std::find(all.begin(), all.end(), window) != all.end() && window->alive;
}

// Makes a window with its root view; sides must be from 1 to kKCGMaxImageSide. The window
// remembers the creating thread's run loop, where its redraws are posted. The title starts as an
// empty string rather than null because later code releases and copies it without a test.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* contentBounds,
                         WindowRef* outWindow)
{
    if (!contentBounds || !outWindow) return paramErr;
    int width = contentBounds->right - contentBounds->left, height = contentBounds->bottom - contentBounds->top;
    if (width <= 0 || height <= 0 || width > int(kKCGMaxImageSide) || height > int(kKCGMaxImageSide)) return paramErr;
    auto* w = new KWindow;
    w->target.kind = KEventTarget::kWindow;
    w->target.window = w;
    w->windowClass = windowClass;
    w->attributes = attributes;
    w->content = *contentBounds;
    w->scale = gBackingScale;
    w->port.window = w;
    w->loop = KRunLoopGetCurrent();
    w->title = CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    AllWindows().push_back(w);
    KView* root = NewView();
    root->standardKind = kControlKindHIView;
    root->features = kControlSupportsEmbedding;
    root->frame = CGRectMake(0, 0, float(width), float(height));
    root->window = w;
    w->root = root;
    *outWindow = w;
    return noErr;
}

OSStatus RetainWindow(WindowRef window)
{
    if (!KWindowIsAlive(window)) return errInvalidWindowRef;
    ++window->refs;
    return noErr;
}

// Drops one reference and tears the window down at the last. The views go first, while the window
// is still alive and listed, so their destruct handlers can still use it.
OSStatus ReleaseWindow(WindowRef w)
{
    if (!KWindowIsAlive(w)) return errInvalidWindowRef;
    if (--w->refs > 0) return noErr;
    DispatchScope scope;
    DisposeControl(w->root);
    X11Destroy(w);
    w->alive = false;
    auto& all = AllWindows();
    all.erase(std::remove(all.begin(), all.end(), w), all.end());
    DestroyTarget(&w->target);
    // Deletion is deferred because callers further up, such as RedrawWindow, still read the
    // window's alive flag after their handlers return.
    Defer([w] {
        if (w->backing) cairo_surface_destroy(w->backing);
        if (w->title) CFRelease(w->title);
        delete w;
    });
    return noErr;
}

// Gives up one reference; the window lives on if someone else has retained it.
void DisposeWindow(WindowRef window) { ReleaseWindow(window); }

OSStatus GetWindowAttributes(WindowRef w, WindowAttributes* out)
{
    if (!KWindowIsAlive(w) || !out) return errInvalidWindowRef;
    *out = w->attributes;
    return noErr;
}

OSStatus SetWindowTitleWithCFString(WindowRef w, CFStringRef title)
{
    if (!KWindowIsAlive(w)) return errInvalidWindowRef;
    // The new title is made before the old one is released, so passing the window's own title
    // string works.
    CFStringRef copy = title ? CFStringCreateCopy(nullptr, title) : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    CFRelease(w->title);
    w->title = copy;
    X11SetTitle(w);
    return noErr;
}

// The caller owns the copy and must release it.
OSStatus CopyWindowTitleAsCFString(WindowRef w, CFStringRef* out)
{
    if (!KWindowIsAlive(w) || !out) return errInvalidWindowRef;
    *out = CFStringCreateCopy(nullptr, w->title);
    return noErr;
}

OSStatus GetWindowBounds(WindowRef w, WindowRegionCode, Rect* out)
{
    if (!KWindowIsAlive(w) || !out) return errInvalidWindowRef;
    *out = w->content;
    return noErr;
}

OSStatus SetWindowBounds(WindowRef w, WindowRegionCode, const Rect* bounds)
{
    if (!KWindowIsAlive(w) || !bounds) return errInvalidWindowRef;
    int width = bounds->right - bounds->left, height = bounds->bottom - bounds->top;
    if (width <= 0 || height <= 0 || width > int(kKCGMaxImageSide) || height > int(kKCGMaxImageSide)) return paramErr;
    bool resized = width != w->Width() || height != w->Height();
    w->content = *bounds;
    // The backing and the root's frame must follow the content size together. A mere move keeps
    // the surface and its pixels.
    if (resized) {
        ResizeBacking(w, width, height);
        HIRect f = CGRectMake(0, 0, float(width), float(height));
        HIViewSetFrame(w->root, &f);
    }
    ScheduleRedraw(w);
    return noErr;
}

void SizeWindow(WindowRef w, SInt16 width, SInt16 height, Boolean)
{
    if (!KWindowIsAlive(w)) return;
    Rect r = w->content;
    r.right = int16_t(r.left + width);
    r.bottom = int16_t(r.top + height);
    // A size that SetWindowBounds refuses, such as zero, leaves the window unchanged, and the
    // caller is not told.
    SetWindowBounds(w, kWindowContentRgn, &r);
}

void MoveWindow(WindowRef w, SInt16 left, SInt16 top, Boolean)
{
    if (!KWindowIsAlive(w)) return;
    // Rect order is top, left, bottom, right: a 200 by 100 window moved to left 40, top 30 becomes
    // {30, 40, 130, 240}. The size is the same, so no redraw is needed.
    Rect r{top, left, int16_t(top + w->Height()), int16_t(left + w->Width())};
    w->content = r;
}

void ShowWindow(WindowRef w)
{
    if (!KWindowIsAlive(w) || w->visible) return;
    w->visible = true;
    X11Show(w, true);
    ScheduleRedraw(w);
}

void HideWindow(WindowRef w)
{
    if (!KWindowIsAlive(w) || !w->visible) return;
    w->visible = false;
    X11Show(w, false);
}

Boolean IsWindowVisible(WindowRef w) { return KWindowIsAlive(w) && w->visible; }

void KWindowSetBackgroundColor(WindowRef w, float r, float g, float b)
{
    if (!KWindowIsAlive(w)) return;
    w->background[0] = r, w->background[1] = g, w->background[2] = b;
    ScheduleRedraw(w);
}

OSStatus SetWindowProperty(WindowRef w, OSType creator, OSType tag, ByteCount size, const void* data)
{
    return KWindowIsAlive(w) ? SetProperty(w->properties, creator, tag, size, data) : OSStatus(errInvalidWindowRef);
}

OSStatus GetWindowProperty(WindowRef w, OSType creator, OSType tag, ByteCount bufferSize, ByteCount* actualSize,
                           void* buffer)
{
    if (!KWindowIsAlive(w)) return errInvalidWindowRef;
    return GetProperty(w->properties, creator, tag, bufferSize, actualSize, buffer, errWindowPropertyNotFound);
}

OSStatus GetWindowPropertySize(WindowRef w, OSType creator, OSType tag, ByteCount* out)
{
    if (!KWindowIsAlive(w)) return errInvalidWindowRef;
    return GetPropertySize(w->properties, creator, tag, out, errWindowPropertyNotFound);
}

OSStatus RemoveWindowProperty(WindowRef w, OSType creator, OSType tag)
{
    if (!KWindowIsAlive(w)) return errInvalidWindowRef;
    return w->properties.erase({creator, tag}) ? OSStatus(noErr) : OSStatus(errWindowPropertyNotFound);
}

// Adds the content origin: with content at left 100, top 50, the window point (10, 20) becomes
// (110, 70). KWindowPointFromGlobal reverses it.
void KWindowPointToGlobal(WindowRef w, HIPoint* p)
{
    if (!KWindowIsAlive(w) || !p) return;
    p->x += w->content.left;
    p->y += w->content.top;
}

void KWindowPointFromGlobal(WindowRef w, HIPoint* p)
{
    if (!KWindowIsAlive(w) || !p) return;
    p->x -= w->content.left;
    p->y -= w->content.top;
}

// Searches from the newest window to the oldest, visible ones first; a hidden window is found only
// when no visible one holds the point. The right and bottom edges are outside, so adjoining
// windows do not share a point.
WindowRef KFindWindowAtGlobalPoint(HIPoint p)
{
    auto& all = AllWindows();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        KWindow* w = *it;
        if (w->alive && w->visible && p.x >= w->content.left && p.x < w->content.right && p.y >= w->content.top &&
            p.y < w->content.bottom)
            return w;
    }
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        KWindow* w = *it;
        if (w->alive && p.x >= w->content.left && p.x < w->content.right && p.y >= w->content.top &&
            p.y < w->content.bottom)
            return w;
    }
    return nullptr;
}

// The rectangle is ignored: the whole window is redrawn.
void InvalWindowRect(WindowRef w, const Rect*) { ScheduleRedraw(KWindowIsAlive(w) ? w : nullptr); }
void KWindowInvalidate(WindowRef w) { ScheduleRedraw(KWindowIsAlive(w) ? w : nullptr); }

void Draw1Control(ControlRef control)
{
    if (!KHIViewIsAlive(control) || !control->window || !EffectivelyVisible(control)) return;
    KWindow* w = control->window;
    if (w->Compositing()) {
        Invalidate(control);
        RedrawWindow(w);
        return;
    }
    DispatchScope scope;
    GrafPtr saved;
    GetPort(&saved);
    SetPort(&w->port);
    // Draws just this subtree into the existing pixels, then shows them. The window's dirty flag
    // and draw count are left alone.
    DrawNonComposited(control, control == w->root);
    SetPort(saved);
    if (w->alive) {
        cairo_surface_flush(Backing(w));
        if (w->x11) X11Present(w);
    }
}

void DrawControls(WindowRef w)
{
    if (KWindowIsAlive(w)) RedrawWindow(w);
}

// Draws now only if something is pending; a callback already posted then finds nothing to do.
void KWindowUpdate(WindowRef w)
{
    if (KWindowIsAlive(w) && w->dirty) RedrawWindow(w);
}

// Keeps the scale between 1 and 4: 0.5 becomes 1 and 9 becomes 4. Infinities and NaN become 1; the
// test is needed because clamp would let a NaN through.
void KSetBackingScale(double scale) { gBackingScale = std::isfinite(scale) ? std::clamp(scale, 1.0, 4.0) : 1.0; }
double KGetBackingScale() { return gBackingScale; }
double KWindowGetBackingScale(WindowRef w) { return KWindowIsAlive(w) ? w->scale : 1.0; }

// Copies the backing as it stands, without drawing pending changes first. The size is in device
// pixels: a 200 by 100 window at scale 2 gives 400 by 200. Being a copy, the image is not touched
// by later redraws, and the caller releases it.
CGImageRef KWindowCopyImage(WindowRef w)
{
    if (!KWindowIsAlive(w)) return nullptr;
    cairo_surface_t* s = Backing(w);
    cairo_surface_flush(s);
    size_t width = size_t(cairo_image_surface_get_width(s)), height = size_t(cairo_image_surface_get_height(s));
    size_t stride = size_t(cairo_image_surface_get_stride(s));
    uint8_t* copy = KCGAllocPixels(stride * height);
    if (!copy) return nullptr;
    std::memcpy(copy, cairo_image_surface_get_data(s), stride * height);
    return KCGImageCreateOwningNative(copy, width, height, stride, true);
}

OSStatus KWindowWritePNG(WindowRef w, const char* path)
{
    CGImageRef image = KWindowCopyImage(w);
    if (!image) return errInvalidWindowRef;
    OSStatus r = KCGImageWritePNG(image, path);
    CGImageRelease(image);
    return r;
}

UInt32 KWindowGetDrawCount(WindowRef w) { return KWindowIsAlive(w) ? w->drawCount : 0; }

OSStatus KWindowInjectMouse(WindowRef w, EventKind kind, HIPoint where, UInt16 button, UInt32 modifiers)
{
    if (!KWindowIsAlive(w)) return errInvalidWindowRef;
    if (kind != kEventMouseDown && kind != kEventMouseUp && kind != kEventMouseMoved && kind != kEventMouseDragged)
        return paramErr;
    // Only presses advance the click count; other kinds carry 1.
    UInt32 clicks = kind == kEventMouseDown ? ClickCount(w, where, KRunLoopNow()) : 1;
    DeliverMouse(w, kind, where, button ? button : 1, modifiers, clicks);
    return noErr;
}

OSStatus KWindowInjectWheel(WindowRef w, HIPoint where, SInt32 delta, UInt32 modifiers)
{
    if (!KWindowIsAlive(w)) return errInvalidWindowRef;
    kview::DeliverWheel(w, where, delta, modifiers);
    return noErr;
}

OSStatus KWindowInjectKey(WindowRef w, UInt32 keyCode, const char* utf8Text, UInt32 modifiers)
{
    if (!KWindowIsAlive(w)) return errInvalidWindowRef;
    std::string text = utf8Text ? utf8Text : "";
    DeliverKey(w, kEventRawKeyDown, keyCode, text, modifiers);
    // The key-down may have released the window; DeliverKey tests that again before using it.
    DeliverKey(w, kEventRawKeyUp, keyCode, text, modifiers);
    return noErr;
}

OSStatus KWindowInjectText(WindowRef w, const char* utf8Text)
{
    if (!KWindowIsAlive(w) || !utf8Text) return paramErr;
    // Stepping with g_utf8_next_char is only defined for valid UTF-8, so the whole text is checked
    // before the first key is sent.
    if (!g_utf8_validate(utf8Text, -1, nullptr)) return paramErr;
    for (const char* p = utf8Text; *p; p = g_utf8_next_char(p)) {
        std::string ch(p, size_t(g_utf8_next_char(p) - p));
        // Each character is one key press and release, with its code point as the key code: "aé"
        // sends 97 and then 233.
        KWindowInjectKey(w, g_utf8_get_char(p), ch.c_str(), 0);
    }
    return noErr;
}
