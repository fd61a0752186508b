// The effect's identifiers that the engine, the effect, the editor, the hosts and the tools share: its private
// property IDs, its latency, the values of Sync, the preference keys of MIDI learn, the bundle identifier and
// each parameter's symbol. Parameter IDs by name and the Sync value names come with the parameter table.
// Constants only: no kit header, nothing to link, so every layer above the engine may include it.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

#include "engine/CKordelParameters.h"

// Private properties: the editor's two requests to the engine, MIDI learn (a 32-bit parameter ID) and the
// learn table the editor shows.
enum KordelPropertyID : uint32_t {
    kProperty_Sync = 64000,
    kProperty_Phase = 64001,
    kProperty_MidiLearn = 100000,
    kProperty_MidiLearnTable = 100001,  // read only: 128 16-bit parameter IDs, one per controller, -1 for none
    kProperty_Engine = 100002,          // read only: a 32-bit index into kKordelEngines, the engine the effect runs
};

// Samples between an input and the output it gives at speed 1. Hosts ask the effect for it through the kit's
// latency property; the effect answers with this.
inline constexpr uint32_t kKordelLatencyFrames = 2048;

// The effects of the bundle, one per engine, in the order of KordelEngineKind: the word the hosts' --engine
// takes, the name a host shows, the effect's component subtype in the bundle's info file, and the sample
// rates the effect runs at with that engine (inside the kit's 8 kHz to 768 kHz). Hosts say them when a rate
// is refused.
struct KordelEngineIdentity {
    const char* option;
    const char* name;
    uint32_t subType;
    double lowestRate, highestRate;

    constexpr bool RunsAt(double sampleRate) const { return sampleRate >= lowestRate && sampleRate <= highestRate; }
};
inline constexpr KordelEngineIdentity kKordelEngines[] = {
    {"classic", "Kordel", 0x4b6f7264, 8000.0, 768000.0},   // 'Kord'
    {"hq", "Kordel HQ", 0x4b6f4851, 8000.0, 384000.0},     // 'KoHQ'
};

// The engine a host's --engine word names; null for a word that names none.
inline const KordelEngineIdentity* FindKordelEngine(const std::string& option)
{
    for (const KordelEngineIdentity& e : kKordelEngines)
        if (option == e.option) return &e;
    return nullptr;
}

// The values of Sync, in the order of the names the parameter table gives them.
enum KordelSyncValue : uint32_t {
    kKordelSyncNone = 0,
    kKordelSyncToTempo = 1,
    kKordelSyncToSpeed = 2,
};
inline constexpr uint32_t kKordelSyncValueCount = uint32_t(std::size(kKordelSyncValueNames));
static_assert(kKordelSyncValueCount == kKordelSyncToSpeed + 1, "a name for every Sync value");

// A parameter's symbol, for hosts that name parameters by symbol (LV2 ports, the command line's settings): its
// name in lower case, every run of other characters one underscore ("Playback Speed" -> "playback_speed").
inline std::string KordelParameterSymbol(KordelParameterID id)
{
    std::string out;
    bool gap = false;
    for (const char* c = kKordelParameters[id].name; *c; ++c) {
        const char ch = *c;
        const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!alnum) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += '_';
        gap = false;
        out += char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    }
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "p");
    return out;
}

// Macros, not constants: the kit's constant strings are made from literals. The bundle identifier is also the
// preferences' application identifier; the build reads it from here for the bundle's info file.
#define kKordelBundleIdentifier "org.kordel.Kordel"
#define kKordelPrefMidiLearn "Midi Learn"
#define kKordelPrefMidiLearnInc "Midi Learn Inc"
