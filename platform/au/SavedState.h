// The saved-state dictionary (docs/saved-state.md): building it from a unit's global parameters and
// reading it back with every key and value checked.
#pragma once

#include <vector>

#include "platform/au/AudioUnitTypes.h"

struct KSavedStateParameter {
    AudioUnitParameterID id;
    Float32 value;
};

inline constexpr SInt32 kSavedStateFormatVersion = 1;

// A new dictionary (the caller releases it); null when out of memory.
CFPropertyListRef KSavedStateCreate(const ComponentDescription& desc, UInt32 version,
                                    const std::vector<KSavedStateParameter>& values);
// Checks that the state is one of ours for this component and reads its parameter values; any fault
// answers kAudioUnitErr_InvalidPropertyValue with `out` empty.
OSStatus KSavedStateRead(CFPropertyListRef state, const ComponentDescription& desc,
                         std::vector<KSavedStateParameter>& out);
