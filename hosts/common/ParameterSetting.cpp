// NAME=VALUE for the effect's parameters.
#include "hosts/common/ParameterSetting.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/KordelValueText.h"
#include "engine/KordelIdentifiers.h"

namespace {

// Turns typed NAME=VALUE text into a parameter ID and a float, or into a sentence saying why it
// was refused. ParseParameterSetting splits the text, finds the parameter with FindParameter,
// checks that it can be written and hands the rest to ParseParameterValue. That function tries the
// value names first, then a plain number, then text with a unit. The helpers trim blanks and build
// the ranges and name lists for the refusals. Nothing is kept between calls, and results are
// meaningful only when a call returns true, since setting.id is filled in before the value is
// parsed.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    // Blank text leaves here, so the search for the last character below is sure to find one.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// %g keeps six significant digits and drops trailing zeros: 0.50 prints as 0.5 and 1000000 as
// 1e+06.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool IsIndexed(const HostedEffect::Parameter& parameter)
{
    return parameter.info.unit == kAudioUnitParameterUnit_Indexed;
}

std::string ValueNameList(const HostedEffect::Parameter& parameter)
{
    std::string list;
    // The first name gets no separator and the last gets "or", so three names read "A", "B" or
    // "C", and a single name stands alone.
    for (size_t i = 0; i < parameter.valueNames.size(); ++i)
        list += std::string(i == 0 ? "" : i + 1 == parameter.valueNames.size() ? " or " : ", ") + "\"" +
                parameter.valueNames[i] + "\"";
    return list;
}

std::string Range(const HostedEffect::Parameter& parameter)
{
    return Number(parameter.info.minValue) + " to " + Number(parameter.info.maxValue);
}

// The range as the parameter is read, where that differs from the plain numbers: "(-inf dB to 14.0 dB)".
std::string ShownRange(const HostedEffect::Parameter& parameter)
{
    if (!*KordelUnitText(parameter.id)) return "";
    return " (" + KordelValueText(parameter.id, parameter.info.minValue) + " to " +
           KordelValueText(parameter.id, parameter.info.maxValue) + ")";
}

}  // namespace

const HostedEffect::Parameter* FindParameter(const std::vector<HostedEffect::Parameter>& parameters,
                                             const std::string& name)
{
    const std::string key = Trimmed(name);
    if (key.empty()) return nullptr;
    char* end = nullptr;
    const long id = std::strtol(key.c_str(), &end, 10);
    // strtol would also take a sign, so the key must be digits throughout: "12" is looked up as an
    // ID, "-12" as a name. A key of digits is not compared with names at all.
    const bool numeric = end && *end == 0 && key.find_first_not_of("0123456789") == std::string::npos;
    // The first match in table order wins. The symbol is compared only up to kKordelParLast, which
    // keeps the cast to KordelParameterID within the known IDs.
    for (const HostedEffect::Parameter& p : parameters) {
        if (numeric ? long(p.id) == id
                    : strcasecmp(p.name.c_str(), key.c_str()) == 0 ||
                          (p.id <= kKordelParLast &&
                           strcasecmp(KordelParameterSymbol(KordelParameterID(p.id)).c_str(), key.c_str()) == 0))
            return &p;
    }
    return nullptr;
}

bool ParseParameterValue(const HostedEffect::Parameter& parameter, const std::string& typed, float& value,
                         std::string& error)
{
    const std::string text = Trimmed(typed);
    // Names are tried before numbers, so a value name made of digits wins over the number it
    // spells. Names count up from the minimum in steps of one: with a minimum of 0, the third name
    // gives 2.
    for (size_t i = 0; i < parameter.valueNames.size(); ++i) {
        if (strcasecmp(parameter.valueNames[i].c_str(), text.c_str()) == 0) {
            value = parameter.info.minValue + float(i);
            return true;
        }
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // strtod also accepts "inf", "nan" and hexadecimal, which are kept out here and go on to the
    // reader for units. "1e3" passes as 1000.
    const bool isNumber = !text.empty() && end && *end == 0 && std::isfinite(number) &&
                          text.find_first_of("xX") == std::string::npos;  // no hexadecimal
    if (!isNumber) {
        // With its unit a value is read as the parameter is shown: "-6dB", "2 kHz", "L 50", "on".
        switch (KordelValueFromText(parameter.id, text, value)) {
        case KordelTextStatus::kOk: return true;
        case KordelTextStatus::kOutOfRange:
            error = parameter.name + " takes " + Range(parameter) + ShownRange(parameter) + ", not " + text;
            return false;
        case KordelTextStatus::kInvalid: break;
        }
        error = parameter.name + " takes " +
                (parameter.valueNames.empty() ? "a number from " + Range(parameter) + ShownRange(parameter)
                                              : ValueNameList(parameter) + " (or " + Range(parameter) + ")") +
                ", not \"" + text + "\"";
        return false;
    }
    const bool whole = number == std::floor(number);
    // Both ends of the range are allowed, and the test is made in double before narrowing to
    // float. For an indexed parameter from 0 to 3, "3" passes while "2.5" and "4" are refused.
    if (number < parameter.info.minValue || number > parameter.info.maxValue || (IsIndexed(parameter) && !whole)) {
        error = parameter.name + " takes " + (IsIndexed(parameter) ? "whole numbers from " : "") + Range(parameter) +
                (parameter.valueNames.empty() ? "" : " (" + ValueNameList(parameter) + ")") + ", not " + text;
        return false;
    }
    value = float(number);
    return true;
}

bool ParseParameterSetting(const std::vector<HostedEffect::Parameter>& parameters, const std::string& text,
                           ParameterSetting& setting, std::string& error)
{
    // The first equals sign splits the text, so "a=b=c" has the name "a" and the value "b=c".
    const size_t eq = text.find('=');
    if (eq == std::string::npos || Trimmed(text.substr(0, eq)).empty()) {
        error = "a setting is NAME=VALUE, not \"" + text + "\"";
        return false;
    }
    const std::string name = Trimmed(text.substr(0, eq));
    const HostedEffect::Parameter* parameter = FindParameter(parameters, name);
    if (!parameter) {
        error = "no parameter \"" + name + "\" (kordel params lists them)";
        return false;
    }
    // FindParameter returns read-only parameters too, so the check has to be made here. A caller
    // that pairs FindParameter with ParseParameterValue directly does not get it.
    if (!(parameter->info.flags & kAudioUnitParameterFlag_IsWritable)) {
        error = parameter->name + " (" + std::to_string(parameter->id) +
                ") marks the end of the parameter table and cannot be set";
        return false;
    }
    setting.id = parameter->id;
    return ParseParameterValue(*parameter, text.substr(eq + 1), setting.value, error);
}
