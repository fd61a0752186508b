// The parameter table as the kit hands it to hosts, built once at load time from kKordelParameters.
#include <cstring>

#include "engine/CKordelParameters.h"
#include "plugin/CKordel.h"

// Turns the engine's plain parameter table into the AudioUnitParameterInfo array that CKordel
// exposes. MakeInfo converts one row, and the array's initialiser calls it for rows 0 to 31, so
// row i lands at index i. Units and flags are carried over by value with no mapping between the
// two sets of codes, so these assertions stop the build if a code listed here differs from the
// kit's.
static_assert(uint32_t(kKordelUnitGeneric) == uint32_t(kAudioUnitParameterUnit_Generic) &&
                  uint32_t(kKordelUnitIndexed) == uint32_t(kAudioUnitParameterUnit_Indexed) &&
                  uint32_t(kKordelUnitHertz) == uint32_t(kAudioUnitParameterUnit_Hertz) &&
                  uint32_t(kKordelUnitRelativeSemiTones) == uint32_t(kAudioUnitParameterUnit_RelativeSemiTones) &&
                  uint32_t(kKordelUnitLinearGain) == uint32_t(kAudioUnitParameterUnit_LinearGain) &&
                  uint32_t(kKordelUnitPan) == uint32_t(kAudioUnitParameterUnit_Pan) && uint32_t(kKordelUnitBPM) == uint32_t(kAudioUnitParameterUnit_BPM),
              "the table's unit codes are the kit's");
// Flags are copied as one word, so each bit must mean the same on both sides.
static_assert(kKordelParFlagWritable == kAudioUnitParameterFlag_IsWritable &&
                  kKordelParFlagReadable == kAudioUnitParameterFlag_IsReadable &&
                  kKordelParFlagHasName == kAudioUnitParameterFlag_HasCFNameString,
              "the table's flags are the kit's");

namespace {

AudioUnitParameterInfo MakeInfo(const KordelParameterSpec& spec)
{
    AudioUnitParameterInfo info;
    // Zeroing first also ends the name: the copy below writes at most sizeof info.name - 1 bytes,
    // so the last byte stays 0 even when spec.name is longer and gets cut.
    std::memset(&info, 0, sizeof info);
    std::strncpy(info.name, spec.name, sizeof info.name - 1);
    info.unitName = nullptr;
    info.clumpID = 0;
    // Carries the name uncut, whatever the char array above had room for.
    info.cfNameString = KCFStringMakeConstant(spec.name);
    info.unit = AudioUnitParameterUnit(spec.unit);
    info.minValue = spec.minValue;
    info.maxValue = spec.maxValue;
    info.defaultValue = spec.defaultValue;
    info.flags = spec.flags;
    return info;
}

}  // namespace

#define KORDEL_PAR_INFO(i) MakeInfo(kKordelParameters[i])
// Written out by hand, so it must grow with kKordelParameterCount: missing entries would be left
// zeroed, with no name and a range of 0 to 0, while entries beyond the count do not compile.
const AudioUnitParameterInfo CKordel::s_asParInfo[kKordelParameterCount] = {
    KORDEL_PAR_INFO(0),  KORDEL_PAR_INFO(1),  KORDEL_PAR_INFO(2),  KORDEL_PAR_INFO(3),  KORDEL_PAR_INFO(4),
    KORDEL_PAR_INFO(5),  KORDEL_PAR_INFO(6),  KORDEL_PAR_INFO(7),  KORDEL_PAR_INFO(8),  KORDEL_PAR_INFO(9),
    KORDEL_PAR_INFO(10), KORDEL_PAR_INFO(11), KORDEL_PAR_INFO(12), KORDEL_PAR_INFO(13), KORDEL_PAR_INFO(14),
    KORDEL_PAR_INFO(15), KORDEL_PAR_INFO(16), KORDEL_PAR_INFO(17), KORDEL_PAR_INFO(18), KORDEL_PAR_INFO(19),
    KORDEL_PAR_INFO(20), KORDEL_PAR_INFO(21), KORDEL_PAR_INFO(22), KORDEL_PAR_INFO(23), KORDEL_PAR_INFO(24),
    KORDEL_PAR_INFO(25), KORDEL_PAR_INFO(26), KORDEL_PAR_INFO(27), KORDEL_PAR_INFO(28), KORDEL_PAR_INFO(29),
    KORDEL_PAR_INFO(30), KORDEL_PAR_INFO(31),
};
#undef KORDEL_PAR_INFO

