// The component manager: finding and loading a component from a bundle, registered components, instance
// storage, and the errors of bundles that are missing, malformed or incomplete.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Bundle.h"
#include "tests/platform/au/ToyFixture.h"

namespace fs = std::filesystem;

namespace {

// The entries go into the array as they are. Several components are made by joining the text of
// several entries, and an empty string leaves the array empty.
std::string InfoPlist(const std::string& components)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>\n"
           "<key>CFBundleIdentifier</key><string>org.kordel.test.toy</string>\n"
           "<key>Components</key><array>" + components + "</array>\n</dict></plist>\n";
}

// The version 66051 is 0x010203, that is 1 * 65536 + 2 * 256 + 3. The type can be replaced so that
// a test can write a code of the wrong length.
std::string ComponentEntry(const std::string& subtype, const std::string& objectFile, const std::string& entry,
                           const std::string& type = "aumf")
{
    return "<dict><key>Type</key><string>" + type + "</string><key>SubType</key><string>" + subtype +
           "</string><key>Manufacturer</key><string>Test</string><key>Name</key><string>Toy " + subtype +
           "</string><key>Version</key><integer>66051</integer><key>ObjectFile</key><string>" + objectFile +
           "</string><key>Entry</key><string>" + entry + "</string></dict>";
}

// Gives each test a temporary folder for its bundles and puts the process-wide search path back
// afterwards, so that no test sees the bundles of another.
class ComponentManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the
        // folder name is taken from that string after the call.
        std::string pattern = (fs::temp_directory_path() / "kordel-cm-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        oldPath = KBundleGetSearchPath();
    }
    void TearDown() override
    {
        // The path is restored and scanned before the folder is deleted, so the manager is not
        // left listing bundles that are gone. The error code keeps a failed deletion from
        // throwing.
        KBundleSetSearchPath(oldPath.c_str());
        KComponentManagerRescan();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // A bundle folder holding the info file and, unless told otherwise, a link to the built test module.
    void MakeBundle(const std::string& name, const std::string& info, bool withModule = true)
    {
        fs::create_directories(folder / name);
        std::ofstream(folder / name / "Info.plist") << info;
        if (withModule) fs::create_symlink(TOY_MODULE, folder / name / "toy.so");
    }
    Component Find(const char* subtype)
    {
        ComponentDescription want{kAudioUnitType_MusicEffect, FourCC("Toy "), FourCC("Test"), 0, 0};
        // Packs four characters into one code, first character highest: "Tgod" becomes 0x54676F64.
        // Going through uint8_t keeps a negative char from spreading its sign bits. The text must
        // have at least four characters.
        want.componentSubType = (uint32_t(uint8_t(subtype[0])) << 24) | (uint32_t(uint8_t(subtype[1])) << 16) |
                                (uint32_t(uint8_t(subtype[2])) << 8) | uint32_t(uint8_t(subtype[3]));
        return FindNextComponent(nullptr, &want);
    }
    void Scan()
    {
        // The path comes first, because the rescan looks at whatever path is set at that moment.
        KBundleSetSearchPath(folder.c_str());
        KComponentManagerRescan();
    }

    TempConfigHome configHome;
    fs::path folder;
    std::string oldPath;
};

}  // namespace

// Uses a real module from a bundle, from the search to closing the unit, and checks that code
// loaded this way works with the listeners of the test process.
TEST_F(ComponentManager, FindsLoadsAndOpensAComponentFromABundle)
{
    // The bundle the build made beside this test.
    KBundleSetSearchPath((std::string(TOY_BUNDLE_PARENT) + ":" + folder.string() + "/absent").c_str());
    KComponentManagerRescan();
    Component c = Find("Toyb");
    ASSERT_NE(c, nullptr) << KComponentManagerLastError();
    ComponentDescription desc{};
    CFStringRef name = nullptr;
    UInt32 version = 0;
    ASSERT_EQ(GetComponentInfo(c, &desc, &name, &version), noErr);
    EXPECT_EQ(desc.componentManufacturer, FourCC("Test"));
    EXPECT_EQ(KCFStringToUTF8(name), "Toy Bundle");
    EXPECT_EQ(version, 66051u);
    // The name was handed over by GetComponentInfo, so the caller releases it.
    CFRelease(name);

    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenAComponent(c, &unit), noErr) << KComponentManagerLastError();
    EXPECT_EQ(KComponentInstanceGetComponent(unit), c);
    float v = 0;
    EXPECT_EQ(AudioUnitSetParameter(unit, kToyOffset, kAudioUnitScope_Global, 0, -0.5f, 0), noErr);
    EXPECT_EQ(AudioUnitGetParameter(unit, kToyOffset, kAudioUnitScope_Global, 0, &v), noErr);
    EXPECT_EQ(v, -0.5f);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    // The loaded copy of the bases shares this process's listener registry.
    KRunLoopRef loop = KRunLoopCreate();
    float heard = 0;
    AUParameterListenerRef l = nullptr;
    ASSERT_EQ(AUListenerCreate([](void* r, void*, const AudioUnitParameter*, float value) { *static_cast<float*>(r) = value; },
                               &heard, loop, nullptr, 0.001f, &l),
              noErr);
    const AudioUnitParameter p{unit, kToyGain, kAudioUnitScope_Global, 0};
    AUListenerAddParameter(l, nullptr, &p);
    // No listener is named as the sender, so the test's own listener is told. The value only
    // arrives when the loop runs below.
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &p, 1.25f, 0), noErr);
    KRunLoopRunOnce(loop, 0.05);
    EXPECT_EQ(heard, 1.25f);
    // The listener was created on this loop, so it is disposed of before the loop is destroyed.
    AUListenerDispose(l);
    KRunLoopDestroy(loop);
    EXPECT_EQ(CloseComponent(unit), noErr);
}

TEST_F(ComponentManager, RegisteredComponentsMatchByDescriptionAndSurviveRescans)
{
    // This component is registered in the process and is in no bundle, so scanning the empty
    // folder must not drop it.
    Component toy = ToyComponent();
    Scan();
    // A subtype of 0 matches any subtype. The loop hands the last match back to get the next one,
    // until null ends the walk.
    ComponentDescription any{kAudioUnitType_MusicEffect, 0, FourCC("Test"), 0, 0};
    bool found = false;
    for (Component c = FindNextComponent(nullptr, &any); c; c = FindNextComponent(c, &any)) found |= c == toy;
    EXPECT_TRUE(found);
    ComponentDescription none{kAudioUnitType_Effect, FourCC("Toy "), FourCC("Test"), 0, 0};
    EXPECT_EQ(FindNextComponent(nullptr, &none), nullptr);
    ComponentDescription flagged = kToyDescription;
    // The mask picks the flag bits to compare. The toy does not have bit 1 set, so asking for it
    // rules the toy out.
    flagged.componentFlags = 1;
    flagged.componentFlagsMask = 1;
    EXPECT_EQ(FindNextComponent(nullptr, &flagged), nullptr);

    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenAComponent(toy, &unit), noErr);
    void* object = GetComponentInstanceStorage(unit);
    EXPECT_NE(object, nullptr);
    ComponentDescription desc{};
    EXPECT_EQ(KComponentInstanceGetDescription(unit, &desc), noErr);
    EXPECT_EQ(desc.componentSubType, FourCC("Toy "));
    EXPECT_EQ(CloseComponent(unit), noErr);

    // unit still holds the closed instance here, so reading null below proves that the failed open
    // cleared it.
    EXPECT_EQ(OpenAComponent(nullptr, &unit), paramErr);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(CloseComponent(nullptr), badComponentInstance);
    EXPECT_EQ(GetComponentInstanceStorage(nullptr), nullptr);
    EXPECT_EQ(KComponentRegister(nullptr, ToyEffectEntry, "x"), nullptr);
    EXPECT_EQ(KComponentRegister(&kToyDescription, nullptr, "x"), nullptr);
}

// Sets up one bundle for each kind of fault. Some faults are found by the scan and keep the entry
// off the list, while others only appear when the component is opened.
TEST_F(ComponentManager, BrokenBundlesGiveAStatusAndAMessage)
{
    MakeBundle("Malformed.bundle", "<plist><dict><key>Components</key><array>", false);
    MakeBundle("NotADict.bundle", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", false);
    MakeBundle("NoObject.bundle", InfoPlist(ComponentEntry("Tnoo", "gone.so", "ToyEffectEntry")), false);
    MakeBundle("NoSymbol.bundle", InfoPlist(ComponentEntry("Tnos", "toy.so", "NoSuchEntry")));
    // The file named here exists and has the right entry, so the refusal is due to the path
    // leaving the bundle.
    MakeBundle("Escape.bundle", InfoPlist(ComponentEntry("Tesc", "../NoSymbol.bundle/toy.so", "ToyEffectEntry")));
    MakeBundle("BadCode.bundle", InfoPlist(ComponentEntry("Tbad", "toy.so", "ToyEffectEntry", "aumfx")));
    // The object file exists but is a text file, which separates a failed load from a missing
    // file.
    MakeBundle("NotLoadable.bundle", InfoPlist(ComponentEntry("Tnol", "Info.plist", "ToyEffectEntry")), false);
    MakeBundle("Good.bundle", InfoPlist(ComponentEntry("Tgod", "toy.so", "ToyEffectEntry")));

    // Mixes a folder of bundles, a folder that does not exist and a single bundle named directly.
    // None of them may stop the scan of the rest.
    KBundleSetSearchPath((folder.string() + ":/nonexistent/kordel:" + folder.string() + "/Malformed.bundle").c_str());
    KComponentManagerRescan();
    const std::string scanError = KComponentManagerLastError();
    EXPECT_FALSE(scanError.empty());

    // The good bundle is found despite its neighbours; the bad entries are not listed at all.
    EXPECT_NE(Find("Tgod"), nullptr);
    EXPECT_EQ(Find("Tesc"), nullptr);
    EXPECT_EQ(Find("Tbad"), nullptr);

    const struct {
        const char* subtype;
        OSStatus status;
        const char* message;
    } opens[] = {
        {"Tnoo", resFNotFound, "gone.so"},
        {"Tnos", invalidComponentID, "NoSuchEntry"},
        {"Tnol", resFNotFound, "cannot load"},
    };
    // These three are listed, since the scan accepts their info files. The module and its symbol
    // are only looked up on opening.
    for (const auto& o : opens) {
        Component c = Find(o.subtype);
        ASSERT_NE(c, nullptr) << o.subtype;
        // Starts as a value other than null, so that the check below shows the failed open wrote
        // null.
        AudioUnit unit = reinterpret_cast<AudioUnit>(0x1);
        EXPECT_EQ(OpenAComponent(c, &unit), o.status) << o.subtype;
        EXPECT_EQ(unit, nullptr);
        EXPECT_NE(std::string(KComponentManagerLastError()).find(o.message), std::string::npos)
            << KComponentManagerLastError();
    }

    // Each broken info file is named when scanned alone.
    const struct {
        const char* bundle;
        const char* message;
    } scans[] = {
        {"Malformed.bundle", "Malformed.bundle/Info.plist: malformed"},
        {"NotADict.bundle", "not a dictionary"},
        {"Escape.bundle", "not a file inside the bundle"},
        {"BadCode.bundle", "four-character"},
    };
    for (const auto& s : scans) {
        KBundleSetSearchPath((folder / s.bundle).c_str());
        KComponentManagerRescan();
        EXPECT_NE(std::string(KComponentManagerLastError()).find(s.message), std::string::npos)
            << s.bundle << ": " << KComponentManagerLastError();
    }

    AudioUnit unit = nullptr;
    // The loop above left the path on a single broken bundle, so the whole folder is scanned again
    // first.
    Scan();
    ASSERT_EQ(OpenAComponent(Find("Tgod"), &unit), noErr) << KComponentManagerLastError();
    EXPECT_EQ(CloseComponent(unit), noErr);
}

TEST_F(ComponentManager, ABundleAddedByItsFolderOutlivesRescans)
{
    // Two entries in one bundle, which is why adding it is expected to return 2.
    MakeBundle("Added.bundle", InfoPlist(ComponentEntry("Tadd", "toy.so", "ToyEffectEntry") +
                                         ComponentEntry("Tad2", "toy.so", "ToyEffectEntry")));
    // This path leads nowhere, so a component found later can only come from the added bundle.
    KBundleSetSearchPath("/nonexistent/kordel");
    KComponentManagerRescan();
    EXPECT_EQ(Find("Tadd"), nullptr);
    const std::string bundle = (folder / "Added.bundle").string();
    // Adding the same bundle with and without the trailing slash gives the same count of 2.
    EXPECT_EQ(KComponentManagerAddBundle((bundle + "/").c_str()), 2);
    EXPECT_EQ(KComponentManagerAddBundle(bundle.c_str()), 2);
    KComponentManagerRescan();
    Component c = Find("Tadd");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(Find("Tad2"), nullptr);
    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenAComponent(c, &unit), noErr) << KComponentManagerLastError();
    EXPECT_EQ(CloseComponent(unit), noErr);

    // A search path may name a folder that holds bundles, but here the folder must be a bundle
    // itself. Failure is -1, which cannot be confused with a count.
    EXPECT_EQ(KComponentManagerAddBundle(folder.c_str()), -1);
    EXPECT_NE(std::string(KComponentManagerLastError()).find("not a bundle"), std::string::npos);
    EXPECT_EQ(KComponentManagerAddBundle(nullptr), -1);
    MakeBundle("Broken.bundle", "<plist>", false);
    EXPECT_EQ(KComponentManagerAddBundle((folder / "Broken.bundle").c_str()), -1);
}
