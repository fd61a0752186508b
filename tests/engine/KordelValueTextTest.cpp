// Values as a person reads and types them: every display kind of the parameter table, the way back from
// text, and what is refused.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/KordelValueText.h"

namespace {

// The id picks the text's form. Gains are linear factors shown in decibels: 0.5 is 20 * log10(0.5)
// = -6.02, so "-6.0 dB", 0 is "-inf dB", and a negative factor shows its magnitude followed by
// "inv". A Shift of -0.001 rounds to zero and must lose its minus sign as well. Ids without a
// display, such as kKordelParLast and 99, give empty text.
TEST(KordelValueText, EachKindShowsItsUnitAtItsPrecision)
{
    const struct {
        uint32_t id;
        float value;
        const char* text;
    } cases[] = {
        {kKordelParShift, -12, "-12.00 st"},      {kKordelParShift, 3, "+3.00 st"},
        {kKordelParShift, -0.001f, "0.00 st"},    {kKordelParRecalage, 0.1f, "0.100"},
        {kKordelParGain, 1, "0.0 dB"},            {kKordelParGain, 0.5f, "-6.0 dB"},
        {kKordelParGain, 0, "-inf dB"},           {kKordelParLeft, -0.5f, "-6.0 dB inv"},
        {kKordelParMinFreqLeft, 0.5f, "0.5 Hz"},  {kKordelParMinFreqLeft, 440, "440 Hz"},
        {kKordelParMaxFreqLeft, 2500, "2.50 kHz"}, {kKordelParMaxFreqLeft, 22050, "22.05 kHz"},
        {kKordelParPlaybackSpeed, 1, "1.00\xc3\x97"}, {kKordelParTempo, 96, "96.0 BPM"},
        {kKordelParLoopLength, 4, "4 beats"},     {kKordelParLoopLength, 1, "1 beat"},
        {kKordelParPanLeft, -1, "L 100"},         {kKordelParPanCenter, 0, "C"},
        {kKordelParPosCenter, 0.25f, "R 25"},     {kKordelParGateLeft, 0.125f, "12.5 %"},
        {kKordelParSync, 1, "To Tempo"},          {kKordelParSync, 2, "To Speed"},
        {kKordelParCenterSeparation, 1, "On"},    {kKordelParFormant, 0, "Off"},
        {kKordelParLast, 1, ""},                  {99, 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(KordelValueText(c.id, c.value), c.text) << c.id << " " << c.value;
}

// The unit is fixed per parameter, so a frequency answers "Hz" even where its value would be shown
// in kHz. Parameters without a unit must return an empty string, not null, since EXPECT_STREQ
// tells the two apart.
TEST(KordelValueText, UnitsNameWhatFollowsTheNumber)
{
    EXPECT_STREQ(KordelUnitText(kKordelParShift), "st");
    EXPECT_STREQ(KordelUnitText(kKordelParGain), "dB");
    EXPECT_STREQ(KordelUnitText(kKordelParMaxFreqRight), "Hz");
    EXPECT_STREQ(KordelUnitText(kKordelParPlaybackSpeed), "\xc3\x97");
    EXPECT_STREQ(KordelUnitText(kKordelParTempo), "BPM");
    EXPECT_STREQ(KordelUnitText(kKordelParBufferLength), "beats");
    EXPECT_STREQ(KordelUnitText(kKordelParGateCenter), "%");
    EXPECT_STREQ(KordelUnitText(kKordelParSync), "");
    EXPECT_STREQ(KordelUnitText(kKordelParLast), "");
}

// A number beyond the range is still read: the status says kOutOfRange and the value is the
// nearest end, so "30" for Shift gives 12. "14.0 dB" is about 5.012 as a factor, yet counts as kOk
// with 5, because 14.0 dB is how the maximum itself is shown.
TEST(KordelValueText, TypedTextReadsInTheShownUnit)
{
    // The literal before "5" is split in two because a hex escape takes every hex digit after it
    // and would swallow the 5.
    const struct {
        uint32_t id;
        const char* text;
        KordelTextStatus status;
        float value;
    } cases[] = {
        {kKordelParTempo, "96", KordelTextStatus::kOk, 96},
        {kKordelParTempo, " 96 bpm ", KordelTextStatus::kOk, 96},
        {kKordelParShift, "+3 st", KordelTextStatus::kOk, 3},
        {kKordelParShift, "\xe2\x88\x92" "5", KordelTextStatus::kOk, -5},
        {kKordelParShift, "30", KordelTextStatus::kOutOfRange, 12},
        {kKordelParShift, "-30 st", KordelTextStatus::kOutOfRange, -12},
        {kKordelParGain, "-6.0206 dB", KordelTextStatus::kOk, 0.5f},
        {kKordelParGain, "0", KordelTextStatus::kOk, 1},
        {kKordelParGain, "-inf", KordelTextStatus::kOk, 0},
        {kKordelParGain, "14.0 dB", KordelTextStatus::kOk, 5},
        {kKordelParGain, "20 dB", KordelTextStatus::kOutOfRange, 5},
        {kKordelParLeft, "0 dB inv", KordelTextStatus::kOk, -1},
        {kKordelParMaxFreqLeft, "2.5 kHz", KordelTextStatus::kOk, 2500},
        {kKordelParMaxFreqLeft, "22.05k", KordelTextStatus::kOk, 22050},
        {kKordelParMinFreqLeft, "440Hz", KordelTextStatus::kOk, 440},
        {kKordelParPlaybackSpeed, "1.5x", KordelTextStatus::kOk, 1.5f},
        {kKordelParPlaybackSpeed, "2\xc3\x97", KordelTextStatus::kOk, 2},
        {kKordelParLoopLength, "8 beats", KordelTextStatus::kOk, 8},
        {kKordelParLoopLength, "64", KordelTextStatus::kOutOfRange, 32},
        {kKordelParPanLeft, "L 50", KordelTextStatus::kOk, -0.5f},
        {kKordelParPanLeft, "25r", KordelTextStatus::kOk, 0.25f},
        {kKordelParPanLeft, "c", KordelTextStatus::kOk, 0},
        {kKordelParPanLeft, "-100", KordelTextStatus::kOk, -1},
        {kKordelParGateLeft, "50 %", KordelTextStatus::kOk, 0.5f},
        {kKordelParSync, "to speed", KordelTextStatus::kOk, 2},
        {kKordelParSync, "0", KordelTextStatus::kOk, 0},
        {kKordelParFormant, "ON", KordelTextStatus::kOk, 1},
        {kKordelParRecalage, "1e-1", KordelTextStatus::kOk, 0.1f},
    };
    for (const auto& c : cases) {
        // No row expects -1000, so a call that reports success without writing the value fails
        // below.
        float value = -1000;
        EXPECT_EQ(KordelValueFromText(c.id, c.text, value), c.status) << c.id << " '" << c.text << "'";
        // The relative part allows for rounding in the decibel conversion, as in "-6.0206 dB" for
        // 0.5; the absolute part leaves some room where 0 is expected.
        EXPECT_NEAR(value, c.value, std::fabs(c.value) * 1e-5f + 1e-6f) << c.id << " '" << c.text << "'";
    }
}

// Refused are another parameter's unit, trailing text, fractions where whole steps are needed, a
// side letter combined with a sign, and "nan", "inf" and hexadecimal, which the standard library's
// float parsing would accept.
TEST(KordelValueText, WhatIsNotAValueIsRefusedAndChangesNothing)
{
    const struct {
        uint32_t id;
        const char* text;
    } cases[] = {
        {kKordelParTempo, ""},         {kKordelParTempo, "fast"},      {kKordelParTempo, "96 Hz"},
        {kKordelParTempo, "nan"},      {kKordelParTempo, "inf"},       {kKordelParTempo, "0x60"},
        {kKordelParShift, "3 dB"},     {kKordelParLoopLength, "2.5"},  {kKordelParSync, "1.5"},
        {kKordelParSync, "Foo"},       {kKordelParPanLeft, "L -5"},    {kKordelParGain, "-6 dB x"},
        {kKordelParLast, "1"},         {200, "1"},
    };
    for (const auto& c : cases) {
        // The 7 must survive the call, so a refused entry leaves the caller's current value alone.
        float value = 7;
        EXPECT_EQ(KordelValueFromText(c.id, c.text, value), KordelTextStatus::kInvalid) << c.id << " '" << c.text << "'";
        EXPECT_EQ(value, 7) << c.text;
    }
}

// Texts are compared rather than numbers, because showing a value rounds it: a factor of 5 shows
// as "14.0 dB" and has to come back as something that shows the same.
TEST(KordelValueText, EveryShownValueReadsBackToItself)
{
    // Stops before kKordelParLast, which shows as empty text and is refused when read.
    for (uint32_t id = 0; id < kKordelParLast; ++id) {
        const KordelParameterSpec& spec = kKordelParameters[id];
        for (float value : {spec.minValue, spec.defaultValue, spec.maxValue, 0.5f * (spec.minValue + spec.maxValue)}) {
            const std::string shown = KordelValueText(id, value);
            float back = 0;
            // Only kInvalid fails here, so a text rounded just past an end may be clamped,
            // provided it then shows the same.
            ASSERT_NE(KordelValueFromText(id, shown, back), KordelTextStatus::kInvalid) << id << " " << shown;
            EXPECT_EQ(KordelValueText(id, back), shown) << id;
        }
    }
}

}  // namespace
