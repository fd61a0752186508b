// Note-on retuning, MIDI learn in both controller modes, the private properties, and the bindings' persistence.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/plugin/KordelFixture.h"

namespace {

// Turns a parameter value into its 0 to 1 position on the control's travel. The conversion asks
// the unit about the parameter, so the unit must still be open.
float Linear(AudioUnit unit, AudioUnitParameterID id, float value)
{
    const AudioUnitParameter p = {unit, id, kAudioUnitScope_Global, 0};
    return AUParameterValueToLinear(value, &p);
}

// The inverse of Linear. The tests use it to work out what a controller value should give: 100
// means the value at position 100/127, about 0.787, whatever curve the parameter has.
float FromLinear(AudioUnit unit, AudioUnitParameterID id, float x)
{
    const AudioUnitParameter p = {unit, id, kAudioUnitScope_Global, 0};
    return AUParameterValueFromLinear(x, &p);
}

}  // namespace

// Each test starts with an initialised unit. A test that closes and reopens gets a fresh instance
// that is not initialised, so it calls Initialize() again before it sends MIDI.
class MidiControl : public KordelFixture {
protected:
    void SetUp() override
    {
        KordelFixture::SetUp();
        Initialize();
    }
    // Writes the parameter to wait for. The effect of the write depends on the state: it starts a
    // wait, moves one to another parameter, or ends it when the same parameter is already waiting.
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void Learn(AudioUnitParameterID id) { ASSERT_EQ(SetInt(kProperty_MidiLearn, SInt32(id)), noErr); }
};

TEST_F(MidiControl, NoteOnRetunesOnlyWithKeyboardPitchAndInRange)
{
    ASSERT_EQ(Midi(0x90, 67, 100), noErr);
    EXPECT_EQ(Get(0), 0.0f) << "Keyboard Pitch is off";
    // The shift is the note minus 60, so 67 gives 7 and 48 gives -12. The order of the cases
    // matters: 72 sets 12 first, then the notes that must be ignored each expect that 12 to stay.
    // Note 60 with velocity 0 counts as a note-off, or it would have set 0. The last case shows
    // that a real note 60 still does so, on another channel.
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
    // A controller starts out as relative, and 100 lies outside the relative band, so this one
    // message both binds controller 7 and switches it to absolute.
    ASSERT_EQ(Midi(0xB0, 7, 100), noErr);
    EXPECT_EQ(kordel->m_anMidiLearn[7].load(), 3);
    EXPECT_EQ(kordel->m_abMidiLearnInc[7].load(), 0);
    // Learning is one-shot: the first controller to arrive ends the wait.
    EXPECT_EQ(GetInt(kProperty_MidiLearn), -1);
    EXPECT_FLOAT_EQ(Get(3), FromLinear(unit, 3, float(100.0 / 127.0)));
    // Status 0xB4 is another channel, yet it moves the same parameter: bindings are kept by
    // controller number alone.
    ASSERT_EQ(Midi(0xB4, 7, 0), noErr);
    EXPECT_EQ(Get(3), 0.0f);
    ASSERT_EQ(Midi(0xB0, 7, 127), noErr);
    EXPECT_EQ(Get(3), 5.0f);
    // 64 would mean "no movement" to a relative controller. Here it must give position 64/127,
    // because the controller stays absolute once it has been found so.
    ASSERT_EQ(Midi(0xB0, 7, 64), noErr);
    EXPECT_FLOAT_EQ(Get(3), FromLinear(unit, 3, float(64.0 / 127.0)));
}

TEST_F(MidiControl, ARelativeControllerStepsAndClampsUntilAValueOutsideItsBand)
{
    Learn(24);
    const float start = Linear(unit, 24, Get(24));
    // The message that binds the controller also moves the parameter. A relative value counts from
    // 64, so 65 is one step of 1/128 up in linear position and 63 is one step down.
    ASSERT_EQ(Midi(0xB0, 10, 65), noErr);
    EXPECT_EQ(kordel->m_abMidiLearnInc[10].load(), 1);
    EXPECT_FLOAT_EQ(Linear(unit, 24, Get(24)), start + 1.0f / 128);
    ASSERT_EQ(Midi(0xB0, 10, 63), noErr);
    EXPECT_FLOAT_EQ(Linear(unit, 24, Get(24)), start);
    const float before = Get(24);
    ASSERT_EQ(Midi(0xB0, 10, 64), noErr);
    EXPECT_EQ(Get(24), before);
    // Even at a single 1/128 step each, 200 messages would cover 200/128 of the range, so the
    // parameter must reach the top and stay there. 87 here and 40 below are both still inside the
    // relative band.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Midi(0xB0, 10, 87), noErr);
    EXPECT_EQ(Get(24), 240.0f) << "clamped at the top";
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Midi(0xB0, 10, 40), noErr);
    EXPECT_EQ(Get(24), 40.0f) << "clamped at the bottom";
    // 20 falls outside the band, which turns the controller absolute. The 64 that follows then
    // sets position 64/127, where earlier it changed nothing.
    ASSERT_EQ(Midi(0xB0, 10, 20), noErr);
    EXPECT_EQ(kordel->m_abMidiLearnInc[10].load(), 0);
    ASSERT_EQ(Midi(0xB0, 10, 64), noErr);
    EXPECT_FLOAT_EQ(Get(24), FromLinear(unit, 24, float(64.0 / 127.0)));
}

TEST_F(MidiControl, ControllersWithTheirOwnHandlersCannotBeLearned)
{
    Learn(5);
    // These are MIDI channel mode messages: all sound off, reset all controllers and all notes
    // off. They must neither bind nor use up the wait, so parameter 5 is still waiting afterwards.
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
    // Parameter 5 is bound by now but no longer waiting, so this starts a new wait rather than
    // unbinding. Controller 2 joins controller 1: one parameter can have several controllers.
    Learn(5);
    ASSERT_EQ(Midi(0xB0, 2, 50), noErr);
    EXPECT_EQ(kordel->m_anMidiLearn[1].load(), 5);
    EXPECT_EQ(kordel->m_anMidiLearn[2].load(), 5);

    Learn(5);
    Learn(7);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), 7);
    EXPECT_EQ(kordel->m_anMidiLearn[1].load(), 5) << "moving the wait unbinds nothing";
    // Asking again for the parameter that is waiting cancels the wait.
    Learn(7);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), -1);

    // The first call starts a wait and the second finds 5 already waiting, which ends the wait and
    // frees both controllers bound to 5.
    Learn(5);
    Learn(5);
    EXPECT_EQ(kordel->m_anMidiLearn[1].load(), -1) << "asking twice unbinds";
    EXPECT_EQ(kordel->m_anMidiLearn[2].load(), -1);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), -1);

    ASSERT_EQ(SetInt(kProperty_MidiLearn, -1), noErr);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), -1);

    // Two bytes where the property takes an SInt32: the write must fail and leave the wait as it
    // was.
    const SInt16 shortData = 3;
    EXPECT_NE(AudioUnitSetProperty(unit, kProperty_MidiLearn, kAudioUnitScope_Global, 0, &shortData, sizeof shortData), noErr);
    EXPECT_EQ(GetInt(kProperty_MidiLearn), -1);
}

TEST_F(MidiControl, RequestPropertiesRaiseTheirFlags)
{
    std::vector<float> in(64, 0.0f), outL, outR;
    ASSERT_EQ(Render(in, in, outL, outR), noErr);
    // The render has to leave no sync request pending, or the check after the writes would prove
    // nothing.
    ASSERT_EQ(kordel->m_bSyncRequest.load(), 0);
    for (SInt32 data : {0, 1}) {
        ASSERT_EQ(SetInt(kProperty_Sync, data), noErr);
        ASSERT_EQ(SetInt(kProperty_Phase, data), noErr);
    }
    // Two writes leave each flag at 1, so a second request does not toggle the first one away.
    EXPECT_EQ(kordel->m_bSyncRequest.load(), 1);
    EXPECT_EQ(kordel->m_bPhaseRequest.load(), 1);
    // Starts at 99 so that the 0 expected below must have been written by the call.
    UInt32 size = 99;
    Boolean writable = false;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kProperty_Sync, kAudioUnitScope_Global, 0, &size, &writable), noErr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(writable);
    // The answer is the same for output scope, element 3: the size of an SInt32.
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kProperty_MidiLearn, kAudioUnitScope_Output, 3, &size, &writable), noErr);
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(Render(in, in, outL, outR), noErr);
    EXPECT_EQ(kordel->m_bSyncRequest.load(), 0);
}

TEST_F(MidiControl, BindingsPersistToTheNextInstance)
{
    // One absolute and one relative controller, so that both kinds of entry in the second table
    // make the trip through the file. Closing is what stores them.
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
    // A wait for a controller belongs to the instance and is not stored.
    EXPECT_EQ(kordel->m_nMidiLearnPar.load(), -1);
}

// Another instance of the effect, open at the same time as the fixture's, initialised so that it takes MIDI.
class OtherInstance {
public:
    // Uses EXPECT throughout because the ASSERT macros return from the function, which a
    // constructor does not allow.
    OtherInstance()
    {
        EXPECT_EQ(OpenAComponent(KordelTestComponent(), &mUnit), noErr);
        const AudioStreamBasicDescription f = KordelTestFormat(2);
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f), noErr);
        EXPECT_EQ(AudioUnitInitialize(mUnit), noErr);
    }
    ~OtherInstance() { Close(); }
    // Starts the wait and sends the controller in one go; a value outside the relative band, such
    // as 100, binds it as absolute.
    void Learn(SInt32 id, UInt8 controller, UInt8 value)
    {
        EXPECT_EQ(AudioUnitSetProperty(mUnit, kProperty_MidiLearn, kAudioUnitScope_Global, 0, &id, sizeof id), noErr);
        EXPECT_EQ(MusicDeviceMIDIEvent(mUnit, 0xB0, controller, value, 0), noErr);
    }
    // Clears the handle, so a test can choose the moment of closing and the destructor then does
    // nothing.
    void Close()
    {
        if (mUnit) CloseComponent(mUnit);
        mUnit = nullptr;
    }

private:
    AudioUnit mUnit = nullptr;
};

// Reads the stored table from the file rather than from this process's cache. A missing value or
// one that is not an array gives an empty vector, which is why callers check the size before
// indexing.
std::vector<SInt16> StoredBindings()
{
    KPreferencesForgetCache();
    std::vector<SInt16> bindings;
    KCFHolder<CFPropertyListRef> stored(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), CFSTR(kKordelBundleIdentifier)));
    if (!stored || CFGetTypeID(stored) != CFArrayGetTypeID()) return bindings;
    for (CFIndex n = 0; n < CFArrayGetCount(CFArrayRef(stored.get())); ++n) {
        SInt16 id = -99;
        CFNumberGetValue(CFNumberRef(CFArrayGetValueAtIndex(CFArrayRef(stored.get()), n)), kCFNumberSInt16Type, &id);
        bindings.push_back(id);
    }
    return bindings;
}

TEST_F(MidiControl, InstancesOpenAtOnceKeepEachOthersLearning)
{
    {
        // Both open, each learns one controller; whichever closes last keeps the other's.
        OtherInstance other;
        Learn(5);
        ASSERT_EQ(Midi(0xB0, 21, 100), noErr);
        other.Learn(7, 22, 100);
        // The other instance closes last and has never seen controller 21. If it wrote its own
        // table whole instead of merging its change, it would put -1 over the 5 just stored.
        Close();
        other.Close();
        const std::vector<SInt16> bindings = StoredBindings();
        ASSERT_EQ(bindings.size(), 128u);
        EXPECT_EQ(bindings[21], 5);
        EXPECT_EQ(bindings[22], 7);
    }
    {
        // One learns and closes; one that was open all along and learned nothing closes after it.
        Open();
        Initialize();
        // Opened before controller 30 is learned, so its table holds a stale -1 there, which must
        // not reach the file when it closes last.
        OtherInstance idle;
        Learn(9);
        ASSERT_EQ(Midi(0xB0, 30, 100), noErr);
        Close();
        idle.Close();
        EXPECT_EQ(StoredBindings().at(30), 9);
        EXPECT_EQ(StoredBindings().at(21), 5);
    }
    Open();
    EXPECT_EQ(kordel->m_anMidiLearn[21].load(), 5);
    EXPECT_EQ(kordel->m_anMidiLearn[22].load(), 7);
    EXPECT_EQ(kordel->m_anMidiLearn[30].load(), 9);
}

TEST_F(MidiControl, ProcessesClosingAtOnceKeepEachOthersLearning)
{
    // With the fixture's instance closed, the two children are the only writers.
    Close();
    // Two processes each open an instance, learn their own controller, and close together.
    for (int round = 0; round < 5; ++round) {
        // Each child reports through ready once it has bound its controller, then blocks on go
        // until the parent lets both close.
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (int c = 0; c < 2; ++c) {
            const pid_t child = fork();
            if (child == 0) {
                // The fork copied the parent's cache; dropping it makes the child read the file as
                // it stands now.
                KPreferencesForgetCache();
                AudioUnit own = nullptr;
                if (OpenAComponent(KordelTestComponent(), &own) != noErr) _exit(2);
                const AudioStreamBasicDescription f = KordelTestFormat(2);
                for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
                    AudioUnitSetProperty(own, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f);
                AudioUnitInitialize(own);
                // No two children share a parameter or controller in any round: round 3, child 1
                // takes parameter 17 and controller 47. A binding lost in any round therefore
                // shows in the final check.
                SInt32 id = 10 + round * 2 + c;
                AudioUnitSetProperty(own, kProperty_MidiLearn, kAudioUnitScope_Global, 0, &id, sizeof id);
                MusicDeviceMIDIEvent(own, 0xB0, UInt8(40 + round * 2 + c), 100, 0);
                char byte = 1;
                if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
                CloseComponent(own);
                // _exit skips the exit handlers and buffered output inherited from the test
                // program. The codes 2 and 3 tell the parent which step failed.
                _exit(0);
            }
            ASSERT_GT(child, 0);
            children.push_back(child);
        }
        char byte;
        for (int c = 0; c < 2; ++c) ASSERT_EQ(read(ready[0], &byte, 1), 1);
        // One byte for each child in a single write, so that their closes overlap as closely as
        // possible.
        ASSERT_EQ(write(go[1], "xx", 2), 2);
        // Both children must be gone before the next round starts, as its instances read what
        // these have stored.
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    }
    const std::vector<SInt16> bindings = StoredBindings();
    ASSERT_EQ(bindings.size(), 128u);
    for (int round = 0; round < 5; ++round)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(bindings[40 + round * 2 + c], 10 + round * 2 + c) << round << " " << c;
    Open();
}

TEST_F(MidiControl, ABadStoredElementCostsOnlyItsOwnController)
{
    Close();
    const std::string file = config.PreferencesFile(kKordelBundleIdentifier);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::string learn, inc;
    for (int n = 0; n < 128; ++n) {
        // Two elements of the wrong kind, a fraction and a string, among good ones. The others
        // cycle through 0 to 31, so controller 33 holds parameter 1.
        learn += n == 5 ? "<real>2.5</real>" : n == 6 ? "<string>3</string>" : "<integer>" + std::to_string(n % 32) + "</integer>";
        // An integer 0 is not a boolean: it must be refused and leave controller 9 at its default
        // of 1, not be read as false.
        inc += n == 9 ? "<integer>0</integer>" : "<false/>";
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next instance opens.
    std::ofstream(file) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Midi Learn</key><array>" << learn
                        << "</array><key>Midi Learn Inc</key><array>" << inc
                        << "</array><key>Other</key><string>kept</string></dict></plist>";
    KPreferencesForgetCache();
    Open();
    for (int n = 0; n < 128; ++n) {
        EXPECT_EQ(kordel->m_anMidiLearn[n].load(), n == 5 || n == 6 ? -1 : n % 32) << n;
        EXPECT_EQ(kordel->m_abMidiLearnInc[n].load(), n == 9 ? 1 : 0) << n;
    }
    Close();
    const std::vector<SInt16> bindings = StoredBindings();
    ASSERT_EQ(bindings.size(), 128u);
    EXPECT_EQ(bindings[5], -1) << "the bad element is written good";
    EXPECT_EQ(bindings[7], 7);
    KCFHolder<CFPropertyListRef> other(CFPreferencesCopyAppValue(CFSTR("Other"), CFSTR(kKordelBundleIdentifier)));
    EXPECT_TRUE(other && CFEqual(other, CFSTR("kept"))) << "the file's other keys stay";

    // Too short a table: the elements it has are read, the rest keep their defaults.
    std::ofstream(file) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Midi Learn</key><array>"
                           "<integer>3</integer></array></dict></plist>";
    KPreferencesForgetCache();
    Open();
    EXPECT_EQ(kordel->m_anMidiLearn[0].load(), 3);
    EXPECT_EQ(kordel->m_anMidiLearn[1].load(), -1);
    // The file has no second table at all, so even controller 0, whose binding was read, keeps the
    // relative default.
    EXPECT_EQ(kordel->m_abMidiLearnInc[0].load(), 1);
}

// An instance that read both tables whole and changed nothing has nothing to merge: closing takes no lock
// and reads no file (every render of the command line closes so). One that read a table short still writes
// it whole, as above.
TEST_F(MidiControl, ClosingUnchangedAfterWholeTablesTouchesNoFile)
{
    const std::filesystem::path file = config.PreferencesFile(kKordelBundleIdentifier);
    // The lock file stays behind after a merge, so its presence shows whether a close took the
    // lock.
    const std::filesystem::path lock = file.parent_path() / ("." + file.filename().string() + ".lock");
    Learn(3);
    ASSERT_EQ(Midi(0xB0, 7, 100), noErr);
    Close();
    // Confirms that a close with a change does create the lock file; without this, its absence
    // below would mean nothing.
    ASSERT_TRUE(std::filesystem::exists(lock));
    for (const bool whole : {true, false}) {
        if (!whole)
            std::ofstream(file) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Midi Learn</key><array>"
                                   "<integer>3</integer></array></dict></plist>";
        KPreferencesForgetCache();
        Open();
        // Removed after opening, so that only the close can bring it back.
        std::filesystem::remove(lock);
        Close();
        EXPECT_EQ(std::filesystem::exists(lock), !whole) << (whole ? "whole tables" : "a short table");
        EXPECT_EQ(StoredBindings().size(), 128u);
    }
    Open();
}

TEST_F(MidiControl, AnUnreadablePreferencesFileIsLeftAloneAndReported)
{
    Learn(3);
    ASSERT_EQ(Midi(0xB0, 7, 100), noErr);
    Close();
    const std::string file = config.PreferencesFile(kKordelBundleIdentifier);
    // The first body is no property list at all; the second is one, but its root is an array
    // instead of a dictionary.
    for (const char* body : {"this is not a property list", "<plist><array/></plist>"}) {
        std::ofstream(file) << body;
        KPreferencesForgetCache();
        Open();
        EXPECT_EQ(kordel->m_anMidiLearn[7].load(), -1);
        Initialize();
        // Gives the instance a change to store, so that closing has a reason to write and must
        // still hold back.
        Learn(4);
        ASSERT_EQ(Midi(0xB0, 8, 100), noErr);
        Close();
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
        std::string why;
        EXPECT_NE(KPreferencesLastStatus(CFSTR(kKordelBundleIdentifier), &why), noErr);
        // The message has to name the file, so that a user can find it, and say that it was not
        // touched.
        EXPECT_NE(why.find(file), std::string::npos) << why;
        EXPECT_NE(why.find("left as it is"), std::string::npos) << why;
    }
    Open();
}
