// kordel editor end to end: the effect and its editor loaded from the bundle folder through the component
// manager, the control list, a replayed script and its JSON, snapshots of both window kinds and at both
// scales, and mistakes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

#include "engine/CKordelParameters.h"
#include "hosts/editor/EditorHost.h"
#include "platform/draw/Draw.h"
#include "tests/support/TempConfigHome.h"

namespace {

// Runs the host's main function inside the test process, so a case checks its exit status, its two
// output streams and the files it leaves in the temporary home.
class EditorHostTest : public ::testing::Test {
protected:
    // Both captures end before the return, so the test's own messages are not swallowed. out and
    // err hold the latest run only; read them before calling Run again.
    int Run(const std::vector<std::string>& args)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = KordelEditorMain(args);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return status;
    }
    std::string Script(const std::string& text)
    {
        // The name is fixed, so a second script in the same test replaces the first. The temporary
        // stream closes at the end of its statement, which puts the text on disk before the path
        // is handed out.
        const std::string path = home.Path() + "/script.txt";
        std::ofstream(path) << text;
        return path;
    }
    // Width and height from a PNG file's header.
    static std::pair<int, int> PngSize(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        unsigned char header[24] = {};
        in.read(reinterpret_cast<char*>(header), sizeof header);
        // A short or missing file and a wrong signature give 0 by 0, which matches no expected
        // size.
        if (!in || header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
        auto word = [&](int at) { return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3]; };
        // A PNG has its width at byte 16 and its height at byte 20, after the signature and the
        // first chunk's length and type, both with the high byte first. The bytes 00 00 02 F8 make
        // 2 * 256 + 248 = 760.
        return {word(16), word(20)};
    }

    // A PNG's or JPEG's pixels, or null.
    static CGImageRef LoadImage(const std::string& path)
    {
        KCFHolder<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const uint8_t*>(path.c_str()), CFIndex(path.size()), false));
        CGDataProviderRef provider = url ? CGDataProviderCreateWithURL(url) : nullptr;
        CGImageRef image = provider ? CGImageCreateWithPNGDataProvider(provider, nullptr, false, 0) : nullptr;
        // Snapshots are PNG and the skin's background is JPEG, so the second decoder is tried on
        // the same provider when the first gives nothing. The caller releases the image.
        if (!image && provider) image = CGImageCreateWithJPEGDataProvider(provider, nullptr, false, 0);
        CGDataProviderRelease(provider);
        return image;
    }

    TempConfigHome home;
    std::string out, err;
};

// An ID in the listing is a pair of signature and number, and both must match. Without a match the
// result is a JSON null, which is_null detects.
nlohmann::json FindControl(const nlohmann::json& controls, const std::string& signature, int number)
{
    for (const auto& c : controls["controls"])
        if (c["id"][0] == signature && c["id"][1] == number) return c;
    return nullptr;
}

}  // namespace

TEST_F(EditorHostTest, ListsEveryControlWithItsParameterAndWindowBounds)
{
    ASSERT_EQ(Run({"--list-controls"}), 0) << err;
    const auto list = nlohmann::json::parse(out);
    std::set<int> bound;
    for (const auto& c : list["controls"])
        if (!c["parameter"].is_null()) bound.insert(c["parameter"].get<int>());
    for (int p = 0; p < 32; ++p) {
        // Only writable parameters must have a control; one that can't be set may go without.
        if (kKordelParameters[p].flags & kKordelParFlagWritable) {
            EXPECT_TRUE(bound.count(p)) << p;
        }
    }
    const auto sync = FindControl(list, "SYNC", 0);
    ASSERT_FALSE(sync.is_null());
    EXPECT_EQ(sync["bounds"], nlohmann::json({188, 218, 76, 28}));
    EXPECT_EQ(sync["visible"], true);
    // SYNC raises a request in the engine and sets no parameter, so its entry is null.
    EXPECT_EQ(sync["parameter"], nullptr);
    const auto pad = FindControl(list, "XYpn", 0);
    EXPECT_EQ(pad["kind"], "vemo:xypn");
    EXPECT_EQ(pad["class"], "org.kordel.Kordel.xy");
    // The hidden source pages are listed too.
    const auto centreGain = FindControl(list, "AUid", 5);
    EXPECT_EQ(centreGain["visible"], false);
    EXPECT_EQ(centreGain["parameter"], 5);
}

TEST_F(EditorHostTest, ScriptDrivesTheEditorAndPrintsTheState)
{
    // The steps run in order: the drag moves the speed knob up 10 points, the context click starts
    // learning on the Tempo knob, the click at 360 442 switches parameter 27 on, and the one at
    // 588 296 opens the CENTRE tab.
    const std::string script = Script(
        "# comments and blank lines are skipped\n"
        "\n"
        "drag 61 146 61 136 10\n"
        "context-click 151 146\n"
        "click 360 442\n"
        "set-param 0 7.5\n"
        "click 588 296\n"
        "wait 10\n");
    const std::string png = home.Path() + "/after.png";
    ASSERT_EQ(Run({"--no-compositing", "--script", script, "--snapshot", png}), 0) << err;
    const auto state = nlohmann::json::parse(out);
    // The knob starts in the middle of its scale, at 1x, and 10 points add a fifth: 0.5 becomes
    // 0.7, and 0.25 * 16^0.7 is about 1.74.
    EXPECT_NEAR(state["params"]["23"].get<double>(), 0.25 * std::pow(16.0, 0.7), 0.02);
    EXPECT_EQ(state["params"]["27"], 1.0);
    EXPECT_EQ(state["params"]["0"], 7.5);
    EXPECT_EQ(state["property_100000"], 24);
    EXPECT_EQ(state["params"].size(), 32u);
    EXPECT_EQ(PngSize(png), std::make_pair(760, 520));
}

TEST_F(EditorHostTest, SnapshotsOfBothWindowKinds)
{
    for (const char* kind : {"--compositing", "--no-compositing"}) {
        // Skipping the two dashes names the files compositing.png and no-compositing.png, so
        // neither run can pass on the other's picture.
        const std::string png = home.Path() + "/" + (kind + 2) + ".png";
        ASSERT_EQ(Run({kind, "--snapshot", png}), 0) << err;
        EXPECT_EQ(out, "");
        EXPECT_EQ(PngSize(png), std::make_pair(760, 520)) << kind;
    }
}

TEST_F(EditorHostTest, SnapshotsAtScaleOneAndTwo)
{
    const std::string one = home.Path() + "/x1.png", two = home.Path() + "/x2.png";
    ASSERT_EQ(Run({"--scale", "1", "--snapshot", one}), 0) << err;
    ASSERT_EQ(Run({"--scale", "2", "--snapshot", two}), 0) << err;
    EXPECT_EQ(PngSize(one), std::make_pair(760, 520));
    EXPECT_EQ(PngSize(two), std::make_pair(1520, 1040));
    CGImageRef a = LoadImage(one), b = LoadImage(two);
    ASSERT_TRUE(a && b);
    // Each of the three colour channels may differ by up to 12, and the top byte is ignored: 0x40
    // against 0x4C passes, against 0x4D fails.
    auto near = [](uint32_t p, uint32_t q) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 12) return false;
        return true;
    };
    // The same editor: flat places (the window's corner, the selected tab's fill, a knob's body) match at
    // twice the coordinates.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{700, 500}, {488, 296}, {61, 152}, {140, 380}})
        EXPECT_TRUE(near(KCGImageGetPixel(a, size_t(x), size_t(y)), KCGImageGetPixel(b, size_t(2 * x), size_t(2 * y))))
            << x << "," << y << ": " << std::hex << KCGImageGetPixel(a, size_t(x), size_t(y)) << " against "
            << KCGImageGetPixel(b, size_t(2 * x), size_t(2 * y));
    // Drawn at the density, not enlarged: the title shows the skin's double-density background pixel for
    // pixel.
    CGImageRef art = LoadImage(std::string(KORDEL_BUNDLE_DIR) + "/Resources/AUBackground@2x.jpg");
    ASSERT_TRUE(art);
    // Counted and checked once, as the area has 232 * 56 = 12992 pixels and a check on each could
    // flood the log. In window points it runs from 24, 12 to 140, 40.
    int differing = 0;
    for (size_t y = 24; y < 80; ++y)
        for (size_t x = 48; x < 280; ++x)
            if (!near(KCGImageGetPixel(b, x, y), KCGImageGetPixel(art, x, y))) ++differing;
    EXPECT_EQ(differing, 0);
    CGImageRelease(art);
    CGImageRelease(a);
    CGImageRelease(b);
    ASSERT_EQ(Run({"--scale", "3", "--snapshot", two}), 2);
    EXPECT_NE(err.find("--scale takes 1 or 2"), std::string::npos) << err;
}

TEST_F(EditorHostTest, MistakesFailWithOneLine)
{
    // Status 2 goes with a wrong option or script line, 1 with a script that can't be read. says
    // is a part of the message, and the number between colons is the script's line, counted from
    // 1.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--snapshot"}, 2, "--snapshot needs a file name"},
        {{"--script", "/nonexistent/script"}, 1, "cannot read the script"},
        {{"--script", "SCRIPT:jump 1 2\n"}, 2, ":1: unknown command \"jump\""},
        {{"--script", "SCRIPT:click 1\n"}, 2, ":1: needs X Y"},
        {{"--script", "SCRIPT:wait 10\ndrag 1 2 3 4 5 hyper\n"}, 2, ":2: unknown modifier \"hyper\""},
        {{"--script", "SCRIPT:set-param 32 1\n"}, 2, "needs a parameter ID from 0 to 31"},
        {{"--script", "SCRIPT:key f13\n"}, 2, "unknown key \"f13\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // An argument that begins with SCRIPT: carries the script's text, because the file's path
        // is known only at run time. It is swapped for the path of a file with the text after
        // those 7 characters; other arguments stay as they are.
        for (auto& a : args)
            if (a.rfind("SCRIPT:", 0) == 0) a = Script(a.substr(7));
        EXPECT_EQ(Run(args), c.status) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // Exactly one line break: the message stands alone, with no usage text after it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}
