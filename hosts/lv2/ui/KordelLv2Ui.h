// What the LV2 user interface, the description generator and the interface's tests agree on: the
// interface's URI and binary, and the description of the edited unit the interface stands in for the effect.
#pragma once

#include <cstdint>

#include "hosts/lv2/KordelLv2.h"

namespace kordel_lv2 {

#define KORDEL_LV2_UI_URI KORDEL_LV2_URI "#ui"

constexpr const char* kUiUri = KORDEL_LV2_UI_URI;
constexpr const char* kUiBinaryName = "kordel_lv2ui.so";

// The edited unit inside the interface: a stand-in registered by the interface itself, never the effect's
// description, so that no host finds it in place of the effect. There is one per plug-in of the bundle,
// named as the plug-in (the editor's header shows it): the first plug-in's subtype is 'KorP', the next
// ones' count on from it.
constexpr uint32_t kProxyType = 0x61756d66;          // 'aumf'
constexpr uint32_t kProxySubType = 0x4b6f7250;       // 'KorP'
constexpr uint32_t kProxyManufacturer = 0x56656d6f;  // 'Vemo'

// The editor component in the bundle, as the effect names it.
constexpr uint32_t kEditorType = 0x61757677;          // 'auvw'
constexpr uint32_t kEditorSubType = 0x4b6f7264;       // 'Kord'
constexpr uint32_t kEditorManufacturer = 0x56656d6f;  // 'Vemo'

}  // namespace kordel_lv2
