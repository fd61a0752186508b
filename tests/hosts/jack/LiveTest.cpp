// `kordel live` on a private JACK server (dummy driver): a probe client plays a sine into it, sends MIDI,
// and reads the output back at the pitch of the tone (or of the note) and at the level that the same effect
// gives offline; SIGTERM then shuts it down cleanly, closing the effect so that the preferences are written.
// With a display, its editor window opens, and closing the window stops it the same way.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/hosts/jack/JackProbe.h"
#include "tests/hosts/jack/TestProcess.h"
#include "tests/support/PrivateXvfb.h"
#include "tests/support/TempConfigHome.h"

// Last: Xlib's macros would otherwise rename what the headers above declare.
#include <X11/Xlib.h>

using namespace jackprobe;

namespace {

constexpr unsigned kEditorWidth = 760, kEditorHeight = 520;  // in points

class KordelLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"jackd", "jack_wait"})
            if (!testproc::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        ASSERT_FALSE(mTemp.Path().empty());
        ASSERT_TRUE(mServer.Start(mTemp.Path())) << mServer.Log();
    }
    void TearDown() override { mServer.Stop(); }

    // Runs kordel-live with these extra arguments, plays the tone through it, and answers the recording.
    void PlayThrough(const std::vector<std::string>& extra, bool withNote, Probe& probe)
    {
        std::vector<std::string> argv = {std::string(KORDEL_BINARY_DIR) + "/bin/kordel-live", "--name", "kordellive"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(mLive.Start(argv, {"DISPLAY="}, mTemp / "live.log"));

        ASSERT_TRUE(probe.Open("kordelprobe"));
        ASSERT_TRUE(probe.WaitForPort("kordellive:midi_in", [&] { return mLive.Running(); })) << mLive.Output();
        ASSERT_TRUE(probe.WaitForPort("kordellive:out_r", [&] { return mLive.Running(); })) << mLive.Output();
        ASSERT_TRUE(probe.ConnectTo("kordellive", "kordellive:midi_in"));
        if (withNote) probe.sendNote.store(true);
        ASSERT_TRUE(probe.Record());

        EXPECT_TRUE(mLive.Running()) << mLive.Output();
        mLive.Signal(SIGTERM);
        EXPECT_EQ(mLive.Wait(60), 0) << mLive.Output();
        EXPECT_NE(mLive.Output().find("kordel live: stopped"), std::string::npos) << mLive.Output();
        EXPECT_TRUE(std::filesystem::exists(mConfig.PreferencesFile("org.kordel.Kordel")))
            << "the effect was closed and wrote its preferences";
    }

    TempConfigHome mConfig;
    testproc::TempDir mTemp;
    testproc::JackServer mServer;
    testproc::Child mLive;
};

}  // namespace

TEST_F(KordelLive, PlaysTheInputBackAtItsLevelAndPitch)
{
    Probe probe;
    PlayThrough({}, false, probe);
    if (HasFatalFailure()) return;
    const Analysis expected = Offline(0, probe.rate);
    for (int ch = 0; ch < 2; ++ch) {
        const Analysis a = Analyse(probe.recorded[ch], kRecordFrames / 2, probe.rate);
        EXPECT_NEAR(a.frequency, kToneHz, kToneHz * 0.01) << "channel " << ch;
        EXPECT_NEAR(20 * std::log10(a.rms / expected.rms), 0.0, 0.5) << "channel " << ch;
    }
}

// A note-on with Keyboard Pitch on shifts the whole output by the note's distance from middle C.
TEST_F(KordelLive, MidiNoteOnShiftsThePitch)
{
    Probe probe;
    PlayThrough({"--set", "Keyboard Pitch=1"}, true, probe);
    if (HasFatalFailure()) return;
    const Analysis expected = Offline(12, probe.rate);
    EXPECT_NEAR(expected.frequency, 2 * kToneHz, 2 * kToneHz * 0.01);
    for (int ch = 0; ch < 2; ++ch) {
        const Analysis a = Analyse(probe.recorded[ch], kRecordFrames / 2, probe.rate);
        EXPECT_NEAR(a.frequency, 2 * kToneHz, 2 * kToneHz * 0.01) << "channel " << ch;
        EXPECT_NEAR(20 * std::log10(a.rms / expected.rms), 0.0, 0.5) << "channel " << ch;
    }
}

// Every refusal is one line that says why; JACK's own status is put in words, and libjack's lines are kept
// off the terminal. A probe client holds the name "kordeltaken".
TEST_F(KordelLive, RefusesWithAReason)
{
    Probe holder;
    ASSERT_TRUE(holder.Open("kordeltaken"));
    const std::string live = std::string(KORDEL_BINARY_DIR) + "/bin/kordel-live";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
        bool oneLine;
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "unknown option", false},
        {{"--set", "Shift"}, 2, "a setting is NAME=VALUE, not \"Shift\"", false},
        {{"--set", "Nope=1"}, 2, "kordel live: no parameter \"Nope\"", true},
        {{"--set", "Shift=99"}, 2, "kordel live: Shift takes -12 to 12, not 99", true},
        {{"--set", "Sync=1.5"}, 2, "Sync takes whole numbers from 0 to 2", true},
        {{"--set", "LAST=1"}, 2, "marks the end of the parameter table", true},
        {{"--bundle", "/nonexistent"}, 1, "/nonexistent", true},
        {{"--server", "kordelnosuchserver"}, 1,
         "cannot connect to the JACK server \"kordelnosuchserver\": it is not running", true},
        {{"--name", "kordeltaken"}, 1, "another JACK client is already called \"kordeltaken\" (--name)", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {live, "--name", "kordelbad", "--no-editor"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(testproc::RunToEnd(argv, {}, mTemp / "bad.log", 60), c.status) << c.args[0];
        const std::string said = testproc::ReadFile(mTemp / "bad.log");
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.oneLine) {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
}

// On the dummy server the system ports exist, so --connect joins them.
TEST_F(KordelLive, ConnectJoinsTheSystemPorts)
{
    ASSERT_TRUE(mLive.Start({std::string(KORDEL_BINARY_DIR) + "/bin/kordel-live", "--name", "kordellive", "--connect"},
                            {"DISPLAY="}, mTemp / "live.log"));
    Probe probe;
    ASSERT_TRUE(probe.Open("kordelprobe"));
    ASSERT_TRUE(probe.WaitForPort("kordellive:out_r", [&] { return mLive.Running(); })) << mLive.Output();
    bool connected = false;
    for (const auto end = std::chrono::steady_clock::now() + Probe::kPatience;
         !connected && mLive.Running() && std::chrono::steady_clock::now() < end;) {
        connected = mLive.Output().find("running as") != std::string::npos;
        if (!connected) usleep(20000);
    }
    ASSERT_TRUE(connected) << mLive.Output();
    const std::pair<const char*, const char*> links[] = {{"system:capture_1", "kordellive:in_l"},
                                                        {"system:capture_2", "kordellive:in_r"},
                                                        {"kordellive:out_l", "system:playback_1"},
                                                        {"kordellive:out_r", "system:playback_2"}};
    for (const auto& [from, to] : links)
        EXPECT_TRUE(jack_port_connected_to(jack_port_by_name(probe.client, from), to)) << from << " -> " << to;
    EXPECT_EQ(mLive.Stop(60), 0) << mLive.Output();
}

// With a display the editor opens in a window titled "Kordel", at the desktop's scale (GDK_SCALE 2: twice the
// editor's size in pixels); the window manager's close (WM_DELETE_WINDOW, sent here by hand since Xvfb runs
// none), sent once as soon as the window is mapped, while the client may still be showing and drawing it,
// stops the client cleanly.
TEST_F(KordelLive, ClosingTheEditorWindowStopsItCleanly)
{
    if (!kordel_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    kordel_test::PrivateXvfb server;
    ASSERT_FALSE(server.Display().empty());
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);
    // Told of every top-level window's mapping, as a window manager is.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    ASSERT_TRUE(mLive.Start({std::string(KORDEL_BINARY_DIR) + "/bin/kordel-live", "--name", "kordellive"},
                            {"DISPLAY=" + server.Display(), "GDK_SCALE=2"}, mTemp / "live.log"));

    Window window = 0;
    for (const auto end = std::chrono::steady_clock::now() + Probe::kPatience;
         !window && mLive.Running() && std::chrono::steady_clock::now() < end;) {
        if (!XPending(display)) {
            pollfd readable{ConnectionNumber(display), POLLIN, 0};
            poll(&readable, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify || event.xmap.event != DefaultRootWindow(display)) continue;
        char* name = nullptr;
        if (XFetchName(display, event.xmap.window, &name) && name) {
            if (std::string(name) == "Kordel") window = event.xmap.window;
            XFree(name);
        }
    }
    ASSERT_NE(window, 0u) << mLive.Output();

    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    EXPECT_TRUE(XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, 2u * kEditorWidth);
    EXPECT_EQ(height, 2u * kEditorHeight);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    // One close, as a user clicks the close box once.
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);
    const int status = mLive.Wait(std::chrono::duration<double>(Probe::kPatience).count());
    // The window goes when the client ends: asking after it then fails, as expected.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes{};
    const bool up = XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    XCloseDisplay(display);
    XSetErrorHandler(previous);

    EXPECT_EQ(status, 0) << (up ? "the window stayed up\n" : "the window went, the client stayed\n") << mLive.Output();
    EXPECT_NE(mLive.Output().find("kordel live: stopped"), std::string::npos) << mLive.Output();
    EXPECT_TRUE(std::filesystem::exists(mConfig.PreferencesFile("org.kordel.Kordel")));
}
