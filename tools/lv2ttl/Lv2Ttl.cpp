// kordel-lv2ttl: writes the LV2 bundle's manifest.ttl and the plug-in's description (with its X11
// interface's) from the effect's parameter table, at build time, so that the ports never drift from the
// parameters.
//
//   kordel-lv2ttl OUTPUT_FOLDER
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/CKordelParameters.h"
#include "hosts/lv2/KordelLv2.h"
#include "hosts/lv2/ui/KordelLv2Ui.h"

using namespace kordel_lv2;

namespace {

// The shortest decimal that reads back as the same single-precision value, always with a point so that
// Turtle takes it as a decimal.
std::string Number(float value)
{
    char text[64];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    std::string s = text;
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    if (s.find_first_of("eE") != std::string::npos && s.find('.') == std::string::npos)
        s.insert(s.find_first_of("eE"), ".0");
    return s;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Units where they are true: the table codes Playback Speed as hertz although it is a ratio, and the two
// lengths as indexed although they count beats.
const char* UnitOf(uint32_t id, const KordelParameterSpec& p)
{
    if (id == kKordelParPlaybackSpeed) return "units:coef";
    if (id == kKordelParLoopLength || id == kKordelParBufferLength) return "units:beat";
    switch (p.unit) {
    case kKordelUnitRelativeSemiTones: return "units:semitone12TET";
    case kKordelUnitHertz: return "units:hz";
    case kKordelUnitLinearGain: return "units:coef";
    case kKordelUnitBPM: return "units:bpm";
    default: return nullptr;
    }
}

void WriteParameterPort(std::ostream& out, uint32_t id)
{
    const KordelParameterSpec& p = kKordelParameters[id];
    out << "    lv2:port [\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << id << " ;\n"
        << "        lv2:symbol " << Quoted(KordelParameterSymbol(KordelParameterID(id))) << " ;\n"
        << "        lv2:name " << Quoted(p.name) << " ;\n"
        << "        lv2:default " << Number(p.defaultValue) << " ;\n"
        << "        lv2:minimum " << Number(p.minValue) << " ;\n"
        << "        lv2:maximum " << Number(p.maxValue);
    if (const char* unit = UnitOf(id, p)) out << " ;\n        units:unit " << unit;
    if (p.unit == kKordelUnitIndexed) {
        if (id == kKordelParSync) {
            out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
            for (uint32_t v = 0; v < kKordelSyncValueCount; ++v)
                out << " ;\n        lv2:scalePoint [ rdfs:label " << Quoted(kKordelSyncValueNames[v]) << " ; rdf:value "
                    << Number(float(v)) << " ]";
        } else if (p.minValue == 0.0f && p.maxValue == 1.0f) {
            out << " ;\n        lv2:portProperty lv2:toggled";
        } else {
            out << " ;\n        lv2:portProperty lv2:integer";
        }
    }
    out << "\n    ] ;\n";
}

void WritePort(std::ostream& out, const char* classes, uint32_t index, const char* symbol, const char* name,
               const std::string& extra)
{
    out << "    lv2:port [\n"
        << "        a " << classes << " ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << Quoted(symbol) << " ;\n"
        << "        lv2:name " << Quoted(name) << extra << "\n    ]";
}

// An output port showing what the effect publishes for one parameter.
std::string PublishedPort(uint32_t id)
{
    const KordelParameterSpec& p = kKordelParameters[id];
    std::string s = " ;\n        lv2:minimum " + Number(p.minValue) + " ;\n        lv2:maximum " + Number(p.maxValue) +
                    " ;\n        lv2:default " + Number(p.defaultValue);
    if (const char* unit = UnitOf(id, p)) s += " ;\n        units:unit " + std::string(unit);
    if (p.unit == kKordelUnitIndexed) s += " ;\n        lv2:portProperty lv2:integer";
    return s;
}

// The X11 interface: the editor at its fixed size in the host's parent window, driven by the host's idle
// calls; the URID map for its messages; the notify output delivered as atoms.
std::string UiDescription()
{
    std::ostringstream out;
    out << "\n<" << kUiUri << ">\n"
        << "    a ui:X11UI ;\n"
        << "    lv2:requiredFeature ui:idleInterface , urid:map ;\n"
        << "    lv2:optionalFeature ui:parent , ui:resize , ui:touch , ui:noUserResize , ui:fixedSize ;\n"
        << "    lv2:extensionData ui:idleInterface ;\n"
        << "    ui:portNotification [\n"
        << "        ui:plugin <" << kPluginUri << "> ;\n"
        << "        lv2:symbol \"notify\" ;\n"
        << "        ui:protocol atom:eventTransfer\n"
        << "    ] .\n";
    return out.str();
}

std::string Description()
{
    std::ostringstream out;
    out << "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
           "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
           "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
           "@prefix kordel: <" KORDEL_LV2_PREFIX "> .\n"
           "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
           "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
           "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
           "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
           "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
           "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
           "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";
    out << "# Written by kordel-lv2ttl from the effect's parameter table; edit the table, not this file.\n\n";
    out << "<" << kPluginUri << ">\n"
        << "    a lv2:Plugin , lv2:PitchPlugin ;\n"
        << "    doap:name \"Kordel\" ;\n"
        << "    doap:license <http://opensource.org/licenses/GPL-3.0> ;\n"
        << "    lv2:minorVersion 0 ;\n"
        << "    lv2:microVersion 0 ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , work:schedule , opts:options ;\n"
        << "    lv2:extensionData state:interface , work:interface ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength ;\n"
        << "    ui:ui <" << kUiUri << "> ;\n";
    for (uint32_t id = 0; id < kParameterPorts; ++id) WriteParameterPort(out, id);

    WritePort(out, "lv2:InputPort , lv2:AudioPort", kPortInLeft, "in_l", "Input Left", "");
    out << " ;\n";
    WritePort(out, "lv2:InputPort , lv2:AudioPort", kPortInRight, "in_r", "Input Right", "");
    out << " ;\n";
    WritePort(out, "lv2:OutputPort , lv2:AudioPort", kPortOutLeft, "out_l", "Output Left", "");
    out << " ;\n";
    WritePort(out, "lv2:OutputPort , lv2:AudioPort", kPortOutRight, "out_r", "Output Right", "");
    out << " ;\n";
    WritePort(out, "lv2:InputPort , atom:AtomPort", kPortControl, "control", "Control",
              " ;\n        atom:bufferType atom:Sequence ;\n"
              "        atom:supports midi:MidiEvent , time:Position , atom:Object ;\n"
              "        lv2:designation lv2:control ;\n"
              "        lv2:portProperty lv2:connectionOptional");
    out << " ;\n";
    WritePort(out, "lv2:OutputPort , atom:AtomPort", kPortNotify, "notify", "Notify",
              " ;\n        atom:bufferType atom:Sequence ;\n"
              "        atom:supports atom:Object ;\n"
              "        lv2:designation lv2:control ;\n"
              "        rsz:minimumSize 8192 ;\n"
              "        lv2:portProperty lv2:connectionOptional");
    out << " ;\n";
    WritePort(out, "lv2:OutputPort , lv2:ControlPort", kPortLatency, "latency", "Latency",
              " ;\n        lv2:designation lv2:latency ;\n"
              "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n"
              "        units:unit units:frame ;\n"
              "        lv2:minimum 0 ;\n        lv2:maximum " +
                  std::to_string(kKordelLatencyFrames) + " ;\n        lv2:default " +
                  std::to_string(kKordelLatencyFrames));
    out << " ;\n";
    WritePort(out, "lv2:OutputPort , lv2:ControlPort", kPortTempoOut, "tempo_out", "Tempo (published)",
              PublishedPort(kKordelParTempo));
    out << " ;\n";
    WritePort(out, "lv2:OutputPort , lv2:ControlPort", kPortLoopLengthOut, "loop_length_out",
              "Loop length (published)", PublishedPort(kKordelParLoopLength));
    out << " ;\n";
    WritePort(out, "lv2:OutputPort , lv2:ControlPort", kPortBufferLengthOut, "buffer_length_out",
              "Buffer length (published)", PublishedPort(kKordelParBufferLength));
    out << " .\n";
    out << UiDescription();
    return out.str();
}

std::string Manifest()
{
    return std::string("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n") +
           "<" + kPluginUri + ">\n    a lv2:Plugin ;\n    lv2:binary <" + kBinaryName + "> ;\n    rdfs:seeAlso <" +
           kDescriptionName + "> .\n\n<" + kUiUri + ">\n    a ui:X11UI ;\n    ui:binary <" + kUiBinaryName +
           "> ;\n    rdfs:seeAlso <" + kDescriptionName + "> .\n";
}

bool WriteFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush()) {
            std::fprintf(stderr, "kordel-lv2ttl: cannot write %s: %s\n", temporary.c_str(), std::strerror(errno));
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "kordel-lv2ttl: cannot rename %s to %s: %s\n", temporary.c_str(), path.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kordel-lv2ttl OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    return WriteFile(folder + "/manifest.ttl", Manifest()) && WriteFile(folder + "/" + kDescriptionName, Description())
               ? 0
               : 1;
}
