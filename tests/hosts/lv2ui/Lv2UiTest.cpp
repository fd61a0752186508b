// The LV2 interface loaded with dlopen into this process and instantiated by a fake host: its parent is a
// window of a private Xvfb server, it gets the URID map, touch and resize, and its port writes and messages
// are recorded. Port events and notify messages must move the editor's controls (pixels compared with the
// editor's own pictures at the same values), and xdotool input must come back as port writes, gestures and
// messages; two interfaces in one process must not disturb each other.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "hosts/lv2/KordelLv2Plugins.h"
#include "hosts/lv2/ui/KordelLv2Ui.h"
#include "tests/hosts/jack/TestProcess.h"
#include "tests/hosts/lv2/Lv2LogRecorder.h"
#include "tests/support/BrokenLayoutBundle.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/TempConfigHome.h"
// Last: Xlib's macros (Bool, None…) would otherwise rename what the headers above declare.
#include "tests/hosts/lv2ui/Lv2UiSupport.h"

using namespace kordel_lv2;
using namespace lv2uitest;

namespace {

// The host side of one interface: what it was told and what it offers.
struct FakeHost {
    struct Write {
        uint32_t port, size, protocol;
        std::vector<uint8_t> data;
        float Float() const
        {
            float v = 0;
            if (data.size() == sizeof v) std::memcpy(&v, data.data(), sizeof v);
            return v;
        }
    };
    // Writes and touches in the order they came.
    struct Touch {
        uint32_t port;
        bool grabbed;
        size_t writesBefore;
    };
    std::vector<Write> writes;
    std::vector<Touch> touches;
    int width = 0, height = 0;
    // What the host offers lives as long as the interface.
    LV2UI_Resize resize{};
    LV2UI_Touch touch{};
};

std::map<std::string, LV2_URID>& Urids()
{
    static std::map<std::string, LV2_URID> urids;
    return urids;
}

LV2_URID Map(LV2_URID_Map_Handle, const char* uri)
{
    auto [it, added] = Urids().emplace(uri, LV2_URID(Urids().size() + 1));
    return it->second;
}

void WriteTo(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    auto* host = static_cast<FakeHost*>(controller);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    host->writes.push_back({port, size, protocol, std::vector<uint8_t>(bytes, bytes + size)});
}

int Resize(LV2UI_Feature_Handle handle, int width, int height)
{
    auto* host = static_cast<FakeHost*>(handle);
    host->width = width;
    host->height = height;
    return 0;
}

void TouchPort(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
{
    auto* host = static_cast<FakeHost*>(handle);
    host->touches.push_back({port, grabbed, host->writes.size()});
}

class Lv2Ui : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!OnPath("Xvfb") || !OnPath("xdotool")) return;
        // The view system keeps its display connection for the life of the process: the server stays up
        // until the program ends.
        static kordel_test::PrivateXvfb server("1600x1200x24");
        sServer = &server;
        if (server.Display().empty()) return;
        setenv("DISPLAY", server.Display().c_str(), 1);
        // The desktop's scale is not the test's: without the host's option the interface draws at 1.
        unsetenv("GDK_SCALE");
        sDisplay = XOpenDisplay(server.Display().c_str());
        sLibrary = dlopen((std::string(KORDEL_BUNDLE_DIR) + "/" + kUiBinaryName).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (sLibrary) {
            auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(sLibrary, "lv2ui_descriptor"));
            sDescriptor = entry ? entry(0) : nullptr;
        }
    }

    void SetUp() override
    {
        if (!sServer) GTEST_SKIP() << "Xvfb and xdotool are needed";
        ASSERT_NE(sDisplay, nullptr) << "Xvfb did not start";
        ASSERT_NE(sLibrary, nullptr) << dlerror();
        ASSERT_NE(sDescriptor, nullptr);
        ASSERT_STREQ(sDescriptor->URI, kUiUri);
        mReferences = mTemp.Path();
    }

    void TearDown() override
    {
        for (auto& ui : mUis)
            if (ui.handle) sDescriptor->cleanup(ui.handle);
        for (auto& ui : mUis)
            if (ui.parent) XDestroyWindow(sDisplay, ui.parent);
        if (sDisplay) XSync(sDisplay, False);
    }

    struct Instance {
        std::unique_ptr<FakeHost> host;
        Window parent = 0;
        Window widget = 0;
        LV2UI_Handle handle = nullptr;
    };

    // An interface in a new top-level window at (x, y); with a scale, the host gives it as ui:scaleFactor.
    Instance& Open(int x, int y, float scale = 0, const char* pluginUri = kPluginUri)
    {
        Instance ui;
        ui.host = std::make_unique<FakeHost>();
        const int factor = scale > 0 ? int(scale) : 1;
        ui.parent = XCreateSimpleWindow(sDisplay, DefaultRootWindow(sDisplay), x, y, unsigned(kEditorWidth * factor),
                                        unsigned(kEditorHeight * factor), 0, 0, 0);
        XMapRaised(sDisplay, ui.parent);
        XSync(sDisplay, False);
        static LV2_URID_Map map{nullptr, Map};
        ui.host->resize = {ui.host.get(), Resize};
        ui.host->touch = {ui.host.get(), TouchPort};
        const LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t(ui.parent))};
        const LV2_Feature mapFeature{LV2_URID__map, &map};
        const LV2_Feature resizeFeature{LV2_UI__resize, &ui.host->resize};
        const LV2_Feature touchFeature{LV2_UI__touch, &ui.host->touch};
        const LV2_Options_Option options[] = {
            {LV2_OPTIONS_INSTANCE, 0, Map(nullptr, LV2_UI__scaleFactor), sizeof scale, Map(nullptr, LV2_ATOM__Float), &scale},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        const LV2_Feature* features[] = {&parent, &mapFeature, &resizeFeature, &touchFeature,
                                         scale > 0 ? &optionsFeature : nullptr, nullptr};
        LV2UI_Widget widget = nullptr;
        ui.handle = sDescriptor->instantiate(sDescriptor, pluginUri, KORDEL_BUNDLE_DIR "/", WriteTo, ui.host.get(),
                                             &widget, features);
        ui.widget = Window(reinterpret_cast<uintptr_t>(widget));
        mUis.push_back(std::move(ui));
        Pump(0.2);
        // Its first word to the plug-in asks for every value the effect holds.
        if (mUis.back().handle) {
            EXPECT_EQ(Messages(*mUis.back().host), (std::vector<std::pair<std::string, int32_t>>{
                                                        {KORDEL_LV2__Refresh, INT32_MIN}}));
            mUis.back().host->writes.clear();
        }
        return mUis.back();
    }

    // An interface as jalv -s opens it: only the URID map, no parent window; the caller cleans it up.
    static LV2UI_Handle OpenWithoutParent(const char* pluginUri, FakeHost& host, LV2UI_Widget& widget)
    {
        static LV2_URID_Map map{nullptr, Map};
        const LV2_Feature mapFeature{LV2_URID__map, &map};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        return sDescriptor->instantiate(sDescriptor, pluginUri, KORDEL_BUNDLE_DIR "/", WriteTo, &host, &widget, features);
    }

    void Close(Instance& ui)
    {
        sDescriptor->cleanup(ui.handle);
        ui.handle = nullptr;
        Pump(0.05);
    }

    // The host's idle calls at about 60 Hz for a while.
    void Pump(double seconds)
    {
        auto idle = static_cast<const LV2UI_Idle_Interface*>(sDescriptor->extension_data(LV2_UI__idleInterface));
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            for (auto& ui : mUis)
                if (ui.handle) idle->idle(ui.handle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
    }

    bool PumpUntil(const std::function<bool()>& done, double seconds = 5)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) Pump(0.02);
        return done();
    }

    void Xdotool(const std::string& actions)
    {
        const std::string command = "DISPLAY=" + sServer->Display() + " xdotool " + actions + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The box of the interface against the editor's own picture at these values, after these clicks.
    bool Shows(const Instance& ui, const Box& box, const std::map<int, float>& values, const std::vector<Box>& clicks = {},
               int scale = 1)
    {
        const std::string png = Reference(mReferences, values, clicks, scale);
        EXPECT_FALSE(png.empty()) << "kordel-editor made no reference picture";
        const auto reference = Pixels(png, box);
        return PumpUntil([&] { return Differing(Pixels(sDisplay, ui.widget, box), reference) == 0; }, 3);
    }

    void PortEvent(const Instance& ui, uint32_t port, float value)
    {
        sDescriptor->port_event(ui.handle, port, sizeof value, 0, &value);
    }

    // A notify message from the plug-in, as the host hands it over (atom:eventTransfer); a learn state
    // carries the controllers' bindings.
    void Notify(const Instance& ui, const char* type, int32_t parameter, const float* value = nullptr,
                const std::vector<int32_t>* controllers = nullptr)
    {
        static LV2_URID_Map map{nullptr, Map};
        alignas(8) uint8_t buffer[1024];
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &map);
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object(&forge, &frame, 0, Map(nullptr, type));
        lv2_atom_forge_key(&forge, Map(nullptr, KORDEL_LV2__parameter));
        lv2_atom_forge_int(&forge, parameter);
        if (value) {
            lv2_atom_forge_key(&forge, Map(nullptr, KORDEL_LV2__value));
            lv2_atom_forge_float(&forge, *value);
        }
        if (controllers) {
            lv2_atom_forge_key(&forge, Map(nullptr, KORDEL_LV2__controllers));
            lv2_atom_forge_vector(&forge, sizeof(int32_t), Map(nullptr, LV2_ATOM__Int), uint32_t(controllers->size()),
                                  controllers->data());
        }
        lv2_atom_forge_pop(&forge, &frame);
        const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
        sDescriptor->port_event(ui.handle, kPortNotify, uint32_t(sizeof *atom + atom->size),
                                Map(nullptr, LV2_ATOM__eventTransfer), buffer);
    }

    // The messages written to the control port, as (object type, kordel:parameter or INT32_MIN).
    static std::vector<std::pair<std::string, int32_t>> Messages(const FakeHost& host)
    {
        std::vector<std::pair<std::string, int32_t>> out;
        for (const auto& w : host.writes) {
            if (w.port != kPortControl) continue;
            EXPECT_EQ(w.protocol, Map(nullptr, LV2_ATOM__eventTransfer));
            const auto* atom = reinterpret_cast<const LV2_Atom*>(w.data.data());
            EXPECT_EQ(w.size, sizeof *atom + atom->size);
            EXPECT_EQ(atom->type, Map(nullptr, LV2_ATOM__Object));
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
            std::string type;
            for (const auto& [uri, urid] : Urids())
                if (urid == object->body.otype) type = uri;
            const LV2_Atom* parameter = nullptr;
            lv2_atom_object_get(object, Map(nullptr, KORDEL_LV2__parameter), &parameter, 0);
            out.emplace_back(type, parameter && parameter->type == Map(nullptr, LV2_ATOM__Int)
                                       ? reinterpret_cast<const LV2_Atom_Int*>(parameter)->body
                                       : INT32_MIN);
        }
        return out;
    }

    // A press at the box's centre, two moves by (dx, dy) each, and the release, through the X server.
    void Drag(const Instance& ui, const Box& box, int dx, int dy)
    {
        const std::string w = std::to_string(ui.widget);
        std::string actions = "mousemove --window " + w + " " + std::to_string(box.CentreX()) + " " +
                              std::to_string(box.CentreY()) + " mousedown 1";
        for (int step = 1; step <= 2; ++step)
            actions += " mousemove --window " + w + " " + std::to_string(box.CentreX() + step * dx) + " " +
                       std::to_string(box.CentreY() + step * dy);
        Xdotool(actions + " mouseup 1");
    }
    void Click(const Instance& ui, const Box& box, int button = 1)
    {
        Xdotool("mousemove --window " + std::to_string(ui.widget) + " " + std::to_string(box.CentreX()) + " " +
                std::to_string(box.CentreY()) + " click " + std::to_string(button));
    }

    static inline kordel_test::PrivateXvfb* sServer = nullptr;
    static inline Display* sDisplay = nullptr;
    static inline void* sLibrary = nullptr;
    static inline const LV2UI_Descriptor* sDescriptor = nullptr;

    TempConfigHome mConfig;
    testproc::TempDir mTemp;
    std::string mReferences;
    std::list<Instance> mUis;  // references to its instances stay valid
};

}  // namespace

TEST_F(Lv2Ui, ShowsTheEditorInTheParentAndFollowsPortEventsAndNotifyMessages)
{
    Instance& ui = Open(0, 0);
    ASSERT_NE(ui.handle, nullptr);
    ASSERT_NE(ui.widget, 0u);
    EXPECT_NE(sDescriptor->extension_data(LV2_UI__idleInterface), nullptr);
    // The widget is a child of the host's window, at the editor's fixed size, told through ui:resize.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(sDisplay, ui.widget, &root, &parent, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(parent, ui.parent);
    EXPECT_EQ(ui.host->width, kEditorWidth);
    EXPECT_EQ(ui.host->height, kEditorHeight);
    EXPECT_TRUE(Shows(ui, kSpeedKnob, {}));
    ASSERT_GT(Differing(Pixels(Reference(mReferences, {}), kSpeedKnob),
                        Pixels(Reference(mReferences, {{23, 4.0f}}), kSpeedKnob)),
              100u)
        << "the pictures tell the knob's positions apart";

    // A control port's value moves its knob; a change the effect made itself comes as a notify message.
    PortEvent(ui, 23, 4.0f);
    const float tempo = 200.0f;
    Notify(ui, KORDEL_LV2__ParameterChange, 24, &tempo);
    EXPECT_TRUE(Shows(ui, kSpeedKnob, {{23, 4.0f}, {24, 200.0f}}));
    EXPECT_TRUE(Shows(ui, kTempoKnob, {{23, 4.0f}, {24, 200.0f}}));
    // Out of range, not a number, a port that is no parameter, a truncated or foreign message: no change.
    PortEvent(ui, 23, 100.0f);
    PortEvent(ui, 24, NAN);
    PortEvent(ui, kPortLatency, 7.0f);
    const float bad = 40.0f;
    Notify(ui, KORDEL_LV2__ParameterChange, 99, &bad);
    Notify(ui, KORDEL_LV2__Realign, 24, &bad);
    uint8_t shortAtom[4] = {};
    sDescriptor->port_event(ui.handle, kPortNotify, sizeof shortAtom, Map(nullptr, LV2_ATOM__eventTransfer), shortAtom);
    EXPECT_TRUE(Shows(ui, kSpeedKnob, {{23, 4.0f}, {24, 200.0f}})) << "4 is the maximum";
    EXPECT_TRUE(Shows(ui, kTempoKnob, {{23, 4.0f}, {24, 200.0f}}));
    // What the host reported is never written back to it.
    EXPECT_TRUE(ui.host->writes.empty());
}

TEST_F(Lv2Ui, AKnobDragIsWrittenToItsPortBetweenTouchBeginAndEnd)
{
    Instance& ui = Open(0, 0);
    ASSERT_NE(ui.handle, nullptr);
    Drag(ui, kSpeedKnob, 0, -10);
    ASSERT_TRUE(PumpUntil([&] { return ui.host->touches.size() >= 2; })) << ui.host->touches.size();

    const FakeHost& host = *ui.host;
    ASSERT_EQ(host.touches.size(), 2u);
    EXPECT_EQ(host.touches[0].port, 23u);
    EXPECT_TRUE(host.touches[0].grabbed);
    EXPECT_EQ(host.touches[1].port, 23u);
    EXPECT_FALSE(host.touches[1].grabbed);
    ASSERT_FALSE(host.writes.empty());
    // Every write of the drag is a float to port 23 inside the gesture, rising from the default.
    EXPECT_EQ(host.touches[0].writesBefore, 0u);
    EXPECT_EQ(host.touches[1].writesBefore, host.writes.size());
    float last = 1.0f;
    for (const auto& write : host.writes) {
        EXPECT_EQ(write.port, 23u);
        EXPECT_EQ(write.protocol, 0u);
        EXPECT_EQ(write.size, sizeof(float));
        EXPECT_GE(write.Float(), last);
        last = write.Float();
    }
    EXPECT_GT(last, 1.0f);
    EXPECT_LE(last, 4.0f);
    // The knob shows what was written.
    EXPECT_TRUE(Shows(ui, kSpeedKnob, {{23, last}}));
}

// The pad sets two parameters: both ports are written inside their gestures, rightwards faster and upwards
// higher.
TEST_F(Lv2Ui, APadDragWritesBothOfItsPorts)
{
    Instance& ui = Open(0, 0);
    ASSERT_NE(ui.handle, nullptr);
    Drag(ui, kPad, 30, -30);
    std::map<uint32_t, float> last;
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& write : ui.host->writes) last[write.port] = write.Float();
        return last.count(0) && last.count(23) && last[0] > 0.0f && last[23] > 1.0f;
    })) << ui.host->writes.size() << " writes";
    for (const auto& write : ui.host->writes) {
        EXPECT_TRUE(write.port == 0 || write.port == 23) << write.port;
        EXPECT_EQ(write.protocol, 0u);
    }
    EXPECT_LE(last[0], 12.0f);
    EXPECT_LE(last[23], 4.0f);
    // Each port is grabbed before the first write and released after the last.
    ASSERT_EQ(ui.host->touches.size(), 4u);
    for (uint32_t port : {0u, 23u}) {
        int begins = 0, ends = 0;
        for (const auto& t : ui.host->touches) {
            if (t.port != port) continue;
            if (t.grabbed && t.writesBefore == 0) ++begins;
            if (!t.grabbed && t.writesBefore == ui.host->writes.size()) ++ends;
        }
        EXPECT_EQ(begins, 1) << port;
        EXPECT_EQ(ends, 1) << port;
    }
}

TEST_F(Lv2Ui, ContextClicksAndCommandsBecomeMessages)
{
    Instance& ui = Open(0, 0);
    ASSERT_NE(ui.handle, nullptr);
    Click(ui, kTempoKnob, 3);
    ASSERT_TRUE(PumpUntil([&] { return !Messages(*ui.host).empty(); }));
    Click(ui, kSyncButton);
    ASSERT_TRUE(PumpUntil([&] { return Messages(*ui.host).size() >= 2; }));
    Click(ui, kPhaseButton);
    ASSERT_TRUE(PumpUntil([&] { return Messages(*ui.host).size() >= 3; }));
    const auto messages = Messages(*ui.host);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], std::make_pair(std::string(KORDEL_LV2__MidiLearn), int32_t(24)));
    EXPECT_EQ(messages[1], std::make_pair(std::string(KORDEL_LV2__Realign), INT32_MIN));
    EXPECT_EQ(messages[2], std::make_pair(std::string(KORDEL_LV2__PhaseRestart), INT32_MIN));
    // A context click sets no parameter.
    for (const auto& write : ui.host->writes) EXPECT_EQ(write.port, kPortControl);
}

// The plug-in's learn state reaches the editor: the waiting control is marked, and a bound controller shows
// on its control until the binding goes; a table of the wrong size changes nothing.
TEST_F(Lv2Ui, TheLearnStateShowsOnTheWaitingAndTheBoundControls)
{
    Instance& ui = Open(0, 0);
    ASSERT_NE(ui.handle, nullptr);
    ASSERT_TRUE(Shows(ui, kTempoKnob, {}));
    const auto plain = Pixels(Reference(mReferences, {}), kTempoKnob);
    auto marked = [&] { return Differing(Pixels(sDisplay, ui.widget, kTempoKnob), plain) > 20; };
    std::vector<int32_t> none(kMidiControllers, -1), bound = none;
    bound[7] = int32_t(kKordelParTempo);

    Notify(ui, KORDEL_LV2__MidiLearn, int32_t(kKordelParTempo), nullptr, &none);
    EXPECT_TRUE(PumpUntil(marked)) << "the knob waits for a controller";
    Notify(ui, KORDEL_LV2__MidiLearn, -1, nullptr, &none);
    EXPECT_TRUE(Shows(ui, kTempoKnob, {}));
    Notify(ui, KORDEL_LV2__MidiLearn, -1, nullptr, &bound);
    EXPECT_TRUE(PumpUntil(marked)) << "controller 7 is bound to the knob";
    const auto badge = Pixels(sDisplay, ui.widget, kTempoKnob);
    // Short tables and a learn state without one leave the bindings as they are.
    const std::vector<int32_t> shortTable(kMidiControllers - 1, -1);
    Notify(ui, KORDEL_LV2__MidiLearn, -1, nullptr, &shortTable);
    Notify(ui, KORDEL_LV2__MidiLearn, -1);
    Pump(0.2);
    EXPECT_EQ(Differing(Pixels(sDisplay, ui.widget, kTempoKnob), badge), 0u);
    Notify(ui, KORDEL_LV2__MidiLearn, -1, nullptr, &none);
    EXPECT_TRUE(Shows(ui, kTempoKnob, {})) << "the binding is gone";
    EXPECT_TRUE(ui.host->writes.empty());
}

TEST_F(Lv2Ui, TwoInterfacesInOneProcessDoNotDisturbEachOther)
{
    Instance& a = Open(0, 0);
    Instance& b = Open(800, 0);
    ASSERT_NE(a.handle, nullptr);
    ASSERT_NE(b.handle, nullptr);
    PortEvent(a, 23, 4.0f);
    PortEvent(b, 0, 12.0f);
    EXPECT_TRUE(Shows(a, kSpeedKnob, {{23, 4.0f}}));
    EXPECT_TRUE(Shows(a, kShiftKnob, {{23, 4.0f}}));
    EXPECT_TRUE(Shows(b, kSpeedKnob, {{0, 12.0f}}));
    EXPECT_TRUE(Shows(b, kShiftKnob, {{0, 12.0f}}));

    // Closing one leaves the other working: it draws, follows its host and takes input.
    Close(b);
    PortEvent(a, 24, 200.0f);
    EXPECT_TRUE(Shows(a, kTempoKnob, {{23, 4.0f}, {24, 200.0f}}));
    Click(a, kTempoKnob, 3);
    EXPECT_TRUE(PumpUntil([&] { return !Messages(*a.host).empty(); }));
    EXPECT_TRUE(b.host->writes.empty());
    // Views made after the other editor emptied the class registry and the image cache: a pane and the
    // about box.
    Click(a, kCentreTab);
    EXPECT_TRUE(Shows(a, kSourcePane, {{23, 4.0f}, {24, 200.0f}}, {kCentreTab}));
    Click(a, kAboutButton);
    EXPECT_TRUE(Shows(a, kMiddle, {{23, 4.0f}, {24, 200.0f}}, {kCentreTab, kAboutButton}));
    Click(a, kMiddle);
    EXPECT_TRUE(Shows(a, kMiddle, {{23, 4.0f}, {24, 200.0f}}, {kCentreTab}));

    // A third one opened after that starts from the defaults, with its own fonts and images.
    Instance& c = Open(800, 0);
    ASSERT_NE(c.handle, nullptr);
    EXPECT_TRUE(Shows(c, kSpeedKnob, {}));
    EXPECT_TRUE(Shows(c, kTempoKnob, {}));
    EXPECT_TRUE(Shows(a, kSpeedKnob, {{23, 4.0f}, {24, 200.0f}}));
}

// A host may destroy its window before it cleans the interface up: the X errors of our window's end must
// not end the host's process.
TEST_F(Lv2Ui, SurvivesItsParentGoingFirst)
{
    Instance& ui = Open(0, 0);
    ASSERT_NE(ui.handle, nullptr);
    XDestroyWindow(sDisplay, ui.parent);
    ui.parent = 0;
    XSync(sDisplay, False);
    Close(ui);
    Instance& next = Open(0, 0);
    EXPECT_TRUE(Shows(next, kSpeedKnob, {}));
}

TEST_F(Lv2Ui, WithoutAParentItOpensAWindowOfItsOwn)
{
    FakeHost host;
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = OpenWithoutParent(kPluginUri, host, widget);
    ASSERT_NE(handle, nullptr);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    EXPECT_TRUE(XQueryTree(sDisplay, Window(reinterpret_cast<uintptr_t>(widget)), &root, &parent, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(parent, DefaultRootWindow(sDisplay));

    // A host without a parent window (jalv -s) shows and hides that window through ui:showInterface.
    const auto* show = static_cast<const LV2UI_Show_Interface*>(sDescriptor->extension_data(LV2_UI__showInterface));
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(sDescriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_TRUE(show && idle);
    auto mapState = [&] {
        XSync(sDisplay, False);
        XWindowAttributes attributes{};
        XGetWindowAttributes(sDisplay, Window(reinterpret_cast<uintptr_t>(widget)), &attributes);
        return attributes.map_state;
    };
    EXPECT_EQ(show->hide(handle), 0);
    EXPECT_EQ(mapState(), IsUnmapped);
    EXPECT_EQ(show->show(handle), 0);
    EXPECT_EQ(idle->idle(handle), 0) << "a shown window asks the host to go on";
    EXPECT_EQ(mapState(), IsViewable);
    EXPECT_EQ(show->hide(handle), 0);
    EXPECT_EQ(mapState(), IsUnmapped);
    sDescriptor->cleanup(handle);
}

// Each plug-in's interface says which plug-in it edits: the editor's header names it as the effect's own
// editor names its engine, and a window of the interface's own carries its name as its title.
TEST_F(Lv2Ui, NamesThePluginItEdits)
{
    std::vector<uint32_t> firstHeader;
    for (const Lv2PluginRow& plugin : kLv2Plugins) {
        SCOPED_TRACE(plugin.uri);
        Instance& ui = Open(0, 0, 0, plugin.uri);
        ASSERT_NE(ui.handle, nullptr);
        if (&plugin == kLv2Plugins) {
            EXPECT_STREQ(plugin.name, kKordelEngines[0].name) << "kordel-editor's picture is of this engine";
            EXPECT_TRUE(Shows(ui, kNameLabel, {})) << "the header names what the effect's editor names";
            firstHeader = Pixels(sDisplay, ui.widget, kNameLabel);
        } else {
            EXPECT_TRUE(PumpUntil([&] { return Differing(Pixels(sDisplay, ui.widget, kNameLabel), firstHeader) > 20; }))
                << "the header tells the plug-ins apart";
        }
        Close(ui);

        FakeHost host;
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle own = OpenWithoutParent(plugin.uri, host, widget);
        ASSERT_NE(own, nullptr);
        char* title = nullptr;
        ASSERT_TRUE(XFetchName(sDisplay, Window(reinterpret_cast<uintptr_t>(widget)), &title) && title);
        EXPECT_STREQ(title, plugin.name);
        XFree(title);
        sDescriptor->cleanup(own);
    }
}

TEST_F(Lv2Ui, AtTheHostsScaleOfTwoItDrawsAtTwiceTheDensity)
{
    Instance& ui = Open(0, 0, 2.0f);
    ASSERT_TRUE(ui.handle);
    // The host is asked for twice the size in device pixels, and the window is that large.
    EXPECT_EQ(ui.host->width, 2 * kEditorWidth);
    EXPECT_EQ(ui.host->height, 2 * kEditorHeight);
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    ASSERT_TRUE(XGetGeometry(sDisplay, ui.widget, &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, unsigned(2 * kEditorWidth));
    EXPECT_EQ(height, unsigned(2 * kEditorHeight));
    // It shows what the editor draws at a scale of 2, and a click lands where the knob is drawn.
    const Box tempo{2 * kTempoKnob.x, 2 * kTempoKnob.y, 2 * kTempoKnob.w, 2 * kTempoKnob.h};
    EXPECT_TRUE(Shows(ui, tempo, {}, {}, 2));
    Xdotool("mousemove --window " + std::to_string(ui.widget) + " " + std::to_string(tempo.CentreX()) + " " +
            std::to_string(tempo.CentreY()) + " click 3");
    ASSERT_TRUE(PumpUntil([&] { return !Messages(*ui.host).empty(); }));
    EXPECT_EQ(Messages(*ui.host)[0], std::make_pair(std::string(KORDEL_LV2__MidiLearn), int32_t(24)));
}

TEST_F(Lv2Ui, RefusesAnotherPluginAndAHostWithoutTheUridMap)
{
    LV2UI_Widget widget = nullptr;
    FakeHost host;
    const LV2_Feature* none[] = {nullptr};
    EXPECT_EQ(sDescriptor->instantiate(sDescriptor, "urn:other", KORDEL_BUNDLE_DIR "/", WriteTo, &host, &widget, none),
              nullptr);
    EXPECT_EQ(sDescriptor->instantiate(sDescriptor, kPluginUri, KORDEL_BUNDLE_DIR "/", WriteTo, &host, &widget, none),
              nullptr);
    static LV2_URID_Map map{nullptr, Map};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* onlyMap[] = {&mapFeature, nullptr};
    EXPECT_EQ(sDescriptor->instantiate(sDescriptor, kPluginUri, mTemp.Path().c_str(), WriteTo, &host, &widget, onlyMap),
              nullptr)
        << "a bundle without the editor";
    EXPECT_TRUE(host.writes.empty());
}

// The host names a bundle whose layout is broken: the interface is not made, and it says which layout file
// and line, as the editor's own host does; the process goes on, and the good bundle's interface still opens.
TEST_F(Lv2Ui, ABrokenLayoutIsRefusedNamingItsFileAndLine)
{
    const kordel_test::BrokenLayoutBundle broken =
        kordel_test::CopyBundleBreakingItsLayout(KORDEL_BUNDLE_DIR, std::filesystem::path(mTemp.Path()) / "kordel.lv2");
    ASSERT_GT(broken.line, 0) << "the layout's first <window> has a width to take away";
    static LV2_URID_Map map{nullptr, Map};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    FakeHost host;
    LV2UI_Widget widget = nullptr;
    kordel_test::CapturedStderr captured(mTemp / "stderr");
    ASSERT_TRUE(captured.Ok());
    const std::string bundlePath = broken.bundle.string() + "/";
    LV2UI_Handle handle = sDescriptor->instantiate(sDescriptor, kPluginUri, bundlePath.c_str(), WriteTo, &host, &widget, features);
    const std::string text = captured.Release();
    EXPECT_EQ(handle, nullptr);
    if (handle) sDescriptor->cleanup(handle);
    EXPECT_TRUE(host.writes.empty());
    EXPECT_NE(text.find(broken.layout.string() + ":" + std::to_string(broken.line) + ": a <window> needs width and height"),
              std::string::npos)
        << text;

    Instance& good = Open(0, 0);
    ASSERT_NE(good.handle, nullptr);
    EXPECT_TRUE(Shows(good, kSpeedKnob, {}));
}

// A refusal goes to the host's log as an error when the host offers one, else to standard error, never to
// both: another plug-in's URI, a bundle without the editor, a broken layout (its file and line).
TEST_F(Lv2Ui, ARefusalIsAnErrorInTheHostsLogWhenItOffersOne)
{
    const kordel_test::BrokenLayoutBundle broken =
        kordel_test::CopyBundleBreakingItsLayout(KORDEL_BUNDLE_DIR, std::filesystem::path(mTemp.Path()) / "kordel.lv2");
    ASSERT_GT(broken.line, 0);
    struct Refusal {
        const char* pluginUri;
        std::string bundle;
        std::string said;
    };
    const Refusal refusals[] = {
        {"urn:other", KORDEL_BUNDLE_DIR "/", "this interface is for the plug-ins of its bundle, not urn:other"},
        {kPluginUri, mTemp.Path() + "/", "no editor in the bundle " + mTemp.Path() + "/"},
        {kLv2Plugins[1].uri, broken.bundle.string() + "/",
         broken.layout.string() + ":" + std::to_string(broken.line) + ": a <window> needs width and height"},
    };
    static LV2_URID_Map map{nullptr, Map};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    for (const bool withLog : {true, false}) {
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(std::string(withLog ? "with a log: " : "without a log: ") + refusal.said);
            Lv2LogRecorder log;
            const LV2_Feature* features[] = {&mapFeature, withLog ? log.Feature() : nullptr, nullptr};
            FakeHost host;
            LV2UI_Widget widget = nullptr;
            kordel_test::CapturedStderr captured(mTemp / "stderr");
            ASSERT_TRUE(captured.Ok());
            LV2UI_Handle handle = sDescriptor->instantiate(sDescriptor, refusal.pluginUri, refusal.bundle.c_str(),
                                                           WriteTo, &host, &widget, features);
            const std::string text = captured.Release();
            EXPECT_EQ(handle, nullptr);
            if (handle) sDescriptor->cleanup(handle);
            std::string line = text;
            if (withLog) {
                EXPECT_EQ(text, "");
                EXPECT_EQ(log.lines.size(), 1u);
                if (log.lines.empty()) continue;
                EXPECT_EQ(log.lines[0].type, Map(nullptr, LV2_LOG__Error));
                line = log.lines[0].text;
            } else {
                EXPECT_TRUE(log.lines.empty());
            }
            EXPECT_EQ(line.rfind("kordel_lv2ui: ", 0), 0u) << line;
            EXPECT_NE(line.find(refusal.said), std::string::npos) << line;
            EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
        }
    }
}
