// The factory presets: named settings of the effect's parameters that `kordel demo` renders, `kordel render
// --preset` applies and the LV2 bundle offers as presets. A preset is its settings over the defaults: every
// parameter it does not name is at its default.
#pragma once

#include <string>
#include <vector>

#include "platform/au/AudioUnitTypes.h"

struct FactoryPresetSetting {
    AudioUnitParameterID id;
    AudioUnitParameterValue value;
};

struct FactoryPreset {
    const char* name;         // as a person reads it: "Fifth up"
    const char* symbol;       // the LV2 preset's name in its URI, and the demo's file: "fifth_up"
    const char* description;  // what it does, in one line
    std::vector<FactoryPresetSetting> settings;
};

const std::vector<FactoryPreset>& KordelFactoryPresets();

// The preset of that name or symbol (letter case and the difference between spaces, '-' and '_' aside);
// null when there is none.
const FactoryPreset* FindFactoryPreset(const std::string& nameOrSymbol);
