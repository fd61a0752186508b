// XML property lists: every type round trips, malformed text is refused with its line, files are written
// without ever tearing the old one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/core/CoreObjects.h"
#include "tests/platform/core/TempFolder.h"
#include "tests/platform/core/Unprivileged.h"

namespace {

using Ref = KCFHolder<CFTypeRef>;

// Writes values as XML property lists and reads them back, first in memory and then through files.
// RoundTrip expects success in both directions, while Refusal expects a parse to fail and returns
// the error's description, where the line number is found. Int, Real and Str return references the
// caller owns, usually handed straight to a Ref. The file tests each work in a fresh temporary
// folder, so they can list it and prove that nothing was left behind.
CFTypeRef Int(int64_t v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }
CFTypeRef Real(double v) { return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v); }
CFTypeRef Str(const char* utf8) { return KCFStringCreateWithUTF8(utf8); }

// The length comes from the string, so zeros inside the text are kept and no terminator is added.
CFDataRef DataOf(const std::string& text)
{
    return CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(text.data()), CFIndex(text.size()));
}

std::string TextOf(CFDataRef data)
{
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
}

// Returns an owned object, or null when writing failed. The XML is stored in text on request, so
// that a caller can inspect it or show it in a failure message.
CFTypeRef RoundTrip(CFTypeRef plist, std::string* text = nullptr)
{
    CFErrorRef error = nullptr;
    KCFHolder<CFDataRef> data(CFPropertyListCreateData(nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, &error));
    EXPECT_TRUE(data) << (error ? KCFStringToUTF8(KCFHolder<CFStringRef>(CFErrorCopyDescription(error))) : "");
    CFSafeRelease(error);
    if (!data) return nullptr;
    if (text) *text = TextOf(data);
    // Starts as 0 so that the check below shows the reader filled it in.
    CFPropertyListFormat format = 0;
    CFTypeRef back = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, &format, &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
    return back;
}

// Parses text that must be refused; returns the error's description.
std::string Refusal(const std::string& text)
{
    KCFHolder<CFDataRef> data(DataOf(text));
    CFErrorRef error = nullptr;
    CFTypeRef plist = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, &error);
    EXPECT_EQ(plist, nullptr) << text;
    // Only matters when the parse succeeds against expectation: the object is released and the
    // test goes on to report.
    CFSafeRelease(plist);
    // This text holds neither a line number nor the word "nesting", so the caller's own check
    // fails as well.
    if (!error) return "(no error)";
    // Parse errors share this one code. What went wrong and where is told only by the description.
    EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListReadCorruptError);
    KCFHolder<CFStringRef> description(CFErrorCopyDescription(error));
    CFRelease(error);
    return KCFStringToUTF8(description);
}

TEST(PropertyList, EveryTypeRoundTrips)
{
    // Seven bytes leave one over after two groups of three, so the base64 ends in two padding
    // characters. Zero and bytes above 0x7F are included.
    const uint8_t bytes[] = {0, 1, 2, 0xFE, 0xFF, 'x', 0x80};
    Ref data(CFDataCreate(nullptr, bytes, sizeof bytes));
    // 300 bytes divide evenly by three and become 400 base64 characters without padding.
    const std::string zs(300, 'Z');
    Ref longData(CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(zs.data()), CFIndex(zs.size())));
    Ref emptyArray(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    Ref emptyDict(CFDictionaryCreate(nullptr, nullptr, nullptr, 0, nullptr, nullptr));
    // Holds the markup characters, the CDATA end mark, a control character and text beyond ASCII.
    // The carriage return matters because XML readers turn a bare one into a newline, so it
    // survives only if it is written in another form.
    Ref escapes(Str("a<b & c>d \"q\" 'a' ]]> \t\r\n\x01 caf\xC3\xA9 \xF0\x9F\x8E\xB9"));
    // Text made only of spaces is content here and must not be dropped like the blanks between
    // elements.
    Ref spaces(Str("   "));
    Ref empty(Str(""));
    // The eleven numbers come first and the booleans last; the loop further down relies on that.
    // The booleans are retained because each Ref releases what it holds.
    Ref values[] = {Ref(Int(0)),
                    Ref(Int(-1)),
                    Ref(Int(std::numeric_limits<int64_t>::min())),
                    Ref(Int(std::numeric_limits<int64_t>::max())),
                    Ref(Real(0.1)),
                    Ref(Real(-1.0 / 3.0)),
                    Ref(Real(1e-310)),
                    Ref(Real(std::numeric_limits<double>::max())),
                    Ref(Real(INFINITY)),
                    Ref(Real(-INFINITY)),
                    Ref(Real(3.0)),
                    Ref(CFRetain(kCFBooleanTrue)),
                    Ref(CFRetain(kCFBooleanFalse))};
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (auto& v : values) CFArrayAppendValue(array, v.get());
    for (CFTypeRef v : {data.get(), longData.get(), emptyArray.get(), emptyDict.get(), escapes.get(), spaces.get(), empty.get()})
        CFArrayAppendValue(array, v);
    CFMutableDictionaryRef inner = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    CFDictionarySetValue(inner, CFSTR("list"), array);
    CFDictionarySetValue(inner, CFSTR("key <&>"), CFSTR("v"));
    CFMutableDictionaryRef root = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    // zeta goes in before alpha, so alphabetical output would fail the order check below.
    CFDictionarySetValue(root, CFSTR("zeta"), inner);
    CFDictionarySetValue(root, CFSTR("alpha"), CFSTR("first? no, second"));

    std::string text;
    Ref back(RoundTrip(root, &text));
    ASSERT_TRUE(back);
    EXPECT_TRUE(CFEqual(back, root)) << text;
    // Reals come back bit for bit, and integers as integers.
    auto* list = static_cast<CFArrayRef>(CFDictionaryGetValue(
        static_cast<CFDictionaryRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(back.get()), CFSTR("zeta"))),
        CFSTR("list")));
    ASSERT_EQ(CFArrayGetCount(list), CFArrayGetCount(array));
    // Covers the eleven numbers and stops before the booleans.
    for (CFIndex i = 0; i < 11; ++i) {
        auto* n = static_cast<CFNumberRef>(CFArrayGetValueAtIndex(list, i));
        auto* m = static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, i));
        // CFEqual accepts 3 and 3.0 as equal, so only this check notices a real that came back as
        // an integer.
        EXPECT_EQ(CFNumberIsFloatType(n), CFNumberIsFloatType(m)) << i;
        double a = 0, b = 0;
        CFNumberGetValue(n, kCFNumberDoubleType, &a);
        CFNumberGetValue(m, kCFNumberDoubleType, &b);
        // Comparing the bytes detects a difference in the last bit. Integers at the 64-bit limits
        // are rounded in this conversion, and their exact value rests on the CFEqual above.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
    }
    // Keys keep their order in the text.
    EXPECT_LT(text.find("<key>zeta</key>"), text.find("<key>alpha</key>"));
    // The containers hold their own references, so the test's can go in any order.
    CFRelease(root);
    CFRelease(inner);
    CFRelease(array);

    // NaN is not equal to itself, so it is kept out of the list compared with CFEqual and checked
    // with isnan.
    Ref nan(Real(NAN));
    Ref nanBack(RoundTrip(nan));
    double v = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(nanBack.get()), kCFNumberDoubleType, &v);
    EXPECT_TRUE(std::isnan(v));
}

TEST(PropertyList, MutableContainersOnRequest)
{
    KCFHolder<CFDataRef> data(DataOf("<plist><dict><key>a</key><array><integer>1</integer></array></dict></plist>"));
    Ref fixed(CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr));
    Ref open(CFPropertyListCreateWithData(nullptr, data, kCFPropertyListMutableContainers, nullptr, nullptr));
    // The cast removes const but does not change the object. Whether an edit takes effect depends
    // on the option it was parsed with.
    auto* fixedDict = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(fixed.get()));
    auto* openDict = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(open.get()));
    // The same edit is tried on both: the fixed dictionary ignores it and stays at one entry, the
    // open one grows to two.
    CFDictionarySetValue(fixedDict, CFSTR("b"), CFSTR("x"));
    CFDictionarySetValue(openDict, CFSTR("b"), CFSTR("x"));
    EXPECT_EQ(CFDictionaryGetCount(fixedDict), 1);
    EXPECT_EQ(CFDictionaryGetCount(openDict), 2);
}

TEST(PropertyList, ReadsWhatOtherWritersProduce)
{
    // Gathers legal variations: a byte order mark, both kinds of line ending, a DOCTYPE, a
    // comment, blanks around a number, hexadecimal, a plus sign with an exponent, CDATA beside
    // character references, base64 split over two lines, and a repeated key.
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"x.dtd\">\r\n"
                             "<plist version=\"1.0\"><!-- a comment -->\r\n<dict>\n"
                             "  <key>n</key> <integer> 0x1F </integer>\n"
                             "  <key>r</key><real>+2.5E2</real>\n"
                             "  <key>s</key><string><![CDATA[<raw>]]> &#x263A; &amp;</string>\n"
                             "  <key>d</key><data>AAEC\n  /w==</data>\n"
                             "  <key>n</key><integer>-7</integer>\n"
                             "</dict></plist>";
    KCFHolder<CFDataRef> data(DataOf(text));
    CFErrorRef error = nullptr;
    Ref plist(CFPropertyListCreateWithData(nullptr, data, 0, nullptr, &error));
    ASSERT_TRUE(plist) << KCFStringToUTF8(KCFHolder<CFStringRef>(CFErrorCopyDescription(error)));
    auto* dict = static_cast<CFDictionaryRef>(plist.get());
    int64_t n = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("n"))), kCFNumberSInt64Type, &n);
    EXPECT_EQ(n, -7);  // a repeated key: the last one wins
    double r = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("r"))), kCFNumberDoubleType, &r);
    EXPECT_EQ(r, 250.0);
    // The CDATA part, the references and the blanks between them join into one string. &#x263A;
    // becomes the three bytes E2 98 BA.
    EXPECT_EQ(KCFStringToUTF8(static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("s")))),
              "<raw> \xE2\x98\xBA &");
    auto* d = static_cast<CFDataRef>(CFDictionaryGetValue(dict, CFSTR("d")));
    // AAEC decodes to 0, 1, 2 and /w== to 0xFF, so the line break inside the data is skipped.
    ASSERT_EQ(CFDataGetLength(d), 4);
    EXPECT_EQ(CFDataGetBytePtr(d)[3], 0xFF);
}

TEST(PropertyList, MalformedTextNamesItsLine)
{
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"<plist>\n<dict>\n<key>a</key>\n<integer>12x</integer>\n</dict>\n</plist>", "line 4:"},
        {"<plist>\n<dict>\n<string>no key</string>\n</dict></plist>", "line 3:"},
        {"<plist>\n<array>\n<integer>1</integer>\n</dict>\n</plist>", "line 4:"},
        {"<plist>\n<dict>\n\n<key>lonely</key>\n</dict></plist>", "line 4:"},
        {"<plist>\r\n\r\n<real>abc</real></plist>", "line 3:"},
        {"<plist><integer>99999999999999999999</integer></plist>", "line 1:"},
        {"<plist><data>@@@@</data></plist>", "line 1:"},
        {"<plist>\n<date>2026-12-18T00:00:00Z</date></plist>", "line 2:"},
        {"<plist><blob/></plist>", "line 1:"},
        {"<plist><string>\xC3\x28</string></plist>", "line 1:"},
        {"<plist><true>yes</true></plist>", "line 1:"},
        {"<plist><array>text<true/></array></plist>", "line 1:"},
        {"<plist><string>a</string><string>b</string></plist>", "line 1:"},
        {"", "line 1:"},
        {"not xml at all", "line 1:"},
    };
    for (auto& c : cases) {
        std::string description = Refusal(c.text);
        // The description has to begin with the line, hence the search at position 0 only.
        EXPECT_EQ(description.rfind(c.expected, 0), 0u) << c.text << " -> " << description;
    }
    // Null data gives null, also when no error is asked for.
    EXPECT_EQ(CFPropertyListCreateWithData(nullptr, nullptr, 0, nullptr, nullptr), nullptr);
}

TEST(PropertyList, DeepNestingIsRefusedNotCrashed)
{
    std::string deep = "<plist>";
    // All the arrays are properly closed, so depth is the only reason to refuse this text. The
    // message must say so, which tells the depth limit from an ordinary syntax error.
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    for (int i = 0; i < 100000; ++i) deep += "</array>";
    deep += "</plist>";
    EXPECT_NE(Refusal(deep).find("nesting"), std::string::npos);

    std::string ok = "<plist>";
    // 500 levels must still be read, so the limit may not be lowered to this depth.
    for (int i = 0; i < 500; ++i) ok += "<array>";
    for (int i = 0; i < 500; ++i) ok += "</array>";
    ok += "</plist>";
    KCFHolder<CFDataRef> data(DataOf(ok));
    Ref plist(CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr));
    EXPECT_TRUE(plist);

    // Writing is capped the same way.
    CFMutableArrayRef outer = CFArrayCreateMutable(nullptr, 0, nullptr);
    CFMutableArrayRef current = outer;
    for (int i = 0; i < 600; ++i) {
        CFMutableArrayRef next = CFArrayCreateMutable(nullptr, 0, nullptr);
        CFArrayAppendValue(current, next);
        // The parent array now holds next, so current stays valid after this release.
        CFRelease(next);
        current = next;
    }
    CFErrorRef error = nullptr;
    EXPECT_EQ(CFPropertyListCreateData(nullptr, outer, kCFPropertyListXMLFormat_v1_0, 0, &error), nullptr);
    EXPECT_TRUE(error);
    CFSafeRelease(error);
    EXPECT_FALSE(CFPropertyListIsValid(outer, kCFPropertyListXMLFormat_v1_0));
    // Each array is held only by the one around it, so releasing the outermost frees the whole
    // chain.
    CFRelease(outer);
}

TEST(PropertyList, WhatAListCannotHoldIsRefused)
{
    KCFHolder<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp"), kCFURLPOSIXPathStyle, true));
    Ref key(Int(1));
    const void* keys[] = {key.get()};
    const void* values[] = {CFSTR("v")};
    Ref numberKeyed(CFDictionaryCreate(nullptr, keys, values, 1, nullptr, nullptr));
    // A low surrogate without its partner has no UTF-8 form, so it cannot be written as XML text.
    const UniChar lone[] = {0xDC00};
    Ref surrogate(CFStringCreateWithCharacters(nullptr, lone, 1));
    // The first element is cast because the list needs a single type, and url.get() is a CFURLRef
    // while the others are already CFTypeRef.
    for (CFTypeRef bad : {static_cast<CFTypeRef>(url.get()), numberKeyed.get(), surrogate.get()}) {
        CFErrorRef error = nullptr;
        EXPECT_EQ(CFPropertyListCreateData(nullptr, bad, kCFPropertyListXMLFormat_v1_0, 0, &error), nullptr);
        ASSERT_TRUE(error);
        EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListWriteInvalidError);
        CFRelease(error);
    }
    EXPECT_FALSE(CFPropertyListIsValid(url, kCFPropertyListXMLFormat_v1_0));
    EXPECT_FALSE(CFPropertyListIsValid(numberKeyed, kCFPropertyListXMLFormat_v1_0));
    // A bare string is a valid list: the top level need not be a container.
    EXPECT_TRUE(CFPropertyListIsValid(CFSTR("fine"), kCFPropertyListXMLFormat_v1_0));
}

class PropertyListFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(mFolder.empty()); }
    // Names come in whatever order the folder gives, so a caller with more than one must sort. A
    // folder that cannot be opened yields an empty list.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        DIR* dir = opendir(mFolder.c_str());
        while (dirent* e = dir ? readdir(dir) : nullptr)
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        if (dir) closedir(dir);
        return names;
    }
    // Returns the raw text for comparing before and after. A file that cannot be opened reads as
    // empty.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The order of these three matters: each is initialised from the one before it.
    TempFolder mTemp;
    std::string mFolder = mTemp.Path();
    std::string mPath = mFolder + "/state.plist";
};

TEST_F(PropertyListFile, WriteThenReadBack)
{
    Ref value(Str("first"));
    ASSERT_EQ(KCFPropertyListWriteToFile(value, mPath.c_str()), noErr);
    Ref second(Int(2));
    // The second write goes over an existing file, so replacing is covered as well as creating.
    ASSERT_EQ(KCFPropertyListWriteToFile(second, mPath.c_str()), noErr);
    CFErrorRef error = nullptr;
    Ref back(KCFPropertyListCreateFromFile(mPath.c_str(), &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(CFEqual(back, second));
    EXPECT_EQ(Entries(), std::vector<std::string>{"state.plist"});  // no temporary left behind
}

TEST_F(PropertyListFile, FailedWriteKeepsTheOldFile)
{
    Ref old(Str("old"));
    ASSERT_EQ(KCFPropertyListWriteToFile(old, mPath.c_str()), noErr);
    std::string before = Read(mPath);
    // Without write permission on the folder no new file can be created in it, so the write fails
    // before the old one is touched.
    ASSERT_EQ(chmod(mFolder.c_str(), 0555), 0);
    Ref fresh(Str("new"));
    // Run without privileges because root ignores permission bits and the write would succeed.
    // Failures come back as negated errno values.
    EXPECT_EQ(RunUnprivileged([&] { return KCFPropertyListWriteToFile(fresh, mPath.c_str()); }), -EACCES);
    // Permission has to return before the next steps, which create folders and files here.
    ASSERT_EQ(chmod(mFolder.c_str(), 0700), 0);
    EXPECT_EQ(Read(mPath), before);
    // A rename that cannot happen (the target is a folder) fails after the temporary is written: it goes too.
    std::string folderTarget = mFolder + "/sub";
    ASSERT_EQ(mkdir(folderTarget.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folderTarget + "/x").c_str(), 0700), 0);
    EXPECT_EQ(KCFPropertyListWriteToFile(old, folderTarget.c_str()), -EISDIR);
    // A value a list cannot hold writes nothing.
    KCFHolder<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/"), kCFURLPOSIXPathStyle, true));
    // Aimed at the existing file on purpose: the comparison at the end shows that its contents
    // were left alone.
    EXPECT_EQ(KCFPropertyListWriteToFile(url, mPath.c_str()), -EINVAL);
    EXPECT_EQ(KCFPropertyListWriteToFile(old, (mFolder + "/missing/x.plist").c_str()), -ENOENT);
    auto entries = Entries();
    std::sort(entries.begin(), entries.end());
    // The list is exact, so a temporary left by any of the failed writes would show up here.
    EXPECT_EQ(entries, (std::vector<std::string>{"state.plist", "sub"}));
    EXPECT_EQ(Read(mPath), before);
}

TEST_F(PropertyListFile, ReadingFailuresReportTheirCause)
{
    CFErrorRef error = nullptr;
    EXPECT_EQ(KCFPropertyListCreateFromFile(mPath.c_str(), &error), nullptr);
    ASSERT_TRUE(error);
    // Failures of the file itself carry the negated errno as their code, unlike parse errors with
    // their own code.
    EXPECT_EQ(CFErrorGetCode(error), -ENOENT);
    CFRelease(error);
    // A folder exists but cannot be read as a file. The variable still holds the released error
    // until this call sets a new one.
    EXPECT_EQ(KCFPropertyListCreateFromFile(mFolder.c_str(), &error), nullptr);
    EXPECT_EQ(CFErrorGetCode(error), -EISDIR);
    CFRelease(error);
    std::ofstream(mPath) << "<plist>\n<dict>\n<key>a</key>\n</dict>\n</plist>\n";
    EXPECT_EQ(KCFPropertyListCreateFromFile(mPath.c_str(), &error), nullptr);
    ASSERT_TRUE(error);
    std::string description = KCFStringToUTF8(KCFHolder<CFStringRef>(CFErrorCopyDescription(error)));
    // Reading from a file puts the path before the parser's message, so the error names both file
    // and line.
    EXPECT_NE(description.find(mPath + ": line 3:"), std::string::npos) << description;
    CFRelease(error);
}

}  // namespace
