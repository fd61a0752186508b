// The effect's editor in a host window of ours: the editor component found through the effect's own
// description of it, opened, and given the window's content. Used by `kordel editor` and `kordel live`.
#pragma once

#include <memory>
#include <string>

#include "platform/views/HIToolbox.h"

class EditorWindow {
public:
    // Opens the editor of `unit` in a new window of the chosen kind (offscreen until shown): the editor of the
    // bundle folder `bundleDir` when one is named, else the first on the bundle search path. Null with a
    // one-line reason on failure.
    static std::unique_ptr<EditorWindow> Open(AudioUnit unit, bool compositing, std::string& error,
                                              const std::string& bundleDir = std::string());
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    WindowRef Window() const { return mWindow; }
    // Shows the window on $DISPLAY; false when there is no display.
    bool ShowOnDisplay();
    // Closing an X11 window hides it.
    bool IsOpen() const;

private:
    EditorWindow() = default;
    ComponentInstance mView = nullptr;
    WindowRef mWindow = nullptr;
    ControlRef mPane = nullptr;
};

// A four-character code as text, '?' for what is not printable.
std::string FourCCText(UInt32 code);

// Lets posted events, timers and listener deliveries run for a while.
void PumpEditorEvents(double seconds);
