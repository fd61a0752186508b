// `kordel render IN OUT [options]`: streams a file through the effect into another.
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "engine/KordelIdentifiers.h"
#include "hosts/cli/AudioFile.h"
#include "hosts/cli/Commands.h"
#include "hosts/cli/Renderer.h"
#include "hosts/cli/midifile/MidiFile.h"
#include "hosts/common/FactoryPresets.h"
#include "platform/prefs/Preferences.h"

namespace {

// What the words on the command line asked for, before anything is opened.
struct RenderRequest {
    // Files are kept in the order typed, IN before OUT. Settings stay as text because their names
    // can be resolved only against the parameters of an opened effect.
    std::vector<std::string> files, sets, properties;
    // An empty string means the option was not given.
    std::string midiPath, report, format, bits;
    double hostTempo = 0;
    uint32_t engineSubType = kKordelEngines[0].subType;
    // A double, so that ParseNumber can fill it and a fraction such as 512.5 can be rejected
    // instead of silently cut.
    double block = 512;
    bool compensate = false;
    const FactoryPreset* preset = nullptr;
};

// Succeeds only if the whole text is one finite number: "12x" stops at the x and fails, and "inf",
// "nan" and an overflowing "1e999" fail the last test. Empty text needs its own check, because
// strtod then leaves end on the terminating zero. value is overwritten even on failure, so callers
// must not use it after false.
bool ParseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && std::isfinite(value);
}

// One row of the option table. ParseRequest matches name and calls apply; Usage prints name, value
// and help.
struct RenderOption {
    const char* name;
    const char* value;  // null for a flag
    const char* help;
    // A plain function pointer, so the lambdas in the table can capture nothing and work through
    // request alone. Returns false after putting the reason in error. A flag gets an empty value.
    bool (*apply)(RenderRequest& request, const std::string& value, std::string& error);
};

// Parsing and help both walk this table, so a new row is accepted and documented at once. The
// lambdas use the comma operator: "return e = ..., false" stores the message, then returns false.
// Repeating a row that pushes onto a list adds an entry; repeating one that assigns replaces the
// earlier value.
const RenderOption kOptions[] = {
    {"--preset", "NAME", "start from a factory preset (the ones kordel demo renders); --set changes it further",
     [](RenderRequest& r, const std::string& v, std::string& e) {
         // The assignment is also the test: an unknown name leaves preset null and falls through
         // to the message listing the valid names.
         if ((r.preset = FindFactoryPreset(v))) return true;
         std::string names;
         for (const FactoryPreset& p : KordelFactoryPresets()) names += (names.empty() ? "" : ", ") + std::string(p.name);
         return e = "--preset takes one of " + names + ", not \"" + v + "\"", false;
     }},
    {"--engine", "classic|hq", "the engine the effect runs on: classic (the default) or hq (Kordel HQ)",
     [](RenderRequest& r, const std::string& v, std::string& e) {
         if (const KordelEngineIdentity* engine = FindKordelEngine(v)) return r.engineSubType = engine->subType, true;
         return e = "--engine takes classic or hq, not \"" + v + "\"", false;
     }},
    {"--set", "NAME=VALUE", "a parameter by ID, name (any case) or LV2 symbol; a number or a value name; repeatable",
     [](RenderRequest& r, const std::string& v, std::string&) { return r.sets.push_back(v), true; }},
    {"--host-tempo", "BPM", "the host answers the effect's tempo query with this tempo",
     [](RenderRequest& r, const std::string& v, std::string& e) {
         if (ParseNumber(v, r.hostTempo) && r.hostTempo > 0) return true;
         return e = "--host-tempo needs a tempo in BPM above 0, not \"" + v + "\"", false;
     }},
    {"--block", "N", "render slices of N frames, 1 to 65536 (default 512)",
     [](RenderRequest& r, const std::string& v, std::string& e) {
         // The range is checked here so that RunRender's cast to uint32_t loses nothing. Any
         // spelling of a whole number passes, so "1e3" means 1000.
         if (ParseNumber(v, r.block) && r.block >= 1 && r.block <= 65536 && r.block == std::floor(r.block))
             return true;
         return e = "--block needs a whole number of frames from 1 to 65536, not \"" + v + "\"", false;
     }},
    {"--compensate", nullptr, "remove the effect's 2048-sample latency, so the output lines up with the input",
     [](RenderRequest& r, const std::string&, std::string&) { return r.compensate = true, true; }},
    {"--midi", "FILE.mid", "play a Standard MIDI File's notes and controllers into the effect",
     [](RenderRequest& r, const std::string& v, std::string&) { return r.midiPath = v, true; }},
    {"--property", "ID=VALUE", "set a private property first (100000=P: MIDI learn for P); repeatable",
     [](RenderRequest& r, const std::string& v, std::string&) { return r.properties.push_back(v), true; }},
    {"--format", "NAME", "the output format when OUT's extension does not say (OUT - needs it)",
     [](RenderRequest& r, const std::string& v, std::string&) { return r.format = v, true; }},
    {"--bits", "16|24|32|float", "the sample format where the output format leaves a choice",
     [](RenderRequest& r, const std::string& v, std::string&) { return r.bits = v, true; }},
    {"--report", "json", "print the frames, rate, duration, speed, final parameters and MIDI learn as JSON",
     [](RenderRequest& r, const std::string& v, std::string& e) {
         if (v == "json") return r.report = v, true;
         return e = "--report takes json, not \"" + v + "\"", false;
     }},
};

std::string Usage()
{
    std::string usage = "usage: kordel render IN OUT [options]\n"
                        "Streams IN (any file libsndfile reads; mono feeds both channels) through the effect into\n"
                        "OUT, written whole or not at all; OUT - writes to standard output.\n"
                        "options:\n";
    for (const RenderOption& o : kOptions) {
        // The left part is padded to 26 characters, or by one space if it is longer: "--block N"
        // has 9 characters and gets 17 spaces.
        std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
        usage += "  " + left + std::string(left.size() < 26 ? 26 - left.size() : 1, ' ') + o.help + "\n";
    }
    // --help has no table row because RunRender answers it before parsing, so its line is written
    // out and aligned by hand.
    usage += "  --help                    this text\n"
             "output formats, by OUT's extension or --format:\n" +
             OutputFormatHelp() +
             "Integer samples clip at full scale; how many clipped is said on standard error.\n";
    return usage;
}

// Walks the words once, sorting them into files and options, then checks what can be judged only
// from the whole line. Nothing is opened here, so a mistyped command leaves no trace.
bool ParseRequest(const Arguments& args, RenderRequest& request, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" counts as a file name, which is how OUT can mean standard output.
        if (a.size() < 2 || a[0] != '-') {
            request.files.push_back(a);
            continue;
        }
        const RenderOption* option = nullptr;
        for (const RenderOption& o : kOptions)
            if (a == o.name) option = &o;
        if (!option) return error = "unknown option " + a + " (kordel render --help lists them)", false;
        std::string value;
        if (option->value) {
            // The next word is taken as the value whatever it looks like, so "--host-tempo -5"
            // reaches the option's own check and is refused there. Advancing i keeps the value
            // from being read again as a file or option.
            if (i + 1 >= args.size()) return error = a + " needs " + option->value, false;
            value = args[++i];
        }
        if (!option->apply(request, value, error)) return false;
    }
    if (request.files.size() != 2) return error = "needs IN and OUT (kordel render --help)", false;
    // The JSON report and the audio would otherwise be mixed in the same stream.
    if (request.files[1] == "-" && !request.report.empty())
        return error = "--report prints on standard output, which OUT - takes", false;
    return true;
}

void DrawProgress(double fraction, double elapsed, double audioSeconds)
{
    const int width = 30;
    // Rounds down, so the bar is full only when fraction reaches 1: 0.5 fills 15 of 30 cells.
    const int filled = int(fraction * width);
    // Halfway through 60 s of audio after 3 s of work gives 0.5 * 60 / 3 = 10x realtime, and the
    // next line estimates 3 * 0.5 / 0.5 = 3 s left. Both guard against dividing by zero at the
    // start.
    const double speed = elapsed > 0 ? fraction * audioSeconds / elapsed : 0;
    const double left = fraction > 0 ? elapsed * (1 - fraction) / fraction : 0;
    // The carriage return redraws the same line. Width and precision are both filled, which prints
    // exactly that many # signs; the string must therefore hold at least width of them. The second
    // field pads the rest with spaces.
    std::fprintf(stderr, "\r[%-*.*s%*s] %3d%%  %6.1fx realtime  %5.1f s left", filled, filled,
                 "##############################", width - filled, "", int(fraction * 100 + 0.5), speed, left);
    if (fraction >= 1) std::fputc('\n', stderr);
}

// The controllers the last closed instance stored as bound, with their modes, and whether its store reached the
// file.
nlohmann::ordered_json LearnReport(int waiting, const std::vector<HostedEffect::Parameter>& parameters)
{
    std::string why;
    const bool saved = KPreferencesLastStatus(CFSTR(kKordelBundleIdentifier), &why) == noErr;
    // An ID that is not in the list gives an empty name instead of failing the report.
    auto nameOf = [&](int id) {
        for (const HostedEffect::Parameter& p : parameters)
            if (int(p.id) == id) return p.name;
        return std::string();
    };
    nlohmann::ordered_json bound = nlohmann::ordered_json::array();
    // Both values come from Copy functions, so this function owns them and releases them below.
    // The elements read out of them are borrowed and must not be released.
    CFPropertyListRef learn = CFPreferencesCopyAppValue(CFSTR(kKordelPrefMidiLearn), CFSTR(kKordelBundleIdentifier));
    CFPropertyListRef inc = CFPreferencesCopyAppValue(CFSTR(kKordelPrefMidiLearnInc), CFSTR(kKordelBundleIdentifier));
    // The type is checked before the value is used as an array; a missing preference or one of
    // another type counts as empty.
    const CFIndex learnCount = learn && CFGetTypeID(learn) == CFArrayGetTypeID() ? CFArrayGetCount(CFArrayRef(learn)) : 0;
    const CFIndex incCount = inc && CFGetTypeID(inc) == CFArrayGetTypeID() ? CFArrayGetCount(CFArrayRef(inc)) : 0;
    // The position in the array is the controller number, and MIDI has 128 controllers, 0 to 127.
    for (CFIndex n = 0; n < std::min<CFIndex>(learnCount, 128); ++n) {
        // Stays -1 if the entry is not a number, so such entries are skipped just like stored
        // negative IDs.
        SInt16 id = -1;
        if (CFTypeRef v = CFTypeRef(CFArrayGetValueAtIndex(CFArrayRef(learn), n)); v && CFGetTypeID(v) == CFNumberGetTypeID())
            CFNumberGetValue(CFNumberRef(v), kCFNumberSInt16Type, &id);
        if (id < 0) continue;
        // Relative is assumed when the second array is too short or its entry is not a boolean.
        // With learn [-1, 7] and inc [false], controller 0 is skipped and controller 1 is reported
        // as bound to ID 7, relative.
        bool relative = true;
        if (n < incCount)
            if (CFTypeRef v = CFTypeRef(CFArrayGetValueAtIndex(CFArrayRef(inc), n)); v && CFGetTypeID(v) == CFBooleanGetTypeID())
                relative = CFBooleanGetValue(CFBooleanRef(v));
        bound.push_back({{"controller", n}, {"parameter", nameOf(id)}, {"id", int(id)}, {"relative", relative}});
    }
    CFSafeRelease(learn);
    CFSafeRelease(inc);
    nlohmann::ordered_json out = {{"bound", bound}, {"waiting", nullptr}};
    // A negative waiting means no parameter waits to be learned, and the JSON keeps null.
    if (waiting >= 0) out["waiting"] = {{"parameter", nameOf(waiting)}, {"id", waiting}};
    out["saved"] = saved;
    if (!saved) out["save_error"] = why;
    return out;
}

// Holds the number of the signal that asked for the stop, 0 until then. This type may be written
// from a signal handler, and RenderThroughEffect polls it between blocks.
volatile std::sig_atomic_t gStopSignal = 0;

// Does no more than store the number, since little else is allowed in a signal handler; the
// cleanup happens in RunRender.
void OnStopSignal(int signal) { gStopSignal = signal; }

}  // namespace

// Everything that can be refused early is checked before OUT is created: options, input, format,
// effect, settings and MIDI file. Then the signals are caught, the audio is streamed, the effect
// is closed, and the output is committed before any report is printed.
int RunRender(const Arguments& args)
{
    if (WantsHelp(args)) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    RenderRequest request;
    std::string error;
    if (!ParseRequest(args, request, error)) return Fail("render: " + error, 2);
    const std::string& inPath = request.files[0];
    const std::string& outPath = request.files[1];

    std::vector<std::pair<AudioUnitPropertyID, SInt32>> properties;
    for (const std::string& p : request.properties) {
        const size_t eq = p.find('=');
        double id = 0, value = 0;
        // Splits at the first "=": "100000=7" gives ID 100000 and value 7, while a missing side
        // fails as an empty number. The value's range is checked before the cast to SInt32 below.
        if (eq == std::string::npos || !ParseNumber(p.substr(0, eq), id) || !ParseNumber(p.substr(eq + 1), value) ||
            id < 0 || id != std::floor(id) || value != std::floor(value) || value < INT32_MIN || value > INT32_MAX)
            return Fail("render: --property takes ID=VALUE with whole numbers, not \"" + p + "\"", 2);
        properties.push_back({AudioUnitPropertyID(id), SInt32(value)});
    }

    // Opened first because its sample rate is needed to choose the output format and to place the
    // MIDI events.
    std::unique_ptr<AudioReader> input = AudioReader::Open(inPath, error);
    if (!input) return Fail(error);
    OutputFormat format;
    if (!ChooseOutputFormat(outPath, request.format, request.bits, input->SampleRate(), format, error))
        return Fail("render: " + error, 2);

    std::unique_ptr<HostedEffect> host = HostedEffect::OpenFromSearchPath(error, request.engineSubType);
    if (!host) return Fail(error);
    const std::vector<HostedEffect::Parameter> parameters = host->Parameters(true);

    RenderOptions options;
    options.hostTempo = request.hostTempo;
    options.block = uint32_t(request.block);
    options.compensate = request.compensate;
    options.properties = properties;
    // The preset's settings go in before those from --set. The renderer applies the list in order,
    // so a --set for the same parameter has the last word.
    if (request.preset)
        for (const FactoryPresetSetting& s : request.preset->settings) options.settings.push_back({s.id, s.value});
    for (const std::string& s : request.sets) {
        ParameterSetting setting;
        if (!ParseParameterSetting(parameters, s, setting, error)) return Fail("render: " + error, 2);
        options.settings.push_back(setting);
    }
    if (!request.midiPath.empty()) {
        MidiFile midi;
        try {
            midi = ReadMidiFile(request.midiPath);
        } catch (const MidiFileError& e) {
            return Fail(e.message);
        }
        for (const MidiEvent& e : midi.events) {
            // The low four bits of the status are the channel, so masking them off matches all
            // channels: 0x91 becomes 0x90. Note off, note on and control change pass; other kinds
            // are dropped.
            const uint8_t kind = e.status & 0xF0;
            if (kind != 0x80 && kind != 0x90 && kind != 0xB0) continue;
            const int64_t frame = MidiSecondsToFrame(e.seconds, input->SampleRate());
            // A time before the start is moved to frame 0, because a negative number would turn
            // into a huge unsigned frame. The order of midi.events is kept, and the renderer needs
            // it to be time order.
            options.midi.push_back({uint64_t(frame < 0 ? 0 : frame), e.status, e.data1, e.data2});
        }
    }
    const double audioSeconds = double(input->Frames()) / input->SampleRate();
    // Progress is drawn only when standard error is a terminal, so logs and pipes are not filled
    // with redrawn lines.
    if (isatty(STDERR_FILENO))
        options.progress = [audioSeconds](double fraction, double elapsed) { DrawProgress(fraction, elapsed, audioSeconds); };

    // Caught before the temporary file exists, so that no stop can leave it behind.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGHUP, OnStopSignal);
    // With SIGPIPE ignored, writing to a pipe whose reader has gone returns an error instead of
    // killing the process, so the failure can be reported.
    std::signal(SIGPIPE, SIG_IGN);
    options.stop = &gStopSignal;
    std::unique_ptr<AudioWriter> output = AudioWriter::Create(outPath, format, input->SampleRate(), error);
    if (!output) return Fail(error);

    RenderResult result;
    // The lambdas adapt the reader and writer to the renderer's source and sink. They capture by
    // reference, which works because input and output outlive this call.
    const bool rendered = RenderThroughEffect(
        *host, input->SampleRate(), input->Frames(),
        [&](float* l, float* r, size_t n, size_t& got, std::string& e) { return input->Read(l, r, n, got, e); },
        [&](const float* l, const float* r, size_t n, std::string& e) { return output->Write(l, r, n, e); }, options,
        result, error);
    host.reset();  // closing the instance stores its learn table
    // Tested before rendered, because a stop also makes the renderer return false. A signal that
    // arrives after the last block is caught here too, so the output is dropped instead of
    // committed.
    if (gStopSignal) {
        output.reset();
        // The exit status follows the shell convention of 128 plus the signal number: SIGINT, 2,
        // gives 130.
        return Fail("render: interrupted; " + (outPath == "-" ? std::string("the output stops short")
                                                               : outPath + " is left as it was"),
                    128 + int(gStopSignal));
    }
    if (!rendered) return Fail("render: " + error);
    // The output counts as finished only after this succeeds; the earlier returns leave without
    // committing.
    if (!output->Commit(error)) return Fail(error);
    if (output->Clipped() > 0)
        std::fprintf(stderr, "kordel: %s: %llu samples clipped at full scale (%s)\n",
                     outPath.c_str(), static_cast<unsigned long long>(output->Clipped()), format.name.c_str());

    if (request.report == "json") {
        const double seconds = double(result.frames) / input->SampleRate();
        nlohmann::ordered_json params = nlohmann::ordered_json::object();
        // Lists writable parameters only. finalParameters is indexed by ID, so the size check
        // keeps an ID beyond its end from being read.
        for (const HostedEffect::Parameter& p : parameters)
            if ((p.info.flags & kAudioUnitParameterFlag_IsWritable) && p.id < result.finalParameters.size())
                params[p.name] = {{"id", p.id}, {"value", result.finalParameters[p.id]}};
        // realtime_factor is audio time over rendering time: 60 s rendered in 3 s gives 20, and 0
        // stands in when no time was measured. LearnReport reads the stored preferences, so this
        // must come after host.reset().
        nlohmann::ordered_json out = {{"frames", result.frames},
                                      {"sample_rate", input->SampleRate()},
                                      {"seconds", seconds},
                                      {"realtime_factor", result.seconds > 0 ? seconds / result.seconds : 0.0},
                                      {"clipped", output->Clipped()},
                                      {"params", params},
                                      {"midi_learn", LearnReport(result.learnWaiting, parameters)}};
        std::printf("%s\n", out.dump(2).c_str());
    }
    return 0;
}
