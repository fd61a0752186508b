// Shared set-up of the control tests: an offscreen window of either kind holding controls of the gallery's
// skin, injected pointer input, and pixel probes of what the window drew.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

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
#include "hosts/gallery/Gallery.h"
#include "hosts/gallery/GallerySkin.h"

namespace ControlTest {

// Colour channels of a probed pixel, compared with a tolerance (antialiasing, rounding of scaled images).
inline bool Near(uint32_t argb, uint32_t expected, int tolerance = 24)
{
    for (int shift : {16, 8, 0}) {
        int a = int((argb >> shift) & 0xFF), b = int((expected >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

inline std::string Hex(uint32_t argb)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", argb);
    return text;
}

// A window of the kind given by the test's parameter (true: composited) with a picture control filling it,
// the way the editor puts its layout inside its background picture.
class WindowFixture : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_NE(KordelGallery::SharedSkinBundle(), nullptr);
        TViewNoCompositingCompatible::sWindowReady = true;
        window = KordelGallery::NewWindow(Compositing(), kWidth, kHeight);
        ASSERT_NE(window, nullptr);
        background = KordelGallery::AddControl<TPngPictControl>(window, nullptr, CGRectMake(0, 0, kWidth, kHeight),
                                                               "Background.png");
        ASSERT_NE(background, nullptr);
        ShowWindow(window);
    }
    void TearDown() override
    {
        if (window) ReleaseWindow(window);
        RunCurrentEventLoop(0);
    }

    bool Compositing() const { return GetParam(); }

    template <class T>
    T* Add(HIRect frame, const char* title, SInt32 minimum = 0, SInt32 maximum = 0, SInt32 value = 0,
           ControlRef parent = nullptr)
    {
        ControlRef control = KordelGallery::AddControl<T>(window, parent ? parent : background, frame, title, minimum,
                                                          maximum, value);
        lastControl = control;
        return control ? Object<T>(control) : nullptr;
    }
    // The control's object, through its class (the image button answers no 'TVew').
    template <class T>
    static T* Object(ControlRef control)
    {
        KCFHolder<CFStringRef> classID(HIObjectCopyClassID(control));
        void* instance = classID ? HIObjectDynamicCast(control, classID) : nullptr;
        return dynamic_cast<T*>(static_cast<TObject*>(instance));
    }

    // Pointer input at window points; the run loop then delivers what was posted (the hit).
    void Mouse(EventKind kind, float x, float y, UInt32 modifiers = 0)
    {
        KWindowInjectMouse(window, kind, HIPoint{x, y}, 1, modifiers);
        RunCurrentEventLoop(0);
    }
    void Drag(float x0, float y0, float x1, float y1, UInt32 modifiers = 0, int steps = 1)
    {
        Mouse(kEventMouseDown, x0, y0, modifiers);
        for (int i = 1; i <= steps; ++i)
            Mouse(kEventMouseDragged, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, modifiers);
        Mouse(kEventMouseUp, x1, y1, modifiers);
    }

    // Redraws the whole window and reads pixels of it (window coordinates).
    void Render()
    {
        if (image) CGImageRelease(image);
        KWindowInvalidate(window);
        KWindowUpdate(window);
        image = KWindowCopyImage(window);
    }
    uint32_t Pixel(float x, float y) const { return image ? KCGImageGetPixel(image, size_t(x), size_t(y)) : 0; }
    ~WindowFixture() override
    {
        if (image) CGImageRelease(image);
    }

    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    WindowRef window = nullptr;
    ControlRef background = nullptr;
    ControlRef lastControl = nullptr;
    CGImageRef image = nullptr;
};

inline std::string KindName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Composited" : "NonComposited";
}

}  // namespace ControlTest

#define KORDEL_BOTH_WINDOW_KINDS(fixture) \
    INSTANTIATE_TEST_SUITE_P(WindowKinds, fixture, ::testing::Bool(), ControlTest::KindName)
