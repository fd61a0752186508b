// The LV2 plug-ins of the bundle, one row each: the wrapper exports a descriptor per row and opens the row's
// effect, the description generator writes each row's description and presets. Every row has the same ports,
// interface and state; only the URI, the name, the effect it opens and the line that says what it is differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/KordelIdentifiers.h"
#include "hosts/lv2/KordelLv2.h"

namespace kordel_lv2 {

struct Lv2PluginRow {
    const char* uri;
    const char* name;
    uint32_t effectSubType;  // the effect's component subtype in the bundle's info file
    const char* comment;
};

inline constexpr Lv2PluginRow kLv2Plugins[] = {
    {KORDEL_LV2_URI, "Kordel", kEffectSubType,
     "Records its input into a ring of whole beats and plays it back at its own speed, looping by beats, through a "
     "phase vocoder that shifts the pitch independently of the speed, optionally splitting the centre from the "
     "sides and shifting, gaining and panning each on its own"},
    {KORDEL_LV2_URI "-hq", "Kordel HQ", kKordelEngines[1].subType,
     "Kordel on its high-fidelity engine: the same controls, with frames taken at the read head at the input's own "
     "rate, pitch shifted by moving peak regions with locked phases, one phase per partial for both channels, and "
     "the input passed through exactly at no shift and speed 1"},
};
inline constexpr size_t kLv2PluginCount = sizeof kLv2Plugins / sizeof kLv2Plugins[0];

// The row of a plug-in URI; null for a URI of no plug-in of the bundle.
inline const Lv2PluginRow* FindLv2Plugin(const char* uri)
{
    for (const Lv2PluginRow& row : kLv2Plugins)
        if (uri && !std::strcmp(uri, row.uri)) return &row;
    return nullptr;
}

// The name of a row's description file: the last part of its URI ("http://kordel.org/lv2/kordel" ->
// "kordel.ttl").
inline std::string DescriptionFileOf(const Lv2PluginRow& row)
{
    const char* slash = std::strrchr(row.uri, '/');
    return std::string(slash ? slash + 1 : row.uri) + ".ttl";
}

}  // namespace kordel_lv2
