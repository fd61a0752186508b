// The gallery: the window with one of every control, its snapshot and its command line.
#include "hosts/gallery/Gallery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/TImageButton.h"
#include "controls/TImageCache.h"
#include "controls/TImagePopup.h"
#include "controls/TKnobControl.h"
#include "controls/TMeterControl.h"
#include "controls/TMeterPartialControl.h"
#include "controls/TMultiPane.h"
#include "controls/TPngPictControl.h"
#include "controls/TSliderControl.h"
#include "controls/TTransparentEditText.h"
#include "controls/TValuePictButtonControl.h"
#include "controls/TValuePictControl.h"
#include "controls/TValueTextControl.h"
#include "controls/TXYControl.h"
#include "hosts/gallery/GallerySkin.h"
#include "platform/runloop/RunLoop.h"

namespace KordelGallery {

// Builds a window of sample controls set to fixed values, then writes it as a picture or shows it
// until it is closed. KordelGalleryMain reads the options, checks that the skin bundle exists and
// calls BuildGallery, which registers the control classes, makes the window, adds the controls
// over one background picture and draws them. The handles live in a Gallery, which DisposeGallery
// clears after releasing the window. Classes must be registered before controls are made, and the
// static sWindowReady flag stays false until the controls have their data.
CFStringRef RegisterControlClasses()
{
    static CFStringRef bundleID = KCFStringMakeConstant(kBundleID);
    using Base = TViewNoCompositingCompatible;
    // The bundle is set only when it differs, so building a second gallery does not set it again.
    if (Base::GetStaticBundle() != SharedSkinBundle()) Base::SetClassBundle(SharedSkinBundle());
    // The editor's order, then the XY pad.
    Base::RegisterClassForBundleID<TValuePictControl>(bundleID);
    Base::RegisterClassForBundleID<TPngPictControl>(bundleID);
    Base::RegisterClassForBundleID<TValuePictButtonControl>(bundleID);
    Base::RegisterClassForBundleID<TKnobControl>(bundleID);
    Base::RegisterClassForBundleID<TSliderControl>(bundleID);
    Base::RegisterClassForBundleID<TMeterControl>(bundleID);
    Base::RegisterClassForBundleID<TMeterPartialControl>(bundleID);
    Base::RegisterClassForBundleID<TValueTextControl>(bundleID);
    Base::RegisterClassForBundleID<TImageButton>(bundleID);
    Base::RegisterClassForBundleID<TImagePopup>(bundleID);
    Base::RegisterClassForBundleID<TTransparentEditText>(bundleID);
    Base::RegisterClassForBundleID<TMultiPane>(bundleID);
    Base::RegisterClassForBundleID<TXYControl>(bundleID);
    return bundleID;
}

WindowRef NewWindow(bool compositing, int width, int height)
{
    // Rect fields run top, left, bottom, right, so height comes before width. They are 16 bits
    // wide, which limits either to 32767.
    Rect content = {0, 0, SInt16(height), SInt16(width)};
    WindowRef window = nullptr;
    const WindowAttributes attributes = compositing ? WindowAttributes(kWindowCompositingAttribute) : 0;
    if (CreateNewWindow(kDocumentWindowClass, attributes, &content, &window) != noErr) return nullptr;
    return window;
}

namespace {
// Menu items count from 1, so these four are items 1 to 4, the same range the popup is given in
// BuildGallery. Returns null when the menu cannot be made.
MenuRef NewWaveMenu()
{
    MenuRef menu = nullptr;
    if (CreateNewMenu(300, 0, &menu) != noErr) return nullptr;
    for (const char* item : {"Sine", "Square", "Saw", "Noise"})
        AppendMenuItemTextWithCFString(menu, KCFHolder<CFStringRef>(KCFStringCreateWithUTF8(item)), 0, 0, nullptr);
    return menu;
}
}  // namespace

// g must not hold a live window, because it is overwritten without a release. On failure the
// result is -1 and g keeps what was built, so the caller has to pass it to DisposeGallery either
// way.
OSStatus BuildGallery(bool compositing, Gallery& g)
{
    g = Gallery{};
    RegisterControlClasses();
    g.window = NewWindow(compositing, kWindowWidth, kWindowHeight);
    if (!g.window) return -1;
    WindowRef w = g.window;
    // The flag is static, so it covers all the controls made below. It goes back to true just
    // before the window is shown.
    TViewNoCompositingCompatible::sWindowReady = false;

    // The background is made first because the controls below take it as their parent.
    g.background = AddControl<TPngPictControl>(w, nullptr, CGRectMake(0, 0, kWindowWidth, kWindowHeight),
                                               "Background.png");
    ControlRef bg = g.background;
    g.knob = AddControl<TKnobControl>(w, bg, CGRectMake(20, 20, 64, 64), "Knob", 0, 100, 100);
    g.verticalSlider = AddControl<TSliderControl>(w, bg, CGRectMake(104, 20, 20, 160), "Fader", 0, 100, 0);
    g.horizontalSlider = AddControl<TSliderControl>(w, bg, CGRectMake(20, 100, 64, 20), "Fader", 0, 100, 75);
    g.meter = AddControl<TMeterControl>(w, bg, CGRectMake(144, 20, 12, 100), "Meter", 0, 10, 5);
    g.partialMeter = AddControl<TMeterPartialControl>(w, bg, CGRectMake(168, 20, 12, 100), "Meter", 0, 9, 0);
    g.xyPad = AddControl<TXYControl>(w, bg, CGRectMake(200, 20, 160, 120), "Pad", 0, 1, 0);
    g.imageButton = AddControl<TImageButton>(w, bg, CGRectMake(20, 200, 64, 24), "Button Hi+Fi 8", 0, 1, 1);
    g.imagePopup = AddControl<TImagePopup>(w, bg, CGRectMake(100, 200, 120, 24), "Popup 6 6 0", 1, 4, 2);
    g.valuePict = AddControl<TValuePictControl>(w, bg, CGRectMake(20, 240, 40, 30), "Wave", 0, 3, 2);
    g.pictButton = AddControl<TValuePictButtonControl>(w, bg, CGRectMake(70, 240, 30, 30), "Toggle", 0, 1, 1);
    g.valueText = AddControl<TValueTextControl>(w, bg, CGRectMake(110, 240, 60, 20), "Rate", 0, 100, 50);
    g.editText = AddControl<TTransparentEditText>(w, bg, CGRectMake(180, 240, 120, 22), "Kordel 120");
    g.multiPane = AddControl<TMultiPane>(w, bg, CGRectMake(320, 200, 120, 60), "", 1, 2, 1);
    // One check covers these controls, and it comes before any of their handles is used to set
    // data.
    for (ControlRef c : {g.knob, g.verticalSlider, g.horizontalSlider, g.meter, g.partialMeter, g.xyPad,
                         g.imageButton, g.imagePopup, g.valuePict, g.pictButton, g.valueText, g.editText, g.multiPane})
        if (!c) return -1;

    // The pad has two values, so they are set through separate tags as doubles: a quarter of the
    // way across and three quarters up.
    const double across = 0.25, up = 0.75;
    SetControlData(g.xyPad, 0, TXYControl::kHorizontalTag, sizeof across, &across);
    SetControlData(g.xyPad, 0, TXYControl::kVerticalTag, sizeof up, &up);

    MenuRef menu = NewWaveMenu();
    // The data is the menu reference itself, so its address and the size of a reference are
    // passed, not those of the menu.
    SetControlData(g.imagePopup, 0, kControlPopupButtonMenuRefTag, sizeof menu, &menu);

    CGImageRef textBack = TImageCache::GetImage(SharedSkinBundle(), CFSTR("TextBack"), CFSTR("png"), nullptr);
    SetControlData(g.editText, 0, TTransparentEditText::kBackImageTag, sizeof textBack, &textBack);
    // The reference from GetImage is given up only after the control has been handed the image.
    CGImageRelease(textBack);
    // Characters 0 to 6 are the word "Kordel" in "Kordel 120". The selection is set after the
    // focus, so it replaces any selection that taking the focus makes.
    const SInt16 selection[2] = {0, 6};
    SetKeyboardFocus(w, g.editText, kControlEditTextPart);
    SetControlData(g.editText, 0, TTransparentEditText::kSelectionTag, sizeof selection, selection);

    // Makes Pane1.png and Pane2.png, whose IDs 1 and 2 match the values the multi-pane can take.
    // Both get the multi-pane's own rectangle, so they lie on top of each other and the chosen
    // value decides which is seen.
    for (int n = 1; n <= 2; ++n) {
        const std::string file = "Pane" + std::to_string(n) + ".png";
        ControlRef pane = AddControl<TPngPictControl>(w, g.multiPane, CGRectMake(320, 200, 120, 60), file.c_str());
        if (!pane) return -1;
        HIViewSetID(pane, HIViewID{TMultiPane::kPaneSignature, n});
    }
    // The multi-pane was made with the value 1, before it had panes. Changing it to 2 here happens
    // with both in place and leaves the second one chosen.
    SetControl32BitValue(g.multiPane, 2);

    TViewNoCompositingCompatible::sWindowReady = true;
    ShowWindow(w);
    // Marks the whole window and draws it at once, so a snapshot can be written without running an
    // event loop.
    KWindowInvalidate(w);
    KWindowUpdate(w);
    return noErr;
}

// Clearing the struct drops the control handles along with the window they belonged to. A gallery
// with no window is accepted, and a second call does nothing more.
void DisposeGallery(Gallery& gallery)
{
    if (gallery.window) ReleaseWindow(gallery.window);
    gallery = Gallery{};
}

}  // namespace KordelGallery

namespace {

void PrintUsage(FILE* out)
{
    std::fputs("usage: kordel gallery [--snapshot OUT.png] [--compositing | --no-compositing]\n"
               "Draws one of every control of the editor's toolkit, skinned with test images, at chosen values.\n"
               "  --snapshot OUT.png  render offscreen and write the picture (no display needed)\n"
               "  --compositing       a composited window (the default)\n"
               "  --no-compositing    a window whose controls paint into its port\n"
               "Without --snapshot the gallery opens a window on $DISPLAY until it is closed.\n",
               out);
}

// Returning noErr marks the close as handled, so the standard handler does not dispose of the
// window; DisposeGallery does that once the loop has ended.
OSStatus CloseHandler(EventHandlerCallRef, EventRef, void*)
{
    QuitEventLoop(GetMainEventLoop());
    return noErr;
}

}  // namespace

// Returns 2 for a bad command line, 1 when the skin, the window, the picture or the display fails,
// and 0 otherwise.
int KordelGalleryMain(int argc, char** argv)
{
    const char* snapshot = nullptr;
    bool compositing = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // The command word is skipped only in first place, so the arguments may come with or
        // without it. Anywhere later it is an unknown option.
        if (std::strcmp(arg, "gallery") == 0 && i == 1) continue;
        if (std::strcmp(arg, "--snapshot") == 0) {
            // An empty name is refused like a missing one, so a snapshot that is set has at least
            // one character.
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::fprintf(stderr, "kordel gallery: --snapshot needs a file name\n");
                return 2;
            }
            snapshot = argv[++i];
        } else if (std::strcmp(arg, "--compositing") == 0) {
            compositing = true;
        } else if (std::strcmp(arg, "--no-compositing") == 0) {
            compositing = false;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            PrintUsage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "kordel gallery: unknown option '%s'\n", arg);
            PrintUsage(stderr);
            return 2;
        }
    }

    // Checked before building, because registering the classes and loading the edit field's
    // background both use this bundle.
    if (!KordelGallery::SharedSkinBundle()) {
        std::fprintf(stderr, "kordel gallery: could not write the test skin into a temporary folder\n");
        return 1;
    }
    KordelGallery::Gallery gallery;
    if (KordelGallery::BuildGallery(compositing, gallery) != noErr) {
        std::fprintf(stderr, "kordel gallery: could not build the gallery window\n");
        // A failed build may already have made the window, so it is disposed of here too.
        KordelGallery::DisposeGallery(gallery);
        return 1;
    }
    int status = 0;
    if (snapshot) {
        // The picture was drawn by BuildGallery, so this branch needs neither a display nor a
        // running loop.
        if (KWindowWritePNG(gallery.window, snapshot) != noErr) {
            std::fprintf(stderr, "kordel gallery: could not write '%s'\n", snapshot);
            status = 1;
        }
    } else if (KWindowAttachX11(gallery.window, nullptr, 0) != noErr) {
        std::fprintf(stderr, "kordel gallery: no display (DISPLAY is '%s'); use --snapshot OUT.png\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        status = 1;
    } else {
        static const EventTypeSpec kClose[] = {{kEventClassWindow, kEventWindowClose}};
        InstallWindowEventHandler(gallery.window, CloseHandler, 1, kClose, nullptr, nullptr);
        // The drawing in BuildGallery came before the window was attached to the display, so
        // everything is marked to be drawn again once the loop runs.
        KWindowInvalidate(gallery.window);
        // Until the window is closed (QuitEventLoop stops this loop).
        KRunLoopRun(KRunLoopGetCurrent());
    }
    // The snapshot, no-display and closed-window paths all end here, with status carrying the
    // result past the cleanup.
    KordelGallery::DisposeGallery(gallery);
    return status;
}
