// The factory presets' table.
#include "hosts/common/FactoryPresets.h"

#include "engine/CKordelParameters.h"

namespace {

// Holds the factory presets as a table built once and finds one by a loosely typed name. The text
// asked for and each preset's name and symbol go through the same folding, so only letters, digits
// and the places where they are broken up have to agree.
constexpr AudioUnitParameterValue kNoSync = 0;

// Letters and digits in lower case, every run of anything else one '_'.
std::string Folded(const std::string& text)
{
    // The tests are on ASCII ranges, so the locale has no say and bytes of accented letters count
    // as separators. A separator is added only after a letter or digit and a trailing one is
    // removed: " Fifth -- Up!" becomes "fifth_up".
    std::string out;
    for (unsigned char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        else if (!out.empty() && out.back() != '_') out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

}  // namespace

const std::vector<FactoryPreset>& KordelFactoryPresets()
{
    // Built at the first call and kept until the program ends, so the pointers FindFactoryPreset
    // gives out stay valid.
    static const std::vector<FactoryPreset> presets = {
        {"Half speed", "half_speed", "Played back at half speed, its pitch held: a slow-motion loop in the same key",
         {{kKordelParSync, kNoSync}, {kKordelParPlaybackSpeed, 0.5f}}},
        {"Fifth up", "fifth_up", "Shifted a fifth up (+7 semitones) at the same speed", {{kKordelParShift, 7.0f}}},
        {"Centre removed", "no_centre", "The centre taken out: a lead or voice in the middle is gone, the sides stay",
         {{kKordelParCenterSeparation, 1.0f}, {kKordelParCenter, 0.0f}}},
        {"Double speed", "double_speed", "Played back at double speed, looping by beats, its pitch held",
         {{kKordelParSync, kNoSync}, {kKordelParPlaybackSpeed, 2.0f}}},
        {"Octave down", "octave_down", "Shifted an octave down (-12 semitones) at the same speed",
         {{kKordelParShift, -12.0f}}},
        {"Loop the last beat", "loop_last_beat",
         "Jumps back one beat at every beat: each beat is heard again, at double speed and its pitch held, before "
         "the next",
         {{kKordelParLoopLength, 1.0f}, {kKordelParPlaybackSpeed, 2.0f}}},
    };
    return presets;
}

const FactoryPreset* FindFactoryPreset(const std::string& nameOrSymbol)
{
    const std::string key = Folded(nameOrSymbol);
    // Text without a letter or digit folds to an empty key and finds nothing.
    for (const FactoryPreset& preset : KordelFactoryPresets())
        if (!key.empty() && (key == Folded(preset.name) || key == Folded(preset.symbol))) return &preset;
    return nullptr;
}
