// The control base: the class registry, the 'TVew' tag, hit testing, the hit that sends the command, the
// non-blocking tracking loop, and the prerendered static background of non-composited windows.
#include "tests/controls/ControlFixture.h"

using namespace ControlTest;

namespace {

// A control that counts what the base calls on it and paints a flat static background.
class ProbeControl : public TViewNoCompositingCompatible {
public:
    // Joined to the bundle ID with a dot to form the class ID, as the registry test checks.
    static constexpr const char* kClassSuffix = "probe";
    // Shared by every probe and kept from one test to the next, so each test that tracks sets it
    // before adding its control.
    static bool sNonblocking;

    ControlKind GetKind() override { return ToolkitKind(FourCC("prob")); }
    void DrawStaticBackground(RgnHandle, CGContextRef context, bool) override
    {
        // Tells a background that was drawn again from one taken from the cache.
        ++staticDraws;
        CGContextSetRGBFillColor(context, 0, 1, 0, 1);
        // The 4-point border is left unpainted, so whatever lies behind shows there; the walk test
        // samples it at (1, 1).
        HIRect inner = CGRectInset(Bounds(), 4, 4);
        CGContextFillRect(context, inner);
    }
    void CompatibleDraw(RgnHandle, CGContextRef, bool) override { ++draws; }
    bool UseNonblockingTracking() override { return sNonblocking; }
    OSStatus StartTracking(TCarbonEvent&, HIPoint& from) override
    {
        ++starts;
        startPoint = from;
        return noErr;
    }
    OSStatus StillTracking(TCarbonEvent&, HIPoint&) override
    {
        ++steps;
        return noErr;
    }
    OSStatus StopTracking(TCarbonEvent& event, HIPoint& from) override
    {
        ++stops;
        // Unlike the start and the steps, which are answered here, the stop is passed on so that
        // the base still finishes the tracking.
        return TViewNoCompositingCompatible::StopTracking(event, from);
    }

    int staticDraws = 0, draws = 0, starts = 0, steps = 0, stops = 0;
    // Starts off the view, so a start that never came cannot pass for the expected (10, 10).
    HIPoint startPoint = {-1, -1};

protected:
    // The constructor is protected, and the base's Construct<ProbeControl> has to reach it to
    // build the object.
    friend class TViewNoCompositingCompatible;
    explicit ProbeControl(HIViewRef view) : TViewNoCompositingCompatible(view) {}
};
bool ProbeControl::sNonblocking = true;

// Records the commands that reach a window. Its address is the handler's user data, so it must
// outlive the installed handler.
struct CommandCounter {
    int commands = 0;
    UInt32 lastCommand = 0;
    ControlRef lastSource = nullptr;
    static OSStatus Handler(EventHandlerCallRef, EventRef event, void* data)
    {
        auto* self = static_cast<CommandCounter*>(data);
        // Zeroed first, so a parameter that cannot be read counts as command 0 instead of leaving
        // stray values.
        HICommandExtended command = {};
        GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
        ++self->commands;
        self->lastCommand = command.commandID;
        // The source is a union: its control member holds a control only when the attribute says
        // so.
        self->lastSource = command.attributes & kHICommandFromControl ? command.source.control : nullptr;
        // Reports the command as handled, which keeps it from travelling on past the window.
        return noErr;
    }
};

}  // namespace

// Takes one class through registering, a refused duplicate and removal, then through removal in
// bulk. The order matters, since each expectation rests on the state left by the step before.
TEST(ControlRegistry, ClassIDsAndRegistration)
{
    CFStringRef bundleID = CFSTR("org.kordel.registrytest");
    KCFHolder<CFStringRef> classID(TViewNoCompositingCompatible::CopyClassIDForBundleID<ProbeControl>(bundleID));
    EXPECT_EQ(KCFStringToUTF8(classID), "org.kordel.registrytest.probe");
    EXPECT_EQ(TViewNoCompositingCompatible::RegisterClassForBundleID<ProbeControl>(bundleID), noErr);
    EXPECT_TRUE(KHIObjectIsClassRegistered(classID));
    // A second registration fails at the platform and is ignored: the first stays.
    EXPECT_NE(TViewNoCompositingCompatible::RegisterSubclass(classID, TViewNoCompositingCompatible::Construct<ProbeControl>),
              noErr);
    EXPECT_TRUE(KHIObjectIsClassRegistered(classID));
    EXPECT_EQ(TViewNoCompositingCompatible::UnRegisterSubclass(classID), noErr);
    EXPECT_FALSE(KHIObjectIsClassRegistered(classID));
    EXPECT_EQ(TViewNoCompositingCompatible::UnRegisterSubclass(classID), noErr);  // not cached: nothing to do

    // Registered again so that the bulk removal has something to remove.
    TViewNoCompositingCompatible::RegisterClassForBundleID<ProbeControl>(bundleID);
    TViewNoCompositingCompatible::UnRegisterAllClasses();
    EXPECT_FALSE(KHIObjectIsClassRegistered(classID));
    // With nothing left registered, a second bulk removal must be harmless.
    TViewNoCompositingCompatible::UnRegisterAllClasses();
}

class ControlBaseTest : public WindowFixture {
protected:
    // Turns non-blocking tracking back on, since an earlier test may have left it off. The default
    // frame covers 40 to 100 across and 40 to 80 down, which the mouse positions in the tests
    // count on.
    ProbeControl* AddProbe(HIRect frame = CGRectMake(40, 40, 60, 40))
    {
        ProbeControl::sNonblocking = true;
        return Add<ProbeControl>(frame, "");
    }
};

TEST_P(ControlBaseTest, TViewTagAnswersTheObjectAtPointerSize)
{
    ProbeControl* probe = AddProbe();
    ASSERT_NE(probe, nullptr);
    TViewNoCompositingCompatible* object = nullptr;
    ByteCount size = 0;
    EXPECT_EQ(GetControlData(lastControl, 0, FourCC("TVew"), sizeof object, &object, &size), noErr);
    EXPECT_EQ(object, probe);
    EXPECT_EQ(size, sizeof object);
    // The size must match exactly: with 8-byte pointers, 4 is too small and 16 too large, and both
    // are refused.
    EXPECT_EQ(GetControlData(lastControl, 0, FourCC("TVew"), 4, &object, nullptr), kViewErrDataSizeMismatch);
    EXPECT_EQ(GetControlData(lastControl, 0, FourCC("TVew"), 16, &object, nullptr), kViewErrDataSizeMismatch);
    ControlKind kind = {};
    EXPECT_EQ(GetControlKind(lastControl, &kind), noErr);
    EXPECT_EQ(kind.signature, kToolkitSignature);
}

// The minimum edges belong to the view and the maximum edges do not, so two views side by side
// never both claim their shared edge. In a 60-wide view starting at 0, x = 59.99 gives part 10 and
// x = 60 gives 0.
TEST_P(ControlBaseTest, HitTestTakesMinimumEdgesOnly)
{
    ProbeControl* probe = AddProbe();
    const HIRect b = probe->Bounds();
    struct Case {
        float x, y;
        ControlPartCode part;
    } cases[] = {
        {CGRectGetMinX(b), CGRectGetMinY(b), 10},
        {CGRectGetMaxX(b) - 0.01f, CGRectGetMaxY(b) - 0.01f, 10},
        {CGRectGetMaxX(b), CGRectGetMidY(b), 0},
        {CGRectGetMidX(b), CGRectGetMaxY(b), 0},
        {CGRectGetMinX(b) - 0.01f, CGRectGetMidY(b), 0},
    };
    // The coordinates go into the message because the cases share one line and could not be told
    // apart.
    for (const Case& c : cases) EXPECT_EQ(probe->HitTest(CGPointMake(c.x, c.y)), c.part) << c.x << "," << c.y;
}

// Checks the hit first by direct calls, where a command ID and the enabled state are both needed,
// then through a real press, drag and release.
TEST_P(ControlBaseTest, HitSendsTheCommandOnlyWhenEnabledWithOne)
{
    ProbeControl* probe = AddProbe();
    CommandCounter counter;
    static const EventTypeSpec kCommand[] = {{kEventClassCommand, kEventCommandProcess}};
    EventHandlerRef handler = nullptr;
    InstallWindowEventHandler(window, CommandCounter::Handler, 1, kCommand, &counter, &handler);

    EXPECT_EQ(probe->ControlHit(10, 0), eventNotHandledErr);  // no command ID
    SetControlCommandID(lastControl, FourCC("Test"));
    DisableControl(lastControl);
    EXPECT_EQ(probe->ControlHit(10, 0), eventNotHandledErr);
    // Neither refused hit may have sent anything on the side.
    EXPECT_EQ(counter.commands, 0);
    EnableControl(lastControl);
    // Part 0 sends the command too, which the drag released outside relies on below.
    EXPECT_EQ(probe->ControlHit(0, 0), noErr);
    EXPECT_EQ(counter.commands, 1);
    EXPECT_EQ(counter.lastCommand, FourCC("Test"));
    EXPECT_EQ(counter.lastSource, lastControl);

    // A drag that ends outside the control still posts the hit (part 0), and the command goes out.
    Mouse(kEventMouseDown, 50, 50);
    // Mouse has already returned while tracking is still open, which is what non-blocking means
    // here: later events carry it on.
    EXPECT_TRUE(probe->IsTracking());
    EXPECT_EQ(probe->starts, 1);
    // The press at 50 less the frame's origin at 40.
    EXPECT_FLOAT_EQ(probe->startPoint.x, 10);  // view-local in both window kinds
    EXPECT_FLOAT_EQ(probe->startPoint.y, 10);
    Mouse(kEventMouseDragged, 60, 55);
    Mouse(kEventMouseDragged, 200, 200);
    // The drag to (200, 200) lies outside the frame and still counts as a step.
    EXPECT_EQ(probe->steps, 2);
    Mouse(kEventMouseUp, 200, 200);
    EXPECT_FALSE(probe->IsTracking());
    EXPECT_EQ(probe->stops, 1);
    // One from the direct hit with part 0 and one from this release.
    EXPECT_EQ(counter.commands, 2);
    // The counter is a local of this test, so the handler must go before it does.
    RemoveEventHandler(handler);
}

TEST_P(ControlBaseTest, StandardTrackingNeverCallsTheTrackingSteps)
{
    // Set here and followed by Add directly, because AddProbe would switch it back to true.
    ProbeControl::sNonblocking = false;
    Add<ProbeControl>(CGRectMake(40, 40, 60, 40), "");
    ProbeControl* probe = Object<ProbeControl>(lastControl);
    ASSERT_NE(probe, nullptr);
    Drag(50, 50, 60, 60);
    EXPECT_EQ(probe->starts, 0);
    EXPECT_EQ(probe->steps, 0);
    EXPECT_EQ(probe->stops, 0);
}

TEST_P(ControlBaseTest, StaticBackgroundIsPrerenderedOnlyInNonCompositedWindows)
{
    // A static of the base, shared by all its controls, so each phase sets it before drawing.
    TViewNoCompositingCompatible::sWindowReady = false;
    AddProbe(CGRectMake(40, 40, 120, 80));
    ControlRef outerView = lastControl;
    // Nested in the outer probe, so that the inner one's background has to include an ancestor's.
    ProbeControl* inner = Add<ProbeControl>(CGRectMake(60, 60, 40, 30), "", 0, 0, 0, outerView);
    ASSERT_NE(inner, nullptr);
    Render();
    EXPECT_EQ(inner->GetStaticBackground(), nullptr);  // not before the window is ready

    TViewNoCompositingCompatible::sWindowReady = true;
    Render();
    // A composited window never builds the image, even when ready, so the rest does not apply to
    // it.
    if (Compositing()) {
        EXPECT_EQ(inner->GetStaticBackground(), nullptr);
        return;
    }
    CGImageRef cached = inner->GetStaticBackground();
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(CGImageGetWidth(cached), 40u);
    // Bottom to top: white, the background picture, the outer probe's green, then the inner's own.
    EXPECT_TRUE(Near(KCGImageGetPixel(cached, 20, 15), 0xFF00FF00));
    // The same spot on screen: the inner frame starts at (60, 60), so image point (20, 15) is
    // window point (80, 75).
    EXPECT_TRUE(Near(Pixel(80, 75), 0xFF00FF00));
    // Taken after the cache exists, so any further draw would mean that it was built again.
    const int drawsBefore = inner->staticDraws;
    Render();
    EXPECT_EQ(inner->GetStaticBackground(), cached);
    EXPECT_EQ(inner->staticDraws, drawsBefore);  // the cache stands in for the ancestors' backgrounds

    inner->FlushStaticBackground();
    EXPECT_EQ(inner->GetStaticBackground(), nullptr);
    // A plain update is enough to build the image again after the flush.
    KWindowUpdate(window);
    EXPECT_NE(inner->GetStaticBackground(), nullptr);
    // Flushing a control that has no cached background does not invalidate it.
    TViewNoCompositingCompatible::sWindowReady = false;
    ProbeControl* fresh = AddProbe(CGRectMake(200, 20, 30, 30));
    // Drawn while not ready, so the new probe is on screen but has no cached image.
    KWindowUpdate(window);
    TViewNoCompositingCompatible::sWindowReady = true;
    // Clears any redraw still pending, so a mark seen after the flush could only come from the
    // flush.
    HIViewSetNeedsDisplay(lastControl, false);
    fresh->FlushStaticBackground();
    EXPECT_FALSE(HIViewGetNeedsDisplay(lastControl));
}

// Only a non-composited window builds static backgrounds.
class StaticBackgroundWalkTest : public WindowFixture {};

// Puts a plain user pane between the probe and the background: the walk up the ancestors must pass
// over the pane without stopping at it or taking it for a toolkit object.
TEST_P(StaticBackgroundWalkTest, PassesOverViewsThatAreNotControlsOfTheToolkit)
{
    // A Rect lists top, left, bottom, right, so this is 200 wide and 100 high, the same area as
    // paneFrame below.
    Rect paneBounds = {30, 30, 130, 230};
    ControlRef pane = nullptr;
    ASSERT_EQ(CreateUserPaneControl(nullptr, &paneBounds, kControlSupportsEmbedding, &pane), noErr);
    // Hung under the background view, which gives the chain probe, pane, background.
    HIViewAddSubview(background, pane);
    HIRect paneFrame = CGRectMake(30, 30, 200, 100);
    HIViewSetFrame(pane, &paneFrame);
    HIViewSetVisible(pane, true);
    ProbeControl* probe = Add<ProbeControl>(CGRectMake(40, 40, 60, 40), "", 0, 0, 0, pane);
    ASSERT_NE(probe, nullptr);
    Render();
    ASSERT_NE(probe->GetStaticBackground(), nullptr);
    // The corner outside the probe's own green comes from the background picture two levels up, not white.
    EXPECT_TRUE(Near(KCGImageGetPixel(probe->GetStaticBackground(), 1, 1), KordelGallery::kBackgroundColor))
        << Hex(KCGImageGetPixel(probe->GetStaticBackground(), 1, 1));
}

KORDEL_BOTH_WINDOW_KINDS(ControlBaseTest);
// Only false is passed, so this suite runs in non-composited windows alone, while the one above
// runs in both kinds.
INSTANTIATE_TEST_SUITE_P(NonComposited, StaticBackgroundWalkTest, ::testing::Values(false), ControlTest::KindName);
