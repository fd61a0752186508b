// The interface in the LV2 tools and in real hosts: lilv finds it with its binary, the descriptions parse
// as Turtle, and jalv.gtk3 (inside its window) and jalv -s (in the interface's own) on a private JACK server
// (dummy driver) and a private Xvfb show it, as screenshots in the test's output folder show. A test skips when its tools are not installed.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "hosts/lv2/ui/KordelLv2Ui.h"
#include "tests/hosts/jack/TestProcess.h"
#include "tests/hosts/lv2/Lv2PathFixture.h"
#include "tests/support/TempConfigHome.h"
// Last: Xlib's macros would otherwise rename what the headers above declare.
#include "tests/hosts/lv2ui/Lv2UiSupport.h"

using namespace kordel_lv2;
using namespace lv2uitest;
using testproc::HaveProgram;
using testproc::ReadFile;
using testproc::RunToEnd;

namespace {

using Lv2UiHosts = Lv2PathFixture;

// A viewable window of the given size below `window` (depth first), or 0.
Window FindViewable(Display* display, Window window, int width, int height)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable && a.width == width &&
        a.height == height)
        return window;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = FindViewable(display, children[i], width, height);
    if (children) XFree(children);
    return found;
}

// The top-level window with this title, or 0.
Window FindTitled(Display* display, const char* title)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == title) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

bool WriteScreenshot(Display* display, const std::string& path)
{
    const int w = DisplayWidth(display, DefaultScreen(display)), h = DisplayHeight(display, DefaultScreen(display));
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(data + y * stride)[x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    XDestroyImage(image);
    return ok;
}

}  // namespace

TEST_F(Lv2UiHosts, LilvFindsTheInterfaceAndTheDescriptionsParse)
{
    if (!HaveProgram("lv2info")) GTEST_SKIP() << "lv2info is not installed";
    ASSERT_EQ(RunToEnd({"lv2info", kPluginUri}, mEnv, mTemp / "lv2info.log"), 0) << ReadFile(mTemp / "lv2info.log");
    const std::string out = ReadFile(mTemp / "lv2info.log");
    EXPECT_NE(out.find(std::string("UIs:\n\t\t") + kUiUri + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Class:  http://lv2plug.in/ns/extensions/ui#X11UI"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("/kordel.lv2/") + kUiBinaryName), std::string::npos) << out;

    if (!HaveProgram("serdi")) GTEST_SKIP() << "serdi is not installed";
    for (const char* name : {"manifest.ttl", "kordel.ttl"}) {
        const std::string file = std::string(KORDEL_BUNDLE_DIR) + "/" + name;
        EXPECT_EQ(RunToEnd({"serdi", "-i", "turtle", "-o", "ntriples", file}, {}, mTemp / "serdi.log"), 0)
            << name << ": " << ReadFile(mTemp / "serdi.log");
        const std::string triples = ReadFile(mTemp / "serdi.log");
        EXPECT_NE(triples.find(std::string("<") + kUiUri + "> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> "
                                                       "<http://lv2plug.in/ns/extensions/ui#X11UI>"),
                  std::string::npos)
            << name;
    }
    const std::string triples = ReadFile(mTemp / "serdi.log");
    for (const char* feature : {"requiredFeature> <http://lv2plug.in/ns/extensions/ui#idleInterface>",
                                "requiredFeature> <http://lv2plug.in/ns/ext/urid#map>",
                                "extensionData> <http://lv2plug.in/ns/extensions/ui#idleInterface>",
                                "extensionData> <http://lv2plug.in/ns/extensions/ui#showInterface>",
                                "optionalFeature> <http://lv2plug.in/ns/extensions/ui#resize>",
                                "optionalFeature> <http://lv2plug.in/ns/extensions/ui#noUserResize>",
                                "optionalFeature> <http://lv2plug.in/ns/ext/log#log>"})
        EXPECT_NE(triples.find(feature), std::string::npos) << feature;
    // The host's scale reaches the interface only if the interface says it takes it.
    const std::string ui = std::string("<") + kUiUri + "> ";
    for (const char* option : {"<http://lv2plug.in/ns/lv2core#optionalFeature> <http://lv2plug.in/ns/ext/options#options>",
                               "<http://lv2plug.in/ns/ext/options#supportedOption> "
                               "<http://lv2plug.in/ns/extensions/ui#scaleFactor>"})
        EXPECT_NE(triples.find(ui + option), std::string::npos) << option;
    EXPECT_EQ(triples.find("instance-access"), std::string::npos);
}

// jalv.gtk3 embeds the interface in its window; the console jalv with -s shows it in the interface's own
// window through ui:showInterface.
TEST_F(Lv2UiHosts, JalvShowsTheInterface)
{
    struct Case {
        const char* program;
        std::vector<std::string> argv;
        bool embedded;
        const char* screenshot;
        const char* title;  // of jalv.gtk3's window: the plug-in's name
    };
    for (const Case& c : {Case{"jalv.gtk3", {"jalv.gtk3", "--jack-name", "kordelui", kPluginUri}, true, "jalv-gtk3.png", "Kordel"},
                          Case{"jalv", {"jalv", "-s", "-n", "kordelui", kPluginUri}, false, "jalv-s.png", "Kordel"},
                          Case{"jalv.gtk3", {"jalv.gtk3", "--jack-name", "kordelui", kPluginUri + std::string("-hq")}, true,
                               "jalv-gtk3-hq.png", "Kordel HQ"}}) {
        SCOPED_TRACE(c.screenshot);
        for (const char* tool : {c.program, "jackd", "jack_wait", "Xvfb"})
            if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        kordel_test::PrivateXvfb server("1600x1200x24");
        ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
        Display* display = XOpenDisplay(server.Display().c_str());
        ASSERT_NE(display, nullptr);
        testproc::JackServer jack;
        ASSERT_TRUE(jack.Start(mTemp.Path())) << jack.Log();

        const std::string runtime = mTemp / (std::string("run-") + c.screenshot);
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        std::vector<std::string> env = mEnv;
        env.insert(env.end(), {"DISPLAY=" + server.Display(), "XDG_RUNTIME_DIR=" + runtime, "NO_AT_BRIDGE=1"});
        // The console jalv reads commands from standard input and ends at its end: a FIFO held open.
        const std::string fifo = mTemp / (std::string(c.screenshot) + ".in");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int commands = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(commands, 0);
        testproc::Child jalv;
        ASSERT_TRUE(jalv.Start(c.argv, env, mTemp / (std::string(c.screenshot) + ".log"), fifo));

        // Our window, inside jalv's or on its own, drawing the editor as the editor draws itself at the defaults.
        const auto reference = Pixels(Reference(mTemp.Path(), {}), kSpeedKnob);
        ASSERT_FALSE(reference.empty());
        Window host = 0, ui = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end && jalv.Running()) {
            host = c.embedded ? FindTitled(display, c.title) : DefaultRootWindow(display);
            ui = host ? FindViewable(display, host, kEditorWidth, kEditorHeight) : 0;
            if (ui && Differing(Pixels(display, ui, kSpeedKnob), reference) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_NE(host, 0u) << jalv.Output();
        ASSERT_NE(ui, 0u) << jalv.Output();
        EXPECT_NE(ui, host) << "the interface sits inside the host's window";
        EXPECT_EQ(Differing(Pixels(display, ui, kSpeedKnob), reference), 0u);

        const std::string folder = std::string(KORDEL_BINARY_DIR) + "/tests/output/lv2ui";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(WriteScreenshot(display, folder + "/" + c.screenshot));

        EXPECT_TRUE(jalv.Running()) << jalv.Output();
        // After an interface of its own, jalv's console waits for the end of the session twice (jalv 1.6.6):
        // the first SIGTERM ends the interface's loop, a later one ends jalv. Two sent at once may arrive as
        // one, so SIGTERM is sent again until jalv has ended.
        int status = -1;
        for (const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             status == -1 && std::chrono::steady_clock::now() < stop;) {
            jalv.Signal(SIGTERM);
            status = jalv.Wait(1);
        }
        EXPECT_EQ(status, 0) << jalv.Output();
        close(commands);
        XCloseDisplay(display);
        EXPECT_EQ(jack.Stop(), 0) << jack.Log();
    }
}
