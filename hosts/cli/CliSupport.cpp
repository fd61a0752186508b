// What the sub-commands share: errors, parameter lookup and value parsing.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hosts/cli/Commands.h"

int Fail(const std::string& message, int status)
{
    std::fprintf(stderr, "kordel: %s\n", message.c_str());
    return status;
}

std::string UnitName(AudioUnitParameterUnit unit)
{
    switch (unit) {
    case kAudioUnitParameterUnit_Generic: return "generic";
    case kAudioUnitParameterUnit_Indexed: return "indexed";
    case kAudioUnitParameterUnit_Hertz: return "hertz";
    case kAudioUnitParameterUnit_RelativeSemiTones: return "semitones";
    case kAudioUnitParameterUnit_LinearGain: return "linear gain";
    case kAudioUnitParameterUnit_Pan: return "pan";
    case kAudioUnitParameterUnit_BPM: return "BPM";
    default: return "unit " + std::to_string(unit);
    }
}

const HostedEffect::Parameter* FindParameter(const std::vector<HostedEffect::Parameter>& parameters, const std::string& key)
{
    char* end = nullptr;
    const long id = std::strtol(key.c_str(), &end, 10);
    const bool numeric = !key.empty() && end && *end == 0;
    for (const HostedEffect::Parameter& p : parameters) {
        if (numeric ? long(p.id) == id : strcasecmp(p.name.c_str(), key.c_str()) == 0) return &p;
    }
    return nullptr;
}

bool ParseParameterValue(const HostedEffect::Parameter& parameter, const std::string& text, float& value,
                         std::string& error)
{
    for (size_t i = 0; i < parameter.valueNames.size(); ++i) {
        if (strcasecmp(parameter.valueNames[i].c_str(), text.c_str()) == 0) {
            value = float(parameter.info.minValue + float(i));
            return true;
        }
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (text.empty() || !end || *end != 0 || !std::isfinite(number)) {
        error = "\"" + text + "\" is not a value of " + parameter.name;
        if (!parameter.valueNames.empty()) {
            error += " (a number or one of:";
            for (const std::string& n : parameter.valueNames) error += " \"" + n + "\"";
            error += ")";
        }
        return false;
    }
    if (number < parameter.info.minValue || number > parameter.info.maxValue) {
        char range[96];
        std::snprintf(range, sizeof range, "%g to %g", double(parameter.info.minValue), double(parameter.info.maxValue));
        error = parameter.name + " takes " + range + ", not " + text;
        return false;
    }
    value = float(number);
    return true;
}

bool ParseSetting(const std::vector<HostedEffect::Parameter>& parameters, const std::string& text,
                  ParameterSetting& setting, std::string& error)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        error = "--set takes NAME=VALUE, not \"" + text + "\"";
        return false;
    }
    const std::string key = text.substr(0, eq);
    const HostedEffect::Parameter* parameter = FindParameter(parameters, key);
    if (!parameter || !(parameter->info.flags & kAudioUnitParameterFlag_IsWritable)) {
        error = "no parameter named \"" + key + "\" (kordel params lists them)";
        return false;
    }
    setting.id = parameter->id;
    return ParseParameterValue(*parameter, text.substr(eq + 1), setting.value, error);
}
