// The preference store: values survive a second "process", writes never tear the file, broken files read
// as empty and are replaced, and identifiers cannot name a file outside the folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "platform/prefs/Preferences.h"
#include "tests/platform/core/TempFolder.h"
#include "tests/platform/core/Unprivileged.h"

namespace {

#define kTestID CFSTR("org.kordel.test")

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(mRoot.empty());
        if (const char* home = std::getenv("HOME")) mSavedHome = home;
        setenv("XDG_CONFIG_HOME", mRoot.c_str(), 1);
        KPreferencesForgetCache();
    }
    void TearDown() override
    {
        KPreferencesForgetCache();
        setenv("HOME", mSavedHome.c_str(), 1);
    }
    std::string Folder() const { return mRoot + "/kordel"; }
    std::string File() const { return Folder() + "/org.kordel.test.plist"; }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static CFArrayRef LearnTable(int16_t first)
    {
        CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 128, &kCFTypeArrayCallBacks);
        for (int n = 0; n < 128; ++n) {
            int16_t v = n == 0 ? first : -1;
            KCFHolder<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt16Type, &v));
            CFArrayAppendValue(array, number);
        }
        return array;
    }
    static int16_t FirstOf(CFPropertyListRef value)
    {
        int16_t v = 0;
        if (!value || CFGetTypeID(value) != CFArrayGetTypeID()) return INT16_MIN;
        auto* first = static_cast<CFNumberRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(value), 0));
        CFNumberGetValue(first, kCFNumberSInt16Type, &v);
        return v;
    }
    TempFolder mTemp;
    std::string mRoot = mTemp.Path();
    std::string mSavedHome;
};

TEST_F(PreferencesTest, ValuesSurviveASecondProcess)
{
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID), nullptr);
    KCFHolder<CFArrayRef> table(LearnTable(3));
    CFMutableArrayRef inc = CFArrayCreateMutable(nullptr, 128, &kCFTypeArrayCallBacks);
    for (int n = 0; n < 128; ++n) CFArrayAppendValue(inc, n % 2 ? kCFBooleanTrue : kCFBooleanFalse);
    CFPreferencesSetAppValue(CFSTR("Midi Learn"), table, kTestID);
    CFPreferencesSetAppValue(CFSTR("Midi Learn Inc"), inc, kTestID);
    ASSERT_TRUE(CFPreferencesAppSynchronize(kTestID));

    struct stat info;
    ASSERT_EQ(stat(Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(File().c_str(), &info), 0);

    KPreferencesForgetCache();
    KCFHolder<CFPropertyListRef> back(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID));
    KCFHolder<CFPropertyListRef> backInc(CFPreferencesCopyAppValue(CFSTR("Midi Learn Inc"), kTestID));
    EXPECT_TRUE(CFEqual(back, table));
    EXPECT_TRUE(CFEqual(backInc, inc));
    EXPECT_EQ(FirstOf(back), 3);
    CFRelease(inc);
}

TEST_F(PreferencesTest, CopiesAreTheCallersAndSetStoresACopy)
{
    CFMutableArrayRef live = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(live, CFSTR("a"));
    CFPreferencesSetAppValue(CFSTR("k"), live, kTestID);
    CFArrayAppendValue(live, CFSTR("changed after the set"));
    CFRelease(live);
    CFPropertyListRef first = CFPreferencesCopyAppValue(CFSTR("k"), kTestID);
    ASSERT_TRUE(first);
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(first)), 1);
    CFRelease(first);
    KCFHolder<CFPropertyListRef> second(CFPreferencesCopyAppValue(CFSTR("k"), kTestID));
    EXPECT_TRUE(second);

    CFPreferencesSetAppValue(CFSTR("k"), nullptr, kTestID);
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("k"), kTestID), nullptr);
    KCFHolder<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/"), kCFURLPOSIXPathStyle, true));
    CFPreferencesSetAppValue(CFSTR("url"), url, kTestID);  // not a property-list value: ignored
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("url"), kTestID), nullptr);
    EXPECT_EQ(CFPreferencesCopyAppValue(nullptr, kTestID), nullptr);
}

TEST_F(PreferencesTest, FailedWriteKeepsTheOldFileAndSaysSo)
{
    KCFHolder<CFArrayRef> table(LearnTable(5));
    CFPreferencesSetAppValue(CFSTR("Midi Learn"), table, kTestID);
    ASSERT_EQ(KPreferencesSynchronize(kTestID), noErr);
    std::string before = Read(File());

    KCFHolder<CFArrayRef> other(LearnTable(9));
    CFPreferencesSetAppValue(CFSTR("Midi Learn"), other, kTestID);
    ASSERT_EQ(chmod(mRoot.c_str(), 0755), 0);
    ASSERT_EQ(chmod(Folder().c_str(), 0555), 0);
    EXPECT_EQ(RunUnprivileged([] { return KPreferencesSynchronize(kTestID); }), -EACCES);
    EXPECT_EQ(RunUnprivileged([] { return int32_t(CFPreferencesAppSynchronize(kTestID)); }), 0);
    ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
    EXPECT_EQ(Read(File()), before);

    // Nothing was left behind, and the next write goes through.
    ASSERT_EQ(KPreferencesSynchronize(kTestID), noErr);
    KPreferencesForgetCache();
    KCFHolder<CFPropertyListRef> back(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID));
    EXPECT_EQ(FirstOf(back), 9);
    int entries = 0;
    DIR* dir = opendir(Folder().c_str());
    while (dirent* e = readdir(dir)) entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(dir);
    EXPECT_EQ(entries, 1);
}

TEST_F(PreferencesTest, LeftoverTemporaryDoesNotDisturbReading)
{
    KCFHolder<CFArrayRef> table(LearnTable(7));
    CFPreferencesSetAppValue(CFSTR("Midi Learn"), table, kTestID);
    ASSERT_EQ(KPreferencesSynchronize(kTestID), noErr);
    // What a crash between writing and renaming leaves: a half-written temporary beside the file.
    std::ofstream(Folder() + "/.org.kordel.test.plist.Ab12Cd") << "<plist><dict><key>Midi Le";
    KPreferencesForgetCache();
    KCFHolder<CFPropertyListRef> back(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID));
    EXPECT_EQ(FirstOf(back), 7);
    EXPECT_EQ(KPreferencesSynchronize(kTestID), noErr);
}

TEST_F(PreferencesTest, BrokenFileReadsAsEmptyAndIsReplaced)
{
    mkdir(Folder().c_str(), 0700);
    const char* broken[] = {"<plist><dict><key>Midi Learn</key><array><integer>1</int", "<plist><array/></plist>", "",
                            "\x01\x02 garbage"};
    for (const char* text : broken) {
        std::ofstream(File()) << text;
        KPreferencesForgetCache();
        EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID), nullptr) << text;
        KCFHolder<CFArrayRef> table(LearnTable(2));
        CFPreferencesSetAppValue(CFSTR("Midi Learn"), table, kTestID);
        ASSERT_EQ(KPreferencesSynchronize(kTestID), noErr);
        KPreferencesForgetCache();
        KCFHolder<CFPropertyListRef> back(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID));
        EXPECT_EQ(FirstOf(back), 2);
    }
}

TEST_F(PreferencesTest, RefusedIdentifiersNameNoFile)
{
    const UniChar lone[] = {u'a', 0xD800};
    KCFHolder<CFStringRef> surrogate(CFStringCreateWithCharacters(nullptr, lone, 2));
    CFStringRef refused[] = {CFSTR(""), CFSTR("a/b"), CFSTR("../evil"), CFSTR(".."), CFSTR("a\\b"), CFSTR("x\ny"),
                             CFSTR("tab\there"), CFSTR("del\x7f"), surrogate.get(), nullptr};
    for (CFStringRef id : refused) {
        KCFHolder<CFArrayRef> table(LearnTable(1));
        CFPreferencesSetAppValue(CFSTR("Midi Learn"), table, id);
        EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), id), nullptr);
        EXPECT_EQ(KPreferencesSynchronize(id), -50);
        EXPECT_FALSE(CFPreferencesAppSynchronize(id));
    }
    struct stat info;
    EXPECT_NE(stat(Folder().c_str(), &info), 0);  // nothing was written anywhere
    EXPECT_NE(stat((mRoot + "/evil.plist").c_str(), &info), 0);
}

TEST_F(PreferencesTest, FolderFromHomeWhenNoConfigHome)
{
    setenv("HOME", mRoot.c_str(), 1);
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/config"}) {
        if (xdg) setenv("XDG_CONFIG_HOME", xdg, 1);
        else unsetenv("XDG_CONFIG_HOME");
        KPreferencesForgetCache();
        CFPreferencesSetAppValue(CFSTR("v"), CFSTR("x"), kTestID);
        ASSERT_EQ(KPreferencesSynchronize(kTestID), noErr);
        struct stat info;
        EXPECT_EQ(stat((mRoot + "/.config/kordel/org.kordel.test.plist").c_str(), &info), 0);
    }
    setenv("XDG_CONFIG_HOME", mRoot.c_str(), 1);
}

TEST_F(PreferencesTest, ManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                KCFHolder<CFArrayRef> table(LearnTable(int16_t(t)));
                CFPreferencesSetAppValue(CFSTR("Midi Learn"), table, kTestID);
                KCFHolder<CFPropertyListRef> back(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID));
                EXPECT_TRUE(back);
                if (i % 5 == 0) {
                    EXPECT_EQ(KPreferencesSynchronize(kTestID), noErr);
                }
                if (i % 7 == 0) KPreferencesForgetCache();
            }
        });
    for (auto& t : threads) t.join();
    KPreferencesForgetCache();
    KCFHolder<CFPropertyListRef> back(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID));
    int16_t first = FirstOf(back);
    EXPECT_TRUE(first >= 0 && first < 4);
}

}  // namespace
