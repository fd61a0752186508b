// The component entry: opening through the bundle, and requests a host can get wrong.
#include <cstdlib>

#include "platform/core/Bundle.h"
#include "tests/plugin/KordelFixture.h"

using Entry = KordelFixture;

// The first requests go straight to the entry as hand-built records, which lets them be malformed
// in ways the host functions would not produce; the last ones use those host functions.
TEST_F(Entry, BadRequestsAnswerAStatus)
{
    KComponentRequest<1> unknown;
    unknown.what = 0x7abc;
    unknown.params[0] = intptr_t(unit);
    EXPECT_NE(CKordelEntry(unknown.Record(), kordel), noErr);

    // The request itself is well formed here; what is missing is the object, passed as null in
    // place of the instance storage.
    KComponentRequest<1> noObject;
    noObject.what = kAudioUnitInitializeSelect;
    noObject.params[0] = intptr_t(unit);
    EXPECT_NE(CKordelEntry(noObject.Record(), nullptr), noErr);

    // The record holds the instance alone, while getting a parameter also takes an id, a scope, an
    // element and a place for the value.
    KComponentRequest<1> tooFew;
    tooFew.what = kAudioUnitGetParameterSelect;
    tooFew.params[0] = intptr_t(unit);
    EXPECT_NE(CKordelEntry(tooFew.Record(), kordel), noErr);

    // A size of zero declares that no parameters follow, so the open request has no instance to
    // work on.
    KComponentRequest<1> openWithoutInstance;
    openWithoutInstance.what = kComponentOpenSelect;
    openWithoutInstance.paramSize = 0;
    EXPECT_NE(CKordelEntry(openWithoutInstance.Record(), nullptr), noErr);
    EXPECT_NE(CKordelEntry(nullptr, kordel), noErr);

    AudioUnitParameterValue v = 0;
    // Ids end at 31, so 32 is the first one out of range.
    EXPECT_EQ(AudioUnitGetParameter(unit, 32, kAudioUnitScope_Global, 0, &v), kAudioUnitErr_InvalidParameter);
    EXPECT_NE(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Input, 7, 1.0f, 0), noErr);
    EXPECT_NE(AudioUnitInitialize(nullptr), noErr);
}

// The fixture only opens the unit, and this test leaves out Initialize() on purpose. Parameter 0
// must still read 0 afterwards, which shows that the refused note had no effect on it.
TEST_F(Entry, MidiIsRefusedWhileUninitialised)
{
    Set(29, 1);
    EXPECT_EQ(Midi(0x90, 67, 100), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(Get(0), 0.0f);
}

// The effect as a host finds it: through the bundle folder the build makes, its info file and entry symbol.
TEST(EffectBundle, OpensThroughTheBundleAndItsEntrySymbol)
{
    // This test does not use the fixture, so it makes its own preferences folder, before anything
    // is opened and in scope until the file check at the end.
    TempConfigHome config;
    KBundleSetSearchPath(KORDEL_BUNDLE_DIR);
    KComponentManagerRescan();
    ComponentDescription desc = {kAudioUnitType_MusicEffect, FourCC("Kord"), FourCC("Vemo"), 0, 0};
    Component found = nullptr;
    // The component linked into the test answers to the same type, subtype and manufacturer, so a
    // match by description could be that one. The loop passes over it and keeps another match,
    // which has to come from the bundle.
    for (Component c = FindNextComponent(nullptr, &desc); c; c = FindNextComponent(c, &desc)) {
        if (c != KordelTestComponent()) found = c;
    }
    ASSERT_NE(found, nullptr) << KComponentManagerLastError();
    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenAComponent(found, &unit), noErr) << KComponentManagerLastError();
    AudioUnitParameterInfo info{};
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 23, &info, &size), noErr);
    EXPECT_STREQ(info.name, "Playback Speed");
    // The unit must be closed before the check below, because the file is written on closing.
    EXPECT_EQ(CloseComponent(unit), noErr);
    EXPECT_TRUE(std::filesystem::exists(config.PreferencesFile(kKordelBundleIdentifier)))
        << "closing writes the learn table";
}
