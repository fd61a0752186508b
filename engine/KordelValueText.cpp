// Formatting and reading parameter values in the units a person reads them in.
#include "engine/KordelValueText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

// Turns plain parameter values into the text people read, and typed text back into values,
// following each parameter's table entry for display kind, digits and range. Showing rounds the
// number through Fixed or Signed and adds a suffix picked by the display kind. Reading flattens
// the text to trimmed lower-case ASCII, tries words such as "on", "c" or "-inf", then falls back
// to a number with an optional unit, and last holds the result to the range. That last step calls
// the showing side again, to see whether a value just past the range reads the same as its end.
// Nothing is kept between calls.
constexpr uint32_t kCount = sizeof kKordelParameters / sizeof kKordelParameters[0];

// The id is tested before the table is indexed, so one past the end is never looked up. Unknown
// ids and kNone entries both give null, which callers must test.
const KordelParameterSpec* Spec(uint32_t id)
{
    if (id >= kCount || kKordelParameters[id].display == KordelDisplay::kNone) return nullptr;
    return &kKordelParameters[id];
}

// Uses to_chars, so the locale has no say in the decimal point. With 2 digits, -0.004 is under the
// 0.005 limit and comes out as "0.00". A result longer than the buffer gives "?".
std::string Fixed(double value, int digits)
{
    char text[64];
    // A value that rounds to zero is shown without a sign: "-0.00 st" reads as a fault.
    if (std::fabs(value) < 0.5 * std::pow(10.0, -digits)) value = 0;
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    if (result.ec != std::errc()) return "?";
    return std::string(text, result.ptr);
}

std::string Signed(double value, int digits)
{
    std::string text = Fixed(value, digits);
    return text[0] == '-' || Fixed(0, digits) == text ? text : "+" + text;
}

// Changes ASCII letters only, so the bytes of any UTF-8 character pass through intact.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The result points into the argument's characters, which must outlive it. Blank text returns
// early because substr would throw on a start of npos.
std::string_view Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The text with the typographic minus sign and the multiplication sign written as ASCII.
std::string Plain(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // compare stops at the end of the text, so a cut-off sequence does not match and is copied
        // byte by byte. The loop's own increment skips the last byte of a matched one.
        if (text.compare(i, 3, "\xe2\x88\x92") == 0) {
            out += '-';
            i += 2;
        } else if (text.compare(i, 2, "\xc3\x97") == 0) {
            out += 'x';
            i += 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A decimal number at the start of text (sign, digits, point, exponent; no "inf", "nan" or hex), and
// the rest of the text after it.
bool LeadingNumber(std::string_view text, double& number, std::string_view& rest)
{
    // The end of the number is found by hand first, and from_chars then gets just that stretch;
    // this is what keeps "inf" and "nan" out.
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
    if (i < text.size() && text[i] == '.') ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
    // One digit on either side of the point is enough: ".5" and "5." pass, "-" and "." do not.
    if (!digits) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // j looks ahead and i moves only if a digit follows, so in "2e" the "e" stays in the rest
        // as a unit.
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            i = j;
        }
    }
    // from_chars takes no leading plus.
    const size_t start = text[0] == '+' ? 1 : 0;
    auto result = std::from_chars(text.data() + start, text.data() + i, number);
    // Numbers a double cannot hold, such as "1e999", fail here.
    if (result.ec != std::errc() || result.ptr != text.data() + i || !std::isfinite(number)) return false;
    rest = Trim(text.substr(i));
    return true;
}

// The tolerance forgives rounding residue: 3.0000000001 counts as whole, 2.5 does not.
bool IsWhole(double value) { return std::fabs(value - std::round(value)) < 1e-9; }

}  // namespace

std::string KordelValueText(uint32_t id, float value)
{
    const KordelParameterSpec* spec = Spec(id);
    if (!spec) return "";
    const int digits = spec->digits;
    switch (spec->display) {
    case KordelDisplay::kPlain:
        return Fixed(value, digits);
    case KordelDisplay::kSemitones:
        return Signed(value, digits) + " st";
    case KordelDisplay::kDecibels: {
        // Zero has no finite logarithm, so it gets its own text, which KordelValueFromText reads
        // back as 0.
        if (value == 0) return "-inf dB";
        const std::string text = Fixed(20.0 * std::log10(std::fabs(double(value))), digits) + " dB";
        // A negative gain turns the source's phase over.
        return value < 0 ? text + " inv" : text;
    }
    case KordelDisplay::kHertz: {
        const double hz = value;
        // With digits at 0, 2500 reads "2.50 kHz", 440 reads "440 Hz" and 50 reads "50.0 Hz". The
        // limits are tested before rounding, so 999.9 reads "1000 Hz".
        if (std::fabs(hz) >= 1000) return Fixed(hz / 1000, digits + 2) + " kHz";
        return Fixed(hz, digits + (std::fabs(hz) < 100 ? 1 : 0)) + " Hz";
    }
    case KordelDisplay::kSpeed:
        return Fixed(value, digits) + "\xc3\x97";
    case KordelDisplay::kBpm:
        return Fixed(value, digits) + " BPM";
    case KordelDisplay::kBeats: {
        const std::string text = Fixed(value, digits);
        // The singular follows the rounded text: at 0 digits 1.2 reads "1 beat", while at 2 digits
        // 1 reads "1.00 beats".
        return text + (text == "1" ? " beat" : " beats");
    }
    case KordelDisplay::kPan: {
        const std::string amount = Fixed(std::fabs(double(value)) * 100, digits);
        // Anything that rounds to nothing is the centre: at 0 digits 0.004 reads "C", and -0.5
        // reads "L 50".
        if (amount == Fixed(0, digits)) return "C";
        return (value < 0 ? "L " : "R ") + amount;
    }
    case KordelDisplay::kFraction:
        return Fixed(double(value) * 100, digits) + " %";
    case KordelDisplay::kChoice: {
        // Names are counted from the range's lower end. Choices without names, or an index outside
        // the three, are shown as a number.
        const long index = std::lround(value - spec->minValue);
        if (id == kKordelParSync && index >= 0 && index < 3) return kKordelSyncValueNames[index];
        return Fixed(value, 0);
    }
    case KordelDisplay::kSwitch:
        return value > 0 ? "On" : "Off";
    case KordelDisplay::kNone:
        break;
    }
    return "";
}

// Returns string literals, never null, so the caller has nothing to free.
const char* KordelUnitText(uint32_t id)
{
    const KordelParameterSpec* spec = Spec(id);
    if (!spec) return "";
    switch (spec->display) {
    case KordelDisplay::kSemitones: return "st";
    case KordelDisplay::kDecibels: return "dB";
    case KordelDisplay::kHertz: return "Hz";
    case KordelDisplay::kSpeed: return "\xc3\x97";
    case KordelDisplay::kBpm: return "BPM";
    case KordelDisplay::kBeats: return "beats";
    case KordelDisplay::kFraction: return "%";
    default: return "";
    }
}

KordelTextStatus KordelValueFromText(uint32_t id, std::string_view typed, float& value)
{
    const KordelParameterSpec* spec = Spec(id);
    if (!spec) return KordelTextStatus::kInvalid;
    // Plain runs first so that a shown "1.50×" arrives as "1.50x". The string must stay alive
    // while rest is in use, since rest points into it.
    const std::string text = Lower(Trim(Plain(typed)));
    if (text.empty()) return KordelTextStatus::kInvalid;

    // read means number already holds a plain value, and the unit stage below is skipped.
    double number = 0;
    std::string_view rest;
    bool read = false;
    switch (spec->display) {
    case KordelDisplay::kChoice:
        for (int i = 0; id == kKordelParSync && i < 3 && !read; ++i)
            if (text == Lower(kKordelSyncValueNames[i])) number = spec->minValue + i, read = true;
        break;
    case KordelDisplay::kSwitch:
        if (text == "on" || text == "off") number = text == "on" ? 1 : 0, read = true;
        break;
    case KordelDisplay::kPan:
        if (text == "c" || text == "centre" || text == "center") {
            number = 0;
            read = true;
        } else if (text[0] == 'l' || text[0] == 'r') {
            // The letter gives the side, so a sign that contradicts it is refused: "l 50" becomes
            // -0.5, "l -50" is invalid. Words such as "right" fail too, as no number follows the
            // letter.
            if (!LeadingNumber(Trim(std::string_view(text).substr(1)), number, rest) || !rest.empty() ||
                number < 0)
                return KordelTextStatus::kInvalid;
            number = (text[0] == 'l' ? -number : number) / 100;
            read = true;
        } else if (LeadingNumber(text, number, rest) && (rest == "l" || rest == "r") && number >= 0) {
            number = (rest == "l" ? -number : number) / 100;
            read = true;
        }
        // A bare number or one with "%" leaves read false and is parsed again below, where it is
        // divided by 100.
        break;
    case KordelDisplay::kDecibels:
        if (text == "-inf" || text == "-inf db" || text == "-infdb") {
            number = 0;
            read = true;
        }
        break;
    default:
        break;
    }

    if (!read) {
        if (!LeadingNumber(text, number, rest)) return KordelTextStatus::kInvalid;
        const std::string unit(rest);
        switch (spec->display) {
        case KordelDisplay::kPlain:
        case KordelDisplay::kChoice:
        case KordelDisplay::kSwitch:
            if (!unit.empty()) return KordelTextStatus::kInvalid;
            break;
        case KordelDisplay::kSemitones:
            if (!unit.empty() && unit != "st" && unit != "semitones" && unit != "semitone")
                return KordelTextStatus::kInvalid;
            break;
        case KordelDisplay::kDecibels: {
            bool inverted = false;
            std::string u = unit;
            // "inv" is taken off before the unit is checked, so "-6 db inv" leaves "db" and gives
            // about -0.501, matching how a negative gain is shown.
            if (u.size() >= 3 && u.compare(u.size() - 3, 3, "inv") == 0) {
                inverted = true;
                u = std::string(Trim(std::string_view(u).substr(0, u.size() - 3)));
            }
            if (!u.empty() && u != "db") return KordelTextStatus::kInvalid;
            number = std::pow(10.0, number / 20) * (inverted ? -1 : 1);
            break;
        }
        case KordelDisplay::kHertz:
            if (unit == "k" || unit == "khz") number *= 1000;
            else if (!unit.empty() && unit != "hz") return KordelTextStatus::kInvalid;
            break;
        case KordelDisplay::kSpeed:
            if (!unit.empty() && unit != "x") return KordelTextStatus::kInvalid;
            break;
        case KordelDisplay::kBpm:
            if (!unit.empty() && unit != "bpm") return KordelTextStatus::kInvalid;
            break;
        case KordelDisplay::kBeats:
            if (!unit.empty() && unit != "beats" && unit != "beat") return KordelTextStatus::kInvalid;
            break;
        case KordelDisplay::kPan:
            if (!unit.empty() && unit != "%") return KordelTextStatus::kInvalid;
            number /= 100;
            break;
        case KordelDisplay::kFraction:
            if (!unit.empty() && unit != "%") return KordelTextStatus::kInvalid;
            number /= 100;
            break;
        case KordelDisplay::kNone:
            return KordelTextStatus::kInvalid;
        }
        // Names matched above skip this check; it guards typed indices. Rounding then removes the
        // residue that IsWhole let through.
        const bool stepped = spec->unit == kKordelUnitIndexed;
        if (stepped && !IsWhole(number)) return KordelTextStatus::kInvalid;
        if (stepped) number = std::round(number);
    }

    // Narrowed before the comparison so that both sides are floats. As a double, a typed 0.1 would
    // lie just below a minimum of 0.1f and be refused.
    const float typedValue = float(number);
    if (typedValue < spec->minValue || typedValue > spec->maxValue) {
        // For a gain limit of 5, "14" gives about 5.012; 5 itself is 13.98 dB, so both read "14.0
        // dB" and the status is kOk with value 5.
        value = typedValue < spec->minValue ? spec->minValue : spec->maxValue;
        // What reads the same as an end of the range, such as "14.0 dB" for a gain of 5, is that end.
        return KordelValueText(id, typedValue) == KordelValueText(id, value) ? KordelTextStatus::kOk
                                                                             : KordelTextStatus::kOutOfRange;
    }
    value = typedValue;
    return KordelTextStatus::kOk;
}
