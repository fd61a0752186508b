// Layout files: what a valid file builds, the errors a malformed one gives (file and line, nothing built),
// and lookups in a bundle that no name can lead out of.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "tests/platform/core/InChildProcess.h"
#include "tests/platform/views/ViewTestSupport.h"

namespace {

// The copy belongs to the caller, so it is converted first and then released. Reading does not
// clear the message: several checks call this twice, once to test the text and once to print it.
std::string LastError()
{
    CFStringRef e = KNibCopyLastError();
    std::string s = KCFStringToUTF8(e);
    CFRelease(e);
    return s;
}

// Used both as text and as files in a bundle. The popup's value of 9 lies above its maximum of 3
// on purpose, to show clamping, and the controls sit inside a userpane, so finding them by ID has
// to look below the top level.
const char* kGood = R"(<layout version="1">
  <!-- two windows -->
  <window name="window" width="300" height="200" x="40" y="30" title="Editor">
    <view kind="userpane" id="AUid:9999" bounds="0 0 300 200" features="embedding">
      <view kind="slider" id="AUid:3" bounds="10 10 100 20" min="-5" max="5" value="2" command="1234"/>
      <view kind="statictext" id="AUid:1003" bounds="10 40 100 20" title="Tempo" visible="false" enabled="false"/>
      <view kind="popup" id="AUid:28" bounds="10 70 100 20" max="3" value="9"/>
    </view>
  </window>
  <window name="windowCompositing" width="300" height="200" compositing="true"/>
</layout>)";

}  // namespace

TEST(Layout, AValidFileBuildsItsWindowsWithTheGivenSettings)
{
    IBNibRef nib = nullptr;
    ASSERT_EQ(KCreateNibReferenceFromText(kGood, strlen(kGood), "good.layout", &nib), noErr);
    CFArrayRef names = KNibCopyWindowNames(nib);
    ASSERT_EQ(CFArrayGetCount(names), 2);
    // Names come in file order, so index 1 is the second window.
    EXPECT_EQ(KCFStringToUTF8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(names, 1))), "windowCompositing");
    CFRelease(names);
    WindowRef w = nullptr;
    CFStringRef name = Str("window");
    ASSERT_EQ(CreateWindowFromNib(nib, name, &w), noErr);
    CFRelease(name);
    Rect bounds;
    GetWindowBounds(w, kWindowContentRgn, &bounds);
    EXPECT_EQ(bounds.left, 40);
    // The bottom edge is the window's y plus its height: 30 + 200 = 230.
    EXPECT_EQ(bounds.bottom, 230);
    // Building a window does not show it; that is left to the caller.
    EXPECT_FALSE(IsWindowVisible(w));
    ControlRef slider = nullptr, text = nullptr, popup = nullptr;
    ControlID id{FourCC("AUid"), 3};
    ASSERT_EQ(GetControlByID(w, &id, &slider), noErr);
    EXPECT_EQ(GetControl32BitMinimum(slider), -5);
    EXPECT_EQ(GetControl32BitMaximum(slider), 5);
    EXPECT_EQ(GetControl32BitValue(slider), 2);
    UInt32 command = 0;
    GetControlCommandID(slider, &command);
    // An all-digit command is read as a decimal number. Taken as a four-character code, "1234"
    // would have been 0x31323334.
    EXPECT_EQ(command, 1234u);
    id.id = 1003;
    ASSERT_EQ(GetControlByID(w, &id, &text), noErr);
    EXPECT_FALSE(IsControlVisible(text));
    EXPECT_FALSE(IsControlEnabled(text));
    CFStringRef s = nullptr;
    // The control hands out a string that the caller has to release, as is done after the
    // comparison.
    ASSERT_EQ(GetControlData(text, 0, kControlStaticTextCFStringTag, sizeof s, &s, nullptr), noErr);
    EXPECT_EQ(KCFStringToUTF8(s), "Tempo");
    CFRelease(s);
    id.id = 28;
    ASSERT_EQ(GetControlByID(w, &id, &popup), noErr);
    EXPECT_EQ(GetControl32BitValue(popup), 3);  // clamped into the range
    ReleaseWindow(w);
    name = Str("nowhere");
    // w still holds the pointer of the window released above, so the null check that follows
    // proves that a failed call clears its output.
    EXPECT_EQ(CreateWindowFromNib(nib, name, &w), kNibErrWindowNotFound);
    EXPECT_EQ(w, nullptr);
    CFRelease(name);
    DisposeNibReference(nib);
}

TEST(Layout, MalformedFilesNameTheFileAndLineAndBuildNothing)
{
    struct Case {
        const char* text;
        int line;
        const char* says;
    } cases[] = {
        {"<layout>\n<window name=\"a\" width=\"10\" height=\"10\">\n</layout>", 3, "not well-formed"},
        {"<layout>\n<window name=\"a\" width=\"10\" height=\"10\" colour=\"red\"/>\n</layout>", 2, "unknown attribute \"colour\""},
        {"<layout>\n<window name=\"a\" width=\"0\" height=\"10\"/>\n</layout>", 2, "\"width\" must be an integer"},
        {"<layout>\n<window name=\"a\" width=\"10\" height=\"10\">\n\n<view kind=\"knob\"/></window></layout>", 4, "unknown view kind \"knob\""},
        {"<layout><window name=\"a\" width=\"10\" height=\"10\">\n<view kind=\"push\" class=\"x.y\"/></window></layout>", 2, "exactly one of kind and class"},
        {"<layout><window name=\"a\" width=\"10\" height=\"10\">\n<view kind=\"push\" id=\"AUid9999\"/></window></layout>", 2, "SIGN:number"},
        {"<layout><window name=\"a\" width=\"10\" height=\"10\">\n<view kind=\"push\" bounds=\"1 2 3\"/></window></layout>", 2, "four numbers"},
        {"<layout><window name=\"a\" width=\"10\" height=\"10\">\n<view kind=\"push\" value=\"1x\"/></window></layout>", 2, "\"value\" must be an integer"},
        {"<layout><window name=\"a\" width=\"10\" height=\"10\">\n<view kind=\"push\" min=\"3\" max=\"1\"/></window></layout>", 2, "min is above max"},
        {"<layout><window name=\"a\" width=\"10\" height=\"10\">\n<view kind=\"push\" features=\"wings\"/></window></layout>", 2, "unknown feature"},
        {"<layout><window name=\"a\" width=\"10\" height=\"10\">\n<view kind=\"push\" command=\"TOOLONG\"/></window></layout>", 2, "four-character code"},
        {"<layout>\n<window name=\"a\" width=\"1\" height=\"1\"/>\n<window name=\"a\" width=\"1\" height=\"1\"/></layout>", 3, "a second window named \"a\""},
        {"<layout>\n<button/></layout>", 2, "expected <window>"},
        {"<panel/>", 1, "root element must be <layout>"},
        {"<layout version=\"2\"/>", 1, "unsupported layout version"},
    };
    // 200 nested views go past the limit of 128 named in the message. All of them are closed again
    // and use a known kind, so the depth is the only thing left to refuse.
    std::string deep = "<layout><window name=\"a\" width=\"1\" height=\"1\">\n";
    for (int i = 0; i < 200; ++i) deep += "<view kind=\"userpane\">";
    for (int i = 0; i < 200; ++i) deep += "</view>";
    deep += "</window></layout>";
    IBNibRef deepNib = nullptr;
    EXPECT_EQ(KCreateNibReferenceFromText(deep.data(), deep.size(), "deep.layout", &deepNib), kNibErrMalformed);
    EXPECT_NE(LastError().find("nested more than 128 deep"), std::string::npos) << LastError();
    for (const auto& c : cases) {
        // A non-null marker that is not dereferenced. Starting from null, the check below would
        // pass even if the call left its output untouched.
        IBNibRef nib = reinterpret_cast<IBNibRef>(1);
        EXPECT_EQ(KCreateNibReferenceFromText(c.text, strlen(c.text), "bad.layout", &nib), kNibErrMalformed) << c.says;
        EXPECT_EQ(nib, nullptr);
        std::string error = LastError();
        // rfind with position 0 can match only at the very start, so this tests the prefix, such
        // as "bad.layout:3: ", and not just its presence somewhere in the message.
        EXPECT_EQ(error.rfind("bad.layout:" + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(Layout, AnUnregisteredClassFailsTheWindowAndLeavesNothing)
{
    const char* text = "<layout><window name=\"w\" width=\"50\" height=\"50\">\n<view kind=\"userpane\" bounds=\"0 0 50 50\">\n"
                       "<view kind=\"push\" bounds=\"0 0 10 10\"/>\n<view class=\"org.kordel.nobody\" bounds=\"0 0 5 5\"/>\n"
                       "</view></window></layout>";
    IBNibRef nib = nullptr;
    // Parsing succeeds because class names are not looked up until a window is built. The nib
    // still remembers file and line, so the later error can name them.
    ASSERT_EQ(KCreateNibReferenceFromText(text, strlen(text), "classes.layout", &nib), noErr);
    WindowRef w = reinterpret_cast<WindowRef>(1);
    CFStringRef name = Str("w");
    EXPECT_EQ(CreateWindowFromNib(nib, name, &w), kNibErrUnknownClass);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(LastError(), "classes.layout:4: view class \"org.kordel.nobody\" is not registered");
    // Nothing is found at a point within the 50 × 50 size, so the failed attempt has left no
    // window there.
    EXPECT_EQ(KFindWindowAtGlobalPoint(HIPoint{5, 5}), nullptr);
    CFRelease(name);
    DisposeNibReference(nib);
}

TEST(Layout, FilesAreFoundInTheBundleAndNoNameLeavesItsResources)
{
    TempBundle bundle;
    bundle.Write("window.layout", kGood);
    // The subfolder has to exist before a file can be written into it.
    std::filesystem::create_directories(bundle.Resources() + "/sub");
    // A valid layout that really is there, so the refusal of "sub/inner" below comes from the name
    // and not from an absent or broken file.
    bundle.Write("sub/inner.layout", kGood);
    // The temporary stream closes at the end of the statement, so the text is on disk before any
    // lookup.
    std::ofstream(bundle.Path() + "/outside.layout") << kGood;
    ASSERT_NE(bundle.Bundle(), nullptr);
    IBNibRef nib = nullptr;
    CFStringRef name = Str("window");
    EXPECT_EQ(CreateNibReferenceWithCFBundle(bundle.Bundle(), name, &nib), noErr);
    CFRelease(name);
    DisposeNibReference(nib);
    // These are names that climb out, name a subfolder, are empty, match no file or contain a
    // control character. They all give the same fnfErr, and the output is cleared from its
    // non-null marker each time.
    for (const char* bad : {"../outside", "sub/inner", "..", "", "missing", "win\ndow"}) {
        nib = reinterpret_cast<IBNibRef>(1);
        name = Str(bad);
        EXPECT_EQ(CreateNibReferenceWithCFBundle(bundle.Bundle(), name, &nib), fnfErr) << bad;
        EXPECT_EQ(nib, nullptr);
        CFRelease(name);
    }
    // This file is found but lacks the required sizes, so the status is kNibErrMalformed and not
    // fnfErr. The two statuses tell a missing layout from a broken one.
    bundle.Write("broken.layout", "<layout>\n<window name=\"w\"/>\n</layout>");
    name = Str("broken");
    EXPECT_EQ(CreateNibReferenceWithCFBundle(bundle.Bundle(), name, &nib), kNibErrMalformed);
    EXPECT_NE(LastError().find("broken.layout:2: a <window> needs width and height"), std::string::npos) << LastError();
    // What a host adds to the status an editor hands it.
    EXPECT_EQ(KNibFailureDetail(kNibErrMalformed), ": " + LastError());
    // The malformed error above is still stored, yet other statuses get an empty detail, so an old
    // message is not attached to an unrelated failure.
    EXPECT_EQ(KNibFailureDetail(paramErr), "");
    EXPECT_EQ(KNibFailureDetail(noErr), "");
    CFRelease(name);
    KNibSetDefaultBundle(bundle.Bundle());
    name = Str("window");
    EXPECT_EQ(CreateNibReference(name, &nib), noErr);
    DisposeNibReference(nib);
    // The default bundle is shared by the whole process, and the bundle here is temporary, so it
    // is taken out again before the test ends. Without a default, the same name that just worked
    // gives fnfErr.
    KNibSetDefaultBundle(nullptr);
    EXPECT_EQ(CreateNibReference(name, &nib), fnfErr);
    CFRelease(name);
}

TEST(Layout, ALayoutOrImageThatIsNotAFileIsRefusedAtOnce)
{
    TempBundle bundle;
    const std::string fifo = bundle.Resources() + "/window.layout", folder = bundle.Resources() + "/pane.layout";
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does. A loader that simply opened the path would hang. The folder covers another kind
    // of path that exists but is no file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((bundle.Resources() + "/knob.png").c_str(), 0600), 0);
    ASSERT_NE(bundle.Bundle(), nullptr);
    for (const char* name : {"window", "pane"}) {
        std::string error;
        // The lookup runs in a child process so that a hang fails this check and does not stop the
        // whole test run. Results come back only as a number, so the lambda folds its three
        // conditions into 0 or 1 where other tests would use EXPECT.
        const int32_t status = InChildProcess([&] {
            IBNibRef nib = nullptr;
            CFStringRef cfName = Str(name);
            const OSStatus s = CreateNibReferenceWithCFBundle(bundle.Bundle(), cfName, &nib);
            CFRelease(cfName);
            // Read in the child, because the message is set in the memory of the process that made
            // the failing call.
            const std::string why = LastError();
            return s == fnfErr && !nib && why.find(std::string(name) + ".layout: cannot be read") != std::string::npos
                       ? 0
                       : 1;
        });
        EXPECT_EQ(status, 0) << name << " (INT32_MIN: it hung)";
    }
    // The same trap for images: the provider itself must refuse the FIFO, before any decoder is
    // involved. The holders release the path and the URL when the lambda returns.
    EXPECT_EQ(InChildProcess([&] {
        KCFHolder<CFStringRef> path(KCFStringCreateWithUTF8(bundle.Resources() + "/knob.png"));
        KCFHolder<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, false));
        return CGDataProviderCreateWithURL(url) == nullptr ? 0 : 1;
    }), 0) << "INT32_MIN: it hung";
}
