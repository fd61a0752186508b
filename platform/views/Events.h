// Events: records of a class and kind with typed parameters by name, event targets (the application,
// each window, each view) with handlers by class and kind, sending and posting, and event-loop timers on
// the run loop (platform/runloop/RunLoop.h).
//
// Handlers on one target run most recently installed first; a handler that returns eventNotHandledErr
// (or calls CallNextEventHandler) passes the event on. When no handler of a target takes an event it
// propagates: view → its superview → … → its window → the application, unless kEventTargetDontPropagate
// is given. With kEventTargetSendToAllHandlers every handler on every target of that chain sees the event,
// and the result is 0 when any of them handled it.
//
// The view system's notifications (value, title, hilite, enabled, active, bounds, visibility and owner
// changes, and control hits) are sent to all handlers of the view's own target and do not propagate, so a
// binding's handler never hides a change from the view's own class and the other way round.
#pragma once

#include "platform/views/ViewTypes.h"

typedef uint32_t EventClass;
typedef uint32_t EventKind;
typedef uint32_t EventParamName;
typedef uint32_t EventParamType;
typedef uint32_t EventAttributes;
typedef double EventTime;             // seconds on the run loop's clock (KRunLoopNow)
typedef double EventTimeout;
typedef double EventTimerInterval;
typedef int16_t EventPriority;

struct EventTypeSpec {
    EventClass eventClass;
    EventKind eventKind;
};

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inCall, EventRef inEvent, void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;
inline EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr p) { return p; }
inline void DisposeEventHandlerUPP(EventHandlerUPP) {}

typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef inTimer, void* inUserData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;
inline EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr p) { return p; }
inline void DisposeEventLoopTimerUPP(EventLoopTimerUPP) {}

constexpr EventTime kEventDurationSecond = 1.0;
constexpr EventTime kEventDurationMillisecond = 0.001;
constexpr EventTime kEventDurationNoWait = 0.0;
constexpr EventTime kEventDurationForever = -1.0;

enum : OptionBits { kEventTargetDontPropagate = 1, kEventTargetSendToAllHandlers = 2 };
enum : EventPriority { kEventPriorityLow = 0, kEventPriorityStandard = 1, kEventPriorityHigh = 2 };
enum : EventAttributes { kEventAttributeNone = 0, kEventAttributeUserEvent = 1 };

// ---------------------------------------------------------------------------------------------------------
// Classes and kinds.

enum : EventClass {
    kEventClassMouse = FourCC("mous"),
    kEventClassKeyboard = FourCC("keyb"),
    kEventClassTextInput = FourCC("text"),
    kEventClassApplication = FourCC("appl"),
    kEventClassMenu = FourCC("menu"),
    kEventClassWindow = FourCC("wind"),
    kEventClassControl = FourCC("cntl"),
    kEventClassCommand = FourCC("cmds"),
    kEventClassHIObject = FourCC("hiob"),
};

enum : EventKind {
    kEventMouseDown = 1,
    kEventMouseUp = 2,
    kEventMouseMoved = 5,
    kEventMouseDragged = 6,
    kEventMouseWheelMoved = 10,
};
enum : EventKind {
    kEventRawKeyDown = 1,
    kEventRawKeyRepeat = 2,
    kEventRawKeyUp = 3,
    kEventRawKeyModifiersChanged = 4,
};
enum : EventKind { kEventTextInputUnicodeForKeyEvent = 2 };
enum : EventKind { kEventCommandProcess = 1, kEventCommandUpdateStatus = 2 };
enum : EventKind {
    kEventHIObjectConstruct = 1,
    kEventHIObjectInitialize = 2,
    kEventHIObjectDestruct = 3,
    kEventHIObjectPrintDebugInfo = 5,
};
enum : EventKind {
    kEventWindowUpdate = 1,
    kEventWindowDrawContent = 2,
    kEventWindowActivated = 5,
    kEventWindowDeactivated = 6,
    kEventWindowBoundsChanged = 27,
    kEventWindowClose = 72,
    kEventWindowContextualMenuSelect = 78,
    kEventWindowFocusAcquired = 200,
    kEventWindowFocusRelinquish = 201,
};
// Control events. The view system sends them to a view's target; TView (controls/TView.h) turns them
// into virtual calls.
enum : EventKind {
    kEventControlHit = 1,
    kEventControlHitTest = 3,
    kEventControlDraw = 4,
    kEventControlSetFocusPart = 7,
    kEventControlGetFocusPart = 8,
    kEventControlActivate = 9,
    kEventControlDeactivate = 10,
    kEventControlContextualMenuClick = 12,
    kEventControlClick = 13,
    kEventControlDragEnter = 18,
    kEventControlDragWithin = 19,
    kEventControlDragLeave = 20,
    kEventControlDragReceive = 21,
    kEventControlTrack = 51,
    kEventControlGetPartRegion = 101,
    kEventControlSetData = 103,
    kEventControlGetData = 104,
    kEventControlGetSizeConstraints = 105,
    kEventControlGetOptimalBounds = 1003,
    kEventControlValueFieldChanged = 151,
    kEventControlBoundsChanged = 154,
    kEventControlVisibilityChanged = 157,
    kEventControlOwningWindowChanged = 159,
    kEventControlTitleChanged = 158,
    kEventControlHiliteChanged = 160,
    kEventControlEnabledStateChanged = 161,
};

// ---------------------------------------------------------------------------------------------------------
// Parameter names and types. Each event kind's parameters:
//   mouse:         'wmou' window point (HIPoint, window content coordinates), 'mloc' screen point (HIPoint),
//                  'kmod' modifiers (UInt32), 'mbtn' button (UInt16: 1 primary, 2 secondary, 3 middle),
//                  'ccnt' click count (UInt32), 'wind' window
//   raw key:       'kcod' key code (UInt32, the key's X11 keysym: kKeyLeft…), 'kchr' character (char),
//                  'kuni' UTF-16 text, 'kmod'
//   text input:    'tstx' UTF-16 text (typeUnicodeText), 'tske' the raw key event (typeEventRef)
//   command:       '----' HICommandExtended (typeHICommand)
//   'wind' 78:     'mloc' screen point, 'wmou' window point, 'kmod'
//   control:       '----' the view (typeControlRef) in every one, and:
//     HitTest      'mloc' point in, 'cprt' part out        (points: view coordinates in a composited
//     Track        'mloc', 'kmod' in, 'cprt' part out       window, window coordinates in a
//     Click        'mloc', 'wmou', 'kmod', 'ccnt'           non-composited one, like the view's bounds)
//     Hit          'cprt', 'kmod'
//     Draw         'cntx' context (composited windows only), 'rgnh' region (may be absent)
//     Get/SetData  'cprt' part, 'cdat' tag (UInt32), 'cdsz' buffer size (SInt32), 'cdbf' buffer (void*),
//                  GetData also 'cdos' out-size pointer (Size*, may be null)
//     GetPartRegion 'cprt', 'chrg' region to fill
//     SetFocusPart 'cprt' part in and out, 'cfcs' focus-everything (Boolean)
//     HiliteChanged 'ophc' old part, 'cprt' new part
//     BoundsChanged 'attr' (UInt32), 'obnd' previous, 'cbnd' current (HIRect)
//     OwningWindowChanged 'owin' old window, 'nwin' new window
//     ContextualMenuClick 'mloc'; answer noErr when a menu was shown
//     GetSizeConstraints 'mnsz', 'mxsz' (HISize out); GetOptimalBounds 'cbnd' (HIRect out), 'obln' (SInt16 out)

enum : EventParamName {
    kEventParamDirectObject = FourCC("----"),
    kEventParamPostTarget = FourCC("ptrg"),
    kEventParamWindowRef = FourCC("wind"),
    kEventParamMouseLocation = FourCC("mloc"),
    kEventParamWindowMouseLocation = FourCC("wmou"),
    kEventParamKeyModifiers = FourCC("kmod"),
    kEventParamMouseButton = FourCC("mbtn"),
    kEventParamClickCount = FourCC("ccnt"),
    kEventParamMouseWheelDelta = FourCC("mwdl"),
    kEventParamKeyCode = FourCC("kcod"),
    kEventParamKeyMacCharCodes = FourCC("kchr"),
    kEventParamKeyUnicodes = FourCC("kuni"),
    kEventParamTextInputSendText = FourCC("tstx"),
    kEventParamTextInputSendKeyboardEvent = FourCC("tske"),
    kEventParamControlRef = FourCC("ctrl"),
    kEventParamControlPart = FourCC("cprt"),
    kEventParamCGContextRef = FourCC("cntx"),
    kEventParamRgnHandle = FourCC("rgnh"),
    kEventParamControlDataTag = FourCC("cdat"),
    kEventParamControlDataBufferSize = FourCC("cdsz"),
    kEventParamControlDataBuffer = FourCC("cdbf"),
    kEventParamControlDataOutSize = FourCC("cdos"),
    kEventParamControlRegion = FourCC("chrg"),
    kEventParamControlFocusEverything = FourCC("cfcs"),
    kEventParamControlPreviousPart = FourCC("ophc"),
    kEventParamAttributes = FourCC("attr"),
    kEventParamOriginalBounds = FourCC("obnd"),
    kEventParamCurrentBounds = FourCC("cbnd"),
    kEventParamControlOriginalOwningWindow = FourCC("owin"),
    kEventParamControlCurrentOwningWindow = FourCC("nwin"),
    kEventParamMinimumSize = FourCC("mnsz"),
    kEventParamMaximumSize = FourCC("mxsz"),
    kEventParamControlOptimalBaselineOffset = FourCC("obln"),
    kEventParamHIObjectInstance = FourCC("hioi"),
    kEventParamHICommand = FourCC("----"),
};

enum : EventParamType {
    typeWildCard = FourCC("****"),
    typeHIPoint = FourCC("hipt"),
    typeHISize = FourCC("hisz"),
    typeHIRect = FourCC("hir "),
    typeQDPoint = FourCC("QDpt"),
    typeQDRectangle = FourCC("qdrt"),
    typeUInt16 = FourCC("ushr"),
    typeUInt32 = FourCC("magn"),
    typeSInt16 = FourCC("shor"),
    typeSInt32 = FourCC("long"),
    typeBoolean = FourCC("bool"),
    typeChar = FourCC("TEXT"),
    typeFloat = FourCC("sing"),
    typeDouble = FourCC("doub"),
    typeUnicodeText = FourCC("utxt"),
    typeCFStringRef = FourCC("cfst"),
    typeEventRef = FourCC("evrf"),
    typeWindowRef = FourCC("wind"),
    typeControlRef = FourCC("ctrl"),
    typeMenuRef = FourCC("menu"),
    typeHIObjectRef = FourCC("hiob"),
    typeCGContextRef = FourCC("cntx"),
    typeQDRgnHandle = FourCC("rgnh"),
    typeControlPartCode = FourCC("cprt"),
    typeHICommand = FourCC("hcmd"),
    typeKeyModifiers = FourCC("kmod"),
    typeMouseButton = FourCC("mbtn"),
    typeEventTargetRef = FourCC("etrg"),
    typeVoidPtr = FourCC("void"),
    typePtr = FourCC("ptr "),
};

// Key codes ('kcod'): the X11 keysyms of the keys the editor cares about; a printable key's code is its
// keysym too (for Latin-1, the character itself).
enum : UInt32 {
    kKeyBackSpace = 0xFF08,
    kKeyTab = 0xFF09,
    kKeyReturn = 0xFF0D,
    kKeyEscape = 0xFF1B,
    kKeyHome = 0xFF50,
    kKeyLeft = 0xFF51,
    kKeyUp = 0xFF52,
    kKeyRight = 0xFF53,
    kKeyDown = 0xFF54,
    kKeyEnd = 0xFF57,
    kKeyEnter = 0xFF8D,
    kKeyDelete = 0xFFFF,
};

// ---------------------------------------------------------------------------------------------------------
// Events.

OSStatus CreateEvent(CFAllocatorRef alloc, EventClass inClass, EventKind inKind, EventTime inWhen,
                     EventAttributes inFlags, EventRef* outEvent);  // inWhen 0: now
EventRef CopyEvent(EventRef event);
EventRef RetainEvent(EventRef event);
void ReleaseEvent(EventRef event);
UInt32 GetEventRetainCount(EventRef event);
EventClass GetEventClass(EventRef event);
EventKind GetEventKind(EventRef event);
EventTime GetEventTime(EventRef event);
OSStatus SetEventTime(EventRef event, EventTime when);
EventTime GetCurrentEventTime();
// Double-click interval in ticks (sixtieths of a second).
UInt32 GetDblTime();

// Parameters are copied in. Reading with typeWildCard, or with the type stored, copies at most bufferSize
// bytes and reports the stored size and type; another type gives errAEWrongDataType, a missing name
// eventParameterNotFoundErr.
OSStatus SetEventParameter(EventRef event, EventParamName name, EventParamType type, ByteCount size,
                           const void* data);
OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* actualType, ByteCount bufferSize, ByteCount* actualSize, void* data);
OSStatus RemoveEventParameter(EventRef event, EventParamName name);

// ---------------------------------------------------------------------------------------------------------
// Targets and handlers.

EventTargetRef GetApplicationEventTarget();
EventTargetRef GetWindowEventTarget(WindowRef window);
EventTargetRef GetControlEventTarget(ControlRef control);
EventTargetRef GetMenuEventTarget(MenuRef menu);

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef);
OSStatus RemoveEventHandler(EventHandlerRef handler);
OSStatus AddEventTypesToHandler(EventHandlerRef handler, ItemCount numTypes, const EventTypeSpec* list);
OSStatus RemoveEventTypesFromHandler(EventHandlerRef handler, ItemCount numTypes, const EventTypeSpec* list);
// Passes the event to the handlers after this one on the same target (and then on along the chain).
OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef event);

inline OSStatus InstallApplicationEventHandler(EventHandlerUPP h, ItemCount n, const EventTypeSpec* l, void* u,
                                               EventHandlerRef* o)
{
    return InstallEventHandler(GetApplicationEventTarget(), h, n, l, u, o);
}
inline OSStatus InstallWindowEventHandler(WindowRef w, EventHandlerUPP h, ItemCount n, const EventTypeSpec* l,
                                          void* u, EventHandlerRef* o)
{
    return InstallEventHandler(GetWindowEventTarget(w), h, n, l, u, o);
}
inline OSStatus InstallControlEventHandler(ControlRef c, EventHandlerUPP h, ItemCount n, const EventTypeSpec* l,
                                           void* u, EventHandlerRef* o)
{
    return InstallEventHandler(GetControlEventTarget(c), h, n, l, u, o);
}

OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target);
OSStatus SendEventToEventTargetWithOptions(EventRef event, EventTargetRef target, OptionBits options);

// ---------------------------------------------------------------------------------------------------------
// Queues: a posted event is delivered at a later turn of the queue's run loop, to its 'ptrg' target when it
// has one, else to the view that is its direct object (typeControlRef) — skipped if that view is gone by
// then — else to the application.

EventQueueRef GetCurrentEventQueue();
EventQueueRef GetMainEventQueue();
OSStatus PostEventToQueue(EventQueueRef queue, EventRef event, EventPriority priority);
UInt32 KEventQueueGetPendingCount(EventQueueRef queue);

// ---------------------------------------------------------------------------------------------------------
// Event loops and timers (on the run loop of platform/runloop/RunLoop.h).

EventLoopRef GetCurrentEventLoop();
EventLoopRef GetMainEventLoop();
// Runs the current loop for up to `timeout` seconds (0: what is due, then return).
OSStatus RunCurrentEventLoop(EventTimeout timeout);
void QuitEventLoop(EventLoopRef loop);

// First fires after fireDelay (0: at the loop's next turn), then every interval (0: once). A timer may
// remove itself from its own procedure.
OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fireDelay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* outTimer);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer);
OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef timer, EventTimerInterval nextFire);
