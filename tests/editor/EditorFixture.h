// The effect linked into the test and its editor built in an offscreen host window of either kind, from the
// bundle's own resources or from a bundle of the test's own with layouts written for one case.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "controls/TImageCache.h"
#include "controls/TViewNoCompositingCompatible.h"
#include "editor/AUCarbonViewEnhancedControl.h"
#include "editor/CKordelView.h"
#include "platform/views/HIToolbox.h"
#include "tests/plugin/KordelFixture.h"

// A CKordelView whose resources come from the bundle with this identifier.
class TestKordelView : public CKordelView {
public:
    explicit TestKordelView(const std::string& inBundleID)
        : CKordelView(nullptr), mID(KCFStringCreateWithUTF8(inBundleID))
    {
    }
    ~TestKordelView() override { CFRelease(mID); }
    CFStringRef GetBundleID() override { return mID; }

private:
    CFStringRef mID;
};

class EditorFixture : public ::testing::Test {
protected:
    static constexpr const char* kBundleID = "org.kordel.Kordel";

    void SetUp() override
    {
        // Set anew for each test, because MakeBundle replaces the search path and a bundle from an
        // earlier test would otherwise still be on it.
        KBundleSetSearchPath(KORDEL_BUNDLE_DIR);
        ASSERT_EQ(OpenAComponent(KordelTestComponent(), &unit), noErr);
        // The instance storage is the effect object itself, so tests can reach members such as
        // m_bSyncRequest directly. It belongs to unit and must not be used after CloseComponent.
        kordel = static_cast<CKordel*>(GetComponentInstanceStorage(unit));
    }

    void TearDown() override
    {
        // The view goes first, then the window it was built in, and last the effect it was opened
        // on. A test that deletes the view itself has to null the pointer, or it would be deleted
        // twice.
        delete view;
        view = nullptr;
        if (window) ReleaseWindow(window);
        window = nullptr;
        if (unit) CloseComponent(unit);
        unit = nullptr;
    }

    // Builds the editor (the real one unless a view is given) in a new host window.
    void OpenEditor(bool compositing, CKordelView* inView = nullptr)
    {
        // The fixture owns inView from here on, so TearDown deletes it even when an assertion
        // below ends this function early.
        view = inView ? inView : new TestKordelView(kBundleID);
        // Rect is ordered top, left, bottom, right: the window is 760 wide and 520 high.
        Rect bounds{0, 0, 520, 760};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, compositing ? kWindowCompositingAttribute : kWindowNoAttributes,
                                  &bounds, &window),
                  noErr);
        const Float32Point location{0, 0}, size{0, 0};
        ASSERT_EQ(view->CreateCarbonView(unit, window, HIViewGetRoot(window), location, size, pane), noErr);
        Pump(0.01);
    }

    // A bundle of the test's own: an info file, the given layout files (BUNDLE in them stands for the bundle's
    // identifier, for class IDs) and copies of the named images.
    std::string MakeBundle(const std::map<std::string, std::string>& layouts,
                           const std::map<std::string, std::string>& images = {})
    {
        // The count runs on through all tests of the process and the process ID keeps parallel
        // runs apart. The first bundle of process 4321 is org.kordel.test4321.1.
        static int count = 0;
        const std::string id = "org.kordel.test" + std::to_string(getpid()) + "." + std::to_string(++count);
        const std::string dir = home.Path() + "/bundle" + std::to_string(count);
        std::filesystem::create_directories(dir + "/Resources");
        std::ofstream(dir + "/Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                              "<key>CFBundleIdentifier</key><string>"
                                           << id << "</string></dict></plist>\n";
        for (auto [name, text] : layouts) {
            // The search starts over after each replacement and ends because the identifier holds
            // no upper-case BUNDLE. BUNDLE.knob becomes org.kordel.test4321.1.knob.
            for (size_t at; (at = text.find("BUNDLE")) != std::string::npos;) text.replace(at, 6, id);
            std::ofstream(dir + "/Resources/" + name + ".layout") << text;
        }
        for (const auto& [name, source] : images)
            std::filesystem::copy_file(std::string(KORDEL_BUNDLE_DIR) + "/Resources/" + source, dir + "/Resources/" + name);
        KBundleSetSearchPath((std::string(KORDEL_BUNDLE_DIR) + ":" + dir).c_str());
        return id;
    }

    static void Pump(double seconds)
    {
        const double end = KRunLoopNow() + seconds;
        // One pass runs even for a zero duration, and the end is checked only between passes, so a
        // wait can last longer than asked.
        do RunCurrentEventLoop(0.005);
        while (KRunLoopNow() < end);
    }

    ControlRef Find(OSType signature, SInt32 id) const
    {
        HIViewRef found = nullptr;
        HIViewFindByID(HIViewGetRoot(window), HIViewID{signature, id}, &found);
        return found;
    }
    // The number is the control's ID, which need not be its parameter: 1023 finds a second control
    // for parameter 23. BoundParameter tells the parameter.
    ControlRef Bound(SInt32 id) const { return Find(FourCC("AUid"), id); }

    static SInt32 BoundParameter(ControlRef control)
    {
        SInt32 p = -1;
        ByteCount size = 0;
        // -2 means the control has no parameter property, which keeps that case apart from the
        // starting value -1 and from real parameter IDs.
        if (GetControlProperty(control, FourCC("AGUI"), FourCC("auid"), sizeof p, &size, &p) != noErr) return -2;
        return p;
    }

    static HIPoint Centre(ControlRef control)
    {
        HIRect r;
        HIViewGetBounds(control, &r);
        // A null destination converts to window coordinates, which mouse injection takes. A
        // converted rectangle at 188, 218 of size 76 by 28 gives the point 226, 232.
        HIViewConvertRect(&r, control, nullptr);
        return HIPoint{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    }

    void Click(HIPoint where, UInt16 button = 1)
    {
        KWindowInjectMouse(window, kEventMouseDown, where, button, 0);
        Pump(0.005);
        KWindowInjectMouse(window, kEventMouseUp, where, button, 0);
        Pump(0.01);
    }

    void Drag(HIPoint from, HIPoint to, int steps = 10, UInt32 modifiers = 0)
    {
        KWindowInjectMouse(window, kEventMouseDown, from, 1, modifiers);
        Pump(0.002);
        // Starts at 1 because the press already stands at the first point; the last step has t = 1
        // and lands on the end. From y 146 to 136 in 10 steps, each event moves one point.
        for (int i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            KWindowInjectMouse(window, kEventMouseDragged,
                               HIPoint{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, 1, modifiers);
            Pump(0.001);
        }
        KWindowInjectMouse(window, kEventMouseUp, to, 1, modifiers);
        Pump(0.01);
    }

    // Sets a parameter from the host's side and lets the editor's listener deliver it.
    void HostSet(AudioUnitParameterID id, Float32 value)
    {
        AudioUnitParameter p{unit, id, kAudioUnitScope_Global, 0};
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, value, 0), noErr);
        Pump(0.15);
    }

    Float32 Param(AudioUnitParameterID id) const
    {
        Float32 v = 0;
        AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v);
        return v;
    }

    SInt32 LearnProperty() const
    {
        // The tests read -1 here while nothing is being learned, and otherwise the ID of the
        // parameter waiting for a controller.
        SInt32 v = 0;
        UInt32 size = sizeof v;
        AudioUnitGetProperty(unit, 100000, kAudioUnitScope_Global, 0, &v, &size);
        return v;
    }

    static std::string Text(ControlRef control)
    {
        CFStringRef s = nullptr;
        // The string comes back owned by the caller, hence the release below. A failed call and an
        // empty field both give an empty result.
        if (GetControlData(control, 0, FourCC("cfst"), sizeof s, &s, nullptr) != noErr || !s) return "";
        std::string out = KCFStringToUTF8(s);
        CFRelease(s);
        return out;
    }

    // The pixel at a window point of the window's current image, as 0xRRGGBB.
    uint32_t Pixel(int x, int y)
    {
        // Brings the window's drawing up to date before the copy. The point serves directly as a
        // pixel index, which fits an image of one pixel per point. Without an image the result is
        // 0, the same as black.
        KWindowUpdate(window);
        CGImageRef image = KWindowCopyImage(window);
        uint32_t rgb = 0;
        if (image) {
            rgb = KCGImageGetPixel(image, size_t(x), size_t(y)) & 0xFFFFFF;
            CGImageRelease(image);
        }
        return rgb;
    }

    TempConfigHome home;
    AudioUnit unit = nullptr;
    CKordel* kordel = nullptr;
    CKordelView* view = nullptr;
    WindowRef window = nullptr;
    ControlRef pane = nullptr;
};
