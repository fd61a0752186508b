// The gallery's test skin: a small bundle of flat-coloured images, one set per control, drawn by code so
// that nothing third-party is shipped and tests can predict every pixel's colour.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Bundle.h"

namespace KordelGallery {

// Colours the skin uses, as opaque 0xAARRGGBB, for tests that probe rendered pixels.
enum : uint32_t {
    kBackgroundColor = 0xFF202830,  // the window's background picture
    kKnobBackColor = 0xFF505860,
    kKnobBodyColor = 0xFF303438,
    kKnobPointerColor = 0xFFE03020,
    kTrackColor = 0xFF101010,
    kThumbColor = 0xFF2080F0,
    kMeterUnlitColor = 0xFF183018,
    kMeterLitColor = 0xFF30E040,
    kPadBackColor = 0xFF102040,
    kPadHandleColor = 0xFFF0D020,
    kButtonOffColor = 0xFF606060,
    kButtonOnColor = 0xFFF08020,
    kPopupBackColor = 0xFF404870,
    kValueTextBackColor = 0xFF603060,
    kValueTextThumbColor = 0xFFD0A0D0,
    kTextBackColor = 0xFFE8E8E0,
    kPaneColor1 = 0xFF205050,
    kPaneColor2 = 0xFF502050,
};
// Picture i of the value pictures "Wave0.png" … "Wave3.png" and of the toggle "Toggle0.png", "Toggle1.png".
uint32_t WaveColor(int value);
uint32_t ToggleColor(int value);

constexpr const char* kBundleID = "org.kordel.gallery";

// Writes the skin bundle (Info.plist and Resources/*.png) into folder, creating it; 0 or a negative status.
int32_t WriteSkinBundle(const std::string& folder);

// Writes the skin into a fresh temporary folder once per process and opens it; null on failure.
CFBundleRef SharedSkinBundle();

}  // namespace KordelGallery
