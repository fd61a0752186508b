// The parameter table as a host sees it through the entry: defaults, information records, value strings.
#include <cstring>

#include "tests/plugin/KordelFixture.h"

namespace {

// Compares the effect's published parameter table with an independent copy, through the host's
// property calls and through direct calls on the instance. Each row of the copy is matched with
// the parameter list, the information record and the current value. Records are filled with a byte
// pattern before each query, so a field that was never written, or one written despite a refusal,
// can be told from a real answer. The value strings are checked for the one parameter that has
// them and refused for a sample of others.
struct Expected {
    AudioUnitParameterID id;
    const char* name;
    AudioUnitParameterUnit unit;
    float min, max, def;
};

// Rows are in id order without gaps, and the id also indexes the list the unit returns. The limits
// are compared exactly, so fractions such as 0.1f must be float literals.
const Expected kTable[] = {
    {0, "Shift", 10, -12, 12, 0},          {1, "Recalage", 0, 0, 10, 0.1f},
    {2, "Freq", 0, 0, 1, 1},               {3, "Gain", 14, 0, 5, 1},
    {4, "Left", 14, -2, 2, 1},             {5, "Center", 14, -2, 2, 1},
    {6, "Right", 14, -2, 2, 1},            {7, "Pan Left", 18, -1, 1, -1},
    {8, "Pan Center", 18, -1, 1, 0},       {9, "Pan Right", 18, -1, 1, 1},
    {10, "Gate Left", 0, 0, 1, 0},         {11, "Gate Center", 0, 0, 1, 0},
    {12, "Gate Right", 0, 0, 1, 0},        {13, "Min Freq Left", 8, 0.5f, 22050, 0.5f},
    {14, "Min Freq Center", 8, 0.5f, 22050, 0.5f}, {15, "Min Freq Right", 8, 0.5f, 22050, 0.5f},
    {16, "Max Freq Left", 8, 0.5f, 22050, 22050},  {17, "Max Freq Center", 8, 0.5f, 22050, 22050},
    {18, "Max Freq Right", 8, 0.5f, 22050, 22050}, {19, "Shift Left", 10, -12, 12, 0},
    {20, "Shift Center", 10, -12, 12, 0},  {21, "Shift Right", 10, -12, 12, 0},
    {22, "Pos Center", 18, -1, 1, 0},      {23, "Playback Speed", 8, 0.25f, 4, 1},
    {24, "Tempo", 22, 40, 240, 120},       {25, "Loop length", 1, 1, 32, 4},
    {26, "Buffer length", 1, 1, 32, 16},   {27, "Center Separation", 1, 0, 1, 0},
    {28, "Sync", 1, 0, 2, 1},              {29, "Keyboard Pitch", 1, 0, 1, 0},
    {30, "Formant", 1, 0, 1, 0},           {31, "LAST", 1, 1, 2, 1},
};

// The parameter id travels as the element number of the property call. The record comes back even
// when the call fails, so pass `status` wherever failure matters.
AudioUnitParameterInfo Info(AudioUnit unit, AudioUnitParameterID id, OSStatus* status = nullptr, AudioUnitScope scope = 0)
{
    AudioUnitParameterInfo info;
    std::memset(&info, 0xA5, sizeof info);
    UInt32 size = sizeof info;
    const OSStatus s = AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, scope, id, &info, &size);
    if (status) *status = s;
    return info;
}

}  // namespace

using ParameterTable = KordelFixture;

TEST_F(ParameterTable, EveryParameterHasItsNameUnitRangeAndDefault)
{
    UInt32 size = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr), noErr);
    // One four-byte id for each of the 32 parameters, 128 bytes in all. The size is asserted first
    // because the vector below has a fixed length.
    ASSERT_EQ(size, 32 * sizeof(AudioUnitParameterID));
    std::vector<AudioUnitParameterID> ids(32);
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size), noErr);
    for (const Expected& e : kTable) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(ids[e.id], e.id);
        OSStatus status;
        const AudioUnitParameterInfo info = Info(unit, e.id, &status);
        ASSERT_EQ(status, noErr);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(KCFStringToUTF8(info.cfNameString), e.name);
        EXPECT_EQ(info.unitName, nullptr);
        EXPECT_EQ(info.clumpID, 0u);
        EXPECT_EQ(info.unit, e.unit);
        EXPECT_EQ(info.minValue, e.min);
        EXPECT_EQ(info.maxValue, e.max);
        EXPECT_EQ(info.defaultValue, e.def);
        // Parameter 31 lacks the top two bits the others carry. It still has a full record, but
        // its current value is not read below.
        EXPECT_EQ(info.flags, e.id == 31 ? 0x08000000u : 0xC8000000u);
        if (e.id < 31) {
            EXPECT_EQ(Get(e.id), e.def);
        }
    }
}

TEST_F(ParameterTable, NameFieldIsZeroFilled)
{
    const AudioUnitParameterInfo info = Info(unit, 27);
    EXPECT_EQ(std::strlen(info.name), 17u);
    // "Center Separation" has 17 characters, so index 17 is the terminator. Copying just the
    // string would leave the 0xA5 fill after it.
    for (size_t i = 17; i < sizeof info.name; ++i) EXPECT_EQ(info.name[i], 0) << i;
}

TEST_F(ParameterTable, InfoOutsideTheTableIsRefusedAndLeavesTheRecord)
{
    AudioUnitParameterInfo info;
    std::memset(&info, 0xA5, sizeof info);
    // 32 is one past the last id. The instance is called directly so that the untouched record can
    // be examined.
    EXPECT_EQ(kordel->GetParameterInfo(kAudioUnitScope_Global, 32, info), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(kordel->GetParameterInfo(kAudioUnitScope_Input, 0, info), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(uint8_t(info.name[0]), 0xA5);
}

TEST_F(ParameterTable, OnlySyncHasValueStrings)
{
    CFArrayRef names = nullptr;
    ASSERT_EQ(kordel->GetParameterValueStrings(kAudioUnitScope_Global, 28, &names), noErr);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(CFArrayGetCount(names), 3);
    const char* expected[] = {"No Sync", "To Tempo", "To Speed"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(KCFStringToUTF8(CFStringRef(CFArrayGetValueAtIndex(names, i))), expected[i]);
    // The caller owns the returned array and has to release it.
    CFRelease(names);

    // A null output pointer only asks whether strings exist, and succeeds without returning an
    // array.
    EXPECT_EQ(kordel->GetParameterValueStrings(kAudioUnitScope_Global, 28, nullptr), noErr);
    // Takes both ends of the table, the two neighbours of Sync and the first id past the end.
    for (AudioUnitParameterID id : {0u, 27u, 29u, 31u, 32u})
        EXPECT_EQ(kordel->GetParameterValueStrings(kAudioUnitScope_Global, id, &names), kAudioUnitErr_InvalidProperty) << id;
    EXPECT_EQ(kordel->GetParameterValueStrings(kAudioUnitScope_Output, 28, &names), kAudioUnitErr_InvalidProperty);
}
