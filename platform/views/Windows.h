// Windows of both kinds, their drawing ports, and their two backends.
//
// A composited window (kWindowCompositingAttribute) draws each visible view with a context in the view's
// own coordinates, clipped to it and to its ancestors, after the parents behind it. A non-composited window
// has a drawing port: on an update the port's content is erased through the port's rectangle procedure
// (verb kQDGrafVerbErase) and each visible view is sent a draw event without a context; the view paints
// into the port itself, in window coordinates (SetPortWindowPort, EraseRect, QDBeginCGContext…). The port's
// table of drawing procedures can be replaced (SetPortGrafProcs), and every EraseRect goes through its
// rectangle procedure.
//
// Backends. Every window draws into an image of its own (its backing store):
//  - offscreen (the default): nothing else; events are injected with KWindowInject…; KWindowCopyImage and
//    KWindowWritePNG take the pixels; KWindowUpdate draws what is invalid now.
//  - X11: the backing store is shown in a real window (optionally a child of a given parent window, for
//    plug-in UIs), and pointer, modifier, key and text input, expose and resize come from the server,
//    read on the run loop of the thread that made the window (KRunLoopSetWaitFd).
// Invalidated windows are redrawn at the next turn of their run loop, or by KWindowUpdate.
#pragma once

#include "platform/views/Views.h"

enum : WindowAttributes {
    kWindowNoAttributes = 0,
    kWindowCloseBoxAttribute = 1u << 0,
    kWindowResizableAttribute = 1u << 4,
    kWindowStandardHandlerAttribute = 1u << 25,
    kWindowCompositingAttribute = 1u << 19,
};
typedef uint32_t WindowClass;
enum : WindowClass { kDocumentWindowClass = 6, kPlainWindowClass = 13 };
typedef uint16_t WindowRegionCode;
enum : WindowRegionCode { kWindowStructureRgn = 32, kWindowContentRgn = 33, kWindowGlobalPortRgn = 40 };

// An offscreen window with its content at (left, top) of the (virtual) screen.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* contentBounds,
                         WindowRef* outWindow);
// Counted references: a window is disposed of (with all its views) when the last one goes.
OSStatus RetainWindow(WindowRef window);
OSStatus ReleaseWindow(WindowRef window);
void DisposeWindow(WindowRef window);  // the same as ReleaseWindow
bool KWindowIsAlive(WindowRef window);

OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* outAttributes);
OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title);
OSStatus CopyWindowTitleAsCFString(WindowRef window, CFStringRef* outTitle);
// kWindowContentRgn / kWindowStructureRgn: in screen coordinates.
OSStatus GetWindowBounds(WindowRef window, WindowRegionCode region, Rect* outBounds);
OSStatus SetWindowBounds(WindowRef window, WindowRegionCode region, const Rect* bounds);
void SizeWindow(WindowRef window, SInt16 width, SInt16 height, Boolean update);
void MoveWindow(WindowRef window, SInt16 left, SInt16 top, Boolean front);
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
Boolean IsWindowVisible(WindowRef window);
// Window background colour (what a composited window clears to before drawing views): white by default.
void KWindowSetBackgroundColor(WindowRef window, float r, float g, float b);

OSStatus SetWindowProperty(WindowRef window, OSType creator, OSType tag, ByteCount size, const void* data);
OSStatus GetWindowProperty(WindowRef window, OSType creator, OSType tag, ByteCount bufferSize,
                           ByteCount* actualSize, void* buffer);
OSStatus GetWindowPropertySize(WindowRef window, OSType creator, OSType tag, ByteCount* outSize);
OSStatus RemoveWindowProperty(WindowRef window, OSType creator, OSType tag);

// Point conversion between window content and screen coordinates.
void KWindowPointToGlobal(WindowRef window, HIPoint* ioPoint);
void KWindowPointFromGlobal(WindowRef window, HIPoint* ioPoint);
// The window whose content holds a screen point (front-most first), or null.
WindowRef KFindWindowAtGlobalPoint(HIPoint globalPoint);

// Invalidating.
void InvalWindowRect(WindowRef window, const Rect* rect);
void KWindowInvalidate(WindowRef window);

// ---------------------------------------------------------------------------------------------------------
// The port of a non-composited window (composited windows have one too; views there do not use it).

typedef int16_t GrafVerb;
enum : GrafVerb { kQDGrafVerbFrame = 0, kQDGrafVerbPaint = 1, kQDGrafVerbErase = 2, kQDGrafVerbInvert = 3,
                  kQDGrafVerbFill = 4 };
typedef void (*QDRectProcPtr)(GrafVerb verb, const Rect* r);
typedef QDRectProcPtr QDRectUPP;
inline QDRectUPP NewQDRectUPP(QDRectProcPtr p) { return p; }

// The table of drawing procedures. Only the rectangle procedure is called by this system; the other slots
// are kept as they are set.
struct CQDProcs {
    void* textProc;
    void* lineProc;
    QDRectUPP rectProc;
    void* rRectProc;
    void* ovalProc;
    void* arcProc;
    void* polyProc;
    void* rgnProc;
    void* bitsProc;
    void* commentProc;
    void* txMeasProc;
    void* getPicProc;
    void* putPicProc;
    void* opcodeProc;
    void* newProc1;
    void* glyphsProc;
    void* printerStatusProc;
    void* newProc4;
    void* newProc5;
    void* newProc6;
};

CGrafPtr GetWindowPort(WindowRef window);
WindowRef GetWindowFromPort(CGrafPtr port);
void SetPort(GrafPtr port);
void GetPort(GrafPtr* outPort);
GrafPtr GetQDGlobalsThePort();
void SetPortWindowPort(WindowRef window);
Rect* GetPortBounds(CGrafPtr port, Rect* outRect);
// The port's table, or null for the standard set.
CQDProcs* GetPortGrafProcs(CGrafPtr port);
// Installs a table (copied by reference: it must stay alive while installed); null restores the standard set.
void SetPortGrafProcs(CGrafPtr port, CQDProcs* procs);
void SetStdCProcs(CQDProcs* procs);
// The standard rectangle procedure on the current port: erase fills with the background colour, paint
// and fill with the foreground colour, frame draws the outline, invert inverts.
void StdRect(GrafVerb verb, const Rect* r);
// Through the current port's rectangle procedure.
void EraseRect(const Rect* r);
void PaintRect(const Rect* r);
void FrameRect(const Rect* r);
void InvertRect(const Rect* r);
void RGBForeColor(const RGBColor* color);
void RGBBackColor(const RGBColor* color);
void GetForeColor(RGBColor* color);
void GetBackColor(RGBColor* color);
void TextFont(SInt16 font);
void TextSize(SInt16 size);
void TextFace(Style face);
SInt16 KPortGetTextFont(CGrafPtr port);
SInt16 KPortGetTextSize(CGrafPtr port);
Style KPortGetTextFace(CGrafPtr port);
// A context on the port's pixels: origin at the port's bottom-left, y up, one unit per pixel.
OSStatus QDBeginCGContext(CGrafPtr port, CGContextRef* outContext);
OSStatus QDEndCGContext(CGrafPtr port, CGContextRef* ioContext);

// ---------------------------------------------------------------------------------------------------------
// Backends and input.

// Switches a window to an X11 window on the display named by $DISPLAY (or displayName), as a child of
// parentWindow when it is not 0 (an X Window id), else a top-level window titled like the window. Returns
// 0, or -1 when the display cannot be opened.
OSStatus KWindowAttachX11(WindowRef window, const char* displayName, unsigned long parentWindow);
unsigned long KWindowGetX11Window(WindowRef window);  // 0 for an offscreen window
// Processes whatever the X server has sent (the run loop does this by itself; tests may call it).
void KWindowX11ProcessEvents();

// Draws what is invalid now (both backends).
void KWindowUpdate(WindowRef window);
// The backing scale: device pixels per point. Windows take the process's scale when they are made; every
// coordinate stays in points, the backing store, its image and an X11 window are scale times as large, and
// image files named with "@2x" before their type stand in for theirs at a scale of 2 or more (the image
// cache's choice). Values are clamped to 1..4.
void KSetBackingScale(double scale);
double KGetBackingScale();
double KWindowGetBackingScale(WindowRef window);  // 1 for a window that is not alive
// The scale the desktop asks for: $GDK_SCALE when it is a whole number from 1 up, else the X server's Xft.dpi
// resource over 96 rounded to a whole number (on displayName, or $DISPLAY when null), else 1.
double KDesktopBackingScale(const char* displayName);
// The pixels of the backing store: scale × the content size.
CGImageRef KWindowCopyImage(WindowRef window);
OSStatus KWindowWritePNG(WindowRef window, const char* path);
// Counts full redraws, for tests and benchmarks.
UInt32 KWindowGetDrawCount(WindowRef window);

// Injected input, delivered as if it came from the server: mouse kinds kEventMouseDown, kEventMouseUp,
// kEventMouseMoved, kEventMouseDragged at a window content point; button 1 primary, 2 secondary.
// A key: code (kKey… or a character's keysym), the text it types (UTF-8, may be empty) and modifiers; a
// key down sends a raw key event and, when nobody takes it, a text-input event.
OSStatus KWindowInjectMouse(WindowRef window, EventKind kind, HIPoint where, UInt16 button, UInt32 modifiers);
OSStatus KWindowInjectKey(WindowRef window, UInt32 keyCode, const char* utf8Text, UInt32 modifiers);
// A turn of the wheel at a window content point: positive deltas away from the user (up), in notches.
OSStatus KWindowInjectWheel(WindowRef window, HIPoint where, SInt32 delta, UInt32 modifiers);
// Injects a key per UTF-8 character of the text.
OSStatus KWindowInjectText(WindowRef window, const char* utf8Text);

// Modal loops (pop-up menus) call this while they wait on an offscreen window, so that a test can inject
// the choice; without one an offscreen modal loop ends at once with no choice.
typedef void (*KModalIdleProc)(WindowRef window, void* userData);
void KSetModalIdleProc(KModalIdleProc proc, void* userData);
