// The X11 backend under a private Xvfb (started with -displayfd, stopped by its process ID), driven by
// xdotool: windows of both kinds from a layout, drawn images and text checked in a screenshot of the real
// window, pointer clicks and drags, typed text, a window made inside a given parent window, and input that
// Xlib has read ahead handled by the run loop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/views/ViewTestSupport.h"
#include "tests/support/PrivateXvfb.h"
// Last: Xlib's macros (None, Bool…) would otherwise rename what the headers above declare.
#include <X11/Xlib.h>

// The tests act on the windows from outside: RunCommand starts a tool such as xdotool as its own
// process and meanwhile keeps this thread handling X events, because the windows under test live
// on the thread that waits. The click and typing tests open a layout, attach the window to the
// display in gDisplay, show it, look up its X window by title and send input there; PumpUntil then
// turns the run loop until a control's value or text shows the effect. The suite's set-up has to
// export DISPLAY first, since the spawned tools find the server through it.
extern char** environ;

namespace {

kordel_test::PrivateXvfb* gServer = nullptr;
// Stays empty when Xvfb is missing or gave no display; SetUp tells the two cases apart, skipping
// for the first and failing for the second.
std::string gDisplay;

bool Executable(const char* path) { return access(path, X_OK) == 0; }

// Runs a command to its end (at most `timeout` seconds) while this thread's windows keep handling X events;
// returns its standard output.
std::string RunCommand(const std::vector<std::string>& args, double timeout = 10)
{
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which outlive the spawn; the cast is there
    // because posix_spawnp takes non-const char pointers.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The p variant searches PATH, so bare names such as "xdotool" work, and passing environ hands
    // on the DISPLAY that the suite set.
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        return {};
    }
    // With a blocking pipe, a command that prints nothing would hold the first read until it
    // ended, while it may itself be waiting for a window of this thread to respond. Non-blocking,
    // an empty pipe just ends the drain.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string text;
    auto drain = [&] {
        char buf[256];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    };
    double end = KRunLoopNow() + timeout;
    int status = 0;
    // Draining on each turn also keeps a talkative command from stalling on a full pipe. The exit
    // status is not examined, so a caller notices a failed command by its output or by the effect
    // that stays away.
    for (;;) {
        drain();
        KWindowX11ProcessEvents();
        KRunLoopRunOnce(KRunLoopGetCurrent(), 0);
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        // Past the deadline the child is killed and then reaped with a blocking wait, so no zombie
        // remains; what it had printed is still returned.
        if (KRunLoopNow() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // Waits at most 5 ms for output, which keeps the loop from spinning yet returns soon to
        // the X events.
        poll(&p, 1, 5);
    }
    // Picks up what the command wrote between the last drain and its exit.
    drain();
    close(out[0]);
    return text;
}

void PumpFor(double seconds)
{
    double end = KRunLoopNow() + seconds;
    while (KRunLoopNow() < end) {
        KWindowX11ProcessEvents();
        KRunLoopRunOnce(KRunLoopGetCurrent(), 0.01);
    }
}

// Handles X events until the condition holds (at most `seconds`); whether it did.
bool PumpUntil(const std::function<bool()>& done, double seconds = 3)
{
    double end = KRunLoopNow() + seconds;
    // The condition is tested before the clock: one that already holds succeeds without a turn,
    // and one met by the last turn still counts even if the time has run out.
    while (!done()) {
        if (KRunLoopNow() > end) return false;
        KWindowX11ProcessEvents();
        KRunLoopRunOnce(KRunLoopGetCurrent(), 0.01);
    }
    return true;
}

std::string WindowID(const char* title)
{
    // xdotool takes the name as a pattern, so the anchors demand the whole title. With --sync it
    // waits for a visible match, and timeout ends that wait if none comes.
    std::string out = RunCommand({"timeout", "10", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                           std::string("^") + title + "$"});
    // Keeps the first match. Without a newline find gives npos and the whole output is returned,
    // so a failed search yields an empty string, which the callers assert against.
    return out.substr(0, out.find('\n'));
}

// Bounds are relative to the enclosing view, and the tests' click positions depend on them. The
// pane starts at 10,10, so the push button at 10,10 sized 60 by 20 covers x 20 to 80 and y 20 to
// 40 of the window, and a click at 40,30 hits it.
const std::string kLayout = BothKinds("width=\"240\" height=\"140\"", "kordel-x11-", R"(
    <view kind="userpane" id="AUid:9999" bounds="10 10 220 120">
      <view kind="push" id="push:1" bounds="10 10 60 20" title="Sync" command="SYNC"/>
      <view kind="check" id="chck:1" bounds="80 10 80 20" title="On"/>
      <view kind="edittext" id="edit:1" bounds="10 40 120 22" title="ab"/>
      <view kind="slider" id="sldr:1" bounds="10 80 108 20" min="0" max="100" value="0"/>
    </view>
)");

// Paints its bounds with a decoded PNG, turned a quarter, and a word of text.
struct Picture {
    // Made once by Register and shared by both window kinds; Register has to run before a window
    // with this class draws.
    static inline CGImageRef image = nullptr;
    static OSStatus Handler(EventHandlerCallRef, EventRef e, void* data)
    {
        if (GetEventClass(e) == kEventClassHIObject) return AnswerConstruct(e);
        // The construct answer made the view its own instance, so the handler's data is the
        // control itself.
        ControlRef self = static_cast<ControlRef>(data);
        CGContextRef ctx = nullptr;
        GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof ctx, nullptr, &ctx);
        CGrafPtr port = GetWindowPort(GetControlOwner(self));
        // A draw event without a context means the handler must open one on the window's port, and
        // close it again at the end.
        bool own = !ctx;
        if (own) {
            Rect pb;
            GetPortBounds(port, &pb);
            QDBeginCGContext(port, &ctx);
            // The port's context has its origin at the bottom left. Moving it up by the port's
            // height and flipping y gives top-down coordinates like the view's: in a port 80 high,
            // y 30 lands 50 above the bottom.
            CGContextTranslateCTM(ctx, 0, pb.bottom);
            CGContextScaleCTM(ctx, 1, -1);
        }
        HIRect b;
        HIViewGetBounds(self, &b);
        CGContextSaveGState(ctx);
        // The origin moves to the picture's centre and the rectangle is centred on it, so the turn
        // leaves the 40 by 40 square in place. With y pointing down, a quarter turn takes the left
        // edge's middle (-20,0) to (0,-20), the top.
        CGContextTranslateCTM(ctx, b.origin.x + 20, b.origin.y + 20);
        CGContextRotateCTM(ctx, float(3.14159265f / 2));
        HIRect r = CGRectMake(-20, -20, 40, 40);
        HIViewDrawCGImage(ctx, &r, image);
        CGContextRestoreGState(ctx);
        CGContextSetRGBFillColor(ctx, 0, 0, 0, 1);
        CGContextSelectFont(ctx, "DejaVu Sans-Bold", 16, kCGEncodingMacRoman);
        // In a top-down context glyphs would come out upside down; the text matrix flips them
        // back.
        CGContextSetTextMatrix(ctx, CGAffineTransformMakeScale(1, -1));
        CGContextShowTextAtPoint(ctx, b.origin.x + 50, b.origin.y + 30, "Kordel", 6);
        if (own) QDEndCGContext(port, &ctx);
        return noErr;
    }
    static void Register()
    {
        RegisterDrawingClass("org.kordel.test.picture", Handler);
        // Static because the data provider refers to these bytes without copying them and gets no
        // release callback; they must live as long as the image.
        if (!image) {
            // Left half red, right half blue: a quarter turn puts red on top.
            static uint32_t px[40 * 40];
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) px[y * 40 + x] = x < 20 ? 0xFFFF0000u : 0xFF0000FFu;
            CGDataProviderRef p = CGDataProviderCreateWithData(nullptr, px, sizeof px, nullptr);
            image = CGImageCreate(40, 40, 8, 32, 160, nullptr, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host,
                                  p, nullptr, false, 0);
            CGDataProviderRelease(p);
        }
    }
};

// The view starts at 10,10 and draws its picture around 20,20 within itself, so the picture fills
// x and y from 10 to 50 of the window, centred on 30,30. The pixel checks rely on these numbers.
const std::string kPictureLayout = BothKinds("width=\"200\" height=\"80\"", "kordel-x11-picture-", R"(
    <view kind="userpane" bounds="0 0 200 80"><view class="org.kordel.test.picture" bounds="10 10 180 60"/></view>
)");

// The caller owns the window and gives it back with ReleaseWindow; the nib reference is dropped
// here, once the window is built. A failure is recorded with EXPECT, as ASSERT cannot be used in a
// function that returns a value.
WindowRef Open(const std::string& text, const char* name)
{
    IBNibRef nib = nullptr;
    EXPECT_EQ(KCreateNibReferenceFromText(text.data(), text.size(), "x11.layout", &nib), noErr);
    WindowRef w = nullptr;
    CFStringRef n = Str(name);
    EXPECT_EQ(CreateWindowFromNib(nib, n, &w), noErr);
    CFRelease(n);
    DisposeNibReference(nib);
    return w;
}

// The array reference admits just four-character literals, five bytes with the terminator. The
// result stays null if the lookup sets nothing.
ControlRef Find(WindowRef w, const char (&sig)[5], SInt32 id)
{
    ControlRef c = nullptr;
    HIViewFindByID(HIViewGetRoot(w), HIViewID{FourCC(sig), id}, &c);
    return c;
}

// The control hands out a string that the caller must release, which happens here after the
// conversion to UTF-8.
std::string Text(ControlRef c)
{
    CFStringRef s = nullptr;
    GetControlData(c, 0, kControlEditTextCFStringTag, sizeof s, &s, nullptr);
    std::string out = KCFStringToUTF8(s);
    if (s) CFRelease(s);
    return out;
}

}  // namespace

class X11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!Executable("/usr/bin/Xvfb")) return;
        gServer = new kordel_test::PrivateXvfb("640x480x24");
        gDisplay = gServer->Display();
        // Exported for the spawned tools; the tests themselves pass gDisplay explicitly.
        if (!gDisplay.empty()) setenv("DISPLAY", gDisplay.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete gServer;
        gServer = nullptr;
    }
    void SetUp() override
    {
        if (!Executable("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(gDisplay.empty()) << "Xvfb did not report a display";
    }
};

TEST_F(X11, WindowsOfBothKindsTakeClicksDragsAndTypedText)
{
    for (const char* kind : {"plain", "comp"}) {
        WindowRef w = Open(kLayout, kind);
        // A parent of 0 asks for a top-level window.
        ASSERT_EQ(KWindowAttachX11(w, gDisplay.c_str(), 0), noErr);
        ASSERT_NE(KWindowGetX11Window(w), 0u);
        UInt32 command = 0;
        EventTypeSpec spec{kEventClassCommand, kEventCommandProcess};
        InstallWindowEventHandler(w, [](EventHandlerCallRef, EventRef e, void* d) -> OSStatus {
            HICommandExtended c;
            GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof c, nullptr, &c);
            *static_cast<UInt32*>(d) = c.commandID;
            return noErr;
        }, 1, &spec, &command, nullptr);
        ShowWindow(w);
        std::string title = std::string("kordel-x11-") + kind;
        std::string id = WindowID(title.c_str());
        ASSERT_FALSE(id.empty()) << kind;
        // Input waits for the first draw, so that the clicks meet a window already on screen.
        EXPECT_TRUE(PumpUntil([&] { return KWindowGetDrawCount(w) > 0; }));
        RunCommand({"xdotool", "mousemove", "--window", id, "40", "30", "click", "1"});
        EXPECT_TRUE(PumpUntil([&] { return command == FourCC("SYNC"); })) << kind;
        RunCommand({"xdotool", "mousemove", "--window", id, "110", "30", "click", "1"});
        EXPECT_TRUE(PumpUntil([&] { return GetControl32BitValue(Find(w, "chck", 1)) == 1; })) << kind;
        // The slider spans x 20 to 128 of the window; the drag runs from near its left end to near
        // its right one, with a stop between, and must reach the maximum of 100.
        RunCommand({"xdotool", "mousemove", "--window", id, "24", "100", "mousedown", "1", "mousemove", "--window", id, "74",
             "100", "mousemove", "--window", id, "124", "100", "mouseup", "1"});
        EXPECT_TRUE(PumpUntil([&] { return GetControl32BitValue(Find(w, "sldr", 1)) == 100; })) << kind;
        RunCommand({"xdotool", "mousemove", "--window", id, "60", "60", "click", "1"});
        // Two kinds of focus are needed: the click puts the caret into the field, and this gives
        // the window the server's keyboard focus. The field starts with "ab", so typing "cd" must
        // give "abcd".
        RunCommand({"xdotool", "windowfocus", "--sync", id});
        RunCommand({"xdotool", "type", "--delay", "20", "cd"});
        EXPECT_TRUE(PumpUntil([&] { return Text(Find(w, "edit", 1)) == "abcd"; })) << Text(Find(w, "edit", 1)) << " " << kind;
        // xdotool types a character the keymap lacks by remapping a spare key for a moment; a key event the
        // server delivers after the mapping is restored reads as nothing, so such a character may need a retry.
        std::string expected = "abcd";
        for (const char* character : {"\xC3\xA9", "\xE2\x82\xAC"}) {  // é €
            expected += character;
            // A lost character leaves the text as it was, so typing it again is harmless; the loop
            // stops once the text matches.
            for (int attempt = 0; attempt < 5 && Text(Find(w, "edit", 1)) != expected; ++attempt) {
                RunCommand({"xdotool", "type", "--delay", "50", character});
                PumpUntil([&] { return Text(Find(w, "edit", 1)) == expected; }, 1.0);
            }
            ASSERT_EQ(Text(Find(w, "edit", 1)), expected) << kind;
        }
        // The euro sign takes three bytes in UTF-8; one BackSpace must remove it whole and leave
        // the é.
        RunCommand({"xdotool", "key", "BackSpace"});
        EXPECT_TRUE(PumpUntil([&] { return Text(Find(w, "edit", 1)) == "abcd\xC3\xA9"; })) << Text(Find(w, "edit", 1)) << " " << kind;
        ReleaseWindow(w);
        // Lets events left over from the released window be handled before the next one opens.
        PumpFor(0.05);
    }
}

TEST_F(X11, TheRealWindowShowsTheDrawnImageAndText)
{
    Picture::Register();
    for (const char* kind : {"plain", "comp"}) {
        WindowRef w = Open(kPictureLayout, kind);
        ASSERT_EQ(KWindowAttachX11(w, gDisplay.c_str(), 0), noErr);
        ShowWindow(w);
        std::string id = WindowID((std::string("kordel-x11-picture-") + kind).c_str());
        ASSERT_FALSE(id.empty());
        PumpFor(0.1);
        char shot[] = "/tmp/kordel-x11-shot-XXXXXX.png";
        // The 4 is the length of ".png", which stays at the end of the name and tells import the
        // format to write.
        int fd = mkstemps(shot, 4);
        ASSERT_GE(fd, 0);
        close(fd);
        RunCommand({"import", "-window", id, shot});
        std::string bytes = ReadFile(shot);
        unlink(shot);
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), CFIndex(bytes.size()));
        CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
        CFRelease(data);
        CGImageRef image = CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
        CGDataProviderRelease(provider);
        ASSERT_NE(image, nullptr) << kind;
        EXPECT_EQ(KCGImageGetPixel(image, 30, 15) & 0xFFFFFF, 0xFF0000u) << kind;  // turned: red on top
        EXPECT_EQ(KCGImageGetPixel(image, 30, 45) & 0xFFFFFF, 0x0000FFu) << kind;
        int dark = 0;
        // The region starts right of the picture, which ends at x 50; its red pixels would
        // otherwise count too, as their blue part is 0. The word's baseline is at y 40.
        for (size_t y = 20; y < 45; ++y)
            for (size_t x = 60; x < 130; ++x) dark += (KCGImageGetPixel(image, x, y) & 0xFF) < 0x40;
        EXPECT_GT(dark, 50) << kind;  // the word's glyphs
        CGImageRelease(image);
        ReleaseWindow(w);
        PumpFor(0.05);
    }
}

TEST_F(X11, AWindowInsideAGivenParentGetsTheClicksOverIt)
{
    WindowRef host = Open(kLayout, "comp");
    ASSERT_EQ(KWindowAttachX11(host, gDisplay.c_str(), 0), noErr);
    ShowWindow(host);
    std::string id = WindowID("kordel-x11-comp");
    ASSERT_FALSE(id.empty());
    const char* inner = R"(<layout><window name="ui" width="100" height="50" compositing="true">
        <view kind="check" id="chck:9" bounds="0 0 100 50" title="Inner"/></window></layout>)";
    WindowRef ui = Open(inner, "ui");
    ASSERT_EQ(KWindowAttachX11(ui, gDisplay.c_str(), KWindowGetX11Window(host)), noErr);
    ShowWindow(ui);
    PumpFor(0.1);
    // The position is given relative to the host, but the inner window lies over it there, so the
    // inner check box must answer.
    RunCommand({"xdotool", "mousemove", "--window", id, "20", "20", "click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return GetControl32BitValue(Find(ui, "chck", 9)) == 1; }));
    EXPECT_EQ(GetControl32BitValue(Find(host, "chck", 1)), 0);
    // The inner window goes first, since destroying an X window destroys its subwindows as well.
    ReleaseWindow(ui);
    ReleaseWindow(host);
    PumpFor(0.05);
}

// A close the window manager sends while the backend is inside an Xlib call that reads the connection (here
// the showing's round trip) lies in Xlib's queue, not on the socket: the run loop alone, with no further
// input to wake it, must still hand it to the window.
TEST_F(X11, InputReadWhileTheWindowIsShownIsHandledByTheRunLoop)
{
    WindowRef w = Open(kLayout, "comp");
    ASSERT_EQ(KWindowAttachX11(w, gDisplay.c_str(), 0), noErr);
    // A second connection plays the window manager, so the message reaches the backend through the
    // server like one from another program.
    Display* manager = XOpenDisplay(gDisplay.c_str());
    ASSERT_NE(manager, nullptr);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = KWindowGetX11Window(w);
    close.xclient.message_type = XInternAtom(manager, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(manager, "WM_DELETE_WINDOW", False));
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(manager, close.xclient.window, False, NoEventMask, &close);
    XSync(manager, False);  // on its way to the backend's connection before the showing starts
    ShowWindow(w);
    ASSERT_TRUE(IsWindowVisible(w));
    // Turns the run loop alone: PumpUntil would not do, as it calls KWindowX11ProcessEvents itself
    // and would find the queued close even if the run loop did not.
    for (const double end = KRunLoopNow() + 5; IsWindowVisible(w) && KRunLoopNow() < end;)
        KRunLoopRunOnce(KRunLoopGetCurrent(), 0.05);
    EXPECT_FALSE(IsWindowVisible(w)) << "the close stayed in Xlib's queue";
    XCloseDisplay(manager);
    ReleaseWindow(w);
    PumpFor(0.05);
}
