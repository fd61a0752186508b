// The preference store: values survive a second "process", writes never tear the file and merge with what
// other processes wrote, files that cannot be read are left alone, and identifiers cannot name a file outside
// the folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "platform/prefs/Preferences.h"
#include "tests/platform/core/InChildProcess.h"
#include "tests/platform/core/TempFolder.h"
#include "tests/platform/core/Unprivileged.h"

namespace {

// These tests run the preference calls against a real folder under /tmp, which the fixture makes
// the configuration folder by way of XDG_CONFIG_HOME. The usual path is to set a value,
// synchronise, drop the in-memory store with KPreferencesForgetCache and read again, so that the
// answer has to come from the file. Child processes play the other programs, and RunUnprivileged
// carries the calls that folder permissions must stop. The environment and the store belong to the
// whole process, so the fixture sets them up afresh for each test.
#define kTestID CFSTR("org.kordel.test")

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path is empty when mkdtemp failed. Going on would make Folder() "/kordel", at the
        // root of the file system, so the test stops here.
        ASSERT_FALSE(mRoot.empty());
        // Kept because FolderFromHomeWhenNoConfigHome points HOME at the temporary folder;
        // TearDown puts it back.
        if (const char* home = std::getenv("HOME")) mSavedHome = home;
        setenv("XDG_CONFIG_HOME", mRoot.c_str(), 1);
        // The tests share one identifier in one process, so values set by an earlier test must not
        // carry over into this one.
        KPreferencesForgetCache();
    }
    void TearDown() override
    {
        // This runs before mTemp is destroyed, so the store is dropped while its folder still
        // exists.
        KPreferencesForgetCache();
        setenv("HOME", mSavedHome.c_str(), 1);
    }
    std::string Folder() const { return mRoot + "/kordel"; }
    // The file name is the identifier plus ".plist", so it has to change together with kTestID.
    std::string File() const { return Folder() + "/org.kordel.test.plist"; }
    // A file that cannot be opened gives the same empty string as an empty one.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Builds 128 numbers with the given one in slot 0 and -1 in the rest: LearnTable(3) is 3, -1,
    // -1 and so on. Tables made with different arguments therefore differ in slot 0 alone, which
    // is what FirstOf reads. The caller owns the returned array and must release it.
    static CFArrayRef LearnTable(int16_t first)
    {
        CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 128, &kCFTypeArrayCallBacks);
        for (int n = 0; n < 128; ++n) {
            int16_t v = n == 0 ? first : -1;
            KCFHolder<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt16Type, &v));
            // The array's callbacks retain the number, so it outlives the holder, which ends with
            // this pass of the loop.
            CFArrayAppendValue(array, number);
        }
        return array;
    }
    // Gives INT16_MIN for null or for anything but an array, a value no table here starts with, so
    // a failed read cannot pass for a stored table. An array must have at least one element, as
    // slot 0 is read without a look at the count.
    static int16_t FirstOf(CFPropertyListRef value)
    {
        int16_t v = 0;
        if (!value || CFGetTypeID(value) != CFArrayGetTypeID()) return INT16_MIN;
        auto* first = static_cast<CFNumberRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(value), 0));
        CFNumberGetValue(first, kCFNumberSInt16Type, &v);
        return v;
    }
    TempFolder mTemp;
    // Initialised from mTemp, so it must stay declared after it: members are constructed in the
    // order of declaration.
    std::string mRoot = mTemp.Path();
    std::string mSavedHome;
};

TEST_F(PreferencesTest, ValuesSurviveASecondProcess)
{
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID), nullptr);
    KCFHolder<CFArrayRef> table(LearnTable(3));
    CFMutableArrayRef inc = CFArrayCreateMutable(nullptr, 128, &kCFTypeArrayCallBacks);
    // Alternates false and true, starting with false at 0, so a shifted or flattened array would
    // not compare equal.
    for (int n = 0; n < 128; ++n) CFArrayAppendValue(inc, n % 2 ? kCFBooleanTrue : kCFBooleanFalse);
    CFPreferencesSetAppValue(CFSTR("Midi Learn"), table, kTestID);
    CFPreferencesSetAppValue(CFSTR("Midi Learn Inc"), inc, kTestID);
    ASSERT_TRUE(CFPreferencesAppSynchronize(kTestID));

    struct stat info;
    ASSERT_EQ(stat(Folder().c_str(), &info), 0);
    // The mask drops the file type bits. The folder did not exist before the synchronise, so this
    // is the mode the store itself gave it: access for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(File().c_str(), &info), 0);

    // Without this the two reads could be answered from memory and would prove nothing about the
    // file.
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
    // The array grows to two elements after the set; the count of 1 below shows that the store did
    // not keep a reference to the caller's array.
    CFArrayAppendValue(live, CFSTR("changed after the set"));
    CFRelease(live);
    CFPropertyListRef first = CFPreferencesCopyAppValue(CFSTR("k"), kTestID);
    ASSERT_TRUE(first);
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(first)), 1);
    // The caller gives up its own reference only, so the second read must still find the value.
    CFRelease(first);
    KCFHolder<CFPropertyListRef> second(CFPreferencesCopyAppValue(CFSTR("k"), kTestID));
    EXPECT_TRUE(second);

    // Setting null removes the key.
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
    // From here the file holds the table starting with 5, while the one starting with 9 waits in
    // memory.
    CFPreferencesSetAppValue(CFSTR("Midi Learn"), other, kTestID);
    // mkdtemp makes the root 0700, which would keep the unprivileged user from even reaching the
    // folder. With the root opened, the refusal comes from the folder's 0555, which allows no new
    // file in it.
    ASSERT_EQ(chmod(mRoot.c_str(), 0755), 0);
    ASSERT_EQ(chmod(Folder().c_str(), 0555), 0);
    // Failures come back as negative errno values. Run as root, this happens in a child; otherwise
    // it happens in this process, and the waiting change must then outlast the failed write,
    // because the later synchronise has to write the 9.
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
    // Counts what is in the folder apart from the two dot entries and the lock file. Only the
    // plist may remain; a temporary left by the failed write would make it 2.
    while (dirent* e = readdir(dir))
        entries += std::string(e->d_name) != "." && std::string(e->d_name) != ".." &&
                   std::string(e->d_name) != ".org.kordel.test.plist.lock";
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
    // With no change waiting, synchronising still reports success.
    EXPECT_EQ(KPreferencesSynchronize(kTestID), noErr);
}

// The call in another process with a store of its own, as another program sharing the file would make it.
int32_t InAnotherProcess(const std::function<int32_t()>& call)
{
    return InChildProcess([&] {
        // The child starts with a copy of this process's memory. Dropping the store keeps values
        // set here from being read or written as if they were the child's own.
        KPreferencesForgetCache();
        return call();
    });
}

TEST_F(PreferencesTest, AFileThatCannotBeReadIsLeftAloneAndReported)
{
    ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
    // In order: XML cut off inside a closing tag, a complete plist whose root is an array and not
    // a dictionary, an empty file, and bytes that are no plist at all.
    const char* malformed[] = {"<plist><dict><key>Midi Learn</key><array><integer>1</int", "<plist><array/></plist>", "",
                               "\x01\x02 garbage"};
    for (const char* text : malformed) {
        std::ofstream(File()) << text;
        KPreferencesForgetCache();
        EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID), nullptr) << text;
        KCFHolder<CFArrayRef> table(LearnTable(2));
        CFPreferencesSetAppValue(CFSTR("Midi Learn"), table, kTestID);
        // The new value cannot be merged into contents that were not understood, so the write has
        // to fail instead of replacing them.
        EXPECT_NE(KPreferencesSynchronize(kTestID), noErr) << text;
        EXPECT_EQ(Read(File()), text);
        std::string why;
        EXPECT_NE(KPreferencesLastStatus(kTestID, &why), noErr);
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the file's path.
        EXPECT_EQ(why.rfind(File(), 0), 0u) << why;
        EXPECT_NE(why.find("left as it is"), std::string::npos) << why;
    }

    // Not a regular file: refused at once, never waited on, and still there afterwards.
    ASSERT_EQ(unlink(File().c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a store that simply opened the file would hang.
    ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
    EXPECT_EQ(InAnotherProcess([] {
        KCFHolder<CFPropertyListRef> value(CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID));
        CFPreferencesSetAppValue(CFSTR("Midi Learn"), CFSTR("x"), kTestID);
        // The 1 marks a value that should not have been found; it cannot be mistaken for the
        // expected negative status.
        return value ? 1 : KPreferencesSynchronize(kTestID);
    }), -EINVAL);
    struct stat info;
    ASSERT_EQ(lstat(File().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(unlink(File().c_str()), 0);
    ASSERT_EQ(mkdir(File().c_str(), 0700), 0);
    EXPECT_EQ(InAnotherProcess([] {
        CFPreferencesSetAppValue(CFSTR("Midi Learn"), CFSTR("x"), kTestID);
        return KPreferencesSynchronize(kTestID);
    }), -EISDIR);
    ASSERT_EQ(rmdir(File().c_str()), 0);

    // A file its reader may not read keeps its bytes and its mode.
    ASSERT_EQ(chmod(mRoot.c_str(), 0755), 0);
    // With the folder open to everyone, renaming a new file over the old one would be permitted
    // even though the old one has mode 0. The unchanged bytes and mode below show that this is not
    // done.
    ASSERT_EQ(chmod(Folder().c_str(), 0777), 0);
    KCFHolder<CFArrayRef> table(LearnTable(6));
    CFPreferencesSetAppValue(CFSTR("Midi Learn"), table, kTestID);
    ASSERT_EQ(KPreferencesSynchronize(kTestID), noErr);
    const std::string before = Read(File());
    ASSERT_EQ(chmod(File().c_str(), 0), 0);
    EXPECT_EQ(RunUnprivileged([] {
        KPreferencesForgetCache();
        if (CFPreferencesCopyAppValue(CFSTR("Midi Learn"), kTestID)) return 1;
        CFPreferencesSetAppValue(CFSTR("Other"), CFSTR("x"), kTestID);
        return KPreferencesSynchronize(kTestID);
    }), -EACCES);
    ASSERT_EQ(stat(File().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0u);
    EXPECT_EQ(Read(File()), before);
}

TEST_F(PreferencesTest, ASynchroniseKeepsTheKeysOthersWrote)
{
    CFPreferencesSetAppValue(CFSTR("mine"), CFSTR("a"), kTestID);
    CFPreferencesSetAppValue(CFSTR("shared"), CFSTR("mine"), kTestID);
    ASSERT_EQ(KPreferencesSynchronize(kTestID), noErr);
    ASSERT_EQ(InAnotherProcess([] {
        CFPreferencesSetAppValue(CFSTR("theirs"), CFSTR("b"), kTestID);
        CFPreferencesSetAppValue(CFSTR("shared"), CFSTR("theirs"), kTestID);
        return KPreferencesSynchronize(kTestID);
    }), noErr);
    // The store is deliberately not dropped before this read: it has to notice by itself that the
    // file has changed.
    KCFHolder<CFPropertyListRef> seen(CFPreferencesCopyAppValue(CFSTR("theirs"), kTestID));
    EXPECT_TRUE(seen && CFEqual(seen, CFSTR("b"))) << "a read sees the file as another process left it";

    // Only "mine" has changed here since the last synchronise. The file holds mine=a, theirs=b,
    // shared=theirs, and must end as a2, b, theirs. Writing back this process's whole dictionary
    // would return "shared" to "mine".
    CFPreferencesSetAppValue(CFSTR("mine"), CFSTR("a2"), kTestID);
    ASSERT_EQ(KPreferencesSynchronize(kTestID), noErr);
    KPreferencesForgetCache();
    for (auto [key, value] : {std::pair{CFSTR("mine"), CFSTR("a2")}, {CFSTR("theirs"), CFSTR("b")},
                              {CFSTR("shared"), CFSTR("theirs")}}) {
        KCFHolder<CFPropertyListRef> back(CFPreferencesCopyAppValue(key, kTestID));
        EXPECT_TRUE(back && CFEqual(back, value)) << KCFStringToUTF8(key);
    }

    // Processes writing at once, each its own keys, lose none of them.
    std::vector<pid_t> children;
    // Six children write ten keys each, "k0.0" to "k5.9", with a synchronise after every key. A
    // read and write not guarded as one step would let one child overwrite another's keys.
    for (int c = 0; c < 6; ++c) {
        const pid_t child = fork();
        if (child == 0) {
            KPreferencesForgetCache();
            int failures = 0;
            for (int i = 0; i < 10; ++i) {
                KCFHolder<CFStringRef> key(KCFStringCreateWithUTF8("k" + std::to_string(c) + "." + std::to_string(i)));
                CFPreferencesSetAppValue(key, CFSTR("v"), kTestID);
                failures += KPreferencesSynchronize(kTestID) != noErr;
            }
            // _exit skips the exit handlers and stdio buffers inherited from the test program. The
            // count is at most 10, so it fits the exit status.
            _exit(failures);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        // If waitpid fails, the -1 stays, and WIFEXITED is false for it, so a lost child counts as
        // a failure.
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    KPreferencesForgetCache();
    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < 10; ++i) {
            KCFHolder<CFStringRef> key(KCFStringCreateWithUTF8("k" + std::to_string(c) + "." + std::to_string(i)));
            EXPECT_TRUE(KCFHolder<CFPropertyListRef>(CFPreferencesCopyAppValue(key, kTestID))) << c << "." << i;
        }
}

TEST_F(PreferencesTest, TheNextWriteRemovesTemporariesAKilledWriterLeft)
{
    ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
    // The names a writer's temporary can have: a dot, the file's name, a dot and six characters.
    const std::string stale[] = {".org.kordel.test.plist.Ab12Cd", ".org.kordel.test.plist.000000"};
    // Near misses that must stay: another identifier's temporary, a suffix of five characters
    // instead of six, and an unrelated file.
    const std::string others[] = {".org.kordel.other.plist.Ab12Cd", ".org.kordel.test.plist.Ab12C", "notes.txt"};
    for (const std::string& name : stale) std::ofstream(Folder() + "/" + name) << "<plist><dict><key>Midi Le";
    for (const std::string& name : others) std::ofstream(Folder() + "/" + name) << "x";
    CFPreferencesSetAppValue(CFSTR("k"), CFSTR("v"), kTestID);
    ASSERT_EQ(KPreferencesSynchronize(kTestID), noErr);
    struct stat info;
    for (const std::string& name : stale) EXPECT_NE(stat((Folder() + "/" + name).c_str(), &info), 0) << name;
    for (const std::string& name : others) EXPECT_EQ(stat((Folder() + "/" + name).c_str(), &info), 0) << name;
}

TEST_F(PreferencesTest, ALinkIsWrittenThrough)
{
    ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
    ASSERT_EQ(mkdir((mRoot + "/elsewhere").c_str(), 0700), 0);
    // The relative target is resolved from the link's own folder, so
    // kordel/../elsewhere/real.plist is the same file as the absolute one.
    for (const std::string& link : {mRoot + "/elsewhere/real.plist", std::string("../elsewhere/real.plist")}) {
        // Clears the previous round; on the first there is nothing to remove, and the failure does
        // not matter. The link then points to a file that does not exist, so the write has to
        // create the target.
        unlink(File().c_str());
        unlink((mRoot + "/elsewhere/real.plist").c_str());
        ASSERT_EQ(symlink(link.c_str(), File().c_str()), 0);
        KPreferencesForgetCache();
        CFPreferencesSetAppValue(CFSTR("k"), CFSTR("through"), kTestID);
        ASSERT_EQ(KPreferencesSynchronize(kTestID), noErr) << link;
        struct stat info;
        // lstat looks at the link itself. A rename onto the link's path would have left a regular
        // file there.
        ASSERT_EQ(lstat(File().c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
        EXPECT_NE(Read(mRoot + "/elsewhere/real.plist").find("through"), std::string::npos) << link;
        KPreferencesForgetCache();
        KCFHolder<CFPropertyListRef> back(CFPreferencesCopyAppValue(CFSTR("k"), kTestID));
        EXPECT_TRUE(back && CFEqual(back, CFSTR("through")));
    }
}

TEST_F(PreferencesTest, RefusedIdentifiersNameNoFile)
{
    // Half of a surrogate pair, which has no valid UTF-8 form and so cannot become a file name.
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
    // Not even the folder exists, so the identifier is refused before anything is created.
    EXPECT_NE(stat(Folder().c_str(), &info), 0);  // nothing was written anywhere
    // Where "../evil" would have landed, one level above the kordel folder.
    EXPECT_NE(stat((mRoot + "/evil.plist").c_str(), &info), 0);
}

TEST_F(PreferencesTest, FolderFromHomeWhenNoConfigHome)
{
    setenv("HOME", mRoot.c_str(), 1);
    // A relative path must be treated like an unset variable. The cast gives both elements one
    // type, which the braced list needs.
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/config"}) {
        if (xdg) setenv("XDG_CONFIG_HOME", xdg, 1);
        else unsetenv("XDG_CONFIG_HOME");
        KPreferencesForgetCache();
        CFPreferencesSetAppValue(CFSTR("v"), CFSTR("x"), kTestID);
        ASSERT_EQ(KPreferencesSynchronize(kTestID), noErr);
        struct stat info;
        EXPECT_EQ(stat((mRoot + "/.config/kordel/org.kordel.test.plist").c_str(), &info), 0);
    }
    // TearDown restores HOME only, so this variable is put back here.
    setenv("XDG_CONFIG_HOME", mRoot.c_str(), 1);
}

TEST_F(PreferencesTest, ManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                // Each thread stores its own number, 0 to 3, in slot 0, so the final value shows
                // whose table was written.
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
    // Which thread wrote last is open, so any of the four numbers will do. The INT16_MIN that
    // FirstOf gives for a missing table fails the check.
    EXPECT_TRUE(first >= 0 && first < 4);
}

}  // namespace
