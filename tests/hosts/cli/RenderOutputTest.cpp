// What `kordel render` writes: the format its extension names, integer samples clipped and counted, the file
// whole or not at all (a failed or interrupted render, or an input at a rate the engine does not run at,
// leaves the old file), every frame of any length streamed through, and standard output for formats that pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosts/cli/CommandLineSupport.h"

using namespace cli_test;

namespace {

struct Written {
    int format = 0;
    sf_count_t frames = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
};

Written ReadBack(const std::string& path)
{
    Written w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return w;
    w.format = info.format;
    w.channels = info.channels;
    // Read to the end: a file written to a pipe cannot say its length in its header.
    std::vector<float> chunk(4096 * size_t(info.channels));
    sf_count_t got;
    while ((got = sf_readf_float(f, chunk.data(), 4096)) > 0) {
        w.samples.insert(w.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
        w.frames += got;
    }
    sf_close(f);
    return w;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, apart from the files the harness itself writes.
std::vector<std::string> FolderNames(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "stdout" && name != "stderr" && name != "kordel") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A quiet 16-bit mono tone of this many frames.
void WriteMono16(const std::string& path, size_t frames)
{
    const std::vector<float> second = Sine(220, 44100, 0.25);
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) x[i] = second[i % second.size()];
    WriteSamples(path, x, 1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

}  // namespace

TEST_F(CommandLine, TheExtensionOrFormatChoosesWhatIsWritten)
{
    WriteWav(Path("in.wav"), Sine(440, 11025), Sine(440, 11025));
    WriteWav(Path("in48.wav"), Sine(440, 12000, 0.5, 48000), Sine(440, 12000, 0.5, 48000), 48000);
    struct Case {
        std::vector<std::string> args;  // after IN OUT
        const char* out;
        int format;
        bool lossy;
    } const cases[] = {
        {{}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {{"--bits", "16"}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
        {{"--bits", "24"}, "OUT.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
        {{"--bits", "32"}, "out.wave", SF_FORMAT_WAV | SF_FORMAT_PCM_32, false},
        {{}, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false},
        {{"--bits", "16"}, "out.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false},
        {{}, "out.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, false},
        {{}, "out.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, false},
        {{"--bits", "24"}, "out.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, false},
        {{}, "out.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, false},
        {{}, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
        {{"--bits", "16"}, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
        {{"--format", "flac"}, "out.data", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
        {{}, "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
        {{}, "out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", Path("in.wav"), Path(c.out)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Kordel(args, dir);
        ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
        const Written w = ReadBack(Path(c.out));
        EXPECT_EQ(w.format, c.format) << c.out << std::hex << " is 0x" << w.format;
        EXPECT_EQ(w.channels, 2) << c.out;
        if (!c.lossy) {
            EXPECT_EQ(w.frames, 11025) << c.out;
        }
        std::filesystem::remove(Path(c.out));
    }
    const Result opus = Kordel({"render", Path("in48.wav"), Path("out.opus")}, dir);
    ASSERT_EQ(opus.status, 0) << opus.err;
    EXPECT_EQ(ReadBack(Path("out.opus")).format, SF_FORMAT_OGG | SF_FORMAT_OPUS);

    const Result help = Kordel({"render", "--help"}, dir);
    for (const char* listed : {".wav", ".aiff", ".flac", ".ogg", ".opus", ".mp3", ".caf", ".au", ".w64", "--bits"})
        EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
}

// Shift +12 of a loud sine goes past full scale: the integer formats clip it, say how many samples they
// clipped, and still write the whole file; float keeps the overs.
TEST_F(CommandLine, IntegerFormatsClipAtFullScaleAndCountIt)
{
    const size_t frames = 22050;
    WriteWav(Path("loud.wav"), Sine(300, frames, 0.9), Sine(300, frames, 0.9));
    const std::vector<std::string> louder = {"--set", "Gain=2", "--set", "Shift=12"};
    auto render = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", Path("loud.wav"), Path(out)};
        args.insert(args.end(), louder.begin(), louder.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return Kordel(args, dir);
    };
    const Result asFloat = render("float.wav", {});
    ASSERT_EQ(asFloat.status, 0) << asFloat.err;
    EXPECT_EQ(asFloat.err.find("clipped"), std::string::npos) << asFloat.err;
    const Written floats = ReadBack(Path("float.wav"));
    const size_t overs = size_t(std::count_if(floats.samples.begin(), floats.samples.end(),
                                              [](float x) { return std::fabs(x) > 1.0f; }));
    ASSERT_GT(overs, 1000u);

    for (const auto& [out, bits] : {std::pair<const char*, const char*>{"out.flac", "24"}, {"out.wav", "16"},
                                    {"out.aiff", "32"}}) {
        const Result r = render(out, {"--bits", bits, "--report", "json"});
        ASSERT_EQ(r.status, 0) << out << ": " << r.err;
        EXPECT_NE(r.err.find(std::string(out) + ": " + std::to_string(overs) + " samples clipped at full scale"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(nlohmann::json::parse(r.out)["clipped"], overs);
        const Written w = ReadBack(Path(out));
        ASSERT_EQ(w.frames, sf_count_t(frames)) << out << " is whole";
        for (size_t i = 0; i < w.samples.size(); i += 97) {
            EXPECT_LE(std::fabs(w.samples[i]), 1.0f) << out;
            if (std::fabs(floats.samples[i]) > 1.0f) {
                EXPECT_GT(std::fabs(w.samples[i]), 0.99f) << out << ": an over is held at full scale, not wrapped";
            }
        }
    }
}

// A render that fails while writing (here the file size limit) or is interrupted leaves the old file under
// the name, and no temporary file beside it.
TEST_F(CommandLine, AFailedOrInterruptedRenderLeavesTheOldFile)
{
    WriteMono16(Path("long.wav"), 44100 * 120);
    std::ofstream(Path("out.wav")) << "the old take";

    const Result tooLarge = Kordel({"render", Path("long.wav"), Path("out.wav")}, dir, [] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(tooLarge.status, 1);
    EXPECT_NE(tooLarge.err.find("out.wav: File too large"), std::string::npos) << tooLarge.err;
    EXPECT_EQ(FileText(Path("out.wav")), "the old take");
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"long.wav", "out.wav"}));

    // The input comes through a FIFO that holds the file's start and then nothing: the render cannot end by
    // itself, so the stop always comes while it is under way, once its temporary file exists.
    std::string head(size_t(1) << 15, '\0');
    {
        std::ifstream in(Path("long.wav"), std::ios::binary);
        in.read(head.data(), std::streamsize(head.size()));
    }
    std::filesystem::remove(Path("long.wav"));
    ASSERT_EQ(mkfifo(Path("long.wav").c_str(), 0600), 0);
    bool sawTemporary = false;
    const Result stopped = Kordel({"render", Path("long.wav"), Path("out.wav")}, dir, {}, [&](pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Less than a pipe holds: the write never waits for the render.
        int fifo = -1;
        while (fifo < 0 && std::chrono::steady_clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
            fifo = open(Path("long.wav").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fifo < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fifo >= 0 && write(fifo, head.data(), head.size()) != ssize_t(head.size())) ADD_FAILURE() << "short write";
        while (fifo >= 0 && !sawTemporary && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : FolderNames(dir))
                if (name.rfind(".out.wav.kordel-", 0) == 0) sawTemporary = true;
            if (!sawTemporary) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, SIGTERM);
        if (fifo >= 0) close(fifo);
    });
    ASSERT_TRUE(sawTemporary) << "the render writes beside the target first";
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
    EXPECT_NE(stopped.err.find("interrupted"), std::string::npos) << stopped.err;
    EXPECT_EQ(FileText(Path("out.wav")), "the old take");
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"long.wav", "out.wav"}));

    // A render that completes replaces the old take, keeping its permissions.
    WriteWav(Path("short.wav"), Sine(440, 4410), Sine(440, 4410));
    std::filesystem::permissions(Path("out.wav"), std::filesystem::perms(0640));
    ASSERT_EQ(Kordel({"render", Path("short.wav"), Path("out.wav")}, dir).status, 0);
    EXPECT_EQ(ReadBack(Path("out.wav")).frames, 4410);
    EXPECT_EQ(std::filesystem::status(Path("out.wav")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
}

// Impulses at the start, across the reader's and the renderer's block edges and just before the end come out
// where they went in (with --compensate), and the output is exactly as long as the input, in odd blocks.
TEST_F(CommandLine, RenderStreamsEveryFrameThrough)
{
    const size_t frames = 44100 * 3 + 77;
    const size_t at[] = {3000, 1024 * 20 + 1, 44100 + 333 * 7, frames - 400};
    std::vector<float> x(frames, 0.0f);
    for (size_t a : at) x[a] = 0.8f;
    WriteWav(Path("impulses.wav"), x, x);
    for (const char* block : {"333", "4096"}) {
        const Result r = Kordel({"render", Path("impulses.wav"), Path("out.wav"), "--compensate", "--block", block}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<float> out = ReadLeft(Path("out.wav"));
        ASSERT_EQ(out.size(), frames) << "block " << block;
        for (size_t a : at) {
            const auto from = out.begin() + std::ptrdiff_t(a - 300), to = out.begin() + std::ptrdiff_t(a + 300);
            const size_t peak = size_t(std::max_element(from, to, [](float p, float q) {
                                           return std::fabs(p) < std::fabs(q);
                                       }) - out.begin());
            EXPECT_TRUE(peak == a || peak == a + 1) << "block " << block << ": impulse at " << a << " came out at " << peak;
            EXPECT_GT(std::fabs(out[peak]), 0.3f) << "block " << block << " at " << a;
        }
    }
}

TEST_F(CommandLine, RenderPipesToStandardOutput)
{
    WriteWav(Path("in.wav"), Sine(440, 22050), Sine(440, 22050));
    for (const char* format : {"flac", "au"}) {
        const std::string piped = Path(std::string("piped.") + format);
        const std::string command = std::string(KORDEL_BINARY_DIR) + "/bin/kordel render '" + Path("in.wav") +
                                    "' - --format " + format + " | cat > '" + piped + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Written w = ReadBack(piped);
        EXPECT_EQ(w.format & SF_FORMAT_TYPEMASK, std::string(format) == "flac" ? SF_FORMAT_FLAC : SF_FORMAT_AU);
        EXPECT_EQ(w.channels, 2);
        if (std::string(format) == "flac") {
            EXPECT_EQ(w.frames, 22050);
        }
    }
}

// A header's rate outside what an engine runs at (a damaged file, a mistyped header) is refused with the rate
// and the rates the engine takes, and nothing is written; the rates at the ends of the range render. The
// classic engine runs on to the kit's 768 kHz, where the HQ engine stops at 384 kHz.
TEST_F(CommandLine, RatesOutsideTheEnginesRangeAreRefusedAndTheEndsRender)
{
    struct Engine {
        const char* option;
        const char* range;
        std::vector<int> refused, rendered;
    } const engines[] = {
        {"classic", "Kordel runs at 8000 Hz to 768000 Hz", {1, 7999, 67000000}, {8000, 384000, 500000}},
        {"hq", "Kordel HQ runs at 8000 Hz to 384000 Hz", {1, 7999, 500000, 67000000}, {8000, 384000}},
    };
    const size_t frames = 3000;
    std::vector<float> tone(frames * 2);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25f * std::sin(0.05f * float(i / 2));
    // libsndfile writes any rate into these headers, 1 Hz and 67 MHz included.
    auto render = [&](const Engine& engine, int rate, const std::string& in) {
        WriteSamples(Path(in), tone, 2, rate, (in == "in.wav" ? SF_FORMAT_WAV : SF_FORMAT_AIFF) | SF_FORMAT_FLOAT);
        std::ofstream(Path("out.wav")) << "the old take";
        const Result r = Kordel({"render", Path(in), Path("out.wav"), "--engine", engine.option}, dir);
        EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{in, "out.wav"})) << "no temporary file is left";
        std::filesystem::remove(Path(in));
        return r;
    };
    for (const Engine& engine : engines) {
        for (const char* in : {"in.wav", "in.aiff"}) {
            for (const int rate : engine.refused) {
                SCOPED_TRACE(std::string(in) + " at " + std::to_string(rate) + " Hz, --engine " + engine.option);
                const Result r = render(engine, rate, in);
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_EQ(r.err, "kordel: render: the effect refused stereo float at " + std::to_string(rate) +
                                     " Hz (status -10868): " + engine.range + "\n");
                EXPECT_EQ(FileText(Path("out.wav")), "the old take");
            }
            for (const int rate : engine.rendered) {
                SCOPED_TRACE(std::string(in) + " at " + std::to_string(rate) + " Hz, --engine " + engine.option);
                const Result r = render(engine, rate, in);
                ASSERT_EQ(r.status, 0) << r.err;
                SF_INFO info{};
                SNDFILE* out = sf_open(Path("out.wav").c_str(), SFM_READ, &info);
                ASSERT_NE(out, nullptr);
                sf_close(out);
                EXPECT_EQ(info.samplerate, rate);
                EXPECT_EQ(info.frames, sf_count_t(frames));
                EXPECT_EQ(info.channels, 2);
            }
        }
    }
}
