// The control gallery: one of every control of the toolkit, skinned with the gallery's test images, at
// chosen values, in a window of either kind, so that a person (or a test) can look at them all at once.
// `kordel gallery` and the standalone `kordel-gallery` both run KordelGalleryMain.
#pragma once

#include <string>

#include "controls/TViewNoCompositingCompatible.h"

// Options: --snapshot OUT.png (render offscreen and write the picture), --compositing (the default) or
// --no-compositing (the window kind), --help. Without --snapshot the gallery opens a window on $DISPLAY
// and runs until it is closed. Returns the process's exit status.
int KordelGalleryMain(int argc, char** argv);

namespace KordelGallery {

// Registers every control class of the family under the skin bundle's identifier and makes that bundle
// the class bundle. Returns the identifier (borrowed).
CFStringRef RegisterControlClasses();

// Makes a control of class T in parent (the window's root when parent is null) with a frame in window
// coordinates (the gallery's containers sit at the window's origin, so the numbers are the same in both
// window kinds), then gives it its range, value and title, in that order.
template <class T>
ControlRef AddControl(WindowRef window, ControlRef parent, HIRect frame, const char* title, SInt32 minimum = 0,
                      SInt32 maximum = 0, SInt32 value = 0);

// The gallery window and its controls.
struct Gallery {
    WindowRef window = nullptr;
    ControlRef background = nullptr, knob = nullptr, verticalSlider = nullptr, horizontalSlider = nullptr,
               meter = nullptr, partialMeter = nullptr, xyPad = nullptr, imageButton = nullptr, imagePopup = nullptr,
               valuePict = nullptr, pictButton = nullptr, valueText = nullptr, editText = nullptr,
               multiPane = nullptr;
};
constexpr int kWindowWidth = 480;
constexpr int kWindowHeight = 360;

// Builds the gallery in a new offscreen window of the given kind and draws it once; 0 or a status.
OSStatus BuildGallery(bool compositing, Gallery& outGallery);
void DisposeGallery(Gallery& gallery);

// A new offscreen window of the given kind with its content at the screen's origin.
WindowRef NewWindow(bool compositing, int width, int height);

}  // namespace KordelGallery

// ---------------------------------------------------------------------------------------------------------

namespace KordelGallery {

template <class T>
ControlRef AddControl(WindowRef window, ControlRef parent, HIRect frame, const char* title, SInt32 minimum,
                      SInt32 maximum, SInt32 value)
{
    CFStringRef bundleID = RegisterControlClasses();
    KCFHolder<CFStringRef> classID(TViewNoCompositingCompatible::CopyClassIDForBundleID<T>(bundleID));
    HIViewRef control = nullptr;
    if (TViewNoCompositingCompatible::Create<T>(&control, nullptr, parent ? nullptr : window, classID) != noErr)
        return nullptr;
    if (parent) HIViewAddSubview(parent, control);
    if (parent) {
        HIRect parentFrame = {};
        HIViewGetFrame(parent, &parentFrame);
        WindowAttributes attributes = 0;
        GetWindowAttributes(window, &attributes);
        // A composited window places a view in its parent's coordinates.
        if (attributes & kWindowCompositingAttribute) {
            for (HIViewRef p = parent; p && p != HIViewGetRoot(window); p = HIViewGetSuperview(p)) {
                HIRect f = {};
                HIViewGetFrame(p, &f);
                frame.origin.x -= f.origin.x;
                frame.origin.y -= f.origin.y;
            }
        }
    }
    HIViewSetFrame(control, &frame);
    SetControl32BitMaximum(control, maximum);
    SetControl32BitMinimum(control, minimum);
    SetControl32BitValue(control, value);
    KCFHolder<CFStringRef> text(KCFStringCreateWithUTF8(title ? title : ""));
    SetControlTitleWithCFString(control, text);
    HIViewSetVisible(control, true);
    return control;
}

}  // namespace KordelGallery
