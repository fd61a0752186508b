// The `kordel` command line end to end, as a user runs it: parameters, rendering, MIDI learn across two runs.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/TempConfigHome.h"

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs build/bin/kordel with these arguments; stdout and stderr are captured through files, so that a large
// output never blocks the child.
Result Kordel(const std::vector<std::string>& args, const std::string& folder)
{
    const std::string outPath = folder + "/stdout", errPath = folder + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        freopen(outPath.c_str(), "w", stdout);
        freopen(errPath.c_str(), "w", stderr);
        std::vector<char*> argv;
        std::string program = std::string(KORDEL_BINARY_DIR) + "/bin/kordel";
        argv.push_back(program.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    Result r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream o(outPath), e(errPath);
    r.out.assign(std::istreambuf_iterator<char>(o), {});
    r.err.assign(std::istreambuf_iterator<char>(e), {});
    return r;
}

void WriteWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int rate = 44100)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> interleaved;
    for (size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    sf_writef_float(f, interleaved.data(), sf_count_t(left.size()));
    sf_close(f);
}

std::vector<float> ReadLeft(const std::string& path, int* channels = nullptr)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> all(size_t(info.frames) * info.channels);
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    if (channels) *channels = info.channels;
    std::vector<float> left(size_t(info.frames));
    for (size_t i = 0; i < left.size(); ++i) left[i] = all[i * info.channels];
    return left;
}

// The frequency of the strongest partial in x[from, from + n), to a small fraction of a hertz: a coarse scan of
// the DFT followed by a golden-section refinement of the peak.
double PeakFrequency(const std::vector<float>& x, size_t from, size_t n, double rate)
{
    auto power = [&](double f) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
            const double a = 2 * M_PI * f * double(i) / rate;
            re += w * x[from + i] * std::cos(a);
            im -= w * x[from + i] * std::sin(a);
        }
        return re * re + im * im;
    };
    double best = 50, bestPower = 0;
    for (double f = 50; f < 2000; f += 5) {
        const double p = power(f);
        if (p > bestPower) bestPower = p, best = f;
    }
    double lo = best - 5, hi = best + 5;
    for (int i = 0; i < 40; ++i) {
        const double a = hi - (hi - lo) * 0.618, b = lo + (hi - lo) * 0.618;
        if (power(a) > power(b)) hi = b; else lo = a;
    }
    return (lo + hi) / 2;
}

std::vector<float> Sine(double hz, size_t frames, double amplitude = 0.5, int rate = 44100)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) x[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
    return x;
}

// A format-0 Standard MIDI File at 120 BPM, 480 ticks per quarter, holding the given (delta ticks, bytes) events.
void WriteMidi(const std::string& path, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& events)
{
    std::vector<uint8_t> track;
    for (const auto& [delta, bytes] : events) {
        uint32_t v = delta;
        uint8_t vlq[4];
        int n = 0;
        vlq[n++] = v & 0x7f;
        while (v >>= 7) vlq[n++] = uint8_t(0x80 | (v & 0x7f));
        while (n) track.push_back(vlq[--n]);
        track.insert(track.end(), bytes.begin(), bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const uint32_t len = uint32_t(track.size());
    for (int s = 24; s >= 0; s -= 8) file.push_back(uint8_t(len >> s));
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

class CommandLine : public ::testing::Test {
protected:
    TempConfigHome config;  // the child inherits XDG_CONFIG_HOME
    std::string dir = config.Path();
    std::string Path(const std::string& name) const { return dir + "/" + name; }
};

}  // namespace

TEST_F(CommandLine, ParamsListsTheTableAsTextAndJson)
{
    Result text = Kordel({"params"}, dir);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Playback Speed"), std::string::npos);
    EXPECT_NE(text.out.find("To Tempo"), std::string::npos);

    Result json = Kordel({"params", "--json"}, dir);
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json table = nlohmann::json::parse(json.out);
    ASSERT_EQ(table.size(), 32u);
    EXPECT_EQ(table[23]["name"], "Playback Speed");
    EXPECT_EQ(table[28]["values"], nlohmann::json({"No Sync", "To Tempo", "To Speed"}));
    EXPECT_EQ(table[31]["flags"], 0x08000000u);
    for (const char* key : {"id", "name", "unit", "min", "max", "default", "flags", "values"})
        EXPECT_TRUE(table[0].contains(key)) << key;
}

TEST_F(CommandLine, MistakesGiveOneLineAndANonZeroExit)
{
    WriteWav(Path("in.wav"), Sine(440, 4410), Sine(440, 4410));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"frobnicate"}, "unknown command"},
        {{"render", Path("missing.wav"), Path("out.wav")}, "missing.wav"},
        {{"render", Path("in.wav"), Path("out.wav"), "--set", "Wobble=1"}, "Wobble"},
        {{"render", Path("in.wav"), Path("out.wav"), "--set", "Shift=13"}, "-12 to 12"},
        {{"render", Path("in.wav"), Path("out.wav"), "--set", "Sync=Sometimes"}, "To Tempo"},
        {{"render", Path("in.wav"), Path("out.wav"), "--block", "0"}, "--block"},
        {{"render", Path("in.wav")}, "needs IN and OUT"},
    };
    for (const Case& c : cases) {
        const Result r = Kordel(c.args, dir);
        EXPECT_NE(r.status, 0) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("kordel: ", 0), 0u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.wav"))) << "nothing is rendered after a mistake";
    }
    EXPECT_EQ(Kordel({"--help"}, dir).status, 0);
    EXPECT_EQ(Kordel({"--version"}, dir).out, "kordel 1.0.0\n");
}

TEST_F(CommandLine, RenderShiftsAFifthUpAndKeepsPitchAtDoubleSpeed)
{
    const size_t frames = 44100 * 2;
    WriteWav(Path("sine.wav"), Sine(440, frames), Sine(440, frames));
    Result r = Kordel({"render", Path("sine.wav"), Path("fifth.wav"), "--set", "shift=7", "--report", "json"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["frames"], frames);
    EXPECT_EQ(report["params"]["0"], 7.0);
    EXPECT_EQ(report["params"]["24"], 120.0);
    const std::vector<float> fifth = ReadLeft(Path("fifth.wav"));
    ASSERT_EQ(fifth.size(), frames);
    EXPECT_NEAR(PeakFrequency(fifth, 44100, 8192, 44100), 440 * std::pow(2.0, 7 / 12.0), 0.5);

    r = Kordel({"render", Path("sine.wav"), Path("fast.wav"), "--set", "Playback Speed=2", "--set", "Sync=No Sync"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(PeakFrequency(ReadLeft(Path("fast.wav")), 44100, 8192, 44100), 440, 0.5);
}

TEST_F(CommandLine, CompensateLinesAnImpulseUpWithTheInput)
{
    std::vector<float> impulse(8192, 0.0f);
    impulse[3000] = 1.0f;
    WriteWav(Path("impulse.wav"), impulse, impulse);
    for (bool compensate : {false, true}) {
        std::vector<std::string> args = {"render", Path("impulse.wav"), Path("out.wav")};
        if (compensate) args.push_back("--compensate");
        ASSERT_EQ(Kordel(args, dir).status, 0);
        const std::vector<float> out = ReadLeft(Path("out.wav"));
        ASSERT_EQ(out.size(), impulse.size());
        const size_t peak = size_t(std::max_element(out.begin(), out.end(), [](float a, float b) {
                                       return std::fabs(a) < std::fabs(b);
                                   }) - out.begin());
        // The read head trails the write head by half a sample, so the peak sits on either side of it.
        const size_t expected = compensate ? 3000 : 3000 + 2048;
        EXPECT_TRUE(peak == expected || peak == expected + 1) << peak;
    }
}

TEST_F(CommandLine, MonoInputFeedsBothChannelsAndHostTempoIsPublished)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(Path("mono.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const std::vector<float> x = Sine(330, 9600, 0.5, 48000);
    sf_writef_float(f, x.data(), sf_count_t(x.size()));
    sf_close(f);
    const Result r = Kordel({"render", Path("mono.wav"), Path("out.flac"), "--host-tempo", "100", "--report", "json"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["sample_rate"], 48000.0);
    EXPECT_EQ(report["params"]["24"], 100.0) << "Sync 1 follows the host";
    int channels = 0;
    EXPECT_EQ(ReadLeft(Path("out.flac"), &channels).size(), 9600u);
    EXPECT_EQ(channels, 2);
}

// Learn through the property, bind with a controller, close; a second run with the same preferences folder drives
// the parameter with the same controller.
TEST_F(CommandLine, MidiLearnPersistsFromOneRunToTheNext)
{
    WriteWav(Path("quiet.wav"), std::vector<float>(44100, 0.0f), std::vector<float>(44100, 0.0f));
    WriteMidi(Path("bind.mid"), {{0, {0xB0, 7, 100}}});
    Result first = Kordel({"render", Path("quiet.wav"), Path("out.wav"), "--property", "100000=3", "--midi",
                           Path("bind.mid"), "--report", "json"},
                          dir);
    ASSERT_EQ(first.status, 0) << first.err;
    nlohmann::json report = nlohmann::json::parse(first.out);
    EXPECT_EQ(report["midi_learn"]["parameters"][7], 3);
    EXPECT_EQ(report["midi_learn"]["relative"][7], false) << "100 is outside 40..87: absolute at once";
    EXPECT_EQ(report["midi_learn"]["waiting"], -1);
    EXPECT_FLOAT_EQ(report["params"]["3"].get<float>(), 5.0f * 100 / 127);

    WriteMidi(Path("drive.mid"), {{0, {0xB3, 7, 0}}, {480, {0xB3, 7, 127}}});
    Result second = Kordel({"render", Path("quiet.wav"), Path("out.wav"), "--midi", Path("drive.mid"), "--report", "json"}, dir);
    ASSERT_EQ(second.status, 0) << second.err;
    report = nlohmann::json::parse(second.out);
    EXPECT_EQ(report["params"]["3"], 5.0) << "the stored binding drives Gain, absolute";
    EXPECT_EQ(report["midi_learn"]["parameters"][7], 3);

    Result waiting = Kordel({"render", Path("quiet.wav"), Path("out.wav"), "--property", "100000=3", "--report", "json"}, dir);
    report = nlohmann::json::parse(waiting.out);
    EXPECT_EQ(report["midi_learn"]["waiting"], 3);
}

TEST_F(CommandLine, ABrokenMidiFileNamesItselfAndTheOffset)
{
    WriteWav(Path("quiet.wav"), std::vector<float>(4410, 0.0f), std::vector<float>(4410, 0.0f));
    std::ofstream(Path("bad.mid"), std::ios::binary) << "MThd\0\0\0\6";
    const Result r = Kordel({"render", Path("quiet.wav"), Path("out.wav"), "--midi", Path("bad.mid")}, dir);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("bad.mid"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("byte"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
}
