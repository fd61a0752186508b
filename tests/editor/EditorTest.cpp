// The effect's editor in both window kinds: every settable parameter has a bound control, the binding
// rules, text fields and the pop-up, panes, the XY pad, SYNC and PHAS, the contextual-click learn, the about
// box, focus, the editor component's entry, and pixels of known controls.
#include <cmath>
#include <set>

#include "controls/TTransparentEditText.h"
#include "engine/KordelValueText.h"

#include "tests/editor/EditorFixture.h"

namespace {

std::string Layout(const std::string& windows) { return "<?xml version=\"1.0\"?>\n<layout version=\"1\">\n" + windows + "</layout>\n"; }

std::string Window(const std::string& name, const std::string& views, bool compositing = false)
{
    return "<window name=\"" + name + "\" width=\"400\" height=\"300\" compositing=\"" +
           (compositing ? "true" : "false") + "\"><view kind=\"userpane\" id=\"AUid:9999\" bounds=\"0 0 400 300\" " +
           "features=\"embedding\">" + views + "</view></window>\n";
}

std::string Knob(SInt32 id, int x = 10, int y = 10, const std::string& sig = "AUid")
{
    return "<view class=\"BUNDLE.knob\" id=\"" + sig + ":" + std::to_string(id) + "\" bounds=\"" + std::to_string(x) +
           " " + std::to_string(y) + " 40 40\" title=\"Knob\"/>";
}

class EditorBothKinds : public EditorFixture, public ::testing::WithParamInterface<bool> {};

void CollectBound(HIViewRef view, std::set<SInt32>& out)
{
    for (HIViewRef c = HIViewGetFirstSubview(view); c; c = HIViewGetNextView(c)) {
        SInt32 p = -1;
        ByteCount size = 0;
        if (GetControlProperty(c, FourCC("AGUI"), FourCC("auid"), sizeof p, &size, &p) == noErr) out.insert(p);
        CollectBound(c, out);
    }
}

}  // namespace

TEST_P(EditorBothKinds, EverySettableParameterHasABoundControl)
{
    OpenEditor(GetParam());
    std::set<SInt32> bound;
    CollectBound(HIViewGetRoot(window), bound);
    for (UInt32 p = 0; p < CKordel::s_nbPar; ++p) {
        if (!(CKordel::s_asParInfo[p].flags & kAudioUnitParameterFlag_IsWritable)) continue;
        EXPECT_TRUE(bound.count(SInt32(p))) << "parameter " << p << " (" << CKordel::s_asParInfo[p].name
                                            << ") has no control";
    }
    // The pad's two bindings carry no parameter property of their own.
    int padBindings = 0;
    for (AUCarbonViewControl* c : view->GetControls())
        if (c->GetCarbonControl() == Find(FourCC("XYpn"), 0)) ++padBindings;
    EXPECT_EQ(padBindings, 2);
    EXPECT_EQ(BoundParameter(Find(FourCC("XYpn"), 0)), -2);
}

TEST_P(EditorBothKinds, KnobDragSetsItsParameterAndEveryBoundControlFollows)
{
    OpenEditor(GetParam());
    ControlRef knob = Bound(23), field = Bound(1023);
    ASSERT_TRUE(knob && field);
    EXPECT_EQ(Text(field), "1.00\xc3\x97");
    // Playback Speed moves by ratios: 1x stands in the middle of the knob's scale, and up 10 points (a fifth
    // of the scale) multiplies it by 16^0.2.
    EXPECT_NEAR(GetControl32BitValue(knob) / 73513440.0, 0.5, 1e-6);
    const HIPoint c = Centre(knob);
    Drag(c, HIPoint{c.x, c.y - 10}, 10);
    const Float32 speed = Param(23);
    EXPECT_NEAR(speed, 0.25f * std::pow(16.0f, 0.7f), 0.02f);
    Pump(0.15);
    EXPECT_EQ(Text(field), KordelValueText(23, speed));
    double horizontal = -1;
    GetControlData(Find(FourCC("XYpn"), 0), 0, FourCC("posY"), sizeof horizontal, &horizontal, nullptr);
    EXPECT_NEAR(horizontal, std::log(speed / 0.25) / std::log(16.0), 1e-3);
}

TEST_P(EditorBothKinds, HostChangesMoveTheControls)
{
    OpenEditor(GetParam());
    HostSet(3, 5.0f);
    EXPECT_EQ(GetControl32BitValue(Bound(3)), 73513440);
    EXPECT_EQ(Text(Bound(1003)), "14.0 dB");
    HostSet(3, 0.0f);
    EXPECT_EQ(GetControl32BitValue(Bound(3)), 0);
    EXPECT_EQ(Text(Bound(1003)), "-inf dB");
    HostSet(28, 2.0f);
    EXPECT_EQ(GetControl32BitValue(Bound(28)), 3);  // the pop-up shows item value - min + 1
    SetControl32BitValue(Bound(28), 1);  // choosing the first item maps back the same way
    EXPECT_FLOAT_EQ(Param(28), 0.0f);
    HostSet(27, 1.0f);
    EXPECT_EQ(GetControl32BitValue(Bound(27)), 1);
}

TEST_P(EditorBothKinds, XYPadShowsAndSetsSpeedAndShift)
{
    OpenEditor(GetParam());
    ControlRef padView = Find(FourCC("XYpn"), 0);
    ASSERT_TRUE(padView);
    auto fraction = [&](OSType tag) {
        double f = -1;
        GetControlData(padView, 0, tag, sizeof f, &f, nullptr);
        return f;
    };
    HostSet(0, -12.0f);
    HostSet(23, 4.0f);
    EXPECT_DOUBLE_EQ(fraction(FourCC("posY")), 1.0);  // Playback Speed: horizontal, right edge
    EXPECT_DOUBLE_EQ(fraction(FourCC("posX")), 0.0);  // Shift: vertical, bottom
    HostSet(0, 12.0f);
    HostSet(23, 0.25f);
    EXPECT_DOUBLE_EQ(fraction(FourCC("posY")), 0.0);
    EXPECT_DOUBLE_EQ(fraction(FourCC("posX")), 1.0);

    // 1x and no shift sit in the pad's middle.
    HostSet(0, 0.0f);
    HostSet(23, 1.0f);
    EXPECT_NEAR(fraction(FourCC("posY")), 0.5, 1e-6);
    EXPECT_NEAR(fraction(FourCC("posX")), 0.5, 1e-6);

    // A click at three quarters of the handle's travel across and a quarter down sets both parameters (the
    // speed by ratios); the knobs follow.
    HIRect r;
    HIViewGetBounds(padView, &r);
    HIViewConvertRect(&r, padView, nullptr);
    const float handle = 22;
    Click(HIPoint{r.origin.x + handle / 2 + (r.size.width - handle) * 0.75f,
                  r.origin.y + handle / 2 + (r.size.height - handle) * 0.25f});
    EXPECT_NEAR(Param(23), 0.25f * std::pow(16.0f, 0.75f), 0.05f);
    EXPECT_NEAR(Param(0), -12.0f + 0.75f * 24.0f, 0.2f);
    Pump(0.15);
    EXPECT_NEAR(GetControl32BitValue(Bound(0)) / 73513440.0, 0.75, 0.01);
}

TEST_P(EditorBothKinds, SyncAndPhaseButtonsRaiseTheEngineRequests)
{
    OpenEditor(GetParam());
    kordel->m_bSyncRequest = 0;
    kordel->m_bPhaseRequest = 0;
    Click(Centre(Find(FourCC("SYNC"), 0)));
    EXPECT_EQ(kordel->m_bSyncRequest.load(), 1);
    EXPECT_EQ(kordel->m_bPhaseRequest.load(), 0);
    Click(Centre(Find(FourCC("PHAS"), 0)));
    EXPECT_EQ(kordel->m_bPhaseRequest.load(), 1);
}

TEST_P(EditorBothKinds, ContextClickStartsAndStopsMidiLearnForBoundControlsOnly)
{
    OpenEditor(GetParam());
    EXPECT_EQ(LearnProperty(), -1);
    Click(Centre(Bound(24)), 2);
    EXPECT_EQ(LearnProperty(), 24);
    Click(Centre(Bound(10)), 2);  // the left gate knob, on the page shown
    EXPECT_EQ(LearnProperty(), 10);
    Click(Centre(Bound(10)), 2);  // the same control again: learning stops
    EXPECT_EQ(LearnProperty(), -1);
    Click(Centre(Find(FourCC("Abou"), 0)), 2);  // not bound
    EXPECT_EQ(LearnProperty(), -1);
    Click(Centre(Find(FourCC("XYpn"), 0)), 2);  // the pad carries no parameter property
    EXPECT_EQ(LearnProperty(), -1);
}

TEST_P(EditorBothKinds, PaneTabsSwitchTheSourcePages)
{
    OpenEditor(GetParam());
    ControlRef container = Find(FourCC("AUpn"), 1);
    ASSERT_TRUE(container);
    ControlRef pages[3] = {Find(FourCC("subP"), 0), Find(FourCC("subP"), 1), Find(FourCC("subP"), 2)};
    for (ControlRef p : pages) ASSERT_TRUE(p);
    EXPECT_TRUE(HIViewIsVisible(pages[0]));
    EXPECT_FALSE(HIViewIsVisible(pages[1]));
    // Every page's controls are bound from the start, hidden or not.
    EXPECT_EQ(BoundParameter(Bound(5)), 5);
    EXPECT_FALSE(HIViewIsVisible(Bound(5)));
    // Bound by its page's pass only, not again by the root's.
    int bindings = 0;
    for (AUCarbonViewControl* c : view->GetControls())
        if (c->GetCarbonControl() == Bound(5)) ++bindings;
    EXPECT_EQ(bindings, 1);

    Click(HIPoint{588, 296});  // the CENTRE tab
    EXPECT_EQ(GetControl32BitValue(container), 1);
    EXPECT_FALSE(HIViewIsVisible(pages[0]));
    EXPECT_TRUE(HIViewIsVisible(pages[1]));
    EXPECT_TRUE(HIViewIsVisible(Bound(5)));
    EXPECT_EQ(view->SwitchPane(5, 0), 1);  // no container 5: nothing changes
    EXPECT_EQ(GetControl32BitValue(container), 1);
    Click(HIPoint{688, 296});
    EXPECT_TRUE(HIViewIsVisible(Bound(6)));
}

TEST_P(EditorBothKinds, AboutBoxShowsOverTheEditorAndGoesOnItsClick)
{
    OpenEditor(GetParam());
    ControlRef root = view->GetRootPane();
    ControlRef background = HIViewGetSuperview(root);
    Click(Centre(Find(FourCC("Abou"), 0)));
    ControlRef about = nullptr;
    for (HIViewRef c = HIViewGetFirstSubview(pane); c; c = HIViewGetNextView(c)) {
        UInt32 command = 0;
        GetControlCommandID(c, &command);
        if (command == FourCC("Rmve")) about = c;
    }
    ASSERT_TRUE(about);
    EXPECT_TRUE(HIViewIsVisible(about));
    EXPECT_EQ(HIViewGetLastSubview(pane), about);  // in front
    if (!GetParam()) {
        EXPECT_FALSE(HIViewIsVisible(background));
    }
    // The about image's title colour, where the editor shows a dark panel.
    EXPECT_NE(Pixel(380, 200), 0u);

    Click(HIPoint{380, 400});
    Pump(0.02);
    EXPECT_FALSE(KHIViewIsAlive(about));
    EXPECT_TRUE(HIViewIsVisible(background));
    EXPECT_TRUE(HIViewIsVisible(root));
}

TEST_P(EditorBothKinds, TextFieldsTakeNumbersAndNamesOnReturn)
{
    OpenEditor(GetParam());
    ControlRef tempo = Bound(1024);
    ASSERT_TRUE(tempo);
    auto enter = [&](ControlRef field, const char* text) {
        Click(Centre(field));
        ASSERT_EQ(SetKeyboardFocus(window, field, kControlEditTextPart), noErr);
        const CFStringRef empty = CFSTR("");
        SetControlData(field, 0, FourCC("cfst"), sizeof empty, &empty);
        KWindowInjectText(window, text);
        KWindowInjectKey(window, kKeyReturn, "", 0);
        Pump(0.02);
    };
    auto refused = [&](ControlRef field) {
        TViewNoCompositingCompatible* object = nullptr;
        GetControlData(field, 0, FourCC("TVew"), sizeof object, &object, nullptr);
        auto* edit = dynamic_cast<TTransparentEditText*>(object);
        return edit && edit->IsInputRefused();
    };
    enter(tempo, "96.5");
    EXPECT_FLOAT_EQ(Param(24), 96.5f);
    EXPECT_EQ(Text(tempo), "96.5 BPM");
    EXPECT_FALSE(refused(tempo));
    Pump(0.15);
    EXPECT_NEAR(GetControl32BitValue(Bound(24)) / 73513440.0, (96.5 - 40) / 200, 1e-4);
    enter(tempo, "fast");  // neither a number nor a name: the value comes back, and the field says so
    EXPECT_FLOAT_EQ(Param(24), 96.5f);
    EXPECT_EQ(Text(tempo), "96.5 BPM");
    EXPECT_TRUE(refused(tempo));
    enter(tempo, "999");  // clamped to the range, with the same mark
    EXPECT_FLOAT_EQ(Param(24), 240.0f);
    EXPECT_TRUE(refused(tempo));
    enter(tempo, "100 bpm");  // a unit may follow the number; good input clears the mark
    EXPECT_FLOAT_EQ(Param(24), 100.0f);
    EXPECT_FALSE(refused(tempo));
    // Values read in the unit they are shown in.
    enter(Bound(1003), "-6.0206 dB");
    EXPECT_NEAR(Param(3), 0.5f, 1e-4f);
    enter(Bound(1000), "30");
    EXPECT_FLOAT_EQ(Param(0), 12.0f);
    EXPECT_EQ(Text(Bound(1000)), "+12.00 st");
    EXPECT_TRUE(refused(Bound(1000)));
    // Loop length: whole beats.
    EXPECT_EQ(Text(Bound(1025)), "4 beats");
}

TEST_P(EditorBothKinds, ClickOnTheBackgroundTakesTheFocusAway)
{
    OpenEditor(GetParam());
    ControlRef field = Bound(1024);
    Click(Centre(field));
    ControlRef focus = nullptr;
    GetKeyboardFocus(window, &focus);
    EXPECT_EQ(focus, field);
    Click(HIPoint{600, 40});  // the header's empty background
    GetKeyboardFocus(window, &focus);
    EXPECT_EQ(focus, nullptr);
}

TEST_P(EditorBothKinds, PixelsOfKnownControls)
{
    OpenEditor(GetParam());
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24) return false;
        return true;
    };
    // The Keyboard Pitch toggle's lamp: grey while off, the accent orange once clicked.
    ControlRef toggle = Bound(29);
    HIRect r;
    HIViewGetBounds(toggle, &r);
    HIViewConvertRect(&r, toggle, nullptr);
    const int lampX = int(r.origin.x + 15), lampY = int(r.origin.y + r.size.height / 2);
    EXPECT_TRUE(near(Pixel(lampX, lampY), 0x40454F)) << std::hex << Pixel(lampX, lampY);
    Click(Centre(toggle));
    EXPECT_FLOAT_EQ(Param(29), 1.0f);
    EXPECT_TRUE(near(Pixel(lampX, lampY), 0xFCA840)) << std::hex << Pixel(lampX, lampY);
    Click(Centre(toggle));
    EXPECT_FLOAT_EQ(Param(29), 0.0f);
    // The read-out fields are sunk into the panel, as is the window background.
    EXPECT_TRUE(near(Pixel(int(Centre(Bound(1024)).x) + 25, int(Centre(Bound(1024)).y)), 0x121418))
        << std::hex << Pixel(int(Centre(Bound(1024)).x) + 25, int(Centre(Bound(1024)).y));
    EXPECT_TRUE(near(Pixel(700, 500), 0x13151A)) << std::hex << Pixel(700, 500);
    // The selected source tab is lit with the accent edge.
    EXPECT_TRUE(near(Pixel(444, 300), 0xFCA840) || near(Pixel(445, 300), 0xFCA840)) << std::hex << Pixel(444, 300);
}

namespace {
bool Near(uint32_t a, uint32_t b, int tolerance = 24)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}
int Brightness(uint32_t rgb) { return int((rgb >> 16) & 0xFF) + int((rgb >> 8) & 0xFF) + int(rgb & 0xFF); }
constexpr uint32_t kAccent = 0xFCA840;
}  // namespace

TEST_P(EditorBothKinds, TheHeaderNamesTheEffectBeingEdited)
{
    OpenEditor(GetParam());
    ControlRef label = Find(FourCC("name"), 0);
    ASSERT_TRUE(label);
    // The component's name without its maker: the test registers the effect as "Kordel (linked)".
    EXPECT_EQ(Text(label).rfind("Kordel", 0), 0u) << Text(label);
    EXPECT_EQ(Text(label).find(':'), std::string::npos) << Text(label);
    // It is a label: a click gives it no focus.
    Click(Centre(label));
    ControlRef focus = nullptr;
    GetKeyboardFocus(window, &focus);
    EXPECT_NE(focus, label);
}

TEST_P(EditorBothKinds, ValueFieldsDrawTheirUnitsCentredInLightText)
{
    OpenEditor(GetParam());
    // The Tempo field reads "120.0 BPM": light text whose ink spans more than the number alone and whose
    // middle is the field's middle.
    ControlRef field = Bound(1024);
    HIRect r;
    HIViewGetBounds(field, &r);
    HIViewConvertRect(&r, field, nullptr);
    KWindowUpdate(window);
    CGImageRef image = KWindowCopyImage(window);
    ASSERT_TRUE(image);
    int left = 10000, right = -1, top = 10000, bottom = -1;
    for (int y = int(r.origin.y) + 2; y < int(r.origin.y + r.size.height) - 2; ++y)
        for (int x = int(r.origin.x) + 2; x < int(r.origin.x + r.size.width) - 2; ++x)
            if (Brightness(KCGImageGetPixel(image, size_t(x), size_t(y)) & 0xFFFFFF) > 3 * 170) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    CGImageRelease(image);
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_GT(right - left, 42) << "the unit is not drawn beside the number";
    EXPECT_NEAR((top + bottom + 1) / 2.0, r.origin.y + r.size.height / 2, 1.5) << top << ".." << bottom;
}

TEST_P(EditorBothKinds, MarksShowLearnBoundControllersAndInactiveControls)
{
    OpenEditor(GetParam());
    auto edge = [&](ControlRef control) {
        HIRect r;
        HIViewGetBounds(control, &r);
        HIViewConvertRect(&r, control, nullptr);
        return Pixel(int(r.origin.x) + 1, int(r.origin.y + r.size.height * 0.75f));
    };
    ControlRef tempo = Bound(24);
    EXPECT_FALSE(Near(edge(tempo), kAccent)) << std::hex << edge(tempo);
    // A right click waits for a controller: the knob is framed in the accent until learning is cancelled.
    Click(Centre(tempo), 2);
    Pump(0.12);
    ASSERT_EQ(LearnProperty(), 24);
    EXPECT_TRUE(Near(edge(tempo), kAccent)) << std::hex << edge(tempo);
    Click(Centre(tempo), 2);
    Pump(0.12);
    EXPECT_EQ(LearnProperty(), -1);
    EXPECT_FALSE(Near(edge(tempo), kAccent)) << std::hex << edge(tempo);

    // A bound controller shows as a badge in the control's top right corner.
    HIRect fader;
    HIViewGetBounds(Bound(3), &fader);
    HIViewConvertRect(&fader, Bound(3), nullptr);
    const int bx = int(fader.origin.x + fader.size.width) - 2, by = int(fader.origin.y) + 1;
    EXPECT_FALSE(Near(Pixel(bx, by), kAccent));
    kordel->m_anMidiLearn[7].store(3);
    Pump(0.12);
    EXPECT_TRUE(Near(Pixel(bx, by), kAccent)) << std::hex << Pixel(bx, by);
    kordel->m_anMidiLearn[7].store(-1);
    Pump(0.12);
    EXPECT_FALSE(Near(Pixel(bx, by), kAccent)) << std::hex << Pixel(bx, by);

    // The centre position knob's pointer is dull while separation is off and lit once it is on.
    HIRect knob;
    HIViewGetBounds(Bound(22), &knob);
    HIViewConvertRect(&knob, Bound(22), nullptr);
    const int px = int(knob.origin.x + knob.size.width / 2), py = int(knob.origin.y) + 13;
    EXPECT_FLOAT_EQ(Param(27), 0.0f);
    EXPECT_FALSE(Near(Pixel(px, py), kAccent, 40)) << std::hex << Pixel(px, py);
    HostSet(27, 1.0f);
    EXPECT_TRUE(Near(Pixel(px, py), kAccent, 40)) << std::hex << Pixel(px, py);
}

INSTANTIATE_TEST_SUITE_P(WindowKinds, EditorBothKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compositing" : "NonCompositing"; });

TEST_F(EditorFixture, ProbeStopsAtTheFirstMissingRepeat)
{
    const std::string id = MakeBundle({{"window", Layout(Window("window", Knob(3) + Knob(1003, 60) + Knob(3003, 110)))}});
    OpenEditor(false, new TestKordelView(id));
    EXPECT_EQ(BoundParameter(Bound(3)), 3);
    EXPECT_EQ(BoundParameter(Bound(1003)), 3);
    EXPECT_EQ(BoundParameter(Bound(3003)), -2);
    EXPECT_EQ(GetControl32BitMaximum(Bound(3)), 73513440);
}

TEST_F(EditorFixture, WildcardControlIsBoundForEveryParameterAndKeepsTheLast)
{
    const std::string id = MakeBundle({{"window", Layout(Window("window", Knob(-1)))}});
    OpenEditor(false, new TestKordelView(id));
    EXPECT_EQ(BoundParameter(Bound(-1)), 31);
    int bindings = 0;
    for (AUCarbonViewControl* c : view->GetControls())
        if (c->GetCarbonControl() == Bound(-1)) ++bindings;
    EXPECT_EQ(bindings, 32);
}

TEST_F(EditorFixture, CompositingHostFallsBackToTheOtherWindowAndMissingPadIsReported)
{
    const std::string views =
        "<view class=\"BUNDLE.edittext\" id=\"AUid:28\" bounds=\"10 10 80 20\"/>"
        "<view class=\"BUNDLE.popup\" id=\"AUid:1028\" bounds=\"10 40 80 20\" title=\"Popup 4 4 0\"/>"
        "<view class=\"BUNDLE.edittext\" id=\"AUid:25\" bounds=\"10 70 80 20\"/>";
    const std::string id = MakeBundle({{"window", Layout(Window("window", views))}});
    testing::internal::CaptureStdout();
    OpenEditor(true, new TestKordelView(id));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Where is my xy ???\n");
    ASSERT_TRUE(view->GetRootPane());
    EXPECT_EQ(Text(Bound(28)), "To Tempo");
    EXPECT_EQ(Text(Bound(25)), "4 beats");
    MenuRef menu = nullptr;
    ASSERT_EQ(GetControlData(Bound(1028), 0, FourCC("mhan"), sizeof menu, &menu, nullptr), noErr);
    ASSERT_TRUE(menu);
    EXPECT_EQ(CountMenuItems(menu), 3);
    EXPECT_EQ(GetControl32BitMaximum(Bound(1028)), 3);
}

TEST_F(EditorFixture, ContainerBoundToSyncBuildsPagesFromItsLayoutAndImages)
{
    const std::string container =
        "<view class=\"BUNDLE.multipane\" id=\"AUid:28\" bounds=\"0 0 200 100\" title=\"Fx\"/>"
        "<view class=\"BUNDLE.multipane\" id=\"AUpn:4\" bounds=\"200 0 200 100\" title=\"Fx\" min=\"1\" max=\"3\" value=\"2\"/>";
    std::string pages;
    for (int n = 0; n <= 3; ++n) pages += Window(std::to_string(n), Knob(24));
    const std::string id = MakeBundle({{"window", Layout(Window("window", container))}, {"Fx", Layout(pages)}},
                                      {{"Fx.png", "backText.png"}, {"Fx2.png", "backText.png"}});
    testing::internal::CaptureStdout();
    OpenEditor(false, new TestKordelView(id));
    testing::internal::GetCapturedStdout();

    ControlRef bySync = Bound(28), byID = Find(FourCC("AUpn"), 4);
    EXPECT_EQ(GetControl32BitMinimum(bySync), 0);
    EXPECT_EQ(GetControl32BitMaximum(bySync), 2);
    EXPECT_EQ(GetControl32BitValue(bySync), 1);
    // The container with ID 4: its background picture holds pages 1 to 3; page 2 is its image control.
    HIViewRef common = nullptr;
    ASSERT_EQ(HIViewFindByID(byID, HIViewID{FourCC("subP"), 9999}, &common), noErr);
    HIViewRef page[4] = {};
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(HIViewFindByID(byID, HIViewID{FourCC("subP"), n}, &page[n]), noErr) << n;
    EXPECT_FALSE(HIViewIsVisible(page[1]));
    EXPECT_TRUE(HIViewIsVisible(page[2]));
    EXPECT_FALSE(HIViewIsVisible(page[3]));
    ControlKind kind{};
    GetControlKind(page[2], &kind);
    EXPECT_EQ(kind.kind, FourCC("png "));
    GetControlKind(page[1], &kind);
    EXPECT_EQ(kind.kind, kControlKindUserPane);
    // Each page's Tempo knob is bound by the page's own pass.
    HIViewRef knob = nullptr;
    ASSERT_EQ(HIViewFindByID(page[3], HIViewID{FourCC("AUid"), 24}, &knob), noErr);
    EXPECT_EQ(BoundParameter(knob), 24);
    // A command from a control with ID 2004 and value 3 switches container 4 to page 3.
    ControlRef sender = nullptr;
    Rect b{0, 0, 10, 10};
    CreatePushButtonControl(window, &b, CFSTR(""), &sender);
    const ControlID senderID{FourCC("Tabs"), 2004};
    SetControlID(sender, &senderID);
    SetControl32BitMaximum(sender, 5);
    SetControl32BitValue(sender, 3);
    EventRef command = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &command);
    HICommandExtended cmd{};
    cmd.attributes = kHICommandFromControl;
    cmd.commandID = FourCC("AUpn");
    cmd.source.control = sender;
    SetEventParameter(command, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
    EXPECT_TRUE(view->HandleEvent(command));
    ReleaseEvent(command);
    EXPECT_EQ(GetControl32BitValue(byID), 3);
    EXPECT_TRUE(HIViewIsVisible(page[3]));
}

TEST_F(EditorFixture, EditorComponentOpensCreatesAndCloses)
{
    const ComponentDescription desc{kAudioUnitCarbonViewComponentType, FourCC("Kord"), FourCC("Vemo"), 0, 0};
    static Component component =
        KComponentRegister(&desc, reinterpret_cast<ComponentEntryProc>(&CKordelViewEntry), "Kordel editor (linked)");
    ComponentInstance editor = nullptr;
    ASSERT_EQ(OpenAComponent(component, &editor), noErr);
    Rect bounds{0, 0, 100, 100};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowCompositingAttribute, &bounds, &window), noErr);
    const Float32Point location{0, 0}, size{0, 0};
    ControlRef created = nullptr;
    ASSERT_EQ(AudioUnitCarbonViewCreate(editor, unit, window, HIViewGetRoot(window), &location, &size, &created), noErr);
    ASSERT_TRUE(created);
    Rect r{};
    GetControlBounds(created, &r);
    EXPECT_EQ(r.right - r.left, 760);  // fitted to the layout
    EXPECT_EQ(r.bottom - r.top, 520);

    // The host hears of clicks on bound controls through its event listener.
    static std::vector<std::pair<AudioUnitParameterID, AudioUnitCarbonViewEventID>> heard;
    heard.clear();
    auto listener = [](void*, ComponentInstance, const AudioUnitParameter* p, AudioUnitCarbonViewEventID e, const void*) {
        heard.emplace_back(p->mParameterID, e);
    };
    ASSERT_EQ(AudioUnitCarbonViewSetEventListener(editor, listener, nullptr), noErr);
    SizeWindow(window, 760, 520, false);
    Drag(HIPoint{151, 146}, HIPoint{161, 146});
    EXPECT_EQ(heard, (std::vector<std::pair<AudioUnitParameterID, AudioUnitCarbonViewEventID>>{
                         {24, kAudioUnitCarbonViewEvent_MouseDownInControl},
                         {24, kAudioUnitCarbonViewEvent_MouseUpInControl}}));
    KComponentRequest<2> unknown;
    unknown.what = 0x0777;
    unknown.params[0] = intptr_t(editor);
    unknown.params[1] = 0;
    EXPECT_EQ(CallComponentDispatch(unknown.Record()), badComponentSelector);
    KComponentRequest<3> shortCreate;
    shortCreate.what = kAudioUnitCarbonViewCreateSelect;
    shortCreate.params[0] = intptr_t(editor);
    EXPECT_EQ(CallComponentDispatch(shortCreate.Record()), paramErr);
    EXPECT_EQ(CloseComponent(editor), noErr);
    EXPECT_FALSE(KHIViewIsAlive(created));
    EXPECT_EQ(TImageCache::GetCount(), 0);
}

namespace {

// The real editor with the erase patch on and its idle calls counted.
class PatchingView : public TestKordelView {
public:
    using TestKordelView::TestKordelView;
    bool PatchEraseRect() override { return true; }
    void Idle() override { ++idles; }
    int idles = 0;
};

void RecordGesture(void* inUserData, void*, const AudioUnitEvent* inEvent, uint64_t, AudioUnitParameterValue)
{
    static_cast<std::vector<AudioUnitEventType>*>(inUserData)->push_back(inEvent->mEventType);
}

}  // namespace

TEST_F(EditorFixture, ErasePatchPaintsTheBackgroundWhereThePortIsErasedUntilTheEditorGoes)
{
    auto* patching = new PatchingView(kBundleID);
    OpenEditor(false, patching);
    CGrafPtr port = GetWindowPort(window);
    ASSERT_TRUE(GetPortGrafProcs(port));
    EXPECT_EQ(GetPortGrafProcs(port)->rectProc, &TViewNoCompositingCompatible::BackgroundEraseRectProc);

    KWindowUpdate(window);
    const uint32_t before = Pixel(600, 40);  // the header's bare background
    SetPortWindowPort(window);
    const RGBColor red{0xFFFF, 0, 0};
    RGBBackColor(&red);
    const Rect area{35, 595, 45, 605};
    EraseRect(&area);
    CGImageRef image = KWindowCopyImage(window);
    EXPECT_EQ(KCGImageGetPixel(image, 600, 40) & 0xFFFFFF, before);  // the background again, not red
    CGImageRelease(image);

    // The idle timer fires at once and then every 50 ms; a null view is ignored.
    Pump(0.3);
    EXPECT_GE(patching->idles, 4);
    TViewNoCompositingCompatible::TimerProc(nullptr, nullptr);

    delete view;
    view = nullptr;
    EXPECT_EQ(GetPortGrafProcs(port), nullptr);
    ByteCount size = 0;
    EXPECT_NE(GetWindowPropertySize(window, FourCC("AGUI"), FourCC("CVNB"), &size), noErr);
}

TEST_P(EditorBothKinds, DraggingAKnobIsToldToTheHostAsAGesture)
{
    OpenEditor(GetParam());
    std::vector<AudioUnitEventType> seen;
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(RecordGesture, &seen, nullptr, nullptr, 0.01f, 0.01f, &listener), noErr);
    AudioUnitEvent event{};
    event.mArgument.mParameter = AudioUnitParameter{unit, 24, kAudioUnitScope_Global, 0};
    event.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
    AUEventListenerAddEventType(listener, nullptr, &event);
    event.mEventType = kAudioUnitEvent_EndParameterChangeGesture;
    AUEventListenerAddEventType(listener, nullptr, &event);
    const HIPoint c = Centre(Bound(24));
    Drag(c, HIPoint{c.x + 10, c.y});
    Pump(0.1);
    AUListenerDispose(listener);
    EXPECT_EQ(seen, (std::vector<AudioUnitEventType>{kAudioUnitEvent_BeginParameterChangeGesture,
                                                      kAudioUnitEvent_EndParameterChangeGesture}));
    EXPECT_NEAR(Param(24), 120.0f + 10 * 200.0f / 50, 0.5f);
}
