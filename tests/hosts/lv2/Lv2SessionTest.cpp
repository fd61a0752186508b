// The plug-in as a session uses it, in the in-process lilv host: a saved and reloaded state plays what the
// ports say in every order hosts restore them, the factory presets reach the effect through lilv, and the
// bypass crossfades to the input in time.
#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/CKordelParameters.h"
#include "hosts/common/FactoryPresets.h"
#include "hosts/common/HostedEffect.h"
#include "hosts/lv2/KordelLv2Plugins.h"
#include "tests/hosts/jack/JackProbe.h"
#include "tests/hosts/lv2/Lv2TestHost.h"
#include "tests/support/TempConfigHome.h"

using namespace kordel_lv2;

namespace {

class Lv2Session : public ::testing::Test {
protected:
    TempConfigHome mConfig;
};

constexpr double kRate = 44100;
constexpr uint32_t kBlock = 512;
constexpr double kToneHz = 440;

// A 440 Hz tone from frame `start` on, in both channels.
std::vector<float> Tone(size_t frames, size_t start = 0)
{
    std::vector<float> tone(frames);
    for (size_t i = 0; i < frames; ++i) tone[i] = 0.5f * float(std::sin(2 * M_PI * kToneHz * double(start + i) / kRate));
    return tone;
}

// Plays the tone through the host for `frames` and returns the left output.
std::vector<float> Play(Lv2TestHost& host, size_t frames)
{
    const std::vector<float> tone = Tone(frames);
    std::vector<float> left(frames), right(frames);
    for (size_t pos = 0; pos < frames; pos += kBlock) {
        const uint32_t n = uint32_t(std::min<size_t>(kBlock, frames - pos));
        host.Run(&tone[pos], &tone[pos], &left[pos], &right[pos], n);
    }
    return left;
}

// The pitch of the output in semitones from the tone, past the latency and the first frames.
double PlayedShift(Lv2TestHost& host)
{
    const std::vector<float> out = Play(host, 16384);
    const jackprobe::Analysis a = jackprobe::Analyse(out, 8192, kRate);
    if (a.frequency <= 0) return NAN;
    return 12 * std::log2(a.frequency / kToneHz);
}

using State = std::map<LV2_URID, std::pair<LV2_URID, std::string>>;

// The Shift that a saved state holds, read back by the effect itself.
float ShiftInState(const State& state)
{
    std::string error;
    auto effect = HostedEffect::OpenFromBundle(KORDEL_BUNDLE_DIR, error);
    if (!effect || state.size() != 1) return NAN;
    const std::string& xml = state.begin()->second.second;
    if (effect->RestoreState(xml.data(), strnlen(xml.data(), xml.size())) != noErr) return NAN;
    return effect->GetParameter(kKordelParShift);
}

}  // namespace

// A session that played Shift 7 and was then set to 3 is saved; whichever way the host saves it and whichever
// order it restores the ports and the state in, the reloaded plug-in plays at +3, what the knob says.
TEST_F(Lv2Session, StatePlaysWhatThePortsSayInEveryOrderHostsUse)
{
    enum class Save { kAfterARun, kAtOnce, kDeactivated };
    enum class Load { kStateThenPorts, kPortsThenState, kPortsRunThenState, kDeactivatedStateThenPorts };
    for (Save save : {Save::kAfterARun, Save::kAtOnce, Save::kDeactivated}) {
        SCOPED_TRACE("save " + std::to_string(int(save)));
        State state;
        float ports[kParameterPorts];
        {
            Lv2TestHost a;
            ASSERT_TRUE(a.Ok());
            a.controls[kKordelParShift] = 7;
            ASSERT_NEAR(PlayedShift(a), 7, 0.1);
            if (save == Save::kDeactivated) a.Deactivate();
            a.controls[kKordelParShift] = 3;
            if (save == Save::kAfterARun) a.Run(kBlock);
            state = a.SaveState();
            ASSERT_EQ(a.LastSaveStatus(), LV2_STATE_SUCCESS);
            std::copy(std::begin(a.controls), std::end(a.controls), std::begin(ports));
        }
        EXPECT_EQ(ShiftInState(state), 3.0f) << "the state says what the port says";

        for (Load load : {Load::kStateThenPorts, Load::kPortsThenState, Load::kPortsRunThenState,
                          Load::kDeactivatedStateThenPorts}) {
            SCOPED_TRACE("load " + std::to_string(int(load)));
            Lv2TestHost b;
            ASSERT_TRUE(b.Ok());
            // An instance that already plays something else, as when a session is loaded into a running slot.
            b.controls[kKordelParShift] = -5;
            b.Run(kBlock);
            auto setPorts = [&] { std::copy(std::begin(ports), std::end(ports), std::begin(b.controls)); };
            switch (load) {
            case Load::kStateThenPorts:
                ASSERT_EQ(b.RestoreState(state), LV2_STATE_SUCCESS);
                setPorts();
                break;
            case Load::kPortsThenState:
                setPorts();
                ASSERT_EQ(b.RestoreState(state), LV2_STATE_SUCCESS);
                break;
            case Load::kPortsRunThenState:
                setPorts();
                b.Run(kBlock);
                ASSERT_EQ(b.RestoreState(state), LV2_STATE_SUCCESS);
                break;
            case Load::kDeactivatedStateThenPorts:
                b.Deactivate();
                ASSERT_EQ(b.RestoreState(state), LV2_STATE_SUCCESS);
                setPorts();
                b.Activate();
                break;
            }
            EXPECT_NEAR(PlayedShift(b), 3, 0.1);
        }
    }
}

// A port the host sets again after a restore, to a value other than the state's, wins as well; and a state
// restored with its ports left unconnected (a host that keeps no port values) plays the state's values.
TEST_F(Lv2Session, ThePortsWinOverAnOlderStateAndTheStateServesWithoutPorts)
{
    State state;
    {
        Lv2TestHost a;
        ASSERT_TRUE(a.Ok());
        a.controls[kKordelParShift] = 5;
        state = a.SaveState();
    }
    Lv2TestHost b;
    ASSERT_TRUE(b.Ok());
    b.controls[kKordelParShift] = -4;
    ASSERT_EQ(b.RestoreState(state), LV2_STATE_SUCCESS);
    EXPECT_NEAR(PlayedShift(b), -4, 0.1);

    lilv_instance_connect_port(b.Instance(), kKordelParShift, nullptr);
    ASSERT_EQ(b.RestoreState(state), LV2_STATE_SUCCESS);
    EXPECT_NEAR(PlayedShift(b), 5, 0.1);
}

// The bundle's presets are the factory presets' table, every parameter port in each (the table's value or
// the default); lilv saves a preset's instance and restores it into another, which then plays it.
TEST_F(Lv2Session, FactoryPresetsRoundTripThroughLilv)
{
    Lv2TestHost host;
    ASSERT_TRUE(host.Ok());
    LilvWorld* world = host.World();
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNodes* related = lilv_plugin_get_related(host.Plugin(), presetClass);
    lilv_node_free(presetClass);
    EXPECT_EQ(lilv_nodes_size(related), KordelFactoryPresets().size());

    struct Restored {
        std::map<std::string, float> values;
    };
    auto setValue = [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
        if (size == sizeof(float)) static_cast<Restored*>(data)->values[symbol] = *static_cast<const float*>(value);
    };
    const LilvNode* fifthUp = nullptr;
    LILV_FOREACH (nodes, i, related) {
        const LilvNode* uri = lilv_nodes_get(related, i);
        lilv_world_load_resource(world, uri);
        const std::string text = lilv_node_as_uri(uri);
        const FactoryPreset* preset = FindFactoryPreset(text.substr(text.find('#') + 1));
        ASSERT_TRUE(preset) << text;
        LilvState* state = lilv_state_new_from_world(world, host.MapFeature(), uri);
        ASSERT_TRUE(state) << text;
        EXPECT_STREQ(lilv_state_get_label(state), preset->name);
        Restored restored;
        lilv_state_restore(state, nullptr, setValue, &restored, 0, nullptr);
        ASSERT_EQ(restored.values.size(), size_t(kParameterPorts)) << text;
        for (uint32_t id = 0; id < kParameterPorts; ++id) {
            float expected = kKordelParameters[id].defaultValue;
            for (const FactoryPresetSetting& s : preset->settings)
                if (s.id == id) expected = s.value;
            EXPECT_EQ(restored.values[KordelParameterSymbol(KordelParameterID(id))], expected)
                << text << " " << kKordelParameters[id].name;
        }
        lilv_state_free(state);
        if (std::string(preset->symbol) == "fifth_up") fifthUp = uri;
    }
    ASSERT_TRUE(fifthUp);

    // Load it the way jalv does, play it, save the instance and give that to a fresh one.
    auto setPort = [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
        auto* h = static_cast<Lv2TestHost*>(data);
        for (uint32_t id = 0; id < kParameterPorts; ++id)
            if (size == sizeof(float) && KordelParameterSymbol(KordelParameterID(id)) == symbol)
                h->controls[id] = *static_cast<const float*>(value);
    };
    auto getPort = [](const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void* {
        auto* h = static_cast<Lv2TestHost*>(data);
        for (uint32_t id = 0; id < kParameterPorts; ++id) {
            if (KordelParameterSymbol(KordelParameterID(id)) != symbol) continue;
            *size = sizeof(float);
            *type = h->Map(LV2_ATOM__Float);
            return &h->controls[id];
        }
        return nullptr;
    };
    LilvState* preset = lilv_state_new_from_world(world, host.MapFeature(), fifthUp);
    ASSERT_TRUE(preset);
    host.controls[kKordelParPlaybackSpeed] = 0.5f;
    lilv_state_restore(preset, host.Instance(), setPort, &host, 0, host.Features());
    lilv_state_free(preset);
    EXPECT_EQ(host.controls[kKordelParPlaybackSpeed], 1.0f) << "a preset leaves nothing of the last one";
    EXPECT_NEAR(PlayedShift(host), 7, 0.1);

    LilvState* saved = lilv_state_new_from_instance(host.Plugin(), host.Instance(), host.MapFeature(), nullptr,
                                                    nullptr, nullptr, nullptr, getPort, &host, 0, host.Features());
    ASSERT_TRUE(saved);
    Lv2TestHost other;
    ASSERT_TRUE(other.Ok());
    lilv_state_restore(saved, other.Instance(), setPort, &other, 0, other.Features());
    lilv_state_free(saved);
    EXPECT_EQ(other.controls[kKordelParShift], 7.0f);
    EXPECT_NEAR(PlayedShift(other), 7, 0.1);
    lilv_nodes_free(related);
}

// Switching lv2:enabled off fades the output to the input delayed by the latency, exactly that once the fade
// is over, with no step larger than the two signals make themselves; switching it on fades back. In place
// (the host hands the same buffers in and out) as well.
TEST_F(Lv2Session, BypassCrossfadesToTheInputDelayedByTheLatency)
{
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
        Lv2TestHost host;
        ASSERT_TRUE(host.Ok());
        host.controls[kKordelParShift] = 7;
        constexpr size_t kPhase = 16384;
        const std::vector<float> tone = Tone(3 * kPhase);
        std::vector<float> left(tone.size()), right(tone.size());
        for (size_t pos = 0; pos < tone.size(); pos += kBlock) {
            host.enabled = pos >= kPhase && pos < 2 * kPhase ? 0.0f : 1.0f;
            if (inPlace) {
                std::copy_n(&tone[pos], kBlock, &left[pos]);
                std::copy_n(&tone[pos], kBlock, &right[pos]);
                host.Run(&left[pos], &right[pos], &left[pos], &right[pos], kBlock);
            } else {
                host.Run(&tone[pos], &tone[pos], &left[pos], &right[pos], kBlock);
            }
        }
        const size_t fade = size_t(0.02 * kRate) + 2;
        for (size_t i = kPhase + fade; i < 2 * kPhase; ++i) {
            ASSERT_EQ(left[i], tone[i - kKordelLatencyFrames]) << i;
            ASSERT_EQ(right[i], tone[i - kKordelLatencyFrames]) << i;
        }
        auto largestStep = [&](size_t from, size_t to) {
            float step = 0;
            for (size_t i = from + 1; i < to; ++i) step = std::max(step, std::fabs(left[i] - left[i - 1]));
            return step;
        };
        const float steady = std::max(largestStep(kPhase / 2, kPhase), largestStep(kPhase + fade, 2 * kPhase));
        EXPECT_LE(largestStep(kPhase - 16, kPhase + fade + 16), 1.05f * steady) << "bypassing clicks";
        EXPECT_LE(largestStep(2 * kPhase - 16, 2 * kPhase + fade + 16), 1.05f * steady) << "coming back clicks";
        const std::vector<float> back(left.begin() + 2 * kPhase, left.end());
        EXPECT_NEAR(12 * std::log2(jackprobe::Analyse(back, 4096, kRate).frequency / kToneHz), 7, 0.1);
    }
}
