// `kordel render IN OUT [options]`: renders a file through the effect.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "engine/KordelIdentifiers.h"
#include "hosts/cli/Renderer.h"
#include "hosts/cli/midifile/MidiFile.h"
#include "platform/prefs/Preferences.h"

namespace {

const char* kUsage =
    "usage: kordel render IN OUT [--set NAME=VALUE]... [--host-tempo BPM] [--block N] [--compensate]\n"
    "                     [--midi FILE.mid] [--property ID=VALUE]... [--report json]";

bool ParseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && std::isfinite(value);
}

void DrawProgress(double fraction, double elapsed, double audioSeconds)
{
    const int width = 30;
    const int filled = int(fraction * width);
    const double speed = elapsed > 0 ? fraction * audioSeconds / elapsed : 0;
    const double left = fraction > 0 ? elapsed * (1 - fraction) / fraction : 0;
    std::fprintf(stderr, "\r[%-*.*s%*s] %3d%%  %6.1fx realtime  %5.1f s left", filled, filled,
                 "##############################", width - filled, "", int(fraction * 100 + 0.5), speed, left);
    if (fraction >= 1) std::fputc('\n', stderr);
}

// The learn table as the last closed instance stored it.
nlohmann::ordered_json LearnReport(int waiting)
{
    nlohmann::ordered_json parameters = nlohmann::ordered_json::array(), relative = nlohmann::ordered_json::array();
    CFPropertyListRef learn = CFPreferencesCopyAppValue(CFSTR(kKordelPrefMidiLearn), CFSTR(kKordelBundleIdentifier));
    CFPropertyListRef inc = CFPreferencesCopyAppValue(CFSTR(kKordelPrefMidiLearnInc), CFSTR(kKordelBundleIdentifier));
    for (CFIndex n = 0; n < 128; ++n) {
        SInt16 id = -1;
        if (learn && CFGetTypeID(learn) == CFArrayGetTypeID())
            if (CFTypeRef v = CFTypeRef(CFArrayGetValueAtIndex(CFArrayRef(learn), n));
                v && CFGetTypeID(v) == CFNumberGetTypeID())
                CFNumberGetValue(CFNumberRef(v), kCFNumberSInt16Type, &id);
        bool rel = true;
        if (inc && CFGetTypeID(inc) == CFArrayGetTypeID())
            if (CFTypeRef v = CFTypeRef(CFArrayGetValueAtIndex(CFArrayRef(inc), n));
                v && CFGetTypeID(v) == CFBooleanGetTypeID())
                rel = CFBooleanGetValue(CFBooleanRef(v));
        parameters.push_back(id < 0 ? -1 : int(id));
        relative.push_back(rel);
    }
    CFSafeRelease(learn);
    CFSafeRelease(inc);
    return {{"parameters", parameters}, {"relative", relative}, {"waiting", waiting}};
}

}  // namespace

int RunRender(const Arguments& args)
{
    std::vector<std::string> positional;
    std::vector<std::string> sets, properties;
    std::string midiPath, report;
    double hostTempo = 0, block = 512;
    bool compensate = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--set") {
            if (!value(v)) return Fail("render: --set needs NAME=VALUE", 2);
            sets.push_back(v);
        } else if (a == "--property") {
            if (!value(v)) return Fail("render: --property needs ID=VALUE", 2);
            properties.push_back(v);
        } else if (a == "--host-tempo") {
            if (!value(v) || !ParseNumber(v, hostTempo) || hostTempo <= 0)
                return Fail("render: --host-tempo needs a tempo in BPM above 0", 2);
        } else if (a == "--block") {
            if (!value(v) || !ParseNumber(v, block) || block < 1 || block > 65536 || block != std::floor(block))
                return Fail("render: --block needs a whole number of frames from 1 to 65536", 2);
        } else if (a == "--midi") {
            if (!value(midiPath)) return Fail("render: --midi needs a file", 2);
        } else if (a == "--report") {
            if (!value(report) || report != "json") return Fail("render: --report takes json", 2);
        } else if (a == "--compensate") {
            compensate = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return Fail("render: unknown option " + a + "\n" + kUsage, 2);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return Fail(std::string("render: needs IN and OUT\n") + kUsage, 2);

    std::string error;
    std::unique_ptr<HostedEffect> host = HostedEffect::OpenFromSearchPath(error);
    if (!host) return Fail(error);
    const std::vector<HostedEffect::Parameter> parameters = host->Parameters();

    RenderOptions options;
    options.hostTempo = hostTempo;
    options.block = uint32_t(block);
    options.compensate = compensate;
    for (const std::string& s : sets) {
        ParameterSetting setting;
        if (!ParseSetting(parameters, s, setting, error)) return Fail("render: " + error, 2);
        options.settings.push_back(setting);
    }
    for (const std::string& p : properties) {
        const size_t eq = p.find('=');
        double id = 0, value = 0;
        if (eq == std::string::npos || !ParseNumber(p.substr(0, eq), id) || !ParseNumber(p.substr(eq + 1), value) ||
            id < 0 || id != std::floor(id) || value != std::floor(value) || value < INT32_MIN || value > INT32_MAX)
            return Fail("render: --property takes ID=VALUE with whole numbers, not \"" + p + "\"", 2);
        options.properties.push_back({AudioUnitPropertyID(id), SInt32(value)});
    }

    StereoAudio input;
    if (!ReadStereo(positional[0], input, error)) return Fail(error);

    if (!midiPath.empty()) {
        MidiFile midi;
        try {
            midi = ReadMidiFile(midiPath);
        } catch (const MidiFileError& e) {
            return Fail(e.message);
        }
        for (const MidiEvent& e : midi.events) {
            const uint8_t kind = e.status & 0xF0;
            if (kind != 0x80 && kind != 0x90 && kind != 0xB0) continue;
            const int64_t frame = MidiSecondsToFrame(e.seconds, input.sampleRate);
            options.midi.push_back({uint64_t(frame < 0 ? 0 : frame), e.status, e.data1, e.data2});
        }
    }
    if (isatty(STDERR_FILENO)) {
        const double audioSeconds = double(input.left.size()) / input.sampleRate;
        options.progress = [audioSeconds](double fraction, double elapsed) { DrawProgress(fraction, elapsed, audioSeconds); };
    }

    RenderResult result;
    if (!RenderThroughEffect(*host, input, options, result, error)) return Fail("render: " + error);
    host.reset();  // closing the instance stores its learn table

    if (!WriteStereo(positional[1], result.output, error)) return Fail(error);

    if (report == "json") {
        const double audioSeconds = double(input.left.size()) / input.sampleRate;
        nlohmann::ordered_json params = nlohmann::ordered_json::object();
        for (size_t id = 0; id < result.finalParameters.size(); ++id) params[std::to_string(id)] = result.finalParameters[id];
        nlohmann::ordered_json out = {{"frames", input.left.size()},
                              {"sample_rate", input.sampleRate},
                              {"seconds", audioSeconds},
                              {"realtime_factor", result.seconds > 0 ? audioSeconds / result.seconds : 0.0},
                              {"params", params},
                              {"midi_learn", LearnReport(result.learnWaiting)}};
        std::printf("%s\n", out.dump(2).c_str());
    }
    return 0;
}
