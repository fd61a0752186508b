// The effect's 32 parameters as plain constant data: identifiers, names, units, ranges, defaults and flags.
// CKordelEngine::s_asParInfo is built from this table at load time; code that needs no string objects (the
// engine's tests, the host adapters' descriptions) reads it directly.
#pragma once

#include "platform/au/AudioUnitTypes.h"

enum KordelParameterID : AudioUnitParameterID {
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

struct KordelParameterSpec {
    const char* name;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    uint32_t flags;
};

inline constexpr uint32_t kKordelParFlagsReadWrite = kAudioUnitParameterFlag_IsWritable |
                                                     kAudioUnitParameterFlag_IsReadable |
                                                     kAudioUnitParameterFlag_HasCFNameString;

inline constexpr KordelParameterSpec kKordelParameters[32] = {
    {"Shift", kAudioUnitParameterUnit_RelativeSemiTones, -12.0f, 12.0f, 0.0f, kKordelParFlagsReadWrite},
    {"Recalage", kAudioUnitParameterUnit_Generic, 0.0f, 10.0f, 0.1f, kKordelParFlagsReadWrite},
    {"Freq", kAudioUnitParameterUnit_Generic, 0.0f, 1.0f, 1.0f, kKordelParFlagsReadWrite},
    {"Gain", kAudioUnitParameterUnit_LinearGain, 0.0f, 5.0f, 1.0f, kKordelParFlagsReadWrite},
    {"Left", kAudioUnitParameterUnit_LinearGain, -2.0f, 2.0f, 1.0f, kKordelParFlagsReadWrite},
    {"Center", kAudioUnitParameterUnit_LinearGain, -2.0f, 2.0f, 1.0f, kKordelParFlagsReadWrite},
    {"Right", kAudioUnitParameterUnit_LinearGain, -2.0f, 2.0f, 1.0f, kKordelParFlagsReadWrite},
    {"Pan Left", kAudioUnitParameterUnit_Pan, -1.0f, 1.0f, -1.0f, kKordelParFlagsReadWrite},
    {"Pan Center", kAudioUnitParameterUnit_Pan, -1.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite},
    {"Pan Right", kAudioUnitParameterUnit_Pan, -1.0f, 1.0f, 1.0f, kKordelParFlagsReadWrite},
    {"Gate Left", kAudioUnitParameterUnit_Generic, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite},
    {"Gate Center", kAudioUnitParameterUnit_Generic, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite},
    {"Gate Right", kAudioUnitParameterUnit_Generic, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite},
    {"Min Freq Left", kAudioUnitParameterUnit_Hertz, 0.5f, 22050.0f, 0.5f, kKordelParFlagsReadWrite},
    {"Min Freq Center", kAudioUnitParameterUnit_Hertz, 0.5f, 22050.0f, 0.5f, kKordelParFlagsReadWrite},
    {"Min Freq Right", kAudioUnitParameterUnit_Hertz, 0.5f, 22050.0f, 0.5f, kKordelParFlagsReadWrite},
    {"Max Freq Left", kAudioUnitParameterUnit_Hertz, 0.5f, 22050.0f, 22050.0f, kKordelParFlagsReadWrite},
    {"Max Freq Center", kAudioUnitParameterUnit_Hertz, 0.5f, 22050.0f, 22050.0f, kKordelParFlagsReadWrite},
    {"Max Freq Right", kAudioUnitParameterUnit_Hertz, 0.5f, 22050.0f, 22050.0f, kKordelParFlagsReadWrite},
    {"Shift Left", kAudioUnitParameterUnit_RelativeSemiTones, -12.0f, 12.0f, 0.0f, kKordelParFlagsReadWrite},
    {"Shift Center", kAudioUnitParameterUnit_RelativeSemiTones, -12.0f, 12.0f, 0.0f, kKordelParFlagsReadWrite},
    {"Shift Right", kAudioUnitParameterUnit_RelativeSemiTones, -12.0f, 12.0f, 0.0f, kKordelParFlagsReadWrite},
    {"Pos Center", kAudioUnitParameterUnit_Pan, -1.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite},
    {"Playback Speed", kAudioUnitParameterUnit_Hertz, 0.25f, 4.0f, 1.0f, kKordelParFlagsReadWrite},
    {"Tempo", kAudioUnitParameterUnit_BPM, 40.0f, 240.0f, 120.0f, kKordelParFlagsReadWrite},
    {"Loop length", kAudioUnitParameterUnit_Indexed, 1.0f, 32.0f, 4.0f, kKordelParFlagsReadWrite},
    {"Buffer length", kAudioUnitParameterUnit_Indexed, 1.0f, 32.0f, 16.0f, kKordelParFlagsReadWrite},
    {"Center Separation", kAudioUnitParameterUnit_Indexed, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite},
    {"Sync", kAudioUnitParameterUnit_Indexed, 0.0f, 2.0f, 1.0f, kKordelParFlagsReadWrite},
    {"Keyboard Pitch", kAudioUnitParameterUnit_Indexed, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite},
    {"Formant", kAudioUnitParameterUnit_Indexed, 0.0f, 1.0f, 0.0f, kKordelParFlagsReadWrite},
    {"LAST", kAudioUnitParameterUnit_Indexed, 1.0f, 2.0f, 1.0f, kAudioUnitParameterFlag_HasCFNameString},
};
