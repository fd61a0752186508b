// Bundles: opening, lookup by identifier on the search path, and resource lookup that stays inside.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "platform/core/Bundle.h"
#include "tests/platform/core/TempFolder.h"

namespace {

// Builds real bundle folders under a temporary root and opens them, either by URL or through the
// search path. This template becomes each bundle's Info.plist once %ID% is replaced, and
// MakeBundle adds two small image files for the resource lookups to find. The search path outlives
// a single test, so TearDown puts the default back after each one. Tests that need a damaged
// bundle make a good one first and then overwrite its Info.plist.
const char* kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key><string>%ID%</string>
	<key>CFBundleName</key><string>Test</string>
	<key>Components</key>
	<array>
		<dict>
			<key>Type</key><string>aumf</string>
			<key>Version</key><integer>65536</integer>
		</dict>
	</array>
</dict>
</plist>
)";

class BundleTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body. With an empty root, MakeBundle would build its
    // folders directly under "/".
    void SetUp() override { ASSERT_FALSE(mRoot.empty()); }
    // Null brings back the default path. This also runs after a failed assertion, so a path set by
    // one test cannot leak into the next.
    void TearDown() override { KBundleSetSearchPath(nullptr); }
    // A bundle folder under the root; returns its path.
    std::string MakeBundle(const std::string& relative, const std::string& identifier)
    {
        std::string path = mRoot + "/" + relative;
        // One call makes the bundle folder, Resources and images. The quotes let the path hold
        // spaces, but it may not contain a single quote itself.
        EXPECT_EQ(std::system(("mkdir -p '" + path + "/Resources/images'").c_str()), 0);
        std::string info = kInfo;
        // The 4 is the length of "%ID%". The identifier goes in unescaped, so it must already be
        // valid XML text.
        info.replace(info.find("%ID%"), 4, identifier);
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before the path is returned.
        std::ofstream(path + "/Info.plist") << info;
        std::ofstream(path + "/Resources/knob.png") << "png";
        std::ofstream(path + "/Resources/images/slider.png") << "png";
        return path;
    }
    // The caller owns the returned URL and hands it to a KCFHolder. The final true marks the path
    // as a directory.
    static CFURLRef URLFor(const std::string& path)
    {
        return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const uint8_t*>(path.data()),
                                                       CFIndex(path.size()), true);
    }
    static std::string PathOf(CFURLRef url)
    {
        KCFHolder<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
        return KCFStringToUTF8(path);
    }
    TempFolder mTemp;
    // Must stay below mTemp: members are initialised in declaration order and this one reads
    // mTemp.
    std::string mRoot = mTemp.Path();
};

TEST_F(BundleTest, OpensAFolderWithItsInfo)
{
    std::string path = MakeBundle("one.bundle", "org.kordel.test.one");
    KCFHolder<CFURLRef> url(URLFor(path));
    KCFHolder<CFBundleRef> bundle(CFBundleCreate(nullptr, url));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(CFGetTypeID(bundle.get()), CFBundleGetTypeID());
    EXPECT_EQ(KCFStringToUTF8(CFBundleGetIdentifier(bundle)), "org.kordel.test.one");
    EXPECT_TRUE(CFEqual(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleName")), CFSTR("Test")));
    auto* components = static_cast<CFArrayRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("Components")));
    ASSERT_EQ(CFArrayGetCount(components), 1);
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("Absent")), nullptr);
    // Three top-level keys: CFBundleIdentifier, CFBundleName and Components. Type and Version sit
    // in the nested dictionary and do not count.
    EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle)), 3);
    KCFHolder<CFURLRef> back(CFBundleCopyBundleURL(bundle));
    EXPECT_EQ(PathOf(back), path);
    KCFHolder<CFURLRef> resources(CFBundleCopyResourcesDirectoryURL(bundle));
    EXPECT_EQ(PathOf(resources), path + "/Resources");
}

TEST_F(BundleTest, BrokenBundlesOpenAsNull)
{
    std::string missing = mRoot + "/missing.bundle";
    std::string noInfo = mRoot + "/noinfo.bundle";
    std::string malformed = MakeBundle("malformed.bundle", "x");
    std::string notDict = MakeBundle("array.bundle", "x");
    std::string badIdentifier = MakeBundle("badid.bundle", "x");
    mkdir(noInfo.c_str(), 0700);
    // Opening the stream truncates the good Info.plist. This text has a key without a value and
    // never closes the plist element.
    std::ofstream(malformed + "/Info.plist") << "<plist><dict><key>CFBundleIdentifier</key></dict>";
    std::ofstream(notDict + "/Info.plist") << "<plist><array/></plist>";
    // Well-formed XML with a dictionary at the top, so only the identifier's type, a number
    // instead of a string, can cause the refusal.
    std::ofstream(badIdentifier + "/Info.plist") << "<plist><dict><key>CFBundleIdentifier</key><integer>3</integer></dict></plist>";
    for (const std::string& path : {missing, noInfo, malformed, notDict, badIdentifier}) {
        KCFHolder<CFURLRef> url(URLFor(path));
        EXPECT_EQ(CFBundleCreate(nullptr, url), nullptr) << path;
    }
    EXPECT_EQ(CFBundleCreate(nullptr, nullptr), nullptr);
    EXPECT_EQ(CFBundleGetIdentifier(nullptr), nullptr);
    EXPECT_EQ(CFBundleCopyResourceURL(nullptr, CFSTR("knob"), CFSTR("png"), nullptr), nullptr);
}

TEST_F(BundleTest, FoundByIdentifierInSearchOrder)
{
    std::string first = MakeBundle("a/kordel.lv2", "org.kordel.test.shared");
    std::string second = MakeBundle("b/other.lv2", "org.kordel.test.shared");
    // This bundle is listed on the search path itself, while the others are found inside a listed
    // folder.
    std::string itself = MakeBundle("c", "org.kordel.test.itself");
    MakeBundle("b/broken.lv2", "x");
    std::ofstream(mRoot + "/b/broken.lv2/Info.plist") << "garbage";
    // The entries are a folder of bundles, a folder that does not exist, an empty entry from "::",
    // a folder that also holds a broken bundle, and a bundle. Lookups have to get past the useless
    // ones to reach the last.
    std::string search = mRoot + "/a:" + mRoot + "/nowhere::" + mRoot + "/b:" + itself;
    KBundleSetSearchPath(search.c_str());
    EXPECT_EQ(KBundleGetSearchPath(), search);

    // A Get function: the reference is borrowed, so it is not put in a holder.
    CFBundleRef shared = CFBundleGetBundleWithIdentifier(CFSTR("org.kordel.test.shared"));
    ASSERT_TRUE(shared);
    KCFHolder<CFURLRef> url(CFBundleCopyBundleURL(shared));
    EXPECT_EQ(PathOf(url), first);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.kordel.test.shared")), shared);  // stays open, same object
    EXPECT_TRUE(CFBundleGetBundleWithIdentifier(CFSTR("org.kordel.test.itself")));
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.kordel.test.none")), nullptr);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("")), nullptr);

    // Only b is searched now, so the same identifier must give the second bundle even though the
    // first is still open.
    KBundleSetSearchPath((mRoot + "/b").c_str());
    CFBundleRef later = CFBundleGetBundleWithIdentifier(CFSTR("org.kordel.test.shared"));
    ASSERT_TRUE(later);
    KCFHolder<CFURLRef> laterURL(CFBundleCopyBundleURL(later));
    EXPECT_EQ(PathOf(laterURL), second);
    // Setting the path forgets nothing: the first bundle is still valid.
    EXPECT_EQ(KCFStringToUTF8(CFBundleGetIdentifier(shared)), "org.kordel.test.shared");
}

TEST_F(BundleTest, DefaultSearchPath)
{
    const char* saved = std::getenv("KORDEL_BUNDLE_PATH");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards saved is only
    // tested for null.
    std::string keep = saved ? saved : "";
    setenv("KORDEL_BUNDLE_PATH", "/x:/y", 1);
    KBundleSetSearchPath(nullptr);
    EXPECT_EQ(KBundleGetSearchPath(), "/x:/y");
    unsetenv("KORDEL_BUNDLE_PATH");
    // Without the variable the kit's own folder, which is the build's bundle folder, comes first.
    char real[PATH_MAX];
    ASSERT_NE(realpath(KORDEL_BUNDLE_DIR, real), nullptr);
    // No new call to KBundleSetSearchPath is needed after unsetenv: the default follows the
    // environment as it is when asked for.
    std::string path = KBundleGetSearchPath();
    // rfind with position 0 can only match at the start, so 0 means the path begins with this
    // folder.
    EXPECT_EQ(path.rfind(std::string(real) + ":", 0), 0u) << path;
    EXPECT_NE(path.find("/.lv2:/usr/local/lib/lv2:/usr/lib/lv2"), std::string::npos) << path;
    if (saved) setenv("KORDEL_BUNDLE_PATH", keep.c_str(), 1);
}

TEST_F(BundleTest, ResourceURLsStayInsideTheBundle)
{
    std::string path = MakeBundle("r.bundle", "org.kordel.test.resources");
    // Lies beside the bundle, exactly where Resources/../../secret.png leads. The "../.." case
    // below therefore names a file that exists and must be refused for leaving the bundle.
    std::ofstream(mRoot + "/secret.png") << "outside";
    KCFHolder<CFURLRef> url(URLFor(path));
    KCFHolder<CFBundleRef> bundle(CFBundleCreate(nullptr, url));
    ASSERT_TRUE(bundle);
    // A type may be null, empty, or given with or without its dot; the knob rows all reach
    // knob.png. The last row shows that a folder can be found as well.
    struct Found {
        CFStringRef name, type, sub;
        const char* relative;
    } found[] = {
        {CFSTR("knob"), CFSTR("png"), nullptr, "knob.png"},
        {CFSTR("knob.png"), nullptr, nullptr, "knob.png"},
        {CFSTR("knob.png"), CFSTR(""), nullptr, "knob.png"},
        {CFSTR("knob"), CFSTR(".png"), nullptr, "knob.png"},
        {CFSTR("slider"), CFSTR("png"), CFSTR("images"), "images/slider.png"},
        {CFSTR("images"), nullptr, nullptr, "images"},
    };
    for (auto& f : found) {
        KCFHolder<CFURLRef> resource(CFBundleCopyResourceURL(bundle, f.name, f.type, f.sub));
        ASSERT_TRUE(resource) << f.relative;
        EXPECT_EQ(PathOf(resource), path + "/Resources/" + f.relative);
    }
    // The length is passed explicitly because a C string would end at the zero after 'k'.
    const UniChar withNul[] = {u'k', 0, u'x'};
    KCFHolder<CFStringRef> nulName(CFStringCreateWithCharacters(nullptr, withNul, 3));
    // Slashes, "..", control characters and empty or null names give null. "images/slider" is
    // refused although the file exists: a subfolder belongs in sub, as in the table above. The two
    // "absent" rows are ordinary misses.
    struct Refused {
        CFStringRef name, type, sub;
    } refused[] = {
        {CFSTR("../secret"), CFSTR("png"), nullptr},
        {CFSTR("images/slider"), CFSTR("png"), nullptr},
        {CFSTR("\n"), nullptr, nullptr},
        {CFSTR("knob\t"), CFSTR("png"), nullptr},
        {CFSTR(".."), nullptr, nullptr},
        {CFSTR("secret"), CFSTR("png"), CFSTR("..")},
        {CFSTR("secret"), CFSTR("png"), CFSTR("../..")},
        {CFSTR("knob"), CFSTR("png/.."), nullptr},
        {CFSTR("knob"), CFSTR("p\x7fg"), nullptr},
        {nulName.get(), nullptr, nullptr},
        {CFSTR(""), CFSTR("png"), nullptr},
        {nullptr, CFSTR("png"), nullptr},
        {CFSTR("absent"), CFSTR("png"), nullptr},
        {CFSTR("knob"), CFSTR("png"), CFSTR("absent")},
    };
    for (auto& r : refused) EXPECT_EQ(CFBundleCopyResourceURL(bundle, r.name, r.type, r.sub), nullptr);
}

}  // namespace
