// The effect's 32 parameters as plain constant data: identifiers, names, units, ranges, defaults and flags,
// and the value names of Sync. The effect builds the kit's table (CKordel::s_asParInfo) from it at load time;
// code that needs no string objects (the engines, their tests, the host adapters' descriptions) reads it
// directly. Unit codes and flags are the kit's public numbers, kept here as plain integers.
#pragma once

#include <cstdint>

inline constexpr uint32_t kKordelParameterCount = 32;

enum KordelParameterID : uint32_t {
    kKordelParShift = 0,
    kKordelParRecalage = 1,
    kKordelParFreq = 2,
    kKordelParGain = 3,
    kKordelParLeft = 4,
    kKordelParCenter = 5,
    kKordelParRight = 6,
    kKordelParPanLeft = 7,
    kKordelParPanCenter = 8,
    kKordelParPanRight = 9,
    kKordelParGateLeft = 10,
    kKordelParGateCenter = 11,
    kKordelParGateRight = 12,
    kKordelParMinFreqLeft = 13,
    kKordelParMinFreqCenter = 14,
    kKordelParMinFreqRight = 15,
    kKordelParMaxFreqLeft = 16,
    kKordelParMaxFreqCenter = 17,
    kKordelParMaxFreqRight = 18,
    kKordelParShiftLeft = 19,
    kKordelParShiftCenter = 20,
    kKordelParShiftRight = 21,
    kKordelParPosCenter = 22,
    kKordelParPlaybackSpeed = 23,
    kKordelParTempo = 24,
    kKordelParLoopLength = 25,
    kKordelParBufferLength = 26,
    kKordelParCenterSeparation = 27,
    kKordelParSync = 28,
    kKordelParKeyboardPitch = 29,
    kKordelParFormant = 30,
    kKordelParLast = 31,
};

// How a person reads a value: what the editor, the command line, the LV2 description and the documentation
// show, beside the kit's unit code (which keeps the codes hosts have always been given).
enum class KordelDisplay : uint8_t {
    kPlain,      // the number as it stands
    kSemitones,  // "st", signed
    kDecibels,   // a linear gain shown in dB
    kHertz,      // "Hz", "kHz" from 1000 up
    kSpeed,      // a factor, "x"
    kBpm,        // beats per minute
    kBeats,      // a whole number of beats
    kPan,        // -1 left to 1 right
    kFraction,   // 0 to 1 shown as a percentage
    kChoice,     // one of the value names
    kSwitch,     // off at 0, on above
    kNone,       // the end marker: not a parameter
};

// The public parameter-unit numbering hosts have always been given.
enum KordelParameterUnit : uint32_t {
    kKordelUnitGeneric = 0,
    kKordelUnitIndexed = 1,
    kKordelUnitHertz = 8,
    kKordelUnitRelativeSemiTones = 10,
    kKordelUnitLinearGain = 14,
    kKordelUnitPan = 18,
    kKordelUnitBPM = 22,
};

inline constexpr uint32_t kKordelParFlagWritable = 1u << 31;
inline constexpr uint32_t kKordelParFlagReadable = 1u << 30;
inline constexpr uint32_t kKordelParFlagHasName = 1u << 27;

struct KordelParameterSpec {
    const char* name;
    uint32_t unit;
    float minValue;
    float maxValue;
    float defaultValue;
    uint32_t flags;
    KordelDisplay display;
    uint8_t digits;     // decimals shown after the point
    bool logarithmic;   // a musician expects its control to move by ratios
    const char* description;  // what it does, in one line
};

inline constexpr uint32_t kKordelParFlagsReadWrite =
    kKordelParFlagWritable | kKordelParFlagReadable | kKordelParFlagHasName;

inline constexpr KordelParameterSpec kKordelParameters[kKordelParameterCount] = {
    {"Shift", kKordelUnitRelativeSemiTones, -12.0f, 12.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kSemitones, 2, false, "Pitch shift of the output in semitones, independent of the playback speed"},
    {"Recalage", kKordelUnitGeneric, 0.0f, 10.0f, 0.1f, kKordelParFlagsReadWrite,
     KordelDisplay::kPlain, 3, false, "Phase-reset threshold of the pitch shifter: bins weaker than it take their analysed phase"},
    {"Freq", kKordelUnitGeneric, 0.0f, 1.0f, 1.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kPlain, 3, false, "How fast the phase-reset threshold falls as the shift ratio grows"},
    {"Gain", kKordelUnitLinearGain, 0.0f, 5.0f, 1.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kDecibels, 1, false, "Output gain"},
    {"Left", kKordelUnitLinearGain, -2.0f, 2.0f, 1.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kDecibels, 1, false, "Gain of the left source; 0 switches its resynthesis off"},
    {"Center", kKordelUnitLinearGain, -2.0f, 2.0f, 1.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kDecibels, 1, false, "Gain of the extracted centre source (with Center Separation on)"},
    {"Right", kKordelUnitLinearGain, -2.0f, 2.0f, 1.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kDecibels, 1, false, "Gain of the right source; 0 switches its resynthesis off"},
    {"Pan Left", kKordelUnitPan, -1.0f, 1.0f, -1.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kPan, 0, false, "Pan of the left source"},
    {"Pan Center", kKordelUnitPan, -1.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kPan, 0, false, "Pan of the centre source"},
    {"Pan Right", kKordelUnitPan, -1.0f, 1.0f, 1.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kPan, 0, false, "Pan of the right source"},
    {"Gate Left", kKordelUnitGeneric, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kFraction, 1, false, "Spectral gate of the left source: keeps the bins at least this fraction of its strongest; 0 is off"},
    {"Gate Center", kKordelUnitGeneric, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kFraction, 1, false, "Spectral gate of the centre source: keeps the bins at least this fraction of its strongest; 0 is off"},
    {"Gate Right", kKordelUnitGeneric, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kFraction, 1, false, "Spectral gate of the right source: keeps the bins at least this fraction of its strongest; 0 is off"},
    {"Min Freq Left", kKordelUnitHertz, 0.5f, 22050.0f, 0.5f, kKordelParFlagsReadWrite,
     KordelDisplay::kHertz, 0, true, "Lowest frequency the left source keeps; 0.5 Hz keeps everything, above Max Freq the source is silent"},
    {"Min Freq Center", kKordelUnitHertz, 0.5f, 22050.0f, 0.5f, kKordelParFlagsReadWrite,
     KordelDisplay::kHertz, 0, true, "Lowest frequency the centre source keeps; 0.5 Hz keeps everything, above Max Freq the source is silent"},
    {"Min Freq Right", kKordelUnitHertz, 0.5f, 22050.0f, 0.5f, kKordelParFlagsReadWrite,
     KordelDisplay::kHertz, 0, true, "Lowest frequency the right source keeps; 0.5 Hz keeps everything, above Max Freq the source is silent"},
    {"Max Freq Left", kKordelUnitHertz, 0.5f, 22050.0f, 22050.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kHertz, 0, true, "Highest frequency the left source keeps; 22050 Hz keeps everything"},
    {"Max Freq Center", kKordelUnitHertz, 0.5f, 22050.0f, 22050.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kHertz, 0, true, "Highest frequency the centre source keeps; 22050 Hz keeps everything"},
    {"Max Freq Right", kKordelUnitHertz, 0.5f, 22050.0f, 22050.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kHertz, 0, true, "Highest frequency the right source keeps; 22050 Hz keeps everything"},
    {"Shift Left", kKordelUnitRelativeSemiTones, -12.0f, 12.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kSemitones, 2, false, "Pitch shift of the left source in semitones, on top of Shift"},
    {"Shift Center", kKordelUnitRelativeSemiTones, -12.0f, 12.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kSemitones, 2, false, "Pitch shift of the centre source in semitones, on top of Shift"},
    {"Shift Right", kKordelUnitRelativeSemiTones, -12.0f, 12.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kSemitones, 2, false, "Pitch shift of the right source in semitones, on top of Shift"},
    {"Pos Center", kKordelUnitPan, -1.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kPan, 0, false, "Where the centre the separation extracts sits between the channels"},
    {"Playback Speed", kKordelUnitHertz, 0.25f, 4.0f, 1.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kSpeed, 2, true, "Speed of the read head through the recording; the pitch stays unless Shift moves it"},
    {"Tempo", kKordelUnitBPM, 40.0f, 240.0f, 120.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kBpm, 1, false, "Tempo of the beat-based lengths; follows the host's tempo when Sync is To Tempo"},
    {"Loop length", kKordelUnitIndexed, 1.0f, 32.0f, 4.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kBeats, 0, false, "Beats the read head jumps by when it would cross the write head"},
    {"Buffer length", kKordelUnitIndexed, 1.0f, 32.0f, 16.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kBeats, 0, false, "Length of the recording ring in beats"},
    {"Center Separation", kKordelUnitIndexed, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kSwitch, 0, false, "Splits every frame into left, right and an extracted centre, each shifted, gained and panned on its own"},
    {"Sync", kKordelUnitIndexed, 0.0f, 2.0f, 1.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kChoice, 0, false, "Tempo sync: none, follow the host's tempo, or scale the speed by the host's tempo over Tempo"},
    {"Keyboard Pitch", kKordelUnitIndexed, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kSwitch, 0, false, "MIDI note-on sets Shift (note 60 is no shift, 48 to 72 an octave either way)"},
    {"Formant", kKordelUnitIndexed, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite,
     KordelDisplay::kSwitch, 0, false, "Keeps each source's spectral envelope (its formants) while its partials move"},
    {"LAST", kKordelUnitIndexed, 1.0f, 2.0f, 1.0f, kKordelParFlagHasName,
     KordelDisplay::kNone, 0, false, "End of the parameter table; not a parameter"},
};

// The value names of Sync, in value order.
inline constexpr const char* kKordelSyncValueNames[3] = {"No Sync", "To Tempo", "To Speed"};
