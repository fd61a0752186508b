// The command line's sub-commands and what they share.
#pragma once

#include <string>
#include <vector>

#include "hosts/common/HostedEffect.h"

typedef std::vector<std::string> Arguments;

int RunParams(const Arguments& args);
int RunRender(const Arguments& args);
int RunDemo(const Arguments& args);

// Prints "kordel: <message>" on standard error; returns the exit status to use.
int Fail(const std::string& message, int status = 1);

// Parameter lookup by ID or by name (case-insensitive); null when unknown.
const HostedEffect::Parameter* FindParameter(const std::vector<HostedEffect::Parameter>& parameters, const std::string& key);
// Parses a value for a parameter: a number, or one of its value names (case-insensitive). Range-checked.
bool ParseParameterValue(const HostedEffect::Parameter& parameter, const std::string& text, float& value,
                         std::string& error);
std::string UnitName(AudioUnitParameterUnit unit);

// One --set NAME=VALUE, resolved.
struct ParameterSetting {
    AudioUnitParameterID id;
    float value;
};
bool ParseSetting(const std::vector<HostedEffect::Parameter>& parameters, const std::string& text,
                  ParameterSetting& setting, std::string& error);
