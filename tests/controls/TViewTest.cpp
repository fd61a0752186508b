// The view-object layer: classes made through the object events, control events turned into virtual calls
// with their defaults and status codes, auto-invalidation, and events held by TCarbonEvent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/TView.h"
#include "platform/layout/Nib.h"
#include "platform/runloop/RunLoop.h"

namespace {

// What the probe's virtuals saw. The hilite fields start at -1 because 0 is a real hilite value,
// so an untouched field can be told from a call. ownTracking is different: a test sets it to steer
// the probe's Track.
struct Counts {
    int constructed = 0, initialized = 0, destroyed = 0, values = 0, titles = 0, hilites = 0, hits = 0;
    int drawsWithContext = 0, drawsWithout = 0;
    ControlPartCode lastHitPart = 0, lastOldHilite = -1, lastNewHilite = -1;
    bool ownTracking = false;
};
// Global because the framework creates the probes, leaving a test no chance to hand them a
// recorder. Assigning {} also turns ownTracking off. A test that counts construction must reset
// before it makes its Window.
Counts gCounts;

class TProbe : public TView {
public:
    // The class's factory, given to Register as its construct procedure. The constructor is
    // private, so a probe can be made only through here, around the base object it is handed.
    static OSStatus Construct(HIObjectRef base, TObject** out)
    {
        *out = new TProbe(base);
        return noErr;
    }
    ControlKind GetKind() override { return ControlKind{FourCC("vemo"), FourCC("prob")}; }
    // Counts the call and still runs the base initialisation, whose status is passed on.
    OSStatus Initialize(TCarbonEvent& e) override
    {
        ++gCounts.initialized;
        return TView::Initialize(e);
    }
    void ValueChanged() override { ++gCounts.values; }
    void TitleChanged() override { ++gCounts.titles; }
    void HiliteChanged(ControlPartCode o, ControlPartCode n) override
    {
        ++gCounts.hilites;
        gCounts.lastOldHilite = o;
        gCounts.lastNewHilite = n;
    }
    // Part 10 stands for the whole interior and 0 for a miss. The point is compared with Bounds(),
    // so it is in the view's own coordinates.
    ControlPartCode HitTest(const HIPoint& p) override { return CGRectContainsPoint(Bounds(), p) ? 10 : 0; }
    OSStatus ControlHit(ControlPartCode part, UInt32) override
    {
        ++gCounts.hits;
        gCounts.lastHitPart = part;
        return noErr;
    }
    // Without ownTracking the base class tracks the mouse. With it, the answer is part 7, chosen
    // to differ from HitTest's 10 so that a test can tell which method supplied the part.
    OSStatus Track(TCarbonEvent& e, ControlPartCode* out) override
    {
        if (!gCounts.ownTracking) return TView::Track(e, out);
        *out = 7;
        return noErr;
    }
    // The context may be null, so the two situations are counted apart.
    void Draw(RgnHandle, CGContextRef c) override { ++(c ? gCounts.drawsWithContext : gCounts.drawsWithout); }

private:
    explicit TProbe(HIViewRef v) : TView(v) { ++gCounts.constructed; }
    ~TProbe() override { ++gCounts.destroyed; }
};

// A class that keeps every default.
class TPlain : public TView {
public:
    static OSStatus Construct(HIObjectRef base, TObject** out)
    {
        *out = new TPlain(base);
        return noErr;
    }
    // The kind is the sole override here; the test reads it back through the kind data tag.
    ControlKind GetKind() override { return ControlKind{FourCC("vemo"), FourCC("plan")}; }
    using TView::TView;
};

// Registers a view class once per process. Each Window asks again, so the check is needed to keep
// a class from being registered twice. The construct procedure travels as the handler's user data,
// which lets one shared event handler serve both classes; 4 is the number of events taken from
// kObjectEvents.
void Register(const char* id, TObjectConstructProc proc)
{
    CFStringRef s = CFStringCreateWithCString(nullptr, id, kCFStringEncodingUTF8);
    if (!KHIObjectIsClassRegistered(s))
        HIObjectRegisterSubclass(s, kHIViewClassID, 0, TObject::ObjectEventHandler, 4, TObject::kObjectEvents,
                                 reinterpret_cast<void*>(proc), nullptr);
    CFRelease(s);
}

// A 100 × 100 window built from layout text, holding one probe and one plain view inside a user
// pane. It owns the window and releases it at the end of the scope; the control references are
// just borrowed from it.
struct Window {
    WindowRef window = nullptr;
    ControlRef probe = nullptr, plain = nullptr;
    explicit Window(bool composited)
    {
        // Both classes must be registered before the window is built, since the layout names them
        // by these identifiers.
        Register("org.kordel.test.probe", TProbe::Construct);
        Register("org.kordel.test.plain", TPlain::Construct);
        // View bounds are relative to the pane at (10,10), so the probe covers (20,20) to (60,60)
        // in the window and the plain view starts at (60,60).
        std::string text = std::string("<layout><window name=\"w\" width=\"100\" height=\"100\" compositing=\"") +
                           (composited ? "true" : "false") +
                           "\"><view kind=\"userpane\" bounds=\"10 10 80 80\">"
                           "<view class=\"org.kordel.test.probe\" id=\"prob:1\" bounds=\"10 10 40 40\" title=\"t\"/>"
                           "<view class=\"org.kordel.test.plain\" id=\"plan:1\" bounds=\"50 50 20 20\"/>"
                           "</view></window></layout>";
        IBNibRef nib = nullptr;
        // Checks here are EXPECT because the fatal ASSERT forms cannot be used in a constructor;
        // tests that depend on the probe assert it themselves.
        EXPECT_EQ(KCreateNibReferenceFromText(text.data(), text.size(), "t.layout", &nib), noErr);
        CFStringRef name = CFStringCreateWithCString(nullptr, "w", kCFStringEncodingUTF8);
        EXPECT_EQ(CreateWindowFromNib(nib, name, &window), noErr);
        CFRelease(name);
        DisposeNibReference(nib);
        // The signature and number match the "prob:1" and "plan:1" ids in the layout text.
        HIViewFindByID(HIViewGetRoot(window), HIViewID{FourCC("prob"), 1}, &probe);
        HIViewFindByID(HIViewGetRoot(window), HIViewID{FourCC("plan"), 1}, &plain);
    }
    ~Window() { ReleaseWindow(window); }
    // The cast gives null if the control is not of the probe class, so callers assert the result
    // before using it.
    TProbe* Object() const { return static_cast<TProbe*>(HIObjectDynamicCast(probe, CFSTR("org.kordel.test.probe"))); }
};

}  // namespace

TEST(TView, ClassesAreMadeInitialisedWithTheirFeaturesAndDeletedWithTheView)
{
    gCounts = {};
    {
        Window w(true);
        ASSERT_NE(w.probe, nullptr);
        EXPECT_EQ(gCounts.constructed, 1);
        EXPECT_EQ(gCounts.initialized, 1);
        EXPECT_NE(w.Object(), nullptr);
        UInt32 features = 0;
        GetControlFeatures(w.probe, &features);
        // Masking lets other feature bits be set; just these two are required.
        EXPECT_EQ(features & (kControlSupportsDataAccess | kControlSupportsGetRegion),
                  kControlSupportsDataAccess | kControlSupportsGetRegion);
        // Disposing of the control deletes its object at once. The window is released when the
        // block ends, and the count must still be 1 then, which shows the object is not deleted
        // twice.
        DisposeControl(w.probe);
        EXPECT_EQ(gCounts.destroyed, 1);
    }
    EXPECT_EQ(gCounts.destroyed, 1);
}

TEST(TView, DefaultsAnswerWithTheFrameworkCodes)
{
    Window w(true);
    ControlKind kind{};
    ByteCount size = 0;
    EXPECT_EQ(GetControlData(w.plain, 0, kControlKindTag, sizeof kind, &kind, &size), noErr);
    EXPECT_EQ(kind.signature, FourCC("vemo"));
    EXPECT_EQ(kind.kind, FourCC("plan"));
    // A ControlKind is two four-byte codes, hence 8. The next call offers 4 bytes for it and gets
    // the size mismatch code.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(GetControlData(w.plain, 0, kControlKindTag, 4, &kind, nullptr), -30591);
    EXPECT_EQ(GetControlData(w.plain, 0, FourCC("what"), 4, &kind, nullptr), -30581);
    UInt32 v = 1;
    EXPECT_EQ(SetControlData(w.plain, 0, FourCC("what"), 4, &v), -30581);
    // Fetching the object allows the virtuals to be called directly, without a control event in
    // between.
    auto* plain = static_cast<TView*>(HIObjectDynamicCast(w.plain, CFSTR("org.kordel.test.plain")));
    ASSERT_NE(plain, nullptr);
    // Called directly, the default says "not handled". The same unknown tag sent through
    // SetControlData above came back as -30581, so the two layers report different codes.
    EXPECT_EQ(plain->SetData(FourCC("what"), 0, 4, &v), -9874);
    EXPECT_EQ(plain->ControlHit(10, 0), -9874);
    EXPECT_EQ(plain->GetRegion(0, nullptr), -9874);
    EXPECT_EQ(plain->HitTest(HIPoint{1, 1}), 0);
    Point inside{2, 2};
    EXPECT_EQ(TestControl(w.plain, inside), 0);
    // Ties the literal numbers used above to their named constants, so a changed constant is
    // noticed here.
    EXPECT_EQ(eventNotHandledErr, -9874);
    EXPECT_EQ(kViewErrDataNotSupported, -30581);
    EXPECT_EQ(errDataSizeMismatch, -30591);
}

TEST(TView, StandardTrackingHilitesThePartAndAReleaseInsideSendsTheHit)
{
    gCounts = {};
    Window w(true);
    // The probe: window (10,10) + (10,10), 40 × 40.
    KWindowInjectMouse(w.window, kEventMouseDown, HIPoint{25, 25}, 1, 0);
    // Window point (25,25) is (5,5) inside the probe, where HitTest answers 10, and the press
    // hilites that part.
    EXPECT_EQ(GetControlHilite(w.probe), 10);
    EXPECT_EQ(gCounts.lastNewHilite, 10);
    // (90,90) is outside the probe's 20 to 60 range, so the hilite goes off while tracking
    // continues; coming back to (30,30) before the release still counts as a hit.
    KWindowInjectMouse(w.window, kEventMouseMoved, HIPoint{90, 90}, 1, 0);
    EXPECT_EQ(GetControlHilite(w.probe), 0);
    KWindowInjectMouse(w.window, kEventMouseMoved, HIPoint{30, 30}, 1, 0);
    KWindowInjectMouse(w.window, kEventMouseUp, HIPoint{30, 30}, 1, 0);
    EXPECT_EQ(gCounts.hits, 1);
    EXPECT_EQ(gCounts.lastHitPart, 10);
    // Pressed inside but released at (95,95), outside: no hit is sent and the count stays 1.
    KWindowInjectMouse(w.window, kEventMouseDown, HIPoint{25, 25}, 1, 0);
    KWindowInjectMouse(w.window, kEventMouseUp, HIPoint{95, 95}, 1, 0);
    EXPECT_EQ(gCounts.hits, 1);
    gCounts.ownTracking = true;  // Track handled: its part is reported as the hit
    KWindowInjectMouse(w.window, kEventMouseDown, HIPoint{25, 25}, 1, 0);
    KWindowInjectMouse(w.window, kEventMouseUp, HIPoint{25, 25}, 1, 0);
    // One press and release adds exactly one hit, and its part is Track's 7, not HitTest's 10.
    EXPECT_EQ(gCounts.hits, 2);
    EXPECT_EQ(gCounts.lastHitPart, 7);
}

TEST(TView, ChangesCallTheirVirtualAndRedrawOnlyWhenTheirFlagIsSet)
{
    gCounts = {};
    Window w(true);
    TProbe* probe = w.Object();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->GetAutoInvalidateFlags(), 0u);
    // The maximum is raised first because values are clipped to it: further down, SetValue(500)
    // ends as 100.
    SetControl32BitMaximum(w.probe, 100);
    // The display flag stays set until cleared, so it is cleared before each change whose effect
    // is to be judged.
    HIViewSetNeedsDisplay(w.probe, false);
    // Taken after the maximum is set, so any call made during setup does not count towards
    // SetValue's one.
    int values = gCounts.values;
    probe->SetValue(5);
    EXPECT_EQ(gCounts.values, values + 1);
    EXPECT_FALSE(HIViewGetNeedsDisplay(w.probe));
    // The first argument holds the flags to set, the second those to clear.
    probe->ChangeAutoInvalidateFlags(TView::kAutoInvalidateOnValueChange | TView::kAutoInvalidateOnTitleChange, 0);
    probe->SetValue(6);
    EXPECT_TRUE(HIViewGetNeedsDisplay(w.probe));
    HIViewSetNeedsDisplay(w.probe, false);
    // Clears just the value flag. The title flag stays on, which is why the title change below
    // still asks for a redraw.
    probe->ChangeAutoInvalidateFlags(0, TView::kAutoInvalidateOnValueChange);
    probe->SetValue(7);
    EXPECT_FALSE(HIViewGetNeedsDisplay(w.probe));
    int titles = gCounts.titles;
    SetControlTitleWithCFString(w.probe, CFSTR("new"));
    EXPECT_EQ(gCounts.titles, titles + 1);
    EXPECT_TRUE(HIViewGetNeedsDisplay(w.probe));
    HiliteControl(w.probe, 3);
    EXPECT_EQ(gCounts.lastOldHilite, 0);
    EXPECT_EQ(gCounts.lastNewHilite, 3);
    EXPECT_EQ(probe->GetHilite(), 3);
    probe->SetValue(500);
    EXPECT_EQ(probe->GetValue(), 100);
    // Bounds are in the view's own coordinates and start at zero. The frame is relative to the
    // enclosing pane, so its origin is (10,10), not the window's (20,20).
    EXPECT_TRUE(CGRectEqualToRect(probe->Bounds(), CGRectMake(0, 0, 40, 40)));
    EXPECT_TRUE(CGRectEqualToRect(probe->Frame(), CGRectMake(10, 10, 40, 40)));
    EXPECT_EQ(probe->GetOwner(), w.window);
}

TEST(TView, DrawGetsAContextOnlyInACompositedWindow)
{
    for (bool composited : {true, false}) {
        gCounts = {};
        Window w(composited);
        KWindowUpdate(w.window);
        // Comparing with the flag checks both directions: a composited window must draw with a
        // context and never without one, and the other kind the reverse.
        EXPECT_EQ(gCounts.drawsWithContext > 0, composited);
        EXPECT_EQ(gCounts.drawsWithout > 0, !composited);
    }
}

TEST(TView, CarbonEventsCarryTypedParametersAndArriveWhenPosted)
{
    Window w(true);
    TCarbonEvent event(kEventClassControl, kEventControlHit);
    ControlRef c = w.probe;
    ControlPartCode part = 4;
    // The direct object names the control the event is for, so the probe can receive it once it is
    // posted.
    EXPECT_EQ(event.SetParameter(kEventParamDirectObject, typeControlRef, c), noErr);
    EXPECT_EQ(event.SetParameter(kEventParamControlPart, typeControlPartCode, part), noErr);
    ControlPartCode back = 0;
    EXPECT_EQ(event.GetParameter(kEventParamControlPart, typeControlPartCode, &back), noErr);
    EXPECT_EQ(back, 4);
    UInt32 size = 0;
    EXPECT_EQ(event.GetParameterSize(kEventParamControlPart, &size), noErr);
    // ControlPartCode is a 16-bit integer, so the stored parameter takes 2 bytes.
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(event.GetKind(), UInt32(kEventControlHit));
    gCounts = {};
    EXPECT_EQ(event.PostToQueue(GetCurrentEventQueue(), kEventPriorityStandard), noErr);
    // Posting just queues the event; nothing reaches the probe until the run loop turns.
    EXPECT_EQ(gCounts.hits, 0);
    // Several turns with no waiting give the queued event time to arrive, and a count of 1
    // afterwards also shows it was delivered once. Part 4 can only have come from the event's
    // parameter, since HitTest would give 10.
    for (int i = 0; i < 3; ++i) KRunLoopRunOnce(KRunLoopGetCurrent(), 0);
    EXPECT_EQ(gCounts.hits, 1);
    EXPECT_EQ(gCounts.lastHitPart, 4);
}
