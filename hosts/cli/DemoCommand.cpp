// `kordel demo`: renders the project's own demo loop through a few presets that show what the effect does.
#include <sys/stat.h>

#include <cstdio>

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

}  // namespace

int RunDemo(const Arguments& args)
{
    std::string outDir = ".";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size())
            outDir = args[++i];
        else
            return Fail("demo: unknown option " + args[i] + " (demo takes --out DIR)", 2);
    }
    if (mkdir(outDir.c_str(), 0777) != 0 && errno != EEXIST) return Fail("demo: cannot create " + outDir);

    const DemoLoop loop = KordelSynthesiseDemoLoop(44100.0, 8);
    StereoAudio input;
    input.sampleRate = loop.sampleRate;
    input.left = loop.left;
    input.right = loop.right;
    std::printf("Kordel demo: %d bars at %g BPM, %.1f s at %g Hz, rendered into %s/\n\n", loop.bars, loop.tempoBpm,
                double(input.left.size()) / input.sampleRate, input.sampleRate, outDir.c_str());

    for (const Preset& preset : kPresets) {
        const std::string path = outDir + "/" + preset.file;
        std::string error;
        StereoAudio output = input;
        if (!preset.settings.empty()) {
            std::unique_ptr<HostedEffect> host = HostedEffect::OpenFromSearchPath(error);
            if (!host) return Fail(error);
            const std::vector<HostedEffect::Parameter> parameters = host->Parameters();
            RenderOptions options;
            options.compensate = true;
            for (const auto& [name, value] : preset.settings) {
                ParameterSetting setting;
                if (!ParseSetting(parameters, std::string(name) + "=" + value, setting, error)) return Fail(error);
                options.settings.push_back(setting);
            }
            RenderResult result;
            if (!RenderThroughEffect(*host, input, options, result, error)) return Fail("demo: " + error);
            output = std::move(result.output);
        }
        if (!WriteStereo(path, output, error)) return Fail(error);
        std::printf("  %-30s %s\n", preset.file, preset.says);
    }
    std::printf("\nListen with any player, e.g. `play %s/kordel-demo-half-speed.wav` (sox).\n", outDir.c_str());
    return 0;
}
