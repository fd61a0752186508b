// What the interface's tests share: pixels of an X window, the editor's reference
// pictures made by `kordel-editor --script … --snapshot` at given parameter values, and the control
// rectangles of the editor's layout.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/PrivateXvfb.h"

namespace lv2uitest {

using kordel_test::OnPath;

// The editor's controls the tests touch, in window coordinates (the layout's: `kordel editor --list-controls`).
struct Box {
    int x, y, w, h;
    int CentreX() const { return x + w / 2; }
    int CentreY() const { return y + h / 2; }
};
inline constexpr Box kSpeedKnob{35, 120, 52, 52};   // parameter 23
inline constexpr Box kTempoKnob{125, 120, 52, 52};  // parameter 24
inline constexpr Box kShiftKnob{421, 120, 52, 52};  // parameter 0
inline constexpr Box kSyncButton{188, 218, 76, 28};
inline constexpr Box kPhaseButton{276, 218, 76, 28};
inline constexpr Box kAboutButton{680, 12, 64, 28};
inline constexpr Box kCentreTab{544, 284, 88, 24};
inline constexpr Box kMiddle{300, 250, 160, 80};     // under the about box when it shows
inline constexpr Box kSourcePane{432, 276, 312, 228};
inline constexpr Box kPad{52, 300, 176, 160};  // Playback Speed across, Shift up
inline constexpr Box kNameLabel{606, 16, 70, 22};  // the header's name of the edited effect
inline constexpr int kEditorWidth = 760, kEditorHeight = 520;

// 0x00RRGGBB pixels of a box of an X window (empty when the window cannot be read).
inline std::vector<uint32_t> Pixels(Display* display, Window window, const Box& box)
{
    XSync(display, False);
    XImage* image = XGetImage(display, window, box.x, box.y, unsigned(box.w), unsigned(box.h), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> out;
    out.reserve(size_t(box.w) * size_t(box.h));
    for (int y = 0; y < box.h; ++y)
        for (int x = 0; x < box.w; ++x) out.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
}

// The same box of a PNG picture.
inline std::vector<uint32_t> Pixels(const std::string& png, const Box& box)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    std::vector<uint32_t> out;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(s) >= box.x + box.w &&
        cairo_image_surface_get_height(s) >= box.y + box.h) {
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = box.y; y < box.y + box.h; ++y)
            for (int x = box.x; x < box.x + box.w; ++x)
                out.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(s);
    return out;
}

// How many pixels differ by more than a rounding step in some channel; SIZE_MAX for boxes of other sizes.
inline size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size() || a.empty()) return SIZE_MAX;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF);
            if (d > 2 || d < -2) {
                ++n;
                break;
            }
        }
    return n;
}

// The editor as `kordel-editor` draws it with the given parameter values after a click at the centre of
// each of the boxes (a picture per case, made once in `folder`); empty when it could not be made.
inline std::string Reference(const std::string& folder, const std::map<int, float>& values,
                             const std::vector<Box>& clicks = {}, int scale = 1)
{
    std::string name = folder + "/reference-x" + std::to_string(scale);
    for (const auto& [id, v] : values) name += "-" + std::to_string(id) + "=" + std::to_string(v);
    for (const Box& b : clicks) name += "-at" + std::to_string(b.CentreX()) + "," + std::to_string(b.CentreY());
    const std::string png = name + ".png", script = name + ".script";
    if (access(png.c_str(), R_OK) == 0) return png;
    {
        std::ofstream out(script);
        for (const auto& [id, v] : values) out << "set-param " << id << " " << v << "\n";
        for (const Box& b : clicks) out << "click " << b.CentreX() << " " << b.CentreY() << "\n";
    }
    const std::string command = std::string("'") + KORDEL_BINARY_DIR + "/bin/kordel-editor' --scale " +
                                std::to_string(scale) + " --script '" + script + "' --snapshot '" + png +
                                "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? png : std::string();
}

}  // namespace lv2uitest
