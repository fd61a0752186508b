// The view system offscreen: windows of both kinds built from a layout with nested views, drawing in each
// kind (a non-composited port whose erase procedure is patched), pointer and key input, focus, events and
// handlers, queues, timers, contextual clicks and pop-up menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform/views/ViewTestSupport.h"

namespace {

// Added up, the bounds give window coordinates that the tests below use as literal points: push:1
// covers x 35 to 95 and y 35 to 55, chck:1 covers 100 to 180 by 35 to 55, edit:1 covers 35 to 115
// by 70 to 90. Clicks at (40,40), (110,40) and (40,75) rest on this, so a change of bounds here
// means changing those points too.
const std::string kLayoutText = BothKinds("width=\"240\" height=\"140\"", "", R"(
    <view kind="userpane" id="AUid:9999" bounds="10 10 220 120">
      <view kind="userpane" id="pane:1" bounds="20 20 180 90">
        <view kind="push" id="push:1" bounds="5 5 60 20" title="Sync" command="SYNC"/>
        <view kind="check" id="chck:1" bounds="70 5 80 20" title="On"/>
        <view kind="edittext" id="edit:1" bounds="5 40 80 20" title="ab"/>
        <view kind="edittext" id="edit:2" bounds="90 40 80 20"/>
      </view>
    </view>
)");
// Points into the buffer of kLayoutText, which therefore has to be defined first: globals of one
// source file are initialized in the order they are written.
const char* kLayout = kLayoutText.c_str();

// Owns a parsed layout and the one window made from it, for the length of a test. Window stays
// null when creation fails, so tests that would crash on that check it first.
struct Built {
    IBNibRef nib = nullptr;
    WindowRef window = nullptr;
    explicit Built(const char* name, const char* text = kLayout)
    {
        // Failures are reported with EXPECT, since a fatal gtest assertion returns from its
        // function and cannot be used in a constructor. The length comes from strlen, so text must
        // end in a null character.
        EXPECT_EQ(KCreateNibReferenceFromText(text, strlen(text), "test.layout", &nib), noErr);
        CFStringRef n = Str(name);
        EXPECT_EQ(CreateWindowFromNib(nib, n, &window), noErr);
        CFRelease(n);
    }
    ~Built()
    {
        if (window) ReleaseWindow(window);
        DisposeNibReference(nib);
    }
    // The array reference takes exactly four characters plus the terminator, so a shorter
    // signature has to be padded, as in "pnt ". The lookup's status is dropped; callers judge by
    // the pointer, which starts as null.
    ControlRef Find(const char (&sig)[5], SInt32 id) const
    {
        ControlRef c = nullptr;
        HIViewFindByID(HIViewGetRoot(window), HIViewID{FourCC(sig), id}, &c);
        return c;
    }
};

// Press and release at the same point, in window coordinates, with the same button and modifiers.
// Tests that need something to happen between the two inject the events themselves.
void Click(WindowRef w, float x, float y, UInt32 mods = 0, UInt16 button = 1)
{
    KWindowInjectMouse(w, kEventMouseDown, HIPoint{x, y}, button, mods);
    KWindowInjectMouse(w, kEventMouseUp, HIPoint{x, y}, button, mods);
}

std::string Text(ControlRef c)
{
    CFStringRef s = nullptr;
    // The size is that of the string reference, not of the text. The reference handed back is ours
    // to release, and "?" marks a failed read, so it cannot pass for an empty field.
    if (GetControlData(c, 0, kControlEditTextCFStringTag, sizeof s, &s, nullptr) != noErr) return "?";
    std::string out = KCFStringToUTF8(s);
    CFRelease(s);
    return out;
}

// Logs each event it is given as class and kind and keeps the last command and mouse location. The
// handler gets the Recorder through its data pointer, so the object has to live as long as events
// can reach the handler.
struct Recorder {
    std::vector<std::string> log;
    UInt32 lastCommand = 0;
    HIPoint lastPoint{0, 0};
    static OSStatus Handler(EventHandlerCallRef, EventRef e, void* data)
    {
        auto* r = static_cast<Recorder*>(data);
        char tag[5] = {0};
        EventClass c = GetEventClass(e);
        // Unpacks the four characters of the class from the top byte down: i = 0 shifts by 24, i =
        // 3 by 0. An event of class "test" and kind 1 is logged as "test 1".
        for (int i = 0; i < 4; ++i) tag[i] = char(c >> (24 - 8 * i));
        r->log.push_back(std::string(tag) + " " + std::to_string(GetEventKind(e)));
        if (c == kEventClassCommand) {
            HICommandExtended cmd;
            GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
            r->lastCommand = cmd.commandID;
            return noErr;
        }
        if (c == kEventClassWindow)
            GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof r->lastPoint, nullptr, &r->lastPoint);
        // Window events are claimed with noErr, as command events are above. Other classes are
        // logged but reported as not handled, so they go on to further handlers.
        return c == kEventClassWindow ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
    }
};

// A view class of our own that fills its bounds with a colour and records how it was asked to draw.
struct Painter {
    // Class-wide counters that outlive a test, so a test sets both to zero just before the update
    // it wants to measure.
    static inline int withContext = 0, withoutContext = 0;
    static OSStatus Handler(EventHandlerCallRef, EventRef e, void* data)
    {
        // Object events have to be dealt with before data is used: it is a view only because
        // AnswerConstruct stores the object itself as the instance.
        if (GetEventClass(e) == kEventClassHIObject) return AnswerConstruct(e);
        ControlRef self = static_cast<ControlRef>(data);
        CGContextRef ctx = nullptr;
        // The context is the sign of the window kind. A composited view gets one with the event;
        // otherwise ctx keeps its null and the view has to draw into the window's port.
        GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof ctx, nullptr, &ctx);
        HIRect b;
        HIViewGetBounds(self, &b);
        if (ctx) {
            ++withContext;
            CGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
            CGContextFillRect(ctx, b);
        } else {
            ++withoutContext;
            WindowRef w = GetControlOwner(self);
            // EraseRect works on the current port, so the window's port has to be made current
            // first.
            SetPortWindowPort(w);
            // Rect lists top, left, bottom, right. In the plain window the bounds are in window
            // coordinates, so the painter at (20,20), 40 by 20, becomes {20, 20, 40, 60}.
            Rect r{int16_t(b.origin.y), int16_t(b.origin.x), int16_t(b.origin.y + b.size.height),
                   int16_t(b.origin.x + b.size.width)};
            // Erases the full bounds, although only the left half is painted below. The right half
            // then shows what the port's erase procedure left there.
            EraseRect(&r);
            CGrafPtr port = GetWindowPort(w);
            Rect pb;
            GetPortBounds(port, &pb);
            CGContextRef c = nullptr;
            QDBeginCGContext(port, &c);
            // A port's context has its origin at the bottom left with y going up. Moving up by the
            // port's height and flipping y gives the top-left coordinates the bounds use: in a
            // port 60 high, y 20 lands 40 above the bottom.
            CGContextTranslateCTM(c, 0, pb.bottom - pb.top);
            CGContextScaleCTM(c, 1, -1);
            CGContextSetRGBFillColor(c, 1, 0, 0, 1);
            CGContextFillRect(c, CGRectMake(b.origin.x, b.origin.y, b.size.width / 2, b.size.height));
            QDEndCGContext(port, &c);
        }
        return noErr;
    }
    // May be called by several tests, since RegisterDrawingClass passes over a class that is
    // already registered. It has to come before a layout naming the class is built.
    static void Register() { RegisterDrawingClass("org.kordel.test.painter", Handler); }
};

// The painter's frame (10,10) inside the pane at (10,10) puts it at x 20 to 60 and y 20 to 40 of
// the window; the pixel checks below sit on either side of these edges.
const std::string kPainterLayoutText = BothKinds("width=\"100\" height=\"60\"", "", R"(
    <view kind="userpane" bounds="10 10 80 40">
      <view class="org.kordel.test.painter" id="pnt :1" bounds="10 10 40 20"/>
    </view>
)");
const char* kPainterLayout = kPainterLayoutText.c_str();

// Channels are 16 bits wide, so 0xFFFF is full green and reads back as pixel 0x00FF00.
RGBColor gEraseColour{0, 0xFFFF, 0};
int gErases = 0;
// Stands in for a port's rectangle procedure. The erase verb fills with the port's background
// colour, so that colour is swapped for green around the standard call and put back, or later
// drawing would inherit it. Other verbs pass through unchanged.
void GreenErase(GrafVerb verb, const Rect* r)
{
    if (verb == kQDGrafVerbErase) {
        ++gErases;
        RGBColor saved;
        GetBackColor(&saved);
        RGBBackColor(&gEraseColour);
        StdRect(verb, r);
        RGBBackColor(&saved);
        return;
    }
    StdRect(verb, r);
}

}  // namespace

// The same layout is read back in both kinds: a composited view's frame is relative to its
// superview and its bounds start at (0,0), while in a plain window both are in window coordinates.
TEST(Views, LayoutBuildsNestedViewsInTheGeometryOfEachWindowKind)
{
    for (bool composited : {false, true}) {
        Built b(composited ? "comp" : "plain");
        ASSERT_NE(b.window, nullptr);
        WindowAttributes attrs = 0;
        GetWindowAttributes(b.window, &attrs);
        EXPECT_EQ((attrs & kWindowCompositingAttribute) != 0, composited);
        ControlRef push = b.Find("push", 1), pane = b.Find("pane", 1), root = b.Find("AUid", 9999);
        ASSERT_TRUE(push && pane && root);
        EXPECT_EQ(HIViewGetSuperview(push), pane);
        EXPECT_EQ(HIViewGetSuperview(pane), root);
        HIRect frame, bounds;
        HIViewGetFrame(push, &frame);
        HIViewGetBounds(push, &bounds);
        if (composited) {
            EXPECT_TRUE(CGRectEqualToRect(frame, CGRectMake(5, 5, 60, 20)));
            EXPECT_TRUE(CGRectEqualToRect(bounds, CGRectMake(0, 0, 60, 20)));
        } else {
            EXPECT_TRUE(CGRectEqualToRect(frame, CGRectMake(35, 35, 60, 20)));  // window coordinates
            EXPECT_TRUE(CGRectEqualToRect(bounds, frame));
        }
        HIPoint p{1, 1};
        HIViewConvertPoint(&p, push, nullptr);
        // Composited: 10 + 20 + 5 for the nested origins, plus 1, is 36. In the plain window the
        // view's own coordinates are already the window's, so the point stays at 1.
        EXPECT_FLOAT_EQ(p.x, composited ? 36 : 1);
        // Moving a pane moves what is inside it, in both kinds.
        HIViewMoveBy(pane, 3, 0);
        HIViewConvertPoint(&(p = HIPoint{0, 0}), push, nullptr);
        // Both kinds expect 35 + 3 = 38. Converting tells nothing about a move in the plain
        // window, so there the comma expression reads the frame again and uses its origin.
        EXPECT_FLOAT_EQ(composited ? p.x : (HIViewGetFrame(push, &frame), frame.origin.x), 38);
        ControlKind kind{};
        EXPECT_EQ(GetControlKind(push, &kind), noErr);
        EXPECT_EQ(kind.kind, kControlKindPushButton);
        UInt32 command = 0;
        GetControlCommandID(push, &command);
        EXPECT_EQ(command, FourCC("SYNC"));
        ControlRef missing = nullptr;
        // The pane does hold a view with this signature, but with number 1: both parts of the ID
        // have to match.
        EXPECT_EQ(HIViewFindByID(pane, HIViewID{FourCC("push"), 2}, &missing), errUnknownControl);
    }
}

TEST(Views, PointerInputHitsTracksAndSendsCommandsInBothKinds)
{
    for (const char* name : {"plain", "comp"}) {
        Built b(name);
        Recorder rec;
        EventTypeSpec cmd{kEventClassCommand, kEventCommandProcess};
        InstallWindowEventHandler(b.window, Recorder::Handler, 1, &cmd, &rec, nullptr);
        ControlRef check = b.Find("chck", 1), push = b.Find("push", 1);
        // Window coordinates of the controls: root 10 + pane 20 + own offset.
        Click(b.window, 40, 40);
        // The handler sits on the window, not the button, so this also shows that the command
        // travels up to the window.
        EXPECT_EQ(rec.lastCommand, FourCC("SYNC")) << name;
        Click(b.window, 110, 40);
        EXPECT_EQ(GetControl32BitValue(check), 1) << name;
        // Press inside, hilite while inside, release outside: no hit.
        rec.lastCommand = 0;
        KWindowInjectMouse(b.window, kEventMouseDown, HIPoint{40, 40}, 1, 0);
        EXPECT_EQ(GetControlHilite(push), kControlButtonPart);
        // The point (200,130) lies outside the button while the mouse button is still down, so the
        // hilite has to go before the release.
        KWindowInjectMouse(b.window, kEventMouseMoved, HIPoint{200, 130}, 1, 0);
        EXPECT_EQ(GetControlHilite(push), 0);
        KWindowInjectMouse(b.window, kEventMouseUp, HIPoint{200, 130}, 1, 0);
        // The command was set to zero before the press, because the first click had left SYNC in
        // it.
        EXPECT_EQ(rec.lastCommand, 0u) << name;
        // A disabled control takes no click.
        DisableControl(check);
        Click(b.window, 110, 40);
        // The value is still the 1 from the click made while the control was enabled.
        EXPECT_EQ(GetControl32BitValue(check), 1) << name;
    }
}

TEST(Views, KeysTypeIntoTheFocusedFieldAndTabMovesFocusBothWays)
{
    Built b("plain");
    ControlRef edit1 = b.Find("edit", 1), edit2 = b.Find("edit", 2), push = b.Find("push", 1);
    Click(b.window, 40, 75);  // edit:1
    ControlRef focus = nullptr;
    GetKeyboardFocus(b.window, &focus);
    EXPECT_EQ(focus, edit1);
    KWindowInjectText(b.window, "cé");
    EXPECT_EQ(Text(edit1), "abcé");
    // One press removes a whole character: é is two bytes in UTF-8, and "abc" is left rather than
    // a broken string.
    KWindowInjectKey(b.window, kKeyBackSpace, "", 0);
    EXPECT_EQ(Text(edit1), "abc");
    KWindowInjectKey(b.window, kKeyTab, "", 0);
    GetKeyboardFocus(b.window, &focus);
    EXPECT_EQ(focus, edit2);
    // Shift turns the direction round, so focus returns from edit:2 to edit:1.
    KWindowInjectKey(b.window, kKeyTab, "", shiftKey);
    GetKeyboardFocus(b.window, &focus);
    EXPECT_EQ(focus, edit1);
    // Return makes the field give up the focus without passing it on, so the window has no focused
    // view afterwards.
    KWindowInjectKey(b.window, kKeyReturn, "", 0);
    GetKeyboardFocus(b.window, &focus);
    EXPECT_EQ(focus, nullptr);
    // A push button does not take the keyboard focus, and asking for it gives an error.
    EXPECT_EQ(SetKeyboardFocus(b.window, push, kControlFocusNextPart), errCouldntSetFocus);
}

TEST(Views, CompositedViewsDrawWithAContextInTheirOwnCoordinates)
{
    Painter::Register();
    Built b("comp", kPainterLayout);
    ASSERT_NE(b.window, nullptr);
    Painter::withContext = Painter::withoutContext = 0;
    KWindowUpdate(b.window);
    EXPECT_GT(Painter::withContext, 0);
    EXPECT_EQ(Painter::withoutContext, 0);
    EXPECT_EQ(WindowPixel(b.window, 20, 20), 0xFF0000u);  // its frame (10,10) inside the pane (10,10)
    // The view ends before x 60 and y 40, so (59,39) is its last pixel and (60,40) the first white
    // one beyond it.
    EXPECT_EQ(WindowPixel(b.window, 59, 39), 0xFF0000u);
    EXPECT_EQ(WindowPixel(b.window, 60, 40), 0xFFFFFFu);
}

TEST(Views, NonCompositedViewsPaintThePortAndErasingGoesThroughItsProcedures)
{
    Painter::Register();
    Built b("plain", kPainterLayout);
    ASSERT_NE(b.window, nullptr);
    CGrafPtr port = GetWindowPort(b.window);
    EXPECT_EQ(GetPortGrafProcs(port), nullptr);
    CQDProcs procs;
    // Fills the whole table with the standard procedures, so that replacing one entry leaves the
    // others working. The port refers to this local table, which is why it is taken off again
    // before the test ends.
    SetStdCProcs(&procs);
    procs.rectProc = GreenErase;
    SetPortGrafProcs(port, &procs);
    gErases = 0;
    Painter::withContext = Painter::withoutContext = 0;
    KWindowUpdate(b.window);
    EXPECT_EQ(Painter::withContext, 0);
    EXPECT_GT(Painter::withoutContext, 0);
    EXPECT_GE(gErases, 2);                                // the window's update and the view's own
    EXPECT_EQ(WindowPixel(b.window, 2, 2), 0x00FF00u);    // the window background, erased by our procedure
    EXPECT_EQ(WindowPixel(b.window, 21, 21), 0xFF0000u);  // the view's left half, window coordinates
    EXPECT_EQ(WindowPixel(b.window, 50, 25), 0x00FF00u);  // its right half: erased, not painted
    // Draw1Control paints at once, again through the procedure.
    int before = gErases;
    ControlRef painter = b.Find("pnt ", 1);
    // No window update comes between this call and the check, so the extra erase can only come
    // from drawing the control here.
    Draw1Control(painter);
    EXPECT_GT(gErases, before);
    SetPortGrafProcs(port, nullptr);
    DrawControls(b.window);
    // With the standard procedures back, the same background pixel turns from green to white,
    // which shows that the green came from the patched procedure.
    EXPECT_EQ(WindowPixel(b.window, 2, 2), 0xFFFFFFu);
}

TEST(Views, HandlersRunNewestFirstPropagateAndCanBeSentToAll)
{
    Built b("comp");
    ControlRef push = b.Find("push", 1), pane = b.Find("pane", 1);
    std::vector<std::string> order;
    // Per-handler data: where to note the call, under which name, and what to answer. The lambda
    // captures nothing, so that it can serve as a plain function pointer, and gets all this
    // through its data argument.
    struct Tag {
        std::vector<std::string>* order;
        const char* name;
        OSStatus result;
    };
    auto handler = [](EventHandlerCallRef call, EventRef e, void* d) -> OSStatus {
        auto* t = static_cast<Tag*>(d);
        t->order->push_back(t->name);
        // Runs the handler installed before this one and answers with its status, so here the
        // outcome is decided by "first", not by the result stored for "next".
        if (std::string(t->name) == "next") return CallNextEventHandler(call, e);
        return t->result;
    };
    EventTypeSpec spec{FourCC("test"), 1};
    Tag first{&order, "first", eventNotHandledErr}, next{&order, "next", noErr}, parent{&order, "parent", noErr},
        window{&order, "window", noErr};
    EventHandlerRef h1, h2;
    InstallControlEventHandler(push, handler, 1, &spec, &first, &h1);
    InstallControlEventHandler(push, handler, 1, &spec, &next, &h2);
    InstallControlEventHandler(pane, handler, 1, &spec, &parent, nullptr);
    InstallWindowEventHandler(b.window, handler, 1, &spec, &window, nullptr);
    EventRef e;
    CreateEvent(nullptr, FourCC("test"), 1, 0, 0, &e);
    EXPECT_EQ(SendEventToEventTarget(e, GetControlEventTarget(push)), noErr);
    // "next" was installed last and runs first, and calls "first". That one answers not handled,
    // so the event goes up to the pane, where "parent" answers noErr and ends the trip before the
    // window.
    EXPECT_EQ(order, (std::vector<std::string>{"next", "first", "parent"}));
    order.clear();
    // Without propagation the event stops at the button, and the status of "first" comes back to
    // the sender.
    EXPECT_EQ(SendEventToEventTargetWithOptions(e, GetControlEventTarget(push), kEventTargetDontPropagate), eventNotHandledErr);
    EXPECT_EQ(order, (std::vector<std::string>{"next", "first"}));
    order.clear();
    SendEventToEventTargetWithOptions(e, GetControlEventTarget(push), kEventTargetSendToAllHandlers);
    // Sent to all, the event also reaches the window, although "parent" has already answered
    // noErr.
    EXPECT_EQ(order, (std::vector<std::string>{"next", "first", "parent", "window"}));
    RemoveEventHandler(h2);
    order.clear();
    SendEventToEventTarget(e, GetControlEventTarget(push));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "parent"}));
    // Parameters: typed, by name.
    HIPoint p{3, 4}, q{0, 0};
    SetEventParameter(e, kEventParamMouseLocation, typeHIPoint, sizeof p, &p);
    EXPECT_EQ(GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof q, nullptr, &q), noErr);
    EXPECT_EQ(q.y, 4);
    // A parameter is stored with its type, and asking for the right name with another type is a
    // different error from asking for a name that was never set.
    EXPECT_EQ(GetEventParameter(e, kEventParamMouseLocation, typeUInt32, nullptr, sizeof q, nullptr, &q), errAEWrongDataType);
    EXPECT_EQ(GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, 4, nullptr, &q), eventParameterNotFoundErr);
    ReleaseEvent(e);
}

TEST(Views, PostedEventsArriveLaterAndNotAtADisposedView)
{
    Built b("comp");
    ControlRef push = b.Find("push", 1), check = b.Find("chck", 1);
    int hits = 0;
    EventTypeSpec spec{kEventClassControl, kEventControlHit};
    auto count = [](EventHandlerCallRef, EventRef, void* d) -> OSStatus {
        ++*static_cast<int*>(d);
        return noErr;
    };
    InstallControlEventHandler(push, count, 1, &spec, &hits, nullptr);
    InstallControlEventHandler(check, count, 1, &spec, &hits, nullptr);
    for (ControlRef c : {push, check}) {
        EventRef e;
        CreateEvent(nullptr, kEventClassControl, kEventControlHit, 0, 0, &e);
        // Posting names no target, so the direct object is what tells which view the event is for.
        SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
        PostEventToQueue(GetCurrentEventQueue(), e, kEventPriorityStandard);
        // The queue keeps its own reference, so ours can go at once.
        ReleaseEvent(e);
    }
    EXPECT_EQ(hits, 0);
    // Disposed after its event was posted but before the run loop turns. That event has to be
    // dropped, which leaves one hit, from the push button.
    DisposeControl(check);
    Pump();
    EXPECT_EQ(hits, 1);
}

TEST(Views, TimersFireOnTheRunLoopAndMayRemoveThemselves)
{
    struct State {
        int fired = 0;
        EventLoopTimerRef timer = nullptr;
    } state;
    ASSERT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 0, 0.001,
                                    [](EventLoopTimerRef t, void* d) {
                                        auto* s = static_cast<State*>(d);
                                        // The timer removes itself from inside its own callback,
                                        // on the third firing.
                                        if (++s->fired == 3) RemoveEventLoopTimer(t);
                                    },
                                    &state, &state.timer),
              noErr);
    // The deadline makes a timer that never fires fail the test instead of hanging it. The extra
    // turns after the loop give a firing after the removal a chance to be counted.
    double end = KRunLoopNow() + 1;
    while (state.fired < 3 && KRunLoopNow() < end) KRunLoopRunOnce(KRunLoopGetCurrent(), 0.01);
    Pump(5);
    EXPECT_EQ(state.fired, 3);
}

TEST(Views, ContextualClicksReachTheWindowWithTheScreenPointAndThenTheControl)
{
    Built b("comp");
    // Moves the window off the screen's origin so that window and screen coordinates differ:
    // (40,40) becomes (140,90).
    MoveWindow(b.window, 100, 50, false);
    Recorder rec;
    EventTypeSpec spec{kEventClassWindow, kEventWindowContextualMenuSelect};
    EventHandlerRef h;
    InstallWindowEventHandler(b.window, Recorder::Handler, 1, &spec, &rec, &h);
    Click(b.window, 40, 40, 0, 2);
    ASSERT_EQ(rec.log.size(), 1u);
    EXPECT_EQ(rec.lastPoint.x, 140);
    EXPECT_EQ(rec.lastPoint.y, 90);
    // Point holds the vertical part first, so y goes in before x; the conversion below then turns
    // the screen point back into (40,40) in place.
    Point wp{int16_t(rec.lastPoint.y), int16_t(rec.lastPoint.x)};
    HIPoint g{float(wp.h), float(wp.v)};
    KWindowPointFromGlobal(b.window, &g);
    ControlRef under = FindControlUnderMouse(Point{int16_t(g.y), int16_t(g.x)}, b.window, nullptr);
    EXPECT_EQ(under, b.Find("push", 1));
    // Starts as true, so the check for false shows that the call really wrote its answer.
    Boolean shown = true;
    HandleControlContextualMenuClick(under, Point{1, 1}, &shown);
    EXPECT_FALSE(shown);  // no handler answered
    EventTypeSpec cm{kEventClassControl, kEventControlContextualMenuClick};
    InstallControlEventHandler(under, [](EventHandlerCallRef, EventRef, void*) -> OSStatus { return noErr; }, 1, &cm,
                               nullptr, nullptr);
    HandleControlContextualMenuClick(under, Point{1, 1}, &shown);
    EXPECT_TRUE(shown);
    // Control-click is a contextual click too.
    Click(b.window, 40, 40, controlKey);
    EXPECT_EQ(rec.log.size(), 2u);
}

TEST(Views, PopUpMenusChooseTheItemReleasedOnAndDismissOtherwise)
{
    Built b("comp");
    ShowWindow(b.window);
    MenuRef menu;
    CreateNewMenu(7, 0, &menu);
    for (const char* item : {"One", "Two", "Three"}) {
        CFStringRef s = Str(item);
        AppendMenuItemTextWithCFString(menu, s, 0, 0, nullptr);
        CFRelease(s);
    }
    EXPECT_EQ(PopUpMenuSelect(menu, 20, 20, 2), 0);  // nobody to choose: ends at once
    struct Plan {
        MenuItemIndex item;
        bool escape;
        HIPoint top;
    } plan{3, false, {0, 0}};
    // PopUpMenuSelect does not return until the menu closes, so the choice has to be made from
    // inside it. This procedure runs while it waits and injects the input that the plan asks for.
    KSetModalIdleProc(
        [](WindowRef w, void* d) {
            auto* p = static_cast<Plan*>(d);
            if (p->escape) {
                KWindowInjectKey(w, kKeyEscape, "", 0);
                return;
            }
            HIRect r;
            ASSERT_TRUE(KGetOpenPopUpMenuItemRect(p->item, &r));
            HIRect two;
            KGetOpenPopUpMenuItemRect(2, &two);
            p->top = two.origin;
            KWindowInjectMouse(w, kEventMouseMoved, HIPoint{r.origin.x + 5, r.origin.y + 5}, 1, 0);
            KWindowInjectMouse(w, kEventMouseUp, HIPoint{r.origin.x + 5, r.origin.y + 5}, 1, 0);
        },
        &plan);
    SInt32 r = PopUpMenuSelect(menu, 60, 30, 2);
    // The result packs the menu ID into the high word and the item into the low word: menu 7, item
    // 3.
    EXPECT_EQ(HiWord(r), 7);
    EXPECT_EQ(LoWord(r), 3);
    EXPECT_NEAR(plan.top.y, 60, 1);  // item 2 was put under the given point
    plan.escape = true;
    EXPECT_EQ(PopUpMenuSelect(menu, 60, 30, 1), 0);
    // Taken off before plan goes out of scope, since the procedure holds a pointer to it.
    KSetModalIdleProc(nullptr, nullptr);
    EXPECT_EQ(KGetOpenPopUpMenu(), nullptr);
    ReleaseMenu(menu);
}

TEST(Views, ControlDataAndPropertiesAnswerWithTheirStatusCodes)
{
    Built b("comp");
    ControlRef push = b.Find("push", 1), edit = b.Find("edit", 1);
    ControlFontStyleRec style{};
    EXPECT_EQ(SetControlData(push, 0, kControlFontStyleTag, sizeof style, &style), noErr);
    EXPECT_EQ(SetControlData(push, 0, kControlFontStyleTag, 8, &style), errDataSizeMismatch);
    EXPECT_EQ(SetControlData(push, 0, FourCC("zzzz"), 4, &style), errDataNotSupported);
    CFStringRef s = nullptr;
    EXPECT_EQ(GetControlData(edit, 0, kControlEditTextCFStringTag, 2, &s, nullptr), errDataSizeMismatch);
    ControlKind kind;
    EXPECT_EQ(GetControlData(push, 0, kControlKindTag, 4, &kind, nullptr), errDataSizeMismatch);
    UInt32 v = 12, w = 0;
    EXPECT_EQ(SetControlProperty(push, FourCC("AGUI"), FourCC("auid"), 4, &v), noErr);
    EXPECT_EQ(GetControlProperty(push, FourCC("AGUI"), FourCC("auid"), 2, nullptr, &w), errDataSizeMismatch);
    EXPECT_EQ(GetControlProperty(push, FourCC("AGUI"), FourCC("auid"), 4, nullptr, &w), noErr);
    EXPECT_EQ(w, 12u);
    // Properties belong to one view: the tag set on the button is not found on the field.
    EXPECT_EQ(GetControlProperty(edit, FourCC("AGUI"), FourCC("auid"), 4, nullptr, &w), controlPropertyNotFoundErr);
    // Values stay in range.
    SetControl32BitMaximum(push, 10);
    SetControl32BitValue(push, 99);
    EXPECT_EQ(GetControl32BitValue(push), 10);
    SetControl32BitMinimum(push, 20);
    // Raising the minimum moves the current value as well: 10 lies below 20 and is pulled up to
    // it.
    EXPECT_EQ(GetControl32BitValue(push), 20);
}

TEST(Views, ThemeTextBoxesAlignTheirTextAndMeasureIt)
{
    Point size{0, 0};
    SInt16 baseline = 0;
    CFStringRef text = Str("Mix");
    ASSERT_EQ(GetThemeTextDimensions(text, kThemeSmallSystemFont, kThemeStateActive, false, &size, &baseline), noErr);
    EXPECT_GT(size.h, 10);
    EXPECT_GT(size.v, 8);
    EXPECT_LT(baseline, 0);
    // Draws the text into a clear 100 by 20 bitmap and returns the leftmost column with any ink.
    // The alpha is in the top byte of a pixel, and i % 100 is its column. If nothing was drawn the
    // result is 100, which fails the flush-left check.
    auto leftmost = [&](SInt16 just) {
        std::vector<uint32_t> px(100 * 20, 0);
        CGContextRef c = CGBitmapContextCreate(px.data(), 100, 20, 8, 400, nullptr,
                                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
        CGContextTranslateCTM(c, 0, 20);
        CGContextScaleCTM(c, 1, -1);
        Rect box{0, 0, 20, 100};
        DrawThemeTextBox(text, kThemeSmallSystemFont, kThemeStateActive, false, &box, just, c);
        CGContextRelease(c);
        int first = 100;
        for (size_t i = 0; i < px.size(); ++i)
            if (px[i] >> 24) first = std::min(first, int(i % 100));
        return first;
    };
    int left = leftmost(teFlushLeft), centre = leftmost(teCenter), right = leftmost(teFlushRight);
    EXPECT_LT(left, 3);
    // The slack of 3 allows for the space beside the first glyph. For a text 30 wide, centred ink
    // starts near (100 - 30) / 2 = 35 and flush-right ink near 70.
    EXPECT_NEAR(centre, (100 - size.h) / 2, 3);
    EXPECT_NEAR(right, 100 - size.h, 3);
    CFRelease(text);
}

TEST(Views, ATreeMovedToTheOtherWindowKindKeepsItsViewsInPlace)
{
    for (bool toComposited : {true, false}) {
        Built from(toComposited ? "plain" : "comp");
        Rect content{0, 0, 300, 200};
        WindowRef host = nullptr;
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, toComposited ? WindowAttributes(kWindowCompositingAttribute) : WindowAttributes(0), &content, &host), noErr);
        ControlRef root = from.Find("AUid", 9999), push = from.Find("push", 1);
        // Adding the root to the host takes the whole tree out of its old window. The frames are
        // then given in the new window's way, while the button stays under (40,40).
        HIViewAddSubview(HIViewGetRoot(host), root);
        HIRect frame;
        HIViewGetFrame(push, &frame);
        if (toComposited)
            EXPECT_TRUE(CGRectEqualToRect(frame, CGRectMake(5, 5, 60, 20)));  // relative to its pane again
        else
            EXPECT_TRUE(CGRectEqualToRect(frame, CGRectMake(35, 35, 60, 20)));  // window coordinates
        Click(host, 40, 40);
        EXPECT_EQ(GetControlHilite(push), 0);
        ControlPartCode part;
        EXPECT_EQ(FindControlUnderMouse(Point{40, 40}, host, &part), push);
        EXPECT_EQ(part, kControlButtonPart);
        ReleaseWindow(host);
    }
}
