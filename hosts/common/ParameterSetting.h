// Reading what a person types for a parameter, the same way wherever one is typed (`kordel render --set`,
// `kordel live --set`, presets): NAME=VALUE, where NAME is the parameter's ID, its name in any case or its LV2
// port symbol, and VALUE a number in the parameter's range or one of its value names in any case. Indexed
// parameters take whole numbers only. Every refusal is one sentence that names the parameter and the value.
#pragma once

#include <string>
#include <vector>

#include "hosts/common/HostedEffect.h"

struct ParameterSetting {
    AudioUnitParameterID id;
    float value;
};

// The parameter NAME means among parameters (writable or not); null when none.
const HostedEffect::Parameter* FindParameter(const std::vector<HostedEffect::Parameter>& parameters,
                                             const std::string& name);

// VALUE for one parameter; false with the reason in error.
bool ParseParameterValue(const HostedEffect::Parameter& parameter, const std::string& text, float& value,
                         std::string& error);

// A whole NAME=VALUE; the end marker and parameters that cannot be written are refused by name.
bool ParseParameterSetting(const std::vector<HostedEffect::Parameter>& parameters, const std::string& text,
                           ParameterSetting& setting, std::string& error);
