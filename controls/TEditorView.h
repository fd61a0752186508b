// What the control base's window-level procedures need of the editor view that installs them: its
// background picture and pane, and its idle step. The editor's view implements it, so the control layer
// never names the editor.
#pragma once

#include "platform/views/HIToolbox.h"

class TEditorView {
public:
    virtual CGImageRef GetBackgroundImage() = 0;
    virtual void GetPaneBounds(Rect* outBounds) = 0;
    virtual void Idle() = 0;

    // The host window's property under which the editor stores its TEditorView* while it patches erasing.
    static constexpr OSType kPropertyCreator = FourCC("AGUI");
    static constexpr OSType kViewPropertyTag = FourCC("CVNB");

protected:
    ~TEditorView() = default;
};
