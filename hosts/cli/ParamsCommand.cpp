// `kordel params`: the effect's parameters as it gives them to a host (through the bundle and the component
// entry), with the units, precision and one-line descriptions of the parameter table.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/KordelIdentifiers.h"
#include "engine/KordelValueText.h"
#include "hosts/cli/Commands.h"
#include "hosts/common/HostedEffect.h"

namespace {

// Opens the effect the way a host does and prints the parameters it reports in one of three
// layouts: a Markdown reference, a JSON array or an aligned text table. RunParams reads the
// options, opens the effect, fetches the list once and hands it to the chosen layout. Ranges,
// defaults and flags come from the running effect, while descriptions and the end marker are
// looked up in kKordelParameters by ID. The helpers above RunParams turn flags, IDs and text into
// printable pieces and share no changing state.
const char kUsage[] =
    "usage: kordel params [--json | --markdown]\n"
    "Lists the effect's parameters: ID, name, unit, range, default, access and what each does. The last\n"
    "entry, LAST, marks the end of the table and cannot be set.\n"
    "  --json       the whole table as JSON, the end marker included\n"
    "  --markdown   the parameter reference, docs/parameters.md\n";

// Left-aligned in width columns, counting characters rather than bytes ("×" is two).
std::string Padded(const std::string& text, size_t width)
{
    // UTF-8 continuation bytes have the form 10xxxxxx, so a byte is counted unless its top two
    // bits are 10. "×" is two bytes but adds one.
    size_t characters = 0;
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    // Text that fills or overruns its column still gets one space, so neighbouring columns never
    // run together: a 19-character name in a 19-wide column comes out 20 wide.
    return text + std::string(characters < width ? width - characters : 1, ' ');
}

// The words come in a fixed order. Bits other than these three get no word here; the JSON still
// shows them in the raw "flags" number.
std::vector<std::string> FlagWords(uint32_t flags)
{
    std::vector<std::string> words;
    if (flags & kAudioUnitParameterFlag_IsReadable) words.push_back("readable");
    if (flags & kAudioUnitParameterFlag_IsWritable) words.push_back("writable");
    if (flags & kAudioUnitParameterFlag_HasCFNameString) words.push_back("has name string");
    return words;
}

// The ID is tested first, so an ID of 32 or more is never used as an index and simply counts as an
// ordinary parameter.
bool IsEndMarker(const HostedEffect::Parameter& p)
{
    return p.id < 32 && kKordelParameters[p.id].display == KordelDisplay::kNone;
}

const char* Description(const HostedEffect::Parameter& p) { return p.id < 32 ? kKordelParameters[p.id].description : ""; }

// Reduces the two access bits to one word; with neither bit set the answer is "none".
std::string Access(uint32_t flags)
{
    const bool read = flags & kAudioUnitParameterFlag_IsReadable, write = flags & kAudioUnitParameterFlag_IsWritable;
    return read && write ? "read-write" : read ? "read-only" : write ? "write-only" : "none";
}

void PrintMarkdown(const std::vector<HostedEffect::Parameter>& parameters)
{
    std::printf(
        "# Kordel's parameters\n"
        "\n"
        "<!-- Made by `build/bin/kordel params --markdown > docs/parameters.md` from the parameter table; a test\n"
        "     fails when the two differ. -->\n"
        "\n"
        "Every host names them the same way. `kordel render --set NAME=VALUE` and `kordel live --set NAME=VALUE`\n"
        "take the ID, the name in any case or the LV2 port symbol, and a plain value in the range below (`Gain=0.5`),\n"
        "a value with its unit as the editor shows it (`Gain=-6dB`, `\"Min Freq Left=2 kHz\"`, `\"Pan Left=L 50\"`,\n"
        "`\"Center Separation=on\"`), or a value name (`Sync=\"No Sync\"`). Indexed parameters take whole numbers.\n"
        "LV2 hosts show the same parameters as control ports of the same symbols and ranges.\n"
        "\n"
        "| ID | Name | Symbol | Range (plain) | Shown as | Default | What it does |\n"
        "|---:|---|---|---|---|---|---|\n");
    // The end marker is skipped here and printed by a second loop, because a sentence in the
    // middle of the rows would break the Markdown table.
    for (const HostedEffect::Parameter& p : parameters) {
        if (IsEndMarker(p)) continue;
        std::string description = Description(p);
        if (!p.valueNames.empty()) {
            description += ": ";
            // Each name is preceded by its position in valueNames, counted from 0: names A and B
            // give `0 "A", 1 "B"`.
            for (size_t i = 0; i < p.valueNames.size(); ++i)
                description += (i ? ", " : "") + std::to_string(i) + " \"" + p.valueNames[i] + "\"";
        }
        // Range and default appear twice: as plain numbers through %g and as the text
        // KordelValueText makes of them. The temporary strings behind c_str() live until printf
        // returns.
        std::printf("| %u | %s | `%s` | %g to %g | %s to %s | %g (%s) | %s |\n", p.id, p.name.c_str(),
                    KordelParameterSymbol(KordelParameterID(p.id)).c_str(), double(p.info.minValue),
                    double(p.info.maxValue), KordelValueText(p.id, p.info.minValue).c_str(),
                    KordelValueText(p.id, p.info.maxValue).c_str(), double(p.info.defaultValue),
                    KordelValueText(p.id, p.info.defaultValue).c_str(), description.c_str());
    }
    for (const HostedEffect::Parameter& p : parameters)
        if (IsEndMarker(p))
            std::printf("\nThe table ends with entry %u, \"%s\": the end marker, neither readable nor writable, "
                        "not a parameter.\n",
                        p.id, p.name.c_str());
}

}  // namespace

int RunParams(const Arguments& args)
{
    if (WantsHelp(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An unknown word ends the command before the effect is opened. If both options are given,
    // Markdown wins because it is tested first below.
    bool json = false, markdown = false;
    for (const std::string& a : args) {
        if (a == "--json")
            json = true;
        else if (a == "--markdown")
            markdown = true;
        else
            return Fail("params: unknown option " + a + "\n" + kUsage, 2);
    }
    std::string error;
    std::unique_ptr<HostedEffect> host = HostedEffect::OpenFromSearchPath(error);
    if (!host) return Fail(error);
    const std::vector<HostedEffect::Parameter> parameters = host->Parameters(true);
    if (parameters.empty()) return Fail("the effect lists no parameters");

    if (markdown) {
        PrintMarkdown(parameters);
        return 0;
    }
    if (json) {
        // Starting from an explicit array makes each push_back add one element, and ordered_json
        // writes the keys in the order given here.
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const HostedEffect::Parameter& p : parameters) {
            // The end marker is kept in this layout, so readers must tell it apart by
            // "end_of_table". "settable" repeats the writable bit as a plain true or false.
            out.push_back({{"id", p.id},
                           {"name", p.name},
                           {"unit", p.info.unit},
                           {"unit_text", KordelUnitText(p.id)},
                           {"min", p.info.minValue},
                           {"max", p.info.maxValue},
                           {"default", p.info.defaultValue},
                           {"flags", p.info.flags},
                           {"flag_names", FlagWords(p.info.flags)},
                           {"settable", bool(p.info.flags & kAudioUnitParameterFlag_IsWritable)},
                           {"end_of_table", IsEndMarker(p)},
                           {"values", p.valueNames},
                           {"description", Description(p)}});
        }
        std::printf("%s\n", out.dump(2).c_str());
        return 0;
    }

    // These widths (4, 19, 7, 11, 11, 11, 12) must match the ones used for the rows below, or the
    // headings drift away from their columns.
    std::printf("%s\n", (Padded("ID", 4) + Padded("Name", 19) + Padded("Unit", 7) + Padded("Min", 11) +
                         Padded("Max", 11) + Padded("Default", 11) + Padded("Access", 12) + "Description")
                            .c_str());
    for (const HostedEffect::Parameter& p : parameters) {
        // IDs below 10 get a leading space so the digits line up on the right: 7 becomes " 7" and
        // 12 stays "12".
        const std::string id = (p.id < 10 ? " " : "") + std::to_string(p.id);
        // The marker's row keeps the ID and name columns, then replaces the rest with a sentence,
        // since a unit, range and access would suggest that it can be used.
        if (IsEndMarker(p)) {
            std::printf("%s%s%s\n", Padded(id, 4).c_str(), Padded(p.name, 19).c_str(),
                        "end of the parameter table: not a parameter, cannot be set");
            continue;
        }
        std::string description = Description(p);
        if (!p.valueNames.empty()) {
            description += " (";
            for (size_t i = 0; i < p.valueNames.size(); ++i)
                description += (i ? ", " : "") + std::to_string(i) + " " + p.valueNames[i];
            description += ")";
        }
        // An empty unit text is shown as "-", so the column is not blank.
        const std::string unit = *KordelUnitText(p.id) ? KordelUnitText(p.id) : "-";
        std::printf("%s\n", (Padded(id, 4) + Padded(p.name, 19) + Padded(unit, 7) +
                             Padded(KordelValueText(p.id, p.info.minValue), 11) +
                             Padded(KordelValueText(p.id, p.info.maxValue), 11) +
                             Padded(KordelValueText(p.id, p.info.defaultValue), 11) + Padded(Access(p.info.flags), 12) +
                             description)
                                .c_str());
    }
    return 0;
}
