// How a person reads and writes a parameter's value: the number in the unit the parameter table names for
// it, at the table's precision ("+3.00 st", "1.00×", "120.0 BPM", "2.50 kHz", "-6.0 dB"), and the reverse
// for what someone types. The editor's fields and the command line share it; it needs nothing beyond the
// table and the standard library, and no locale: the decimal point is always ".".
#pragma once

#include <string>
#include <string_view>

#include "engine/CKordelParameters.h"

// The value as shown, with its unit. Values outside the range are shown as they are; an identifier past
// the table gives an empty string.
std::string KordelValueText(uint32_t id, float value);

// The unit written after the number ("st", "dB", "Hz", "×", "BPM", "beats", "%"), empty where the value
// is a word or a plain number. Frequencies name "Hz" though large ones are shown in kHz.
const char* KordelUnitText(uint32_t id);

enum class KordelTextStatus {
    kOk,
    kOutOfRange,  // a value was read but lay outside the parameter's range: it is given clamped
    kInvalid,     // nothing usable: not a number in this parameter's unit, or a fraction where whole steps are
};

// Reads what a person typed for parameter id into a plain parameter value. A bare number is read in the
// unit the value is shown in (dB for a gain, % for a fraction, BPM for the tempo); a unit may follow it
// ("2 kHz", "-6dB", "1.5x"); pans read "L 50", "C", "R 100" or -100 to 100; choices and switches read their
// names in any case or their index. On kInvalid, value is left alone.
KordelTextStatus KordelValueFromText(uint32_t id, std::string_view text, float& value);
