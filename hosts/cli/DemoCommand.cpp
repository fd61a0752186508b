// `kordel demo`: renders the project's own demo loop through the factory presets, which show what the effect does.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/KordelIdentifiers.h"
#include "hosts/cli/AudioFile.h"
#include "hosts/cli/Commands.h"
#include "hosts/cli/Renderer.h"
#include "hosts/common/FactoryPresets.h"
#include "tools/demoloop/DemoLoop.h"

namespace {

// The demo's file for a preset on an engine: "fifth_up" -> kordel-demo-fifth-up.wav on the classic engine,
// kordel-demo-hq-fifth-up.wav on Kordel HQ.
std::string DemoFile(const char* symbol, const KordelEngineIdentity& engine)
{
    std::string name = symbol;
    for (char& c : name)
        if (c == '_') c = '-';
    // The classic engine is recognised by its address, so callers must pass an element of
    // kKordelEngines itself; a copy of the first one would get a prefixed name.
    const bool classic = &engine == &kKordelEngines[0];
    return "kordel-demo-" + (classic ? std::string() : std::string(engine.option) + "-") + name + ".wav";
}

const char kUsage[] =
    "usage: kordel demo [--out DIR]\n"
    "Renders the built-in demo loop through the factory presets into DIR (default: the current folder), as\n"
    "kordel-demo-*.wav (32-bit float), once on the classic engine and once on Kordel HQ (kordel-demo-hq-*.wav),\n"
    "and says what each one shows.\n";

// The demo loop as a source: it is short and made in memory.
StereoSource MemorySource(const DemoLoop& loop)
{
    // The read position is shared, so copies of the returned callable continue from the same
    // place. The loop is held by reference and must outlive them all.
    auto at = std::make_shared<size_t>(0);
    return [&loop, at](float* left, float* right, size_t frames, size_t& got, std::string&) {
        // Gives what is left when that is less than asked for, then 0 at the end: with 100 frames
        // left, a request for 512 gets 100.
        got = std::min(frames, loop.left.size() - *at);
        std::copy_n(loop.left.begin() + std::ptrdiff_t(*at), got, left);
        std::copy_n(loop.right.begin() + std::ptrdiff_t(*at), got, right);
        *at += got;
        return true;
    };
}

}  // namespace

// Returns 2 for a bad command line and 1, Fail's default, when something goes wrong later. The
// first failure ends the run; files committed before it stay.
int RunDemo(const Arguments& args)
{
    if (WantsHelp(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string outDir = ".";
    for (size_t i = 0; i < args.size(); ++i) {
        // --out as the last argument has no value to take, so it falls through to the unknown
        // option message. When it is given twice, the last one counts.
        if (args[i] == "--out" && i + 1 < args.size())
            outDir = args[++i];
        else
            return Fail("demo: unknown option " + args[i] + "\n" + kUsage, 2);
    }
    struct stat st;
    // A folder that already exists is fine. If the name belongs to something other than a folder,
    // errno is still EEXIST and is reported as ENOTDIR, which says more. mkdir makes only the last
    // component, so a missing parent is an error.
    if (mkdir(outDir.c_str(), 0777) != 0 && (errno != EEXIST || stat(outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return Fail("demo: cannot create the folder " + outDir + ": " +
                    std::strerror(errno == EEXIST ? ENOTDIR : errno));

    const DemoLoop loop = KordelSynthesiseDemoLoop(44100.0, 8);
    std::printf("Kordel demo: %d bars at %g BPM, %.1f s at %g Hz, rendered into %s/\n\n", loop.bars, loop.tempoBpm,
                double(loop.left.size()) / loop.sampleRate, loop.sampleRate, outDir.c_str());

    // The loop as it goes in, then through every factory preset on each engine.
    struct DemoRender {
        const FactoryPreset* preset;
        const KordelEngineIdentity* engine;
    };
    // The entry with null pointers stands for the unprocessed loop; it comes first, so preset must
    // be tested before engine is used.
    std::vector<DemoRender> renders = {{nullptr, nullptr}};
    for (const KordelEngineIdentity& engine : kKordelEngines)
        for (const FactoryPreset& preset : KordelFactoryPresets()) renders.push_back({&preset, &engine});
    for (const auto& [preset, engine] : renders) {
        const std::string file = preset ? DemoFile(preset->symbol, *engine) : "kordel-demo-original.wav";
        const std::string path = outDir + "/" + file;
        std::string error;
        OutputFormat format;
        // With no name and no bits, the .wav extension selects WAV with its default float subtype.
        if (!ChooseOutputFormat(path, "", "", loop.sampleRate, format, error)) return Fail("demo: " + error);
        std::unique_ptr<AudioWriter> output = AudioWriter::Create(path, format, loop.sampleRate, error);
        if (!output) return Fail(error);
        // Both branches write through this sink. It refers to output, so it is valid only within
        // this pass of the loop.
        const StereoSink sink = [&](const float* l, const float* r, size_t n, std::string& e) {
            return output->Write(l, r, n, e);
        };
        if (!preset) {
            // The whole loop goes in as one block; AudioWriter::Write splits it into chunks
            // itself.
            if (!sink(loop.left.data(), loop.right.data(), loop.left.size(), error)) return Fail(error);
        } else {
            // Every render opens its own host and makes a new MemorySource, so each starts at the
            // first frame and with no settings left from the preset before.
            std::unique_ptr<HostedEffect> host = HostedEffect::OpenFromSearchPath(error, engine->subType);
            if (!host) return Fail(error);
            RenderOptions options;
            options.compensate = true;
            for (const FactoryPresetSetting& s : preset->settings) options.settings.push_back({s.id, s.value});
            RenderResult result;
            if (!RenderThroughEffect(*host, loop.sampleRate, loop.left.size(), MemorySource(loop), sink, options,
                                     result, error))
                return Fail("demo: " + error);
        }
        // Until this succeeds the file does not exist under its final name, so its line is printed
        // only afterwards. The early returns above drop output, which deletes the temporary file.
        if (!output->Commit(error)) return Fail(error);
        if (preset)
            std::printf("  %-34s %s (%s): %s\n", file.c_str(), preset->name, engine->name, preset->description);
        else
            std::printf("  %-34s the demo loop as it goes in (drums, bass, a chord panned wide, a lead in the centre)\n",
                        file.c_str());
    }
    std::printf("\nListen with any player, e.g. `play %s/kordel-demo-half-speed.wav` (sox).\n", outDir.c_str());
    return 0;
}
