// The LV2 plug-in in an in-process host: its description against the parameter table and the effect, the
// latency and published outputs, the host tempo, stale control ports, MIDI, the interface's requests, the
// saved state, and output that does not depend on how the host cuts the stream.
#include <gtest/gtest.h>

#include <lv2/log/log.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "engine/CKordelParameters.h"
#include "hosts/common/HostedEffect.h"
#include "hosts/lv2/KordelLv2Plugins.h"
#include "tests/hosts/lv2/Lv2TestHost.h"
#include "tests/support/TempConfigHome.h"

using namespace kordel_lv2;

namespace {

class Lv2Plugin : public ::testing::Test {
protected:
    TempConfigHome mConfig;
};

std::vector<Lv2Notification> ChangesOf(const std::vector<Lv2Notification>& all, int32_t parameter)
{
    std::vector<Lv2Notification> out;
    for (const auto& n : all)
        if (n.kind == Lv2Notification::kParameterChange && n.parameter == parameter) out.push_back(n);
    return out;
}

std::string NodeString(const LilvNode* node) { return node ? lilv_node_as_string(node) : std::string(); }

bool PortHas(LilvWorld* world, const LilvPlugin* plugin, uint32_t index, const char* predicate, const char* object)
{
    LilvNode* p = lilv_new_uri(world, predicate);
    LilvNode* o = lilv_new_uri(world, object);
    LilvNodes* values = lilv_port_get_value(plugin, lilv_plugin_get_port_by_index(plugin, index), p);
    bool found = false;
    LILV_FOREACH (nodes, i, values)
        found = found || lilv_node_equals(lilv_nodes_get(values, i), o);
    lilv_nodes_free(values);
    lilv_node_free(p);
    lilv_node_free(o);
    return found;
}

}  // namespace

TEST_F(Lv2Plugin, DescriptionFollowsTheParameterTableAndTheEffect)
{
    Lv2TestHost host;
    ASSERT_TRUE(host.Plugin()) << "the bundle " KORDEL_BUNDLE_DIR " has no " KORDEL_LV2_URI;
    const LilvPlugin* plugin = host.Plugin();
    LilvWorld* world = host.World();
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), uint32_t(kPortCount));

    std::string error;
    auto effect = HostedEffect::OpenFromBundle(KORDEL_BUNDLE_DIR, error);
    ASSERT_TRUE(effect) << error;
    const auto parameters = effect->Parameters();
    ASSERT_EQ(parameters.size(), size_t(kParameterPorts));

    for (uint32_t id = 0; id < kParameterPorts; ++id) {
        SCOPED_TRACE(kKordelParameters[id].name);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, id);
        EXPECT_EQ(NodeString(lilv_port_get_symbol(plugin, port)), KordelParameterSymbol(KordelParameterID(id)));
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_EQ(NodeString(name), parameters[id].name);
        lilv_node_free(name);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        EXPECT_EQ(lilv_node_as_float(def), parameters[id].info.defaultValue);
        EXPECT_EQ(lilv_node_as_float(min), parameters[id].info.minValue);
        EXPECT_EQ(lilv_node_as_float(max), parameters[id].info.maxValue);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
    }

    // Sync's scale points are the effect's own value strings.
    const LilvPort* sync = lilv_plugin_get_port_by_index(plugin, kKordelParSync);
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, sync);
    std::vector<std::string> labels(parameters[kKordelParSync].valueNames.size());
    LILV_FOREACH (scale_points, i, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, i);
        const int value = int(lilv_node_as_float(lilv_scale_point_get_value(point)));
        ASSERT_GE(value, 0);
        ASSERT_LT(size_t(value), labels.size());
        labels[value] = lilv_node_as_string(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(points);
    EXPECT_EQ(labels, parameters[kKordelParSync].valueNames);

    const char* units = "http://lv2plug.in/ns/extensions/units#unit";
    EXPECT_TRUE(PortHas(world, plugin, kKordelParPlaybackSpeed, units, "http://lv2plug.in/ns/extensions/units#coef"));
    EXPECT_TRUE(PortHas(world, plugin, kKordelParLoopLength, units, "http://lv2plug.in/ns/extensions/units#beat"));
    EXPECT_TRUE(PortHas(world, plugin, kKordelParBufferLength, units, "http://lv2plug.in/ns/extensions/units#beat"));
    for (uint32_t id : {kKordelParCenterSeparation, kKordelParKeyboardPitch, kKordelParFormant})
        EXPECT_TRUE(PortHas(world, plugin, id, LV2_CORE__portProperty, LV2_CORE__toggled)) << id;
    EXPECT_TRUE(PortHas(world, plugin, kKordelParSync, LV2_CORE__portProperty, LV2_CORE__enumeration));
    EXPECT_TRUE(PortHas(world, plugin, kPortLatency, LV2_CORE__designation, LV2_CORE__latency));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), uint32_t(kPortLatency));

    // What a person reads beside each port: its line, its unit, logarithmic where the table says so.
    const char* comment = "http://www.w3.org/2000/01/rdf-schema#comment";
    for (uint32_t id = 0; id < kParameterPorts; ++id) {
        SCOPED_TRACE(kKordelParameters[id].name);
        LilvNode* c = lilv_new_uri(world, comment);
        LilvNodes* lines = lilv_port_get_value(plugin, lilv_plugin_get_port_by_index(plugin, id), c);
        EXPECT_EQ(lilv_nodes_size(lines), 1u);
        EXPECT_EQ(NodeString(lines ? lilv_nodes_get_first(lines) : nullptr), kKordelParameters[id].description);
        lilv_nodes_free(lines);
        lilv_node_free(c);
        EXPECT_EQ(PortHas(world, plugin, id, LV2_CORE__portProperty, LV2_PORT_PROPS__logarithmic),
                  kKordelParameters[id].logarithmic);
    }
    for (uint32_t port = kParameterPorts; port < kPortCount; ++port) {
        LilvNode* c = lilv_new_uri(world, comment);
        LilvNodes* lines = lilv_port_get_value(plugin, lilv_plugin_get_port_by_index(plugin, port), c);
        EXPECT_EQ(lilv_nodes_size(lines), 1u) << "port " << port;
        lilv_nodes_free(lines);
        lilv_node_free(c);
    }
    for (const auto& [id, unit] : {std::pair{kKordelParShift, "semitone12TET"}, std::pair{kKordelParGain, "coef"},
                                   std::pair{kKordelParMinFreqLeft, "hz"}, std::pair{kKordelParTempo, "bpm"},
                                   std::pair{kKordelParGateRight, "coef"}})
        EXPECT_TRUE(PortHas(world, plugin, id, units, (std::string(LV2_UNITS_PREFIX) + unit).c_str())) << id;
    EXPECT_TRUE(PortHas(world, plugin, kPortEnabled, LV2_CORE__designation, LV2_CORE__enabled));
    EXPECT_TRUE(PortHas(world, plugin, kPortEnabled, LV2_CORE__portProperty, LV2_CORE__toggled));
    const std::string group = std::string(kPluginUri) + "#";
    for (const auto& [port, side, name] : {std::tuple{kPortInLeft, LV2_PORT_GROUPS__left, "in"},
                                           std::tuple{kPortInRight, LV2_PORT_GROUPS__right, "in"},
                                           std::tuple{kPortOutLeft, LV2_PORT_GROUPS__left, "out"},
                                           std::tuple{kPortOutRight, LV2_PORT_GROUPS__right, "out"}}) {
        EXPECT_TRUE(PortHas(world, plugin, port, LV2_CORE__designation, side)) << port;
        EXPECT_TRUE(PortHas(world, plugin, port, LV2_PORT_GROUPS__group, (group + name).c_str())) << port;
    }

    // A released version (even minor version) from the project's, and who keeps it.
    auto pluginValue = [&](const char* predicate) {
        LilvNode* p = lilv_new_uri(world, predicate);
        LilvNodes* values = lilv_plugin_get_value(plugin, p);
        const std::string out = NodeString(values ? lilv_nodes_get_first(values) : nullptr);
        lilv_nodes_free(values);
        lilv_node_free(p);
        return out;
    };
    EXPECT_EQ(pluginValue(LV2_CORE__minorVersion), std::to_string(Lv2MinorVersion(KORDEL_VERSION_MAJOR, KORDEL_VERSION_MINOR)));
    EXPECT_EQ(Lv2MinorVersion(KORDEL_VERSION_MAJOR, KORDEL_VERSION_MINOR) % 2, 0u);
    EXPECT_GT(Lv2MinorVersion(KORDEL_VERSION_MAJOR, KORDEL_VERSION_MINOR), 0u);
    EXPECT_EQ(pluginValue(LV2_CORE__microVersion), std::to_string(KORDEL_VERSION_PATCH));
    EXPECT_EQ(pluginValue(comment), kLv2Plugins[0].comment);
    LilvNode* author = lilv_plugin_get_author_name(plugin);
    EXPECT_EQ(NodeString(author), "The Kordel developers");
    lilv_node_free(author);
    EXPECT_EQ(pluginValue("http://usefulinc.com/ns/doap#license"), "http://opensource.org/licenses/GPL-3.0");

    LilvNode* hardRT = lilv_new_uri(world, LV2_CORE__hardRTCapable);
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, hardRT));
    lilv_node_free(hardRT);
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u) << "hosts without a URID map (lv2apply) must still load it";
    lilv_nodes_free(required);
}

// Each row of the table of plug-ins is a plug-in of the bundle, named and described from its row, and opens.
TEST_F(Lv2Plugin, EveryRowOfThePluginTableIsAPluginOfTheBundle)
{
    Lv2TestHost host;
    ASSERT_TRUE(host.Ok());
    LilvWorld* world = host.World();
    const LilvPlugins* all = lilv_world_get_all_plugins(world);
    EXPECT_EQ(lilv_plugins_size(all), kLv2PluginCount);
    for (const Lv2PluginRow& row : kLv2Plugins) {
        SCOPED_TRACE(row.uri);
        LilvNode* uri = lilv_new_uri(world, row.uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(all, uri);
        lilv_node_free(uri);
        ASSERT_TRUE(plugin);
        LilvNode* name = lilv_plugin_get_name(plugin);
        EXPECT_EQ(NodeString(name), row.name);
        lilv_node_free(name);
        bool described = false;
        const LilvNodes* files = lilv_plugin_get_data_uris(plugin);
        LILV_FOREACH (nodes, i, files) {
            const std::string file = lilv_node_as_uri(lilv_nodes_get(files, i));
            described = described || file.ends_with("/" + DescriptionFileOf(row));
        }
        EXPECT_TRUE(described);
        EXPECT_EQ(lilv_plugin_get_num_ports(plugin), uint32_t(kPortCount));
        LilvNode* log = lilv_new_uri(world, LV2_LOG__log);
        LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
        EXPECT_TRUE(lilv_nodes_contains(optional, log)) << "it says what went wrong through the host's log";
        lilv_nodes_free(optional);
        lilv_node_free(log);
        LilvInstance* instance = lilv_plugin_instantiate(plugin, 44100, host.Features());
        EXPECT_TRUE(instance) << "the row's effect opens";
        if (instance) lilv_instance_free(instance);
    }
}

TEST_F(Lv2Plugin, ReportsLatencyAndWhatTheEngineHolds)
{
    Lv2TestHost host;
    ASSERT_TRUE(host.Ok());
    host.Run(64);
    EXPECT_EQ(host.latency, 2048.0f);
    EXPECT_EQ(host.tempoOut, 120.0f);
    EXPECT_EQ(host.loopLengthOut, 4.0f);
    EXPECT_EQ(host.bufferLengthOut, 16.0f);
    // The ports' own values are no news to the interface: nothing the effect did itself yet.
    EXPECT_TRUE(host.TakeNotifications().empty());

    // A loop longer than the buffer is cut by the engine and published.
    host.controls[kKordelParBufferLength] = 8;
    host.controls[kKordelParLoopLength] = 20;
    host.Run(64);
    host.Run(64);
    EXPECT_EQ(host.bufferLengthOut, 8.0f);
    EXPECT_EQ(host.loopLengthOut, 8.0f);
    const auto loop = ChangesOf(host.TakeNotifications(), kKordelParLoopLength);
    ASSERT_FALSE(loop.empty());
    EXPECT_EQ(loop.back().value, 8.0f);

    // A host may write anything to a control port; the parameter stays within its declared range.
    for (const auto& [written, held] : {std::pair{0.0f, 1.0f}, std::pair{1e9f, 32.0f}, std::pair{-5.0f, 1.0f}}) {
        host.controls[kKordelParBufferLength] = written;
        host.Run(64);
        EXPECT_EQ(host.bufferLengthOut, held) << written;
    }
}

// Hosts send a position only when it changes: the tempo stays, and the unchanged Tempo port does not
// overwrite what the engine took from the host.
TEST_F(Lv2Plugin, HostTempoReachesTheEngineAndStaysAgainstAStalePort)
{
    for (bool blank : {false, true}) {
        SCOPED_TRACE(blank ? "atom:Blank" : "atom:Object");
        Lv2TestHost host;
        ASSERT_TRUE(host.Ok());
        host.Run(64);
        host.TakeNotifications();
        host.AddPosition(0, 100.0f, blank);
        host.Run(64);
        EXPECT_EQ(host.tempoOut, 100.0f);
        const auto tempo = ChangesOf(host.TakeNotifications(), kKordelParTempo);
        ASSERT_EQ(tempo.size(), 1u);
        EXPECT_EQ(tempo[0].value, 100.0f);
        for (int i = 0; i < 5; ++i) host.Run(64);
        EXPECT_EQ(host.tempoOut, 100.0f);
        EXPECT_EQ(host.controls[kKordelParTempo], 120.0f);
        EXPECT_TRUE(ChangesOf(host.TakeNotifications(), kKordelParTempo).empty());

        // Without synchronisation a moved Tempo port reaches the parameter.
        host.controls[kKordelParSync] = 0;
        host.controls[kKordelParTempo] = 90;
        host.Run(64);
        EXPECT_EQ(host.tempoOut, 90.0f);
    }
}

TEST_F(Lv2Plugin, NoteOnShiftReachesTheInterface)
{
    Lv2TestHost host;
    ASSERT_TRUE(host.Ok());
    host.controls[kKordelParKeyboardPitch] = 1;
    host.Run(64);
    host.TakeNotifications();
    host.AddMidi(10, {0x90, 67, 100});
    host.Run(64);
    const auto shift = ChangesOf(host.TakeNotifications(), kKordelParShift);
    ASSERT_EQ(shift.size(), 1u);
    EXPECT_EQ(shift[0].value, 7.0f);
    EXPECT_GE(shift[0].frame, 10);
}

// MIDI learn as the interface asks for it: through the worker when the host has one, else in run().
TEST_F(Lv2Plugin, MidiLearnRequestBindsTheNextController)
{
    for (bool worker : {true, false}) {
        SCOPED_TRACE(worker ? "with a worker" : "without a worker");
        Lv2TestHost host(worker);
        ASSERT_TRUE(host.Ok());
        host.Run(64);
        host.TakeNotifications();
        host.AddRequest(0, KORDEL_LV2__MidiLearn, kKordelParGain);
        host.Run(64);
        host.Run(64);
        auto notes = host.TakeNotifications();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].kind, Lv2Notification::kMidiLearn);
        EXPECT_EQ(notes[0].parameter, int32_t(kKordelParGain));

        // Each pass binds a controller of its own: the bindings of the one before stay in the preferences.
        const uint8_t cc = worker ? 7 : 8;
        ASSERT_EQ(notes[0].controllers.size(), size_t(kMidiControllers));
        EXPECT_EQ(notes[0].controllers[cc], -1);
        auto changed = notes[0].controllers;
        changed[cc] = int32_t(kKordelParGain);

        host.AddMidi(0, {0xB3, cc, 100});
        host.Run(64);
        host.Run(64);
        notes = host.TakeNotifications();
        const auto gain = ChangesOf(notes, kKordelParGain);
        ASSERT_EQ(gain.size(), 1u);
        EXPECT_NEAR(gain[0].value, 5.0f * 100.0f / 127.0f, 1e-4);
        // The controller that came bound the waiting parameter: the interface hears the wait end and the
        // binding, once.
        std::vector<Lv2Notification> learned;
        for (const auto& n : notes)
            if (n.kind == Lv2Notification::kMidiLearn) learned.push_back(n);
        ASSERT_EQ(learned.size(), 1u);
        EXPECT_EQ(learned[0].parameter, -1);
        ASSERT_EQ(learned[0].controllers.size(), size_t(kMidiControllers));
        EXPECT_EQ(learned[0].controllers, changed);
        // Controllers while nothing waits are not reported again.
        host.AddMidi(0, {0xB3, cc, 10});
        host.Run(64);
        host.Run(64);
        for (const auto& n : host.TakeNotifications()) EXPECT_NE(n.kind, Lv2Notification::kMidiLearn);

        // Asking again for the waiting parameter ends the wait: the state goes back to -1.
        host.AddRequest(0, KORDEL_LV2__MidiLearn, kKordelParFreq);
        host.Run(64);
        host.AddRequest(0, KORDEL_LV2__MidiLearn, kKordelParFreq);
        host.Run(64);
        host.Run(64);
        notes = host.TakeNotifications();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.back().kind, Lv2Notification::kMidiLearn);
        EXPECT_EQ(notes.back().parameter, -1);
    }
}

TEST_F(Lv2Plugin, RealignAndPhaseRequestsAreAccepted)
{
    Lv2TestHost host;
    ASSERT_TRUE(host.Ok());
    host.Run(64);
    host.TakeNotifications();
    host.AddRequest(0, KORDEL_LV2__Realign);
    host.AddRequest(0, KORDEL_LV2__PhaseRestart);
    host.Run(64);
    host.Run(64);
    const auto notes = host.TakeNotifications();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().kind, Lv2Notification::kMidiLearn);
    EXPECT_EQ(notes.back().parameter, -1);
}

// The saved state holds the ports' values, not what the engine took from the host (Tempo 100 while the port
// says 120); a restore plays the ports and tells the interface every parameter; bad states are refused.
TEST_F(Lv2Plugin, StateSavesAndRestoresTheKitsState)
{
    std::map<LV2_URID, std::pair<LV2_URID, std::string>> state;
    float ports[kParameterPorts];
    {
        Lv2TestHost a;
        ASSERT_TRUE(a.Ok());
        a.controls[kKordelParGain] = 2.5f;
        a.AddPosition(0, 100.0f);
        a.Run(64);
        ASSERT_EQ(a.tempoOut, 100.0f);
        state = a.SaveState();
        ASSERT_EQ(a.LastSaveStatus(), LV2_STATE_SUCCESS);
        std::copy(std::begin(a.controls), std::end(a.controls), std::begin(ports));
    }
    ASSERT_EQ(state.size(), 1u);
    EXPECT_NE(state.begin()->second.second.find("<plist"), std::string::npos);

    Lv2TestHost b;
    ASSERT_TRUE(b.Ok());
    b.Run(64);
    b.TakeNotifications();
    ASSERT_EQ(b.RestoreState(state), LV2_STATE_SUCCESS);
    std::copy(std::begin(ports), std::end(ports), std::begin(b.controls));
    b.Run(64);
    EXPECT_EQ(b.tempoOut, 120.0f);
    const auto notes = b.TakeNotifications();
    EXPECT_EQ(notes.size(), size_t(kParameterPorts));
    const auto gain = ChangesOf(notes, kKordelParGain);
    ASSERT_EQ(gain.size(), 1u);
    EXPECT_EQ(gain[0].value, 2.5f);
    // A port moved after the restore reaches the parameter again.
    b.controls[kKordelParBufferLength] = 8;
    b.Run(64);
    EXPECT_EQ(b.bufferLengthOut, 8.0f);

    auto broken = state;
    broken.begin()->second.second = "<plist><dict><key>x</key>";
    EXPECT_NE(b.RestoreState(broken), LV2_STATE_SUCCESS);
    EXPECT_EQ(b.RestoreState({}), LV2_STATE_ERR_NO_PROPERTY);
}

// The same stream, cut into different run lengths (and longer than the plug-in's slices), with a note-on
// at one frame, gives the same output sample for sample. The first block is the same in every case: the
// phase restart raised at reset covers exactly the frames of the first block.
TEST_F(Lv2Plugin, OutputDoesNotDependOnRunLengths)
{
    constexpr uint32_t kFrames = 9000;
    constexpr int64_t kNoteFrame = 5000;
    constexpr uint32_t kFirstRun = 512;
    std::vector<float> inL(kFrames), inR(kFrames);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        inL[i] = 0.5f * std::sin(2 * float(M_PI) * 440.0f * float(i) / 44100.0f);
        inR[i] = float(int32_t(seed >> 8) % 1000) / 4000.0f;
    }
    auto render = [&](uint32_t runLength, int32_t maxBlock) {
        Lv2TestHost host(true, maxBlock);
        EXPECT_TRUE(host.Ok());
        std::vector<float> outL(kFrames), outR(kFrames);
        if (!host.Ok()) return outL;
        host.controls[kKordelParKeyboardPitch] = 1;
        for (uint32_t pos = 0, n = kFirstRun; pos < kFrames; pos += n, n = std::min(runLength, kFrames - pos)) {
            if (kNoteFrame >= pos && kNoteFrame < pos + n) host.AddMidi(kNoteFrame - pos, {0x90, 72, 100});
            host.Run(&inL[pos], &inR[pos], &outL[pos], &outR[pos], n);
        }
        outL.insert(outL.end(), outR.begin(), outR.end());
        return outL;
    };
    const auto reference = render(kFrames, 16384);
    double energy = 0;
    for (float v : reference) energy += double(v) * v;
    EXPECT_GT(energy, 1.0);
    EXPECT_EQ(render(256, 16384), reference);
    EXPECT_EQ(render(kFrames, 1000), reference) << "a run longer than the host's maximum is cut into slices";
    EXPECT_EQ(render(777, 512), reference);
}

// Two slots of the plug-in in one process share the effect's loaded object and registration, and do not
// disturb each other.
TEST_F(Lv2Plugin, TwoInstancesRunSideBySide)
{
    Lv2TestHost a, b;
    ASSERT_TRUE(a.Ok());
    ASSERT_TRUE(b.Ok());
    std::vector<float> in(4096), outA(4096), outB(4096), other(4096);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * std::sin(float(i) * 0.0627f);
    b.controls[kKordelParGain] = 2;
    a.Run(in.data(), in.data(), outA.data(), other.data(), 4096);
    b.Run(in.data(), in.data(), outB.data(), other.data(), 4096);
    double energyA = 0, energyB = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        energyA += double(outA[i]) * outA[i];
        energyB += double(outB[i]) * outB[i];
    }
    ASSERT_GT(energyA, 1.0);
    EXPECT_NEAR(energyB / energyA, 4.0, 1e-3);
}
