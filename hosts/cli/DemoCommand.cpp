// `kordel demo`: renders the project's own demo loop through a few presets that show what the effect does.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "hosts/cli/AudioFile.h"
#include "hosts/cli/Commands.h"
#include "hosts/cli/Renderer.h"
#include "tools/demoloop/DemoLoop.h"

namespace {

struct Preset {
    const char* file;
    const char* says;
    std::vector<std::pair<const char*, const char*>> settings;
};

const Preset kPresets[] = {
    {"kordel-demo-original.wav", "the demo loop as it goes in (drums, bass, a chord panned wide, a lead in the centre)", {}},
    {"kordel-demo-half-speed.wav", "played back at half speed, its pitch held: a slow-motion loop in the same key",
     {{"Sync", "No Sync"}, {"Playback Speed", "0.5"}}},
    {"kordel-demo-fifth-up.wav", "shifted a fifth up (+7 semitones) at the same speed", {{"Shift", "7"}}},
    {"kordel-demo-no-centre.wav", "with the centre taken out: the lead is gone, the sides stay",
     {{"Center Separation", "1"}, {"Center", "0"}}},
    {"kordel-demo-double-speed.wav", "played back at double speed, looping by beats, its pitch held",
     {{"Sync", "No Sync"}, {"Playback Speed", "2"}}},
};

const char kUsage[] =
    "usage: kordel demo [--out DIR]\n"
    "Renders the built-in demo loop through a few presets into DIR (default: the current folder), as\n"
    "kordel-demo-*.wav (32-bit float), and says what each one shows.\n";

// The demo loop as a source: it is short and made in memory.
StereoSource MemorySource(const DemoLoop& loop)
{
    auto at = std::make_shared<size_t>(0);
    return [&loop, at](float* left, float* right, size_t frames, size_t& got, std::string&) {
        got = std::min(frames, loop.left.size() - *at);
        std::copy_n(loop.left.begin() + std::ptrdiff_t(*at), got, left);
        std::copy_n(loop.right.begin() + std::ptrdiff_t(*at), got, right);
        *at += got;
        return true;
    };
}

}  // namespace

int RunDemo(const Arguments& args)
{
    if (WantsHelp(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string outDir = ".";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size())
            outDir = args[++i];
        else
            return Fail("demo: unknown option " + args[i] + "\n" + kUsage, 2);
    }
    struct stat st;
    if (mkdir(outDir.c_str(), 0777) != 0 && (errno != EEXIST || stat(outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return Fail("demo: cannot create the folder " + outDir + ": " +
                    std::strerror(errno == EEXIST ? ENOTDIR : errno));

    const DemoLoop loop = KordelSynthesiseDemoLoop(44100.0, 8);
    std::printf("Kordel demo: %d bars at %g BPM, %.1f s at %g Hz, rendered into %s/\n\n", loop.bars, loop.tempoBpm,
                double(loop.left.size()) / loop.sampleRate, loop.sampleRate, outDir.c_str());

    for (const Preset& preset : kPresets) {
        const std::string path = outDir + "/" + preset.file;
        std::string error;
        OutputFormat format;
        if (!ChooseOutputFormat(path, "", "", loop.sampleRate, format, error)) return Fail("demo: " + error);
        std::unique_ptr<AudioWriter> output = AudioWriter::Create(path, format, loop.sampleRate, error);
        if (!output) return Fail(error);
        const StereoSink sink = [&](const float* l, const float* r, size_t n, std::string& e) {
            return output->Write(l, r, n, e);
        };
        if (preset.settings.empty()) {
            if (!sink(loop.left.data(), loop.right.data(), loop.left.size(), error)) return Fail(error);
        } else {
            std::unique_ptr<HostedEffect> host = HostedEffect::OpenFromSearchPath(error);
            if (!host) return Fail(error);
            const std::vector<HostedEffect::Parameter> parameters = host->Parameters(true);
            RenderOptions options;
            options.compensate = true;
            for (const auto& [name, value] : preset.settings) {
                ParameterSetting setting;
                if (!ParseParameterSetting(parameters, std::string(name) + "=" + value, setting, error))
                    return Fail("demo: " + error);
                options.settings.push_back(setting);
            }
            RenderResult result;
            if (!RenderThroughEffect(*host, loop.sampleRate, loop.left.size(), MemorySource(loop), sink, options,
                                     result, error))
                return Fail("demo: " + error);
        }
        if (!output->Commit(error)) return Fail(error);
        std::printf("  %-30s %s\n", preset.file, preset.says);
    }
    std::printf("\nListen with any player, e.g. `play %s/kordel-demo-half-speed.wav` (sox).\n", outDir.c_str());
    return 0;
}
