// Note-on retuning, MIDI learn in both controller modes, the private properties, and the bindings' persistence.
#include <filesystem>
#include <fstream>

#include "tests/plugin/KordelFixture.h"

namespace {

float Linear(AudioUnit unit, AudioUnitParameterID id, float value)
{
    const AudioUnitParameter p = {unit, id, kAudioUnitScope_Global, 0};
    return AUParameterValueToLinear(value, &p);
}

float FromLinear(AudioUnit unit, AudioUnitParameterID id, float x)
{
    const AudioUnitParameter p = {unit, id, kAudioUnitScope_Global, 0};
    return AUParameterValueFromLinear(x, &p);
}

}  // namespace

class MidiControl : public KordelFixture {
protected:
    void SetUp() override
    {
        KordelFixture::SetUp();
        Initialize();
    }
    void Learn(AudioUnitParameterID id) { ASSERT_EQ(SetInt(kProperty_MidiLearn, SInt32(id)), noErr); }
};

TEST_F(MidiControl, NoteOnRetunesOnlyWithKeyboardPitchAndInRange)
{
    ASSERT_EQ(Midi(0x90, 67, 100), noErr);
    EXPECT_EQ(Get(0), 0.0f) << "Keyboard Pitch is off";
    Set(29, 1);
    struct {
        UInt8 status, note, velocity;
        float shift;
    } cases[] = {{0x90, 67, 100, 7}, {0x93, 48, 1, -12}, {0x9F, 72, 127, 12}, {0x90, 47, 100, 12},
                 {0x90, 73, 100, 12}, {0x90, 60, 0, 12}, {0x80, 60, 100, 12}, {0x95, 60, 9, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(Midi(c.status, c.note, c.velocity), noErr);
        EXPECT_EQ(Get(0), c.shift) << int(c.status) << " " << int(c.note) << " " << int(c.velocity);
    }
}

TEST_F(MidiControl, AnAbsoluteControllerIsFoundAtOnce)
{
    Learn(3);
    ASSERT_EQ(Midi(0xB0, 7, 100), noErr);
    EXPECT_EQ(kordel->m_anMidiLearn[7].load(), 3);
    EXPECT_EQ(kordel->m_abMidiLearnInc[7].load(), 0);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), -1);
    EXPECT_FLOAT_EQ(Get(3), FromLinear(unit, 3, float(100.0 / 127.0)));
    ASSERT_EQ(Midi(0xB4, 7, 0), noErr);
    EXPECT_EQ(Get(3), 0.0f);
    ASSERT_EQ(Midi(0xB0, 7, 127), noErr);
    EXPECT_EQ(Get(3), 5.0f);
    ASSERT_EQ(Midi(0xB0, 7, 64), noErr);
    EXPECT_FLOAT_EQ(Get(3), FromLinear(unit, 3, float(64.0 / 127.0)));
}

TEST_F(MidiControl, ARelativeControllerStepsAndClampsUntilAValueOutsideItsBand)
{
    Learn(24);
    const float start = Linear(unit, 24, Get(24));
    ASSERT_EQ(Midi(0xB0, 10, 65), noErr);
    EXPECT_EQ(kordel->m_abMidiLearnInc[10].load(), 1);
    EXPECT_FLOAT_EQ(Linear(unit, 24, Get(24)), start + 1.0f / 128);
    ASSERT_EQ(Midi(0xB0, 10, 63), noErr);
    EXPECT_FLOAT_EQ(Linear(unit, 24, Get(24)), start);
    const float before = Get(24);
    ASSERT_EQ(Midi(0xB0, 10, 64), noErr);
    EXPECT_EQ(Get(24), before);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Midi(0xB0, 10, 87), noErr);
    EXPECT_EQ(Get(24), 240.0f) << "clamped at the top";
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Midi(0xB0, 10, 40), noErr);
    EXPECT_EQ(Get(24), 40.0f) << "clamped at the bottom";
    ASSERT_EQ(Midi(0xB0, 10, 20), noErr);
    EXPECT_EQ(kordel->m_abMidiLearnInc[10].load(), 0);
    ASSERT_EQ(Midi(0xB0, 10, 64), noErr);
    EXPECT_FLOAT_EQ(Get(24), FromLinear(unit, 24, float(64.0 / 127.0)));
}

TEST_F(MidiControl, ControllersWithTheirOwnHandlersCannotBeLearned)
{
    Learn(5);
    for (UInt8 cc : {120, 121, 123}) ASSERT_EQ(Midi(0xB0, cc, 10), noErr);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), 5);
    for (UInt8 cc : {120, 121, 123}) EXPECT_EQ(kordel->m_anMidiLearn[cc].load(), -1);
}

TEST_F(MidiControl, LearnPropertyTogglesMovesAndCancels)
{
    EXPECT_EQ(GetInt(kProperty_MidiLearn), -1);
    Learn(5);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), 5);
    ASSERT_EQ(Midi(0xB0, 1, 50), noErr);
    Learn(5);
    ASSERT_EQ(Midi(0xB0, 2, 50), noErr);
    EXPECT_EQ(kordel->m_anMidiLearn[1].load(), 5);
    EXPECT_EQ(kordel->m_anMidiLearn[2].load(), 5);

    Learn(5);
    Learn(7);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), 7);
    EXPECT_EQ(kordel->m_anMidiLearn[1].load(), 5) << "moving the wait unbinds nothing";
    Learn(7);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), -1);

    Learn(5);
    Learn(5);
    EXPECT_EQ(kordel->m_anMidiLearn[1].load(), -1) << "asking twice unbinds";
    EXPECT_EQ(kordel->m_anMidiLearn[2].load(), -1);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), -1);

    ASSERT_EQ(SetInt(kProperty_MidiLearn, -1), noErr);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), -1);

    const SInt16 shortData = 3;
    EXPECT_NE(AudioUnitSetProperty(unit, kProperty_MidiLearn, kAudioUnitScope_Global, 0, &shortData, sizeof shortData), noErr);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), -1);
}

TEST_F(MidiControl, RequestPropertiesRaiseTheirFlags)
{
    std::vector<float> in(64, 0.0f), outL, outR;
    ASSERT_EQ(Render(in, in, outL, outR), noErr);
    ASSERT_EQ(kordel->m_bSyncRequest.load(), 0);
    for (SInt32 data : {0, 1}) {
        ASSERT_EQ(SetInt(kProperty_Sync, data), noErr);
        ASSERT_EQ(SetInt(kProperty_Phase, data), noErr);
    }
    EXPECT_EQ(kordel->m_bSyncRequest.load(), 1);
    EXPECT_EQ(kordel->m_bPhaseRequest.load(), 1);
    UInt32 size = 99;
    Boolean writable = false;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kProperty_Sync, kAudioUnitScope_Global, 0, &size, &writable), noErr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(writable);
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kProperty_MidiLearn, kAudioUnitScope_Output, 3, &size, &writable), noErr);
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(Render(in, in, outL, outR), noErr);
    EXPECT_EQ(kordel->m_bSyncRequest.load(), 0);
}

TEST_F(MidiControl, BindingsPersistToTheNextInstance)
{
    Learn(3);
    ASSERT_EQ(Midi(0xB0, 7, 100), noErr);
    Learn(24);
    ASSERT_EQ(Midi(0xB0, 10, 65), noErr);
    Close();
    KPreferencesForgetCache();  // the next instance reads the file, as another process would
    Open();
    EXPECT_EQ(kordel->m_anMidiLearn[7].load(), 3);
    EXPECT_EQ(kordel->m_abMidiLearnInc[7].load(), 0);
    EXPECT_EQ(kordel->m_anMidiLearn[10].load(), 24);
    EXPECT_EQ(kordel->m_abMidiLearnInc[10].load(), 1);
    EXPECT_EQ(kordel->m_nMidiLearnPar.load(), -1);
}

TEST_F(MidiControl, PreferencesOfTheWrongShapeReadAsMissingAndAreReplaced)
{
    Close();
    const std::string file = config.PreferencesFile(kKordelBundleIdentifier);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    const char* bodies[] = {
        "this is not a property list",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Midi Learn</key><array><integer>3</integer></array>"
        "<key>Midi Learn Inc</key><array><string>yes</string></array></dict></plist>",
    };
    for (const char* body : bodies) {
        std::ofstream(file) << body;
        KPreferencesForgetCache();
        Open();
        for (int n = 0; n < 128; ++n) {
            ASSERT_EQ(kordel->m_anMidiLearn[n].load(), -1) << n;
            ASSERT_EQ(kordel->m_abMidiLearnInc[n].load(), 1) << n;
        }
        Close();
        KPreferencesForgetCache();
        CFPropertyListRef stored = CFPreferencesCopyAppValue(CFSTR("Midi Learn"), CFSTR(kKordelBundleIdentifier));
        ASSERT_NE(stored, nullptr) << "the next close writes a good file";
        EXPECT_EQ(CFArrayGetCount(CFArrayRef(stored)), 128);
        CFRelease(stored);
    }
    Open();
}
