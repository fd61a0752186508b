// The view system's insides shared by its source files: events, targets and handlers, views, windows,
// ports and menus. Private to platform/views.
#pragma once

#include <cairo.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/views/HIToolbox.h"

struct KEventParam {
    EventParamName name;
    EventParamType type;
    std::vector<uint8_t> data;
};

struct KEvent {
    int refs = 1;
    EventClass eventClass = 0;
    EventKind eventKind = 0;
    EventTime time = 0;
    std::vector<KEventParam> params;
};

struct KEventHandler {
    KEventTarget* target = nullptr;
    EventHandlerUPP proc = nullptr;
    void* userData = nullptr;
    std::vector<EventTypeSpec> types;
    bool removed = false;
    bool Wants(EventClass c, EventKind k) const
    {
        for (const auto& t : types)
            if (t.eventClass == c && t.eventKind == k) return true;
        return false;
    }
};

struct KEventTarget {
    enum Kind { kApplication, kWindow, kView, kMenu } kind = kApplication;
    KView* view = nullptr;
    KWindow* window = nullptr;
    KMenu* menu = nullptr;
    std::vector<KEventHandler*> handlers;  // installation order
};

struct KEventHandlerCall {
    std::vector<KEventTarget*> chain;
    size_t targetIndex = 0;
    std::vector<KEventHandler*> snapshot;  // of chain[targetIndex], newest first
    size_t handlerIndex = 0;
    OptionBits options = 0;
};

struct KHIObjectClass {
    CFStringRef classID = nullptr;
    EventHandlerUPP proc = nullptr;
    void* constructData = nullptr;
    std::vector<EventTypeSpec> events;
    bool registered = true;
};

struct KView {
    bool alive = true;
    KEventTarget target;
    KWindow* window = nullptr;
    KView* parent = nullptr;
    std::vector<KView*> children;
    HIRect frame{{0, 0}, {0, 0}};
    HIViewID id{0, 0};
    UInt32 features = 0;
    OSType standardKind = 0;  // 0: a view of a registered class (or a plain view)
    CFStringRef classID = nullptr;
    EventHandlerUPP classProc = nullptr;
    void* instance = nullptr;
    EventHandlerRef classHandler = nullptr;
    CFStringRef title = nullptr;
    SInt32 value = 0, minimum = 0, maximum = 0;
    UInt32 command = 0;
    UInt16 hilite = 0;
    bool visible = true, enabled = true, active = true;
    bool needsDisplay = true;
    std::map<std::pair<OSType, OSType>, std::vector<uint8_t>> properties;
    ControlActionUPP action = nullptr;
    SInt32 reference = 0;
    ControlPartCode focusPart = 0;
    // Standard kinds.
    ControlFontStyleRec fontStyle{};
    CFStringRef text = nullptr;
    MenuRef menu = nullptr;
    bool autoToggle = true;
    UInt32 caret = 0;
};

struct KPort {
    KWindow* window = nullptr;
    CQDProcs* procs = nullptr;
    RGBColor fore{0, 0, 0};
    RGBColor back{0xFFFF, 0xFFFF, 0xFFFF};
    SInt16 textFont = 0, textSize = 12;
    Style textFace = 0;
};

struct KX11Window;
struct KPopUpState;

struct KWindow {
    int refs = 1;
    bool alive = true;
    KEventTarget target;
    WindowAttributes attributes = 0;
    WindowClass windowClass = kDocumentWindowClass;
    Rect content{0, 0, 0, 0};  // screen coordinates
    CFStringRef title = nullptr;
    bool visible = false;
    KView* root = nullptr;
    KView* focus = nullptr;
    KPort port;
    cairo_surface_t* backing = nullptr;
    bool dirty = true;
    bool redrawPosted = false;
    UInt32 drawCount = 0;
    float background[3] = {1, 1, 1};
    double scale = 1;  // device pixels per point of the backing store and the X11 window
    std::map<std::pair<OSType, OSType>, std::vector<uint8_t>> properties;
    KRunLoopRef loop = nullptr;
    // Standard tracking.
    KView* tracked = nullptr;
    ControlPartCode trackedPart = 0;
    bool buttonDown = false;
    KPopUpState* popUp = nullptr;
    KX11Window* x11 = nullptr;
    bool Compositing() const { return (attributes & kWindowCompositingAttribute) != 0; }
    int Width() const { return content.right - content.left; }
    int Height() const { return content.bottom - content.top; }
};

// Properties of views and windows: bytes by creator and tag (Views.cpp).
namespace kview {
typedef std::map<std::pair<OSType, OSType>, std::vector<uint8_t>> Properties;
OSStatus SetProperty(Properties& p, OSType creator, OSType tag, ByteCount size, const void* data);
OSStatus GetProperty(const Properties& p, OSType creator, OSType tag, ByteCount bufferSize, ByteCount* actualSize,
                     void* buffer, OSStatus notFound);
OSStatus GetPropertySize(const Properties& p, OSType creator, OSType tag, ByteCount* out, OSStatus notFound);
}  // namespace kview

// Events.cpp
namespace kview {
// Runs fn now, or when the outermost dispatch in progress has returned (frees of views, windows, handlers).
void Defer(std::function<void()> fn);
struct DispatchScope {
    DispatchScope();
    ~DispatchScope();
};
OSStatus SendToView(KView* view, EventRef event, OptionBits options);
// A new event with the view as its direct object.
EventRef NewControlEvent(EventKind kind, KView* view);
void SetParam(EventRef e, EventParamName n, EventParamType t, const void* data, size_t size);
template <typename T>
void Set(EventRef e, EventParamName n, EventParamType t, const T& v)
{
    SetParam(e, n, t, &v, sizeof(T));
}
template <typename T>
bool Get(EventRef e, EventParamName n, EventParamType t, T* v)
{
    return GetEventParameter(e, n, t, nullptr, sizeof(T), nullptr, v) == noErr;
}
// Sends a notification to every handler of the view's own target.
void Notify(KView* view, EventKind kind, const std::function<void(EventRef)>& fill = {});
void DestroyTarget(KEventTarget* target);
}  // namespace kview

// Views.cpp
namespace kview {
KView* NewView();
bool ViewAlive(const KView* view);
// The view's frame in window content coordinates.
HIRect WindowFrame(const KView* view);
// Deepest visible view at a window point (root included).
KView* ViewAt(KWindow* window, HIPoint windowPoint);
// A window point in the coordinates that the view's hit test and track events use.
HIPoint ToEventCoordinates(KView* view, HIPoint windowPoint);
void SetWindowOfTree(KView* view, KWindow* window);
void Invalidate(KView* view);
bool EffectivelyVisible(const KView* view);
// HIObjectCreate with a step between construction and initialisation (the layout files set a view's
// frame, ID, title, range and place in the tree there, so that the view's Initialize sees them).
OSStatus CreateWithSetup(CFStringRef classID, const std::function<void(KView*)>& setup, KView** out,
                         EventRef initEvent = nullptr);
}  // namespace kview

// StandardViews.cpp: behaviour of the standard kinds when no handler answered.
namespace kview {
void StandardDraw(KView* view, CGContextRef context);  // context in view coordinates (null: port)
ControlPartCode StandardHitTest(KView* view, HIPoint point);
OSStatus StandardSetData(KView* view, ControlPartCode part, ResType tag, ByteCount size, const void* data);
OSStatus StandardGetData(KView* view, ControlPartCode part, ResType tag, ByteCount size, void* buffer, ByteCount* out);
// Standard tracking finished over the tracked part: toggles check boxes and the like.
void StandardHit(KView* view, ControlPartCode part);
// Standard tracking moved; sliders follow the pointer (point in event coordinates).
void StandardTrackStep(KView* view, HIPoint point, bool press);
// A key that no handler took, for focused standard edit texts; true when used.
bool StandardTextInput(KView* view, const UniChar* text, size_t length);
bool StandardTakesFocus(KView* view);
void DisposeStandard(KView* view);
}  // namespace kview

// Windows.cpp
namespace kview {
void RedrawWindow(KWindow* window);
void ScheduleRedraw(KWindow* window);
cairo_surface_t* Backing(KWindow* window);
void DeliverMouse(KWindow* window, EventKind kind, HIPoint where, UInt16 button, UInt32 modifiers, UInt32 clicks);
void DeliverWheel(KWindow* window, HIPoint where, SInt32 delta, UInt32 modifiers);
void DeliverKey(KWindow* window, EventKind kind, UInt32 keyCode, const std::string& utf8, UInt32 modifiers);
void ResizeBacking(KWindow* window, int width, int height);
std::vector<KWindow*>& AllWindows();
// The window whose input is being delivered now, or null.
KWindow* InputWindow();
}  // namespace kview

// X11Backend.cpp
namespace kview {
void X11Present(KWindow* window);
void X11Destroy(KWindow* window);
void X11SetTitle(KWindow* window);
void X11Show(KWindow* window, bool show);
// Waits up to `seconds` for X events for the modal loop; true when any arrived.
bool X11WaitModal(double seconds);
}  // namespace kview

// Menus.cpp
namespace kview {
// The menu drawn over a window while PopUpMenuSelect runs; true when it took the event.
bool PopUpMouse(KWindow* window, EventKind kind, HIPoint where);
bool PopUpKey(KWindow* window, UInt32 keyCode);
void PopUpDraw(KWindow* window, cairo_t* cr);
}  // namespace kview

// Theme.cpp
namespace kview {
void DrawText(cairo_t* cr, const std::string& utf8, ThemeFontID font, double x, double top, double width,
              double height, SInt16 just, const RGBColor& color);
void TextSize(const std::string& utf8, ThemeFontID font, double* width, double* ascent, double* descent);
std::string ToUTF8(CFStringRef s);
}  // namespace kview
