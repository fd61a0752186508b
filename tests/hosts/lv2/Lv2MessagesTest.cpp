// Where the LV2 plug-ins say what went wrong: in the host's log (log:log), with the message's type, when the
// host offers one together with the URID map that names the types; on standard error when it does not; never
// in both. A refused instantiation (a rate the engine does not run at, a bundle without the effect), a MIDI
// learn table the preferences would not take, and requests the host's worker had no room for.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hosts/lv2/KordelLv2Plugins.h"
#include "tests/hosts/jack/TestProcess.h"
#include "tests/hosts/lv2/Lv2LogRecorder.h"
#include "tests/hosts/lv2/Lv2TestHost.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/TempConfigHome.h"

using namespace kordel_lv2;

namespace {

// What a host offers for the plug-in to speak through.
struct HostKind {
    const char* name;
    bool log, map;
};
constexpr HostKind kHostKinds[] = {
    {"a host with a log", true, true},
    {"a host without a log", false, true},
    {"a host with a log but no URID map", true, false},  // the log's types cannot be named: standard error
};

class Lv2Messages : public ::testing::Test {
protected:
    static const LV2_Descriptor* Descriptor(const char* uri)
    {
        static void* library = dlopen((std::string(KORDEL_BUNDLE_DIR) + "/" + kBinaryName).c_str(), RTLD_NOW | RTLD_LOCAL);
        auto entry = library ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor")) : nullptr;
        for (uint32_t i = 0; entry && entry(i); ++i)
            if (!std::strcmp(entry(i)->URI, uri)) return entry(i);
        return nullptr;
    }

    // Checks that the line holding every fragment was said once, as `type` (mapped by the plug-in's map) in
    // the log or on standard error, and nothing else anywhere.
    static void ExpectSaidOnce(const HostKind& kind, const Lv2LogRecorder& log, const std::string& stderrText,
                               LV2_URID type, const std::vector<std::string>& fragments)
    {
        std::string line;
        if (kind.log && kind.map) {
            EXPECT_EQ(stderrText, "");
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0].type, type);
            line = log.lines[0].text;
        } else {
            EXPECT_TRUE(log.lines.empty());
            line = stderrText;
        }
        EXPECT_EQ(line.rfind("kordel_lv2: ", 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
        for (const std::string& fragment : fragments) EXPECT_NE(line.find(fragment), std::string::npos) << fragment << " in " << line;
    }

    std::vector<const LV2_Feature*> Features(const HostKind& kind, const Lv2LogRecorder& log)
    {
        std::vector<const LV2_Feature*> features;
        if (kind.map) features.push_back(&mMapFeature);
        if (kind.log) features.push_back(log.Feature());
        features.push_back(nullptr);
        return features;
    }

    TempConfigHome mConfig;
    testproc::TempDir mTemp;
    UridMap mMap;
    LV2_Feature mMapFeature{LV2_URID__map, mMap.Feature()};
};

}  // namespace

TEST_F(Lv2Messages, ARefusedInstantiationSaysWhyOnce)
{
    struct Refusal {
        const Lv2PluginRow& plugin;
        double rate;
        std::string bundle;
        std::vector<std::string> said;
    };
    const std::string bundle = std::string(KORDEL_BUNDLE_DIR) + "/";
    const std::string empty = mTemp.Path() + "/";
    const Refusal refusals[] = {
        {kLv2Plugins[1], 500000, bundle, {"500000 Hz", "Kordel HQ runs at 8000 Hz to 384000 Hz"}},
        {kLv2Plugins[1], 4000, bundle, {"4000 Hz", "8000 Hz"}},
        {kLv2Plugins[0], 4000, bundle, {"4000 Hz", "Kordel runs at 8000 Hz to 768000 Hz"}},
        {kLv2Plugins[0], 44100, empty, {"the Kordel effect was not found in " + empty}},
    };
    for (const HostKind& kind : kHostKinds) {
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(std::string(kind.name) + ", " + refusal.plugin.name + " at " + std::to_string(refusal.rate) +
                         " Hz from " + refusal.bundle);
            const LV2_Descriptor* descriptor = Descriptor(refusal.plugin.uri);
            ASSERT_NE(descriptor, nullptr);
            Lv2LogRecorder log;
            const auto features = Features(kind, log);
            kordel_test::CapturedStderr captured(mTemp / "stderr");
            ASSERT_TRUE(captured.Ok());
            LV2_Handle handle = descriptor->instantiate(descriptor, refusal.rate, refusal.bundle.c_str(), features.data());
            const std::string text = captured.Release();
            EXPECT_EQ(handle, nullptr);
            if (handle) descriptor->cleanup(handle);
            ExpectSaidOnce(kind, log, text, mMap.Map(LV2_LOG__Error), refusal.said);
        }
    }
}

// The preferences file cannot be written (a folder stands in its place): closing the instance says that the
// learn table was not saved, and which file would not take it.
TEST_F(Lv2Messages, ALearnTableThatCouldNotBeSavedIsAWarningAtCleanup)
{
    const std::string prefs = mConfig.PreferencesFile(kKordelBundleIdentifier);
    std::filesystem::create_directories(prefs);
    for (const HostKind& kind : kHostKinds) {
        if (!kind.map) continue;  // the test host always offers its map
        SCOPED_TRACE(kind.name);
        Lv2LogRecorder log;
        auto host = std::make_unique<Lv2TestHost>(true, 4096, 44100, kind.log ? log.Feature() : nullptr);
        ASSERT_TRUE(host->Ok());
        host->AddRequest(0, KORDEL_LV2__MidiLearn, 3);
        host->Run(64);
        host->AddMidi(0, {0xB0, 7, 100});
        host->Run(64);
        const LV2_URID warning = host->Map(LV2_LOG__Warning);
        kordel_test::CapturedStderr captured(mTemp / "stderr");
        ASSERT_TRUE(captured.Ok());
        host.reset();
        ExpectSaidOnce(kind, log, captured.Release(), warning, {"MIDI learn table was not saved", prefs});
    }
}

// More requests in one run than the host's worker has room for (the test host's holds 16): the next job the
// worker runs says how many were dropped, and run() itself says nothing.
TEST_F(Lv2Messages, RequestsTheWorkerHadNoRoomForAreAWarningFromTheWorker)
{
    static const Lv2LogRecorder* watched = nullptr;
    static size_t saidInRun = 0;
    for (const HostKind& kind : kHostKinds) {
        if (!kind.map) continue;
        SCOPED_TRACE(kind.name);
        Lv2LogRecorder log;
        Lv2TestHost host(true, 4096, 44100, kind.log ? log.Feature() : nullptr);
        ASSERT_TRUE(host.Ok());
        host.Run(64);
        for (int i = 0; i < 20; ++i) host.AddRequest(0, KORDEL_LV2__Realign);
        watched = &log;
        host.runHook = [](bool entering) {
            if (!entering) saidInRun = watched->lines.size();
        };
        kordel_test::CapturedStderr captured(mTemp / "stderr");
        ASSERT_TRUE(captured.Ok());
        host.Run(64);
        EXPECT_EQ(saidInRun, 0u);
        ExpectSaidOnce(kind, log, captured.Release(), host.Map(LV2_LOG__Warning), {"4 requests", "worker had no room"});
    }
}
