// The bundle in real LV2 tools, started by the tests: lv2info, the schema validator, lv2apply against
// `kordel render`, and jalv on a private JACK server with the dummy driver, fed and read back by a probe. A test skips when its tool is
// not installed.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/CKordelParameters.h"
#include "hosts/common/FactoryPresets.h"
#include "hosts/lv2/KordelLv2.h"
#include "hosts/lv2/KordelLv2Plugins.h"
#include "tests/hosts/jack/JackProbe.h"
#include "tests/hosts/jack/TestProcess.h"
#include "tests/hosts/lv2/Lv2PathFixture.h"
#include "tests/support/TempConfigHome.h"

using namespace kordel_lv2;
using testproc::Child;
using testproc::HaveProgram;
using testproc::RunToEnd;

namespace {

using Lv2Tools = Lv2PathFixture;

bool WriteWav(const std::string& path, const std::vector<float>& interleaved, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t frames = sf_count_t(interleaved.size() / 2);
    const bool ok = sf_writef_float(f, interleaved.data(), frames) == frames;
    sf_close(f);
    return ok;
}

std::vector<float> ReadWav(const std::string& path, int& channels)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    channels = 0;
    if (!f) return {};
    channels = info.channels;
    std::vector<float> data(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    return data;
}

// The .ttl files of the lv2-dev package (LV2's own vocabularies and schemas), as dpkg lists them.
std::vector<std::string> SpecificationFiles()
{
    std::vector<std::string> files;
    FILE* list = popen("dpkg-query -L lv2-dev 2>/dev/null", "r");
    if (!list) return files;
    char line[4096];
    while (std::fgets(line, sizeof line, list)) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        if (path.size() > 4 && path.ends_with(".ttl") && std::filesystem::is_regular_file(path)) files.push_back(path);
    }
    pclose(list);
    return files;
}

}  // namespace

TEST_F(Lv2Tools, Lv2infoListsThePortsAndTheLatency)
{
    if (!HaveProgram("lv2info")) GTEST_SKIP() << "lv2info is not installed";
    ASSERT_EQ(RunToEnd({"lv2info", kPluginUri}, mEnv, mTemp / "lv2info.log"), 0) << testproc::ReadFile(mTemp / "lv2info.log");
    const std::string out = testproc::ReadFile(mTemp / "lv2info.log");
    EXPECT_NE(out.find("Name:              Kordel"), std::string::npos) << out;
    EXPECT_NE(out.find("Has latency:       yes, reported by port " + std::to_string(kPortLatency)), std::string::npos)
        << out;
    EXPECT_NE(out.find("hardRTCapable"), std::string::npos);
    for (const char* symbol : {"shift", "playback_speed", "buffer_length", "sync", "formant", "in_l", "in_r", "out_l",
                               "out_r", "control", "notify", "latency", "tempo_out", "loop_length_out",
                               "buffer_length_out"})
        EXPECT_TRUE(std::regex_search(out, std::regex("Symbol: +" + std::string(symbol) + "\n"))) << symbol;
    EXPECT_NE(out.find("Port " + std::to_string(kPortCount - 1) + ":"), std::string::npos);
    EXPECT_EQ(out.find("Port " + std::to_string(kPortCount) + ":"), std::string::npos);

    // The maintainer, the factory presets by name, the logarithmic controls and the bypass.
    EXPECT_NE(out.find("Author:            The Kordel developers"), std::string::npos) << out;
    for (const FactoryPreset& preset : KordelFactoryPresets())
        EXPECT_TRUE(std::regex_search(out, std::regex("\n\\s+" + std::string(preset.name) + "\n"))) << preset.name;
    for (uint32_t id = 0; id < kParameterPorts; ++id) {
        const std::string symbol = KordelParameterSymbol(KordelParameterID(id));
        const std::regex plain("Symbol: +" + symbol + "\n(.+\n)*\n");
        std::smatch port;
        ASSERT_TRUE(std::regex_search(out, port, plain)) << symbol;
        EXPECT_EQ(port.str().find("port-props#logarithmic") != std::string::npos, kKordelParameters[id].logarithmic)
            << port.str();
    }
    EXPECT_TRUE(std::regex_search(out, std::regex("Symbol: +enabled\n(.+\n)*\\s+Designation: +\\S+#enabled\n")))
        << out;
}

// Kordel's own files against LV2's own schemas as lv2-dev installs them, never against the
// plug-ins installed beside them, whose errors are not ours.
TEST_F(Lv2Tools, TheSchemaValidatorsPassOnTheBundle)
{
    if (!HaveProgram("sord_validate")) GTEST_SKIP() << "sord_validate is not installed";
    const std::vector<std::string> schemas = SpecificationFiles();
    if (schemas.empty()) GTEST_SKIP() << "dpkg lists no .ttl files of lv2-dev";
    std::vector<std::string> ours;
    for (const auto& entry : std::filesystem::directory_iterator(KORDEL_BUNDLE_DIR))
        if (entry.path().extension() == ".ttl") ours.push_back(entry.path().string());
    ASSERT_EQ(ours.size(), kLv2PluginCount + 2) << "manifest.ttl, presets.ttl and one description per plug-in";
    std::vector<std::string> argv = {"sord_validate"};
    argv.insert(argv.end(), schemas.begin(), schemas.end());
    argv.insert(argv.end(), ours.begin(), ours.end());
    EXPECT_EQ(RunToEnd(argv, mEnv, mTemp / "sord.log"), 0) << testproc::ReadFile(mTemp / "sord.log");
    EXPECT_NE(testproc::ReadFile(mTemp / "sord.log").find("Found 0 errors"), std::string::npos)
        << testproc::ReadFile(mTemp / "sord.log");

    if (HaveProgram("lv2_validate")) {
        std::vector<std::string> validate = {"lv2_validate"};
        validate.insert(validate.end(), ours.begin(), ours.end());
        EXPECT_EQ(RunToEnd(validate, mEnv, mTemp / "lv2_validate.log"), 0)
            << testproc::ReadFile(mTemp / "lv2_validate.log");
    }
}

// lv2apply over a WAV gives what the command line's render gives with the same settings.
TEST_F(Lv2Tools, Lv2applyGivesWhatKordelRenderGives)
{
    if (!HaveProgram("lv2apply")) GTEST_SKIP() << "lv2apply is not installed";
    const std::string kordel = std::string(KORDEL_BINARY_DIR) + "/bin/kordel";
    if (access(kordel.c_str(), X_OK) != 0) GTEST_SKIP() << kordel << " is not built";

    constexpr int kRate = 44100;
    constexpr size_t kFrames = 11025;
    std::vector<float> in(kFrames * 2);
    for (size_t i = 0; i < kFrames; ++i) {
        in[2 * i] = 0.5f * std::sin(2 * float(M_PI) * 440.0f * float(i) / kRate);
        in[2 * i + 1] = 0.25f * std::sin(2 * float(M_PI) * 660.0f * float(i) / kRate);
    }
    ASSERT_TRUE(WriteWav(mTemp / "in.wav", in, kRate));

    // lv2apply runs one frame at a time, and the phase restart raised at reset covers the frames of the
    // first block only: the same cut in `kordel render` gives the same output to within the transform's
    // rounding, and a block of 512 frames differs only by what that first restart changes at the defaults.
    // A factory preset: its settings as lv2apply's controls, its name to `kordel render --preset`.
    struct Case {
        const char* symbol;
        const char* name;
        const char* value;
        const char* block;
        double tolerance;
        const char* preset = nullptr;
    };
    for (const Case& c : {Case{nullptr, nullptr, nullptr, "1", 2e-5}, Case{nullptr, nullptr, nullptr, "512", 1e-3},
                          Case{"shift", "Shift", "5", "1", 2e-5}, Case{nullptr, nullptr, nullptr, "1", 2e-5, "Fifth up"},
                          Case{nullptr, nullptr, nullptr, "1", 2e-5, "centre-removed"}}) {
        SCOPED_TRACE(std::string(c.symbol ? c.symbol : c.preset ? c.preset : "defaults") + ", block " + c.block);
        std::vector<std::string> apply = {"lv2apply", "-i", mTemp / "in.wav", "-o", mTemp / "lv2.wav"};
        std::vector<std::string> render = {kordel, "render", mTemp / "in.wav", mTemp / "cli.wav", "--block", c.block};
        if (c.symbol) {
            apply.insert(apply.end(), {"-c", c.symbol, c.value});
            render.insert(render.end(), {"--set", std::string(c.name) + "=" + c.value});
        }
        if (c.preset) {
            const FactoryPreset* preset = FindFactoryPreset(c.preset);
            ASSERT_TRUE(preset);
            for (const FactoryPresetSetting& s : preset->settings)
                apply.insert(apply.end(), {"-c", KordelParameterSymbol(KordelParameterID(s.id)), std::to_string(s.value)});
            render.insert(render.end(), {"--preset", c.preset});
        }
        apply.push_back(kPluginUri);
        ASSERT_EQ(RunToEnd(apply, mEnv, mTemp / "lv2apply.log"), 0) << testproc::ReadFile(mTemp / "lv2apply.log");
        ASSERT_EQ(RunToEnd(render, mEnv, mTemp / "render.log"), 0) << testproc::ReadFile(mTemp / "render.log");

        int lv2Channels = 0, cliChannels = 0;
        const auto lv2 = ReadWav(mTemp / "lv2.wav", lv2Channels);
        const auto cli = ReadWav(mTemp / "cli.wav", cliChannels);
        ASSERT_EQ(lv2Channels, 2);
        ASSERT_EQ(cliChannels, 2);
        const size_t n = std::min(lv2.size(), cli.size());
        ASSERT_GE(n, kFrames * 2);
        double worst = 0, energy = 0;
        for (size_t i = 0; i < n; ++i) {
            worst = std::max(worst, std::fabs(double(lv2[i]) - cli[i]));
            energy += double(cli[i]) * cli[i];
        }
        EXPECT_GT(energy, 10.0);
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST_F(Lv2Tools, JalvRunsThePluginOnADummyJackServer)
{
    for (const char* tool : {"jalv", "jackd", "jack_wait"})
        if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    testproc::JackServer server;
    ASSERT_TRUE(server.Start(mTemp.Path())) << server.Log();

    // jalv's console reads commands from standard input and ends at its end: hold a FIFO open for it.
    const std::string fifo = mTemp / "jalv.in";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int commands = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(commands, 0);
    Child jalv;
    ASSERT_TRUE(jalv.Start({"jalv", "-n", "kordeltest", kPluginUri}, mEnv, mTemp / "jalv.log", fifo));

    jackprobe::Probe probe;
    ASSERT_TRUE(probe.Open("kordelprobe"));
    ASSERT_TRUE(probe.WaitForPort("kordeltest:out_r", [&] { return jalv.Running(); })) << jalv.Output();
    ASSERT_TRUE(probe.ConnectTo("kordeltest"));
    // A control port set through jalv's console reaches the parameter: Gain 0.5 halves the level. jalv
    // hands the value to the plug-in in a cycle of its own choosing: recordings are made until one is
    // wholly after it.
    const std::string command = "gain = 0.5\n";
    ASSERT_EQ(write(commands, command.data(), command.size()), ssize_t(command.size()));
    const jackprobe::Analysis expected = jackprobe::Offline(0, probe.rate);
    auto halved = [&] {
        for (int ch = 0; ch < 2; ++ch) {
            const jackprobe::Analysis a = jackprobe::Analyse(probe.recorded[ch], 0, probe.rate);
            if (std::fabs(20 * std::log10(a.rms / (0.5 * expected.rms))) > 0.5) return false;
        }
        return true;
    };
    ASSERT_TRUE(probe.Record());
    for (const auto end = std::chrono::steady_clock::now() + jackprobe::Probe::kPatience;
         !halved() && std::chrono::steady_clock::now() < end;)
        ASSERT_TRUE(probe.RecordAgain());
    EXPECT_TRUE(jalv.Running()) << jalv.Output();
    for (int ch = 0; ch < 2; ++ch) {
        const jackprobe::Analysis a = jackprobe::Analyse(probe.recorded[ch], jackprobe::kRecordFrames / 2, probe.rate);
        EXPECT_NEAR(a.frequency, jackprobe::kToneHz, jackprobe::kToneHz * 0.01) << "channel " << ch;
        EXPECT_NEAR(20 * std::log10(a.rms / (0.5 * expected.rms)), 0.0, 0.5) << "channel " << ch;
    }

    probe.Close();
    close(commands);
    EXPECT_EQ(jalv.Wait(60), 0) << jalv.Output();
    EXPECT_TRUE(std::filesystem::exists(mConfig.PreferencesFile("org.kordel.Kordel")))
        << "closing the plug-in closes the effect, which writes its preferences";
    EXPECT_EQ(server.Stop(), 0) << server.Log();
}
