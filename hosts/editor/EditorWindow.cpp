// The effect's editor in a host window of ours.
#include "hosts/editor/EditorWindow.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "engine/KordelIdentifiers.h"
#include "platform/au/AudioUnitHost.h"
#include "platform/au/ComponentManager.h"
#include "platform/auview/AUCarbonViewBase.h"
#include "platform/layout/Nib.h"

namespace {

// The editor the effect names as its custom view; the effect's own editor when it names none.
ComponentDescription EditorDescription(AudioUnit unit)
{
    // This default stands unless both property calls below succeed and the list holds at least one
    // whole entry.
    ComponentDescription description{kAudioUnitCarbonViewComponentType, FourCC("Kord"), FourCC("Vemo"), 0, 0};
    UInt32 size = 0;
    Boolean writable = false;
    if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, &size,
                                 &writable) == noErr &&
        size >= sizeof(ComponentDescription)) {
        // The size was checked to cover one entry, so the list is not empty and list[0] exists.
        // When the effect names several editors, the first is taken.
        std::vector<ComponentDescription> list(size / sizeof(ComponentDescription));
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, list.data(),
                                 &size) == noErr)
            description = list[0];
    }
    return description;
}

}  // namespace

// Takes the bytes from the highest down, so the text reads in the order the code is written:
// 0x4B6F7264 gives "Kord".
std::string FourCCText(UInt32 code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// The body runs at least once, so even 0 seconds handles what is already waiting.
void PumpEditorEvents(double seconds)
{
    const double end = KRunLoopNow() + seconds;
    do {
        RunCurrentEventLoop(0);
        const double left = end - KRunLoopNow();
        // Waits in slices of at most 10 ms and never longer than the time left: a call for 0.025
        // seconds takes at least three slices.
        if (left > 0) RunCurrentEventLoop(std::min(left, 0.01));
    } while (KRunLoopNow() < end);
}

// On failure the half-built editor is destroyed on return, and its destructor closes whatever was
// opened so far. The members therefore have to be either valid or null at each return.
std::unique_ptr<EditorWindow> EditorWindow::Open(AudioUnit unit, bool compositing, std::string& error,
                                                 const std::string& bundleDir)
{
    ComponentDescription description = EditorDescription(unit);
    Component component = bundleDir.empty() ? FindNextComponent(nullptr, &description)
                                            : KComponentFindInBundle(bundleDir.c_str(), &description);
    if (!component) {
        error = "the editor component " + FourCCText(description.componentType) + "/" +
                FourCCText(description.componentSubType) + "/" + FourCCText(description.componentManufacturer) +
                " was not found";
        return nullptr;
    }
    std::unique_ptr<EditorWindow> editor(new EditorWindow);
    // A null instance counts as a failure even with a good status. mView is cleared so that the
    // destructor does not try to close it.
    if (OSStatus st = OpenAComponent(component, &editor->mView); st != noErr || !editor->mView) {
        editor->mView = nullptr;
        const std::string why = KComponentManagerLastError();
        error = "the editor could not be opened (status " + std::to_string(st) + ")" + (why.empty() ? "" : ": " + why);
        return nullptr;
    }

    // Rect fields run top, left, bottom, right, so this is 760 wide and 520 high. It is
    // provisional, as the window is fitted to the editor below.
    Rect bounds{100, 100, 100 + 520, 100 + 760};
    if (CreateNewWindow(kDocumentWindowClass,
                        (compositing ? kWindowCompositingAttribute : kWindowNoAttributes) | kWindowCloseBoxAttribute,
                        &bounds, &editor->mWindow) != noErr) {
        editor->mWindow = nullptr;
        error = "the host window could not be made";
        return nullptr;
    }
    // The window is named after the effect's engine: "Kordel" or "Kordel HQ".
    SInt32 engine = 0;
    UInt32 engineSize = sizeof engine;
    // The engine number indexes a table, so a failed read, a negative number or one past the end
    // falls back to entry 0.
    if (AudioUnitGetProperty(unit, kProperty_Engine, kAudioUnitScope_Global, 0, &engine, &engineSize) != noErr ||
        engine < 0 || size_t(engine) >= std::size(kKordelEngines))
        engine = 0;
    CFStringRef title = CFStringCreateWithCString(nullptr, kKordelEngines[engine].name, kCFStringEncodingUTF8);
    SetWindowTitleWithCFString(editor->mWindow, title);
    if (title) CFRelease(title);
    KWindowSetBackgroundColor(editor->mWindow, 0.09f, 0.1f, 0.12f);
    const Float32Point location{0, 0}, fit{0, 0};
    if (OSStatus st = AudioUnitCarbonViewCreate(editor->mView, unit, editor->mWindow, HIViewGetRoot(editor->mWindow),
                                                &location, &fit, &editor->mPane);
        st != noErr) {
        error = "the editor could not make its view (status " + std::to_string(st) + ")" + KNibFailureDetail(st);
        return nullptr;
    }
    Rect pane{};
    GetControlBounds(editor->mPane, &pane);
    // The pane was placed at 0,0, so its right and bottom edges are the full width and height
    // needed. A pane without a size leaves the window at 760 by 520.
    if (pane.right > 0 && pane.bottom > 0) SizeWindow(editor->mWindow, pane.right, pane.bottom, true);
    // Lets events and timers raised while the view was being built run before the caller gets the
    // window.
    PumpEditorEvents(0.02);
    return editor;
}

EditorWindow::~EditorWindow()
{
    // The editor closes first, while the window that holds its controls still exists. Either may
    // be null when Open gave up partway.
    if (mView) CloseComponent(mView);
    if (mWindow) ReleaseWindow(mWindow);
}

bool EditorWindow::ShowOnDisplay()
{
    // Attaching comes before showing; if it fails, the window is left unshown and remains usable
    // offscreen.
    if (KWindowAttachX11(mWindow, nullptr, 0) != noErr) return false;
    ShowWindow(mWindow);
    return true;
}

bool EditorWindow::IsOpen() const { return IsWindowVisible(mWindow); }
