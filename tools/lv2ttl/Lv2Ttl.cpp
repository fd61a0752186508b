// kordel-lv2ttl: writes the LV2 bundle's manifest.ttl, each plug-in's description (with its X11
// interface's) and the factory presets from the effect's parameter table, the table of plug-ins and the
// presets' table, at build time, so that the ports and presets never drift from the parameters.
//
//   kordel-lv2ttl OUTPUT_FOLDER
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/CKordelParameters.h"
#include "hosts/common/FactoryPresets.h"
#include "hosts/lv2/KordelLv2.h"
#include "hosts/lv2/KordelLv2Plugins.h"
#include "hosts/lv2/ui/KordelLv2Ui.h"

using namespace kordel_lv2;

namespace {

// The shortest decimal that reads back as the same single-precision value, never with an exponent and always
// with a point, so that Turtle takes it as a decimal (lilv reads no double as a preset's port value).
std::string Number(float value)
{
    // 64 characters hold any finite float in this form: the largest has 39 digits before the
    // point, and the smallest stay near 50 characters with their sign and leading zeros. The value
    // has to be finite, as infinity has no decimal form.
    char text[64];
    // std::to_chars ignores the locale, so the decimal separator is a point on every build
    // machine. It writes no terminating null, hence the string built from the two ends of the
    // range.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string s(text, result.ptr);
    // A whole number comes back without a point: 120 gives "120" and leaves here as "120.0", while
    // 0.5 passes unchanged as "0.5".
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// Makes a short Turtle string literal. Only quotes and backslashes are escaped, and such a literal
// cannot hold a raw line break, so names and descriptions in the tables must each stay on one
// line.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // Working byte by byte is enough for UTF-8 text, because no byte of a multi-byte character
        // equals a quote or a backslash.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The unit of what a person reads: the kit's unit codes call Playback Speed hertz and the two lengths
// indexed, and a gain shown in dB is still a linear factor on the port.
const char* UnitOf(const KordelParameterSpec& p)
{
    switch (p.display) {
    case KordelDisplay::kSemitones: return "units:semitone12TET";
    case KordelDisplay::kHertz: return "units:hz";
    case KordelDisplay::kDecibels:
    case KordelDisplay::kSpeed:
    case KordelDisplay::kFraction: return "units:coef";
    case KordelDisplay::kBpm: return "units:bpm";
    case KordelDisplay::kBeats: return "units:beat";
    // Choices and switches end up here. A null result makes ParameterLines leave the unit
    // statement out altogether.
    default: return nullptr;
    }
}

// Range, default, unit and the port properties of one parameter, as lines of a port's description.
std::string ParameterLines(const KordelParameterSpec& p)
{
    // Each piece starts with " ;" and none ends with one, so the text continues whatever statement
    // stands before it and the caller decides what follows. The optional pieces below keep to the
    // same pattern.
    std::string s = " ;\n        lv2:default " + Number(p.defaultValue) + " ;\n        lv2:minimum " +
                    Number(p.minValue) + " ;\n        lv2:maximum " + Number(p.maxValue);
    if (const char* unit = UnitOf(p)) s += " ;\n        units:unit " + std::string(unit);
    switch (p.display) {
    case KordelDisplay::kChoice:
        // Both properties are needed: the value moves in whole steps, and the scale points are the
        // complete list of what it may be.
        s += " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
        // The position in the name table is the port's value, so the first name gets 0.0 and the
        // second 1.0. These names go to every kChoice parameter; a choice with other values would
        // need a case of its own.
        for (uint32_t v = 0; v < kKordelSyncValueCount; ++v)
            s += " ;\n        lv2:scalePoint [ rdfs:label " + Quoted(kKordelSyncValueNames[v]) + " ; rdf:value " +
                 Number(float(v)) + " ]";
        break;
    case KordelDisplay::kSwitch: s += " ;\n        lv2:portProperty lv2:toggled"; break;
    case KordelDisplay::kBeats: s += " ;\n        lv2:portProperty lv2:integer"; break;
    default: break;
    }
    // Kept out of the switch because a logarithmic scale does not depend on how the value is
    // displayed. A second lv2:portProperty statement adds to an earlier one and does not replace
    // it.
    if (p.logarithmic) s += " ;\n        lv2:portProperty pprops:logarithmic";
    return s;
}

// Writes one port as a bracketed node and stops right after the bracket: the caller adds " ;" if
// another statement follows or " ." if the plug-in ends there. Symbol, name and comment are quoted
// here, but classes and extra go in as raw Turtle, and a non-empty extra must begin with " ;"
// because it follows the comment directly.
void WritePort(std::ostream& out, const char* classes, uint32_t index, const std::string& symbol,
               const std::string& name, const std::string& comment, const std::string& extra)
{
    out << "    lv2:port [\n"
        << "        a " << classes << " ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << Quoted(symbol) << " ;\n"
        << "        lv2:name " << Quoted(name) << " ;\n"
        << "        rdfs:comment " << Quoted(comment) << extra << "\n    ]";
}

// An output port showing what the effect publishes for one parameter: its range, unit and kind.
void WritePublishedPort(std::ostream& out, uint32_t index, uint32_t id, const char* symbol, const char* comment)
{
    // The index is the port's own number, while id picks the table row that supplies the name,
    // range and unit; the two are not interchangeable. The symbol is passed in because LV2 wants
    // it unique within the plug-in.
    const KordelParameterSpec& p = kKordelParameters[id];
    WritePort(out, "lv2:OutputPort , lv2:ControlPort", index, symbol, std::string(p.name) + " (published)", comment,
              ParameterLines(p));
}

// The descriptions and the presets' file share this list, so a prefix used in either must be
// declared here or a Turtle parser rejects the file. Declaring one that a file does not use does
// no harm. Manifest() keeps a shorter list of its own.
std::string Prefixes()
{
    return "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
           "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
           "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
           "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
           "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
           "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
           "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
           "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
           "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
           "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
           "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
           "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";
}

// The angle brackets are part of the result, so it is written out bare, unlike row.uri. A plug-in
// at X with group "in" gives <X#in>.
std::string GroupUri(const Lv2PluginRow& row, const char* group) { return "<" + std::string(row.uri) + "#" + group + ">"; }

// The X11 interface: the editor at its fixed size in the host's parent window or in a window of its own
// (shown and hidden through ui:showInterface), driven by the host's idle calls; the URID map for its
// messages; the host's log for its refusals; the host's scale through the options, the only option it reads;
// the notify output delivered as atoms.
std::string UiDescription(const Lv2PluginRow& row)
{
    std::ostringstream out;
    // Every plug-in's file describes the same interface URI, but ui:plugin names only that file's
    // plug-in. The symbol "notify" has to stay equal to the one Description() gives the atom
    // output, or the notification would point to no port.
    out << "\n<" << kUiUri << ">\n"
        << "    a ui:X11UI ;\n"
        << "    lv2:requiredFeature ui:idleInterface , urid:map ;\n"
        << "    lv2:optionalFeature ui:parent , ui:resize , ui:touch , ui:noUserResize , ui:fixedSize , opts:options ,\n"
        << "        log:log ;\n"
        << "    opts:supportedOption ui:scaleFactor ;\n"
        << "    lv2:extensionData ui:idleInterface , ui:showInterface ;\n"
        << "    ui:portNotification [\n"
        << "        ui:plugin <" << row.uri << "> ;\n"
        << "        lv2:symbol \"notify\" ;\n"
        << "        ui:protocol atom:eventTransfer\n"
        << "    ] .\n";
    return out.str();
}

// The plug-in is one long Turtle statement, from its URI to the full stop after the "enabled"
// port. Every port in between is therefore followed by " ;", and a port added at the end must take
// over the full stop. The port groups and the interface come after it as subjects of their own.
std::string Description(const Lv2PluginRow& row)
{
    std::ostringstream out;
    out << Prefixes();
    out << "# Written by kordel-lv2ttl from the effect's parameter table; edit the table, not this file.\n\n";
    // LV2 has only a minor and a micro version, so the project's major and minor numbers are
    // folded into the first and the patch number becomes the second.
    out << "<" << row.uri << ">\n"
        << "    a lv2:Plugin , lv2:PitchPlugin , doap:Project ;\n"
        << "    doap:name " << Quoted(row.name) << " ;\n"
        << "    rdfs:comment " << Quoted(row.comment) << " ;\n"
        << "    doap:license <http://opensource.org/licenses/GPL-3.0> ;\n"
        << "    doap:maintainer [\n"
        << "        a foaf:Person ;\n"
        << "        foaf:name \"The Kordel developers\" ;\n"
        << "        foaf:homepage <http://kordel.org/>\n"
        << "    ] ;\n"
        << "    lv2:minorVersion " << Lv2MinorVersion(KORDEL_VERSION_MAJOR, KORDEL_VERSION_MINOR) << " ;\n"
        << "    lv2:microVersion " << KORDEL_VERSION_PATCH << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , work:schedule , opts:options , log:log ;\n"
        << "    lv2:extensionData state:interface , work:interface ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength ;\n"
        << "    pg:mainInput " << GroupUri(row, "in") << " ;\n"
        << "    pg:mainOutput " << GroupUri(row, "out") << " ;\n"
        << "    ui:ui <" << kUiUri << "> ;\n";
    // A parameter's id is also its port index, so the parameters fill the ports from 0 to
    // kParameterPorts - 1. The symbol comes from the same function that Presets() calls, which is
    // how a preset's values find their ports.
    for (uint32_t id = 0; id < kParameterPorts; ++id) {
        const KordelParameterSpec& p = kKordelParameters[id];
        WritePort(out, "lv2:InputPort , lv2:ControlPort", id, KordelParameterSymbol(KordelParameterID(id)), p.name, p.description,
                  ParameterLines(p));
        out << " ;\n";
    }

    // The ports, pg:mainInput, pg:mainOutput and the group definitions further down must all name
    // the same two nodes, so each gets its URI from GroupUri.
    const std::string in = GroupUri(row, "in"), outGroup = GroupUri(row, "out");
    // The group together with the left or right designation tells a host which ports form a stereo
    // pair, with no need to guess from names or order.
    WritePort(out, "lv2:InputPort , lv2:AudioPort", kPortInLeft, "in_l", "Input Left", "Left channel of the input",
              " ;\n        pg:group " + in + " ;\n        lv2:designation pg:left");
    out << " ;\n";
    WritePort(out, "lv2:InputPort , lv2:AudioPort", kPortInRight, "in_r", "Input Right", "Right channel of the input",
              " ;\n        pg:group " + in + " ;\n        lv2:designation pg:right");
    out << " ;\n";
    WritePort(out, "lv2:OutputPort , lv2:AudioPort", kPortOutLeft, "out_l", "Output Left",
              "Left channel of the output, as late as the latency says",
              " ;\n        pg:group " + outGroup + " ;\n        lv2:designation pg:left");
    out << " ;\n";
    WritePort(out, "lv2:OutputPort , lv2:AudioPort", kPortOutRight, "out_r", "Output Right",
              "Right channel of the output, as late as the latency says",
              " ;\n        pg:group " + outGroup + " ;\n        lv2:designation pg:right");
    out << " ;\n";
    // The lv2:control designation marks this as the port to which a host sends its events. Being
    // connectionOptional, it may also be left without a buffer.
    WritePort(out, "lv2:InputPort , atom:AtomPort", kPortControl, "control", "Control",
              "MIDI (note-on retunes, learned controllers move their parameters), the host's tempo and the "
              "interface's requests",
              " ;\n        atom:bufferType atom:Sequence ;\n"
              "        atom:supports midi:MidiEvent , time:Position , atom:Object ;\n"
              "        lv2:designation lv2:control ;\n"
              "        lv2:portProperty lv2:connectionOptional");
    out << " ;\n";
    // rsz:minimumSize asks the host for a buffer of at least 8192 bytes, as the default size of an
    // atom port is up to the host.
    WritePort(out, "lv2:OutputPort , atom:AtomPort", kPortNotify, "notify", "Notify",
              "The parameters the effect changes itself and the MIDI-learn state, for the interface",
              " ;\n        atom:bufferType atom:Sequence ;\n"
              "        atom:supports atom:Object ;\n"
              "        lv2:designation lv2:control ;\n"
              "        rsz:minimumSize 8192 ;\n"
              "        lv2:portProperty lv2:connectionOptional");
    out << " ;\n";
    // The default equals the maximum, kKordelLatencyFrames. The reportsLatency property and the
    // lv2:latency designation both mark the port as the one a host reads for its delay
    // compensation.
    WritePort(out, "lv2:OutputPort , lv2:ControlPort", kPortLatency, "latency", "Latency",
              "How many frames late the output is",
              " ;\n        lv2:designation lv2:latency ;\n"
              "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n"
              "        units:unit units:frame ;\n"
              "        lv2:minimum 0 ;\n        lv2:maximum " +
                  std::to_string(kKordelLatencyFrames) + " ;\n        lv2:default " +
                  std::to_string(kKordelLatencyFrames));
    out << " ;\n";
    // Each of these calls pairs an output port's index with the parameter whose range it repeats,
    // so a changed range in the table reaches the output as well.
    WritePublishedPort(out, kPortTempoOut, kKordelParTempo, "tempo_out",
                       "Tempo as the engine holds it: the host's when Sync follows it");
    out << " ;\n";
    WritePublishedPort(out, kPortLoopLengthOut, kKordelParLoopLength, "loop_length_out",
                       "Loop length as the engine holds it: never longer than the buffer");
    out << " ;\n";
    WritePublishedPort(out, kPortBufferLengthOut, kKordelParBufferLength, "buffer_length_out",
                       "Buffer length as the engine holds it: cut to the beats that fit the recording ring");
    out << " ;\n";
    // The lv2:enabled designation lets a host tie its own bypass button to this port. The default
    // of 1 leaves the effect running until something switches it off.
    WritePort(out, "lv2:InputPort , lv2:ControlPort", kPortEnabled, "enabled", "Enabled",
              "Off bypasses the effect: the output crossfades to the input delayed by the latency, so it stays in "
              "time",
              " ;\n        lv2:designation lv2:enabled ;\n"
              "        lv2:portProperty lv2:toggled ;\n"
              "        lv2:default 1 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1");
    // This full stop closes the plug-in's statement, so no further lv2:port can be written after
    // it.
    out << " .\n\n";

    out << in << "\n    a pg:InputGroup , pg:StereoGroup ;\n    lv2:symbol \"in\" ;\n    rdfs:label \"Input\" .\n\n";
    // pg:source records that the output group is the processed form of the input group.
    out << outGroup << "\n    a pg:OutputGroup , pg:StereoGroup ;\n    lv2:symbol \"out\" ;\n"
        << "    rdfs:label \"Output\" ;\n    pg:source " << in << " .\n";
    out << UiDescription(row);
    return out.str();
}

// A plug-in at X and the symbol "wide" give <X/presets#wide>. The manifest and the presets' file
// both use this, so their entries meet on the same URI. The symbol goes in unescaped: it must be
// valid in a URI and unique among the presets, or two presets would merge into one subject.
std::string PresetUri(const Lv2PluginRow& row, const FactoryPreset& preset)
{
    return "<" + std::string(row.uri) + "/presets#" + preset.symbol + ">";
}

// Every factory preset for every plug-in, each with all its parameter ports: a preset loaded after another
// leaves nothing of it behind.
std::string Presets()
{
    std::ostringstream out;
    out << Prefixes();
    out << "# Written by kordel-lv2ttl from the factory presets' table; edit the table, not this file.\n";
    // The plug-in's URI is part of a preset's URI, so each pair gets its own block: 2 plug-ins and
    // 10 presets would make 20.
    for (const Lv2PluginRow& row : kLv2Plugins) {
        for (const FactoryPreset& preset : KordelFactoryPresets()) {
            out << "\n" << PresetUri(row, preset) << "\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << row.uri << "> ;\n"
                << "    rdfs:label " << Quoted(preset.name) << " ;\n"
                << "    rdfs:comment " << Quoted(preset.description);
            for (uint32_t id = 0; id < kParameterPorts; ++id) {
                // Starts from the table's default and lets the preset override it, so a preset
                // that lists a single setting still writes a value for every parameter port. The
                // search does not stop at a match, so the last of two settings with the same id
                // wins.
                float value = kKordelParameters[id].defaultValue;
                for (const FactoryPresetSetting& setting : preset.settings)
                    if (setting.id == id) value = setting.value;
                out << " ;\n    lv2:port [ lv2:symbol " << Quoted(KordelParameterSymbol(KordelParameterID(id)))
                    << " ; pset:value " << Number(value) << " ]";
            }
            out << " .\n";
        }
    }
    return out.str();
}

// A host reads the manifest first to find out what the bundle holds, so the entries are brief and
// rdfs:seeAlso leads to the full files. The file names are relative URIs, resolved against the
// manifest's own place, which keeps the bundle movable.
std::string Manifest()
{
    std::ostringstream out;
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n";
    for (const Lv2PluginRow& row : kLv2Plugins) {
        // All the plug-ins name the same binary; their URIs tell them apart.
        out << "\n<" << row.uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << kBinaryName << "> ;\n"
            << "    rdfs:seeAlso <" << DescriptionFileOf(row) << "> .\n";
        // Presets are announced here with the plug-in they apply to, so a host can discover them
        // before it loads the file with their values.
        for (const FactoryPreset& preset : KordelFactoryPresets())
            out << "\n" << PresetUri(row, preset) << "\n    a pset:Preset ;\n    lv2:appliesTo <" << row.uri
                << "> ;\n    rdfs:seeAlso <" << kPresetsName << "> .\n";
    }
    // Written once, outside the loop, because the plug-ins share one interface. It then points to
    // every description file, since each of them links the interface to a different plug-in.
    out << "\n<" << kUiUri << ">\n    a ui:X11UI ;\n    ui:binary <" << kUiBinaryName << ">";
    for (const Lv2PluginRow& row : kLv2Plugins) out << " ;\n    rdfs:seeAlso <" << DescriptionFileOf(row) << ">";
    out << " .\n";
    return out.str();
}

// Writes to a temporary name beside the target and renames it when complete, so a failed write
// leaves any earlier file at the target as it was.
bool WriteFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    {
        // The enclosing block closes the stream before the rename. Binary mode keeps the line ends
        // exactly as composed.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        // A stream keeps its failed state, so this one test also catches a file that could not be
        // opened and a write that fell short.
        if (!file.flush()) {
            std::fprintf(stderr, "kordel-lv2ttl: cannot write %s: %s\n", temporary.c_str(), std::strerror(errno));
            return false;
        }
    }
    // Both names are in the same folder, so the rename stays within one file system; on POSIX it
    // replaces an existing target in one step.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "kordel-lv2ttl: cannot rename %s to %s: %s\n", temporary.c_str(), path.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

// Exits with 2 for wrong usage, 1 when a file could not be written and 0 when all are in place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kordel-lv2ttl OUTPUT_FOLDER\n");
        return 2;
    }
    // The folder must already exist, as opening a file does not create the folders above it.
    const std::string folder = argv[1];
    for (const Lv2PluginRow& row : kLv2Plugins)
        if (!WriteFile(folder + "/" + DescriptionFileOf(row), Description(row))) return 1;
    // The manifest comes last, and && skips it if the presets failed, so a new manifest is written
    // only after the files it points to.
    return WriteFile(folder + "/" + kPresetsName, Presets()) && WriteFile(folder + "/manifest.ttl", Manifest()) ? 0 : 1;
}
