// What the LV2 plug-in, its description generator and its tests agree on: the plug-in's URI, its port
// indices and symbols, and the URIs of the messages it exchanges with a user interface (docs/lv2.md).
#pragma once

#include <lv2/urid/urid.h>

#include <cstdint>

#include "engine/KordelIdentifiers.h"

namespace kordel_lv2 {

#define KORDEL_LV2_URI "http://kordel.org/lv2/kordel"
#define KORDEL_LV2_PREFIX KORDEL_LV2_URI "#"

constexpr const char* kPluginUri = KORDEL_LV2_URI;
constexpr const char* kBinaryName = "kordel_lv2.so";
constexpr const char* kPresetsName = "presets.ttl";

// The effect inside the bundle, as its info file lists it.
constexpr uint32_t kEffectType = 0x61756d66;          // 'aumf'
constexpr uint32_t kEffectSubType = 0x4b6f7264;       // 'Kord'
constexpr uint32_t kEffectManufacturer = 0x56656d6f;  // 'Vemo'

// The plug-ins' version, from the project's: LV2 has no major version (it is in the URI), and an odd or zero
// minor version marks a development or experimental release, so the minor version is twice
// 100 x major + minor and the micro version is the patch level (1.0.0 -> 200.0).
constexpr uint32_t Lv2MinorVersion(uint32_t major, uint32_t minor) { return 2 * (100 * major + minor); }

// Ports. Parameters 0 to 30 sit at the port of their own number, so a port index is a parameter ID.
constexpr uint32_t kParameterPorts = kKordelParLast;
enum Port : uint32_t {
    kPortInLeft = kParameterPorts,
    kPortInRight,
    kPortOutLeft,
    kPortOutRight,
    kPortControl,  // atom sequence in: MIDI, time:Position, the interface's requests
    kPortNotify,   // atom sequence out: the effect's own parameter changes, the MIDI-learn state
    kPortLatency,
    kPortTempoOut,
    kPortLoopLengthOut,
    kPortBufferLengthOut,
    kPortEnabled,  // the host's bypass (lv2:enabled)
    kPortCount
};

// Message and property URIs.
#define KORDEL_LV2__Realign KORDEL_LV2_PREFIX "Realign"
#define KORDEL_LV2__PhaseRestart KORDEL_LV2_PREFIX "PhaseRestart"
#define KORDEL_LV2__MidiLearn KORDEL_LV2_PREFIX "MidiLearn"
#define KORDEL_LV2__Refresh KORDEL_LV2_PREFIX "Refresh"  // an interface that opens asks for every value
#define KORDEL_LV2__ParameterChange KORDEL_LV2_PREFIX "ParameterChange"
#define KORDEL_LV2__parameter KORDEL_LV2_PREFIX "parameter"
#define KORDEL_LV2__value KORDEL_LV2_PREFIX "value"
// In the plug-in's kordel:MidiLearn: an atom:Vector of kMidiControllers atom:Int, the parameter each
// controller is bound to (-1: none), the table the editor reads as kProperty_MidiLearnTable.
#define KORDEL_LV2__controllers KORDEL_LV2_PREFIX "controllers"
#define KORDEL_LV2__savedState KORDEL_LV2_PREFIX "savedState"

constexpr uint32_t kMidiControllers = 128;

// The URIDs of the messages the plug-in and its interface exchange, mapped once by each side.
struct MessageUrids {
    LV2_URID realign, phaseRestart, midiLearn, refresh, parameterChange, parameter, value, controllers;

    void MapMessages(LV2_URID_Map* map)
    {
        auto m = [map](const char* uri) { return map->map(map->handle, uri); };
        realign = m(KORDEL_LV2__Realign);
        phaseRestart = m(KORDEL_LV2__PhaseRestart);
        midiLearn = m(KORDEL_LV2__MidiLearn);
        refresh = m(KORDEL_LV2__Refresh);
        parameterChange = m(KORDEL_LV2__ParameterChange);
        parameter = m(KORDEL_LV2__parameter);
        value = m(KORDEL_LV2__value);
        controllers = m(KORDEL_LV2__controllers);
    }
};

}  // namespace kordel_lv2
