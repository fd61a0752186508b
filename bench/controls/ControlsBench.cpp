// Control drawing benchmarks: a knob redrawn over its cached static background against one redrawn with
// its ancestors' backgrounds (the reason the cache exists), and full redraws of a window of 40 controls in
// both window kinds. Prints one line per figure; exits non-zero when the cache saves less than 5 times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "controls/TImageButton.h"
#include "controls/TKnobControl.h"
#include "controls/TMeterControl.h"
#include "controls/TPngPictControl.h"
#include "controls/TSliderControl.h"
#include "controls/TTransparentEditText.h"
#include "controls/TValuePictControl.h"
#include "controls/TXYControl.h"
#include "hosts/gallery/Gallery.h"
#include "hosts/gallery/GallerySkin.h"

using namespace KordelGallery;

namespace {

// The median of several runs of `iterations` calls, in microseconds per call.
double Measure(int iterations, const std::function<void()>& body)
{
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i) body();
        const auto end = std::chrono::steady_clock::now();
        runs.push_back(std::chrono::duration<double, std::micro>(end - start).count() / iterations);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

TKnobControl* KnobObject(ControlRef view)
{
    TViewNoCompositingCompatible* object = nullptr;
    GetControlData(view, 0, FourCC("TVew"), sizeof object, &object, nullptr);
    return dynamic_cast<TKnobControl*>(object);
}

// A knob inside a pane inside a panel inside the background picture, as in the editor's pages.
int KnobRedraw()
{
    TViewNoCompositingCompatible::sWindowReady = false;
    WindowRef window = NewWindow(false, kWindowWidth, kWindowHeight);
    ControlRef bg = AddControl<TPngPictControl>(window, nullptr, CGRectMake(0, 0, kWindowWidth, kWindowHeight),
                                                "Background.png");
    ControlRef panel = AddControl<TPngPictControl>(window, bg, CGRectMake(20, 20, 440, 320), "PadBack.png");
    ControlRef pane = AddControl<TPngPictControl>(window, panel, CGRectMake(40, 40, 300, 200), "Pane1.png");
    ControlRef knob = AddControl<TKnobControl>(window, pane, CGRectMake(60, 60, 64, 64), "Knob", 0, 100, 30);
    TViewNoCompositingCompatible::sWindowReady = true;
    ShowWindow(window);
    KWindowUpdate(window);
    TKnobControl* object = KnobObject(knob);
    if (!object) {
        std::fprintf(stderr, "controls bench: no knob\n");
        return 1;
    }
    // Held at its middle value the knob image stands upright, so what is compared is the background;
    // turning, every value draws the knob image rotated as well, the same in both ways of drawing.
    SetControl32BitValue(knob, 50);
    const double heldCached = Measure(2000, [&] { Draw1Control(knob); });
    const double heldUncached = Measure(500, [&] {
        object->FlushStaticBackground();
        Draw1Control(knob);
    });
    SInt32 value = 0;
    const double turningCached = Measure(500, [&] {
        SetControl32BitValue(knob, value = (value + 7) % 101);
        Draw1Control(knob);
    });
    const double turningUncached = Measure(500, [&] {
        SetControl32BitValue(knob, value = (value + 7) % 101);
        object->FlushStaticBackground();
        Draw1Control(knob);
    });
    std::printf("knob redraw, non-composited, 3 ancestors, upright: over its cached background %.1f us, with its "
                "ancestors' backgrounds %.1f us, ratio %.1f\n",
                heldCached, heldUncached, heldUncached / heldCached);
    std::printf("knob redraw, non-composited, 3 ancestors, turning: over its cached background %.1f us, with its "
                "ancestors' backgrounds %.1f us, ratio %.1f\n",
                turningCached, turningUncached, turningUncached / turningCached);
    const double cached = heldCached, uncached = heldUncached;
    ReleaseWindow(window);
    return cached * 5 <= uncached ? 0 : 1;
}

// 40 controls: 10 knobs, 8 sliders, 8 meters, 6 value pictures, 4 buttons, 3 text fields, an XY pad.
void FullRedraw(bool compositing)
{
    TViewNoCompositingCompatible::sWindowReady = false;
    WindowRef window = NewWindow(compositing, 640, 400);
    ControlRef bg = AddControl<TPngPictControl>(window, nullptr, CGRectMake(0, 0, 640, 400), "Background.png");
    int count = 0;
    for (int i = 0; i < 10; ++i, ++count)
        AddControl<TKnobControl>(window, bg, CGRectMake(10 + 62.0f * i, 10, 56, 56), "Knob", 0, 100, i * 10);
    for (int i = 0; i < 8; ++i, ++count)
        AddControl<TSliderControl>(window, bg, CGRectMake(10 + 30.0f * i, 80, 20, 160), "Fader", 0, 100, i * 12);
    for (int i = 0; i < 8; ++i, ++count)
        AddControl<TMeterControl>(window, bg, CGRectMake(260 + 20.0f * i, 80, 12, 100), "Meter", 0, 10, i);
    for (int i = 0; i < 6; ++i, ++count)
        AddControl<TValuePictControl>(window, bg, CGRectMake(10 + 50.0f * i, 260, 40, 30), "Wave", 0, 3, i % 4);
    for (int i = 0; i < 4; ++i, ++count)
        AddControl<TImageButton>(window, bg, CGRectMake(10 + 70.0f * i, 310, 64, 24), "Button Go", 0, 1, i % 2);
    for (int i = 0; i < 3; ++i, ++count)
        AddControl<TTransparentEditText>(window, bg, CGRectMake(320 + 100.0f * i, 260, 90, 22), "120.00");
    AddControl<TXYControl>(window, bg, CGRectMake(440, 80, 160, 120), "Pad", 0, 1, 0);
    ++count;
    TViewNoCompositingCompatible::sWindowReady = true;
    ShowWindow(window);
    KWindowUpdate(window);
    const double redraw = Measure(30, [&] {
        KWindowInvalidate(window);
        KWindowUpdate(window);
    });
    std::printf("full redraw of a 640x400 window with %d controls, %s: %.0f us\n", count,
                compositing ? "composited" : "non-composited", redraw);
    ReleaseWindow(window);
}

}  // namespace

int main()
{
    if (!SharedSkinBundle()) {
        std::fprintf(stderr, "controls bench: could not write the test skin\n");
        return 1;
    }
    RegisterControlClasses();
    const int status = KnobRedraw();
    FullRedraw(false);
    FullRedraw(true);
    return status;
}
