// NAME=VALUE as every host of ours reads it: names in any case, IDs and LV2 port symbols; numbers, value
// names and values with their units; whole numbers for indexed parameters; one wording for each refusal.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/CKordelParameters.h"
#include "hosts/common/ParameterSetting.h"

namespace {

// The parameters as the effect lists them to a host, made from the table.
std::vector<HostedEffect::Parameter> TableParameters()
{
    std::vector<HostedEffect::Parameter> parameters;
    // The index doubles as the parameter's ID, so entry n of the list has ID n. The loop runs to
    // 31 inclusive, which keeps the LAST entry in the list: the refusal cases need it there to get
    // its own message, while 32 is the first number that names nothing.
    for (AudioUnitParameterID id = 0; id < 32; ++id) {
        const KordelParameterSpec& spec = kKordelParameters[id];
        HostedEffect::Parameter p{};
        p.id = id;
        p.name = spec.name;
        // Copies at most one byte less than the array holds. The value-initialised p has already
        // zeroed the last byte, so a longer name is cut but still terminated; p.name is set from
        // the uncut one.
        std::strncpy(p.info.name, spec.name, sizeof p.info.name - 1);
        p.info.unit = spec.unit;
        p.info.minValue = spec.minValue;
        p.info.maxValue = spec.maxValue;
        p.info.defaultValue = spec.defaultValue;
        p.info.flags = spec.flags;
        // Only Sync gets a list of value names here. "Center Separation=on" must therefore be
        // understood without one.
        if (id == kKordelParSync) p.valueNames.assign(std::begin(kKordelSyncValueNames), std::end(kKordelSyncValueNames));
        parameters.push_back(p);
    }
    return parameters;
}

}  // namespace

TEST(ParameterSetting, ReadsNamesIdsSymbolsValueNamesAndUnits)
{
    const auto parameters = TableParameters();
    struct Case {
        const char* text;
        AudioUnitParameterID id;
        // The value as the parameter stores it, not as typed: -6.0206 dB is 10^(-6.0206/20) = 0.5
        // as a linear gain, 2 kHz is 2000 and L 50 is -0.5. Without a unit the number is already
        // the stored value, so Gain=1e0 gives 1.
        float value;
    } const cases[] = {
        {"Shift=7", 0, 7.0f},
        {"shift=-12", 0, -12.0f},
        {"SHIFT=12", 0, 12.0f},
        {"0=3.5", 0, 3.5f},
        {"23=0.5", 23, 0.5f},
        {"Playback Speed=2", 23, 2.0f},
        {"playback_speed=0.25", 23, 0.25f},
        {"PLAYBACK_SPEED=4", 23, 4.0f},
        {" Playback Speed = 1.5 ", 23, 1.5f},
        {"center_separation=1", 27, 1.0f},
        {"Loop length=8", 25, 8.0f},
        {"loop_length=32", 25, 32.0f},
        {"Sync=No Sync", 28, 0.0f},
        {"sync=to speed", 28, 2.0f},
        {"Sync=1", 28, 1.0f},
        {"Gain=-6.0206dB", 3, 0.5f},
        {"Min Freq Left=2 kHz", 13, 2000.0f},
        {"Pan Left=L 50", 7, -0.5f},
        {"Center Separation=on", 27, 1.0f},
        {"Shift=+3 st", 0, 3.0f},
        {"Gain=1e0", 3, 1.0f},
    };
    for (const Case& c : cases) {
        ParameterSetting setting{};
        std::string error;
        // Stops the test at the first refused row, because the setting checked below has no
        // meaning after a refusal.
        ASSERT_TRUE(ParseParameterSetting(parameters, c.text, setting, error)) << c.text << ": " << error;
        EXPECT_EQ(setting.id, c.id) << c.text;
        // The margin absorbs the rounding of the decibel conversion. It is absolute, so at 2000,
        // where neighbouring floats lie about 0.00012 apart, only the exact value passes.
        EXPECT_NEAR(setting.value, c.value, 1e-4f) << c.text;
    }
}

TEST(ParameterSetting, RefusesWithOneWordingPerMistake)
{
    const auto parameters = TableParameters();
    struct Case {
        const char* text;
        // A fragment that must occur somewhere in the message, so a row may give just the part
        // that matters to it.
        const char* error;
    } const cases[] = {
        {"Shift", "a setting is NAME=VALUE, not \"Shift\""},
        {"=3", "a setting is NAME=VALUE, not \"=3\""},
        {"Wobble=1", "no parameter \"Wobble\" (kordel params lists them)"},
        {"32=1", "no parameter \"32\""},
        {"-1=1", "no parameter \"-1\""},
        {"LAST=1", "LAST (31) marks the end of the parameter table and cannot be set"},
        {"31=1", "LAST (31) marks the end"},
        {"Shift=99", "Shift takes -12 to 12, not 99"},
        {"Shift=-12.5", "Shift takes -12 to 12, not -12.5"},
        {"Shift=", "Shift takes a number from -12 to 12 (-12.00 st to +12.00 st), not \"\""},
        {"Shift=seven", "Shift takes a number from -12 to 12"},
        {"Shift=0x10", "not \"0x10\""},
        {"Shift=nan", "not \"nan\""},
        {"Shift=inf", "not \"inf\""},
        {"Shift=20st", "Shift takes -12 to 12 (-12.00 st to +12.00 st), not 20st"},
        {"Sync=1.5", "Sync takes whole numbers from 0 to 2 (\"No Sync\", \"To Tempo\" or \"To Speed\"), not 1.5"},
        {"Sync=3", "Sync takes whole numbers from 0 to 2"},
        {"Sync=Foo", "Sync takes \"No Sync\", \"To Tempo\" or \"To Speed\" (or 0 to 2), not \"Foo\""},
        {"Loop length=2.5", "Loop length takes whole numbers from 1 to 32, not 2.5"},
        {"Center Separation=0.5", "Center Separation takes whole numbers from 0 to 1, not 0.5"},
        {"Tempo=30", "Tempo takes 40 to 240, not 30"},
    };
    for (const Case& c : cases) {
        ParameterSetting setting{};
        // Starts empty for each row, so a refusal that leaves no message fails the search below
        // instead of matching an earlier row's text.
        std::string error;
        // Does not stop the test, so one run reports every row whose outcome or wording differs.
        EXPECT_FALSE(ParseParameterSetting(parameters, c.text, setting, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    }
}
