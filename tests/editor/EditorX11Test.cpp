// The editor in a real X11 window on a private Xvfb server, driven by xdotool as a user would.

#include <cstdio>
#include <functional>

#include "engine/KordelValueText.h"
#include "tests/editor/EditorFixture.h"
#include "tests/support/PrivateXvfb.h"

using kordel_test::OnPath;
using kordel_test::PrivateXvfb;

TEST_F(EditorFixture, RealWindowUnderXvfbTakesXdotoolInput)
{
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    // The view system keeps its display connection for the life of the process, so the server is stopped at
    // exit, once nothing talks to it any more.
    static PrivateXvfb server;
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb did not start";
    setenv("DISPLAY", server.Display().c_str(), 1);

    OpenEditor(false);
    ASSERT_EQ(KWindowAttachX11(window, server.Display().c_str(), 0), noErr);
    ShowWindow(window);
    Pump(0.2);
    // The server and xdotool run beside a loaded machine: wait for each effect rather than a fixed time.
    auto waitFor = [&](const std::function<bool()>& done) {
        for (double end = KRunLoopNow() + 5; !done() && KRunLoopNow() < end;) Pump(0.02);
        return done();
    };
    const unsigned long x = KWindowGetX11Window(window);
    ASSERT_NE(x, 0u);
    auto xdotool = [&](const std::string& actions) {
        const std::string command = "DISPLAY=" + server.Display() + " xdotool " + actions + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    const std::string id = std::to_string(x);

    kordel->m_bSyncRequest = 0;
    const HIPoint sync = Centre(Find(FourCC("SYNC"), 0));
    xdotool("mousemove --window " + id + " " + std::to_string(int(sync.x)) + " " + std::to_string(int(sync.y)) +
            " click 1");
    EXPECT_TRUE(waitFor([&] { return kordel->m_bSyncRequest.load() == 1; }));

    // A drag upward on the Speed knob raises Playback Speed; its field follows.
    const HIPoint knob = Centre(Bound(23));
    const std::string kx = std::to_string(int(knob.x));
    xdotool("mousemove --window " + id + " " + kx + " " + std::to_string(int(knob.y)) + " mousedown 1 mousemove --window " +
            id + " " + kx + " " + std::to_string(int(knob.y) - 10) + " mousemove --window " + id + " " + kx + " " +
            std::to_string(int(knob.y) - 20) + " mouseup 1");
    EXPECT_TRUE(waitFor([&] { return Param(23) > 2.0f; })) << Param(23);
    EXPECT_TRUE(waitFor([&] { return Text(Bound(1023)) == KordelValueText(23, Param(23)); }));

    // A right click on the Tempo knob starts learning Tempo.
    const HIPoint tempo = Centre(Bound(24));
    xdotool("mousemove --window " + id + " " + std::to_string(int(tempo.x)) + " " + std::to_string(int(tempo.y)) +
            " click 3");
    EXPECT_TRUE(waitFor([&] { return LearnProperty() == 24; }));
    unsetenv("DISPLAY");
}
