// The parameter table as hosts receive it: names and their string objects, units, ranges, defaults and
// flags, and the value strings of parameter 28.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/CKordelParameters.h"
#include "plugin/CKordel.h"

namespace {

// Both tables are read with the same index, so a record added, removed or moved in one must be
// changed in the other at the same place.
TEST(EngineParameterTable, EveryRecordCarriesItsNameTwiceAndItsRanges)
{
    for (UInt32 id = 0; id < CKordel::s_nbPar; ++id) {
        const AudioUnitParameterInfo& info = CKordel::s_asParInfo[id];
        const KordelParameterSpec& spec = kKordelParameters[id];
        EXPECT_STREQ(info.name, spec.name);
        // The check runs from the terminator to the end of the fixed array, so a host that copies
        // the whole record gets zeros after the name; for "LAST" that is index 4 onwards.
        for (size_t i = std::strlen(info.name); i < sizeof info.name; ++i) ASSERT_EQ(info.name[i], 0) << id;
        ASSERT_NE(info.cfNameString, nullptr);
        char text[64];
        ASSERT_TRUE(CFStringGetCString(info.cfNameString, text, sizeof text, kCFStringEncodingUTF8));
        EXPECT_STREQ(text, spec.name);
        EXPECT_EQ(info.unitName, nullptr);
        EXPECT_EQ(info.clumpID, 0u);
        EXPECT_EQ(info.unit, spec.unit);
        EXPECT_EQ(info.minValue, spec.minValue);
        EXPECT_EQ(info.maxValue, spec.maxValue);
        EXPECT_EQ(info.defaultValue, spec.defaultValue);
        // The end marker at 31 lacks the two top bits the other records carry: 0xC8000000 without
        // 0xC0000000 is 0x08000000.
        EXPECT_EQ(info.flags, id == 31 ? 0x08000000u : 0xC8000000u) << id;
    }
}

// These expectations are literals because the test above compares two tables with each other and
// would still pass if both changed together.
TEST(EngineParameterTable, NamesDefaultsAndValueStringsAsPublished)
{
    const AudioUnitParameterInfo* p = CKordel::s_asParInfo;
    EXPECT_STREQ(p[27].name, "Center Separation");
    EXPECT_EQ(std::strlen(p[27].name), 17u);
    EXPECT_STREQ(p[31].name, "LAST");
    EXPECT_EQ(p[1].defaultValue, 0.1f);
    EXPECT_EQ(p[23].unit, kAudioUnitParameterUnit_Hertz);
    EXPECT_EQ(p[24].unit, kAudioUnitParameterUnit_BPM);
    EXPECT_EQ(p[25].unit, kAudioUnitParameterUnit_Indexed);
    EXPECT_EQ(p[28].defaultValue, 1.0f);
    // The value of parameter 28 indexes these strings, so its default of 1 reads "To Tempo".
    EXPECT_STREQ(kKordelSyncValueNames[0], "No Sync");
    EXPECT_STREQ(kKordelSyncValueNames[1], "To Tempo");
    EXPECT_STREQ(kKordelSyncValueNames[2], "To Speed");
}

}  // namespace
