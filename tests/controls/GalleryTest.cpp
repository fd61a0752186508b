// The gallery: `--snapshot` writes a picture of every control in either window kind, and the pixels show
// each control at its chosen value; bad options fail with a line and a status.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/controls/ControlFixture.h"

using namespace ControlTest;

namespace {

// The strings are taken by value because argv needs writable characters: a.data() points into this
// function's own copies, which stay alive until KordelGalleryMain returns. The program name goes
// first, as on a real command line, so the options start at index 1.
int RunGallery(std::vector<std::string> args)
{
    std::vector<char*> argv;
    static std::string name = "kordel-gallery";
    argv.push_back(name.data());
    for (std::string& a : args) argv.push_back(a.data());
    return KordelGalleryMain(int(argv.size()), argv.data());
}

// Returns an image the caller must release, or null if the file can't be opened or decoded.
CGImageRef ReadPNG(const std::string& path)
{
    KCFHolder<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const uint8_t*>(path.c_str()), CFIndex(path.size()), false));
    CGDataProviderRef provider = CGDataProviderCreateWithURL(url);
    CGImageRef image = provider ? CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault)
                                : nullptr;
    // The image keeps its own hold on the provider, so this reference can go at once.
    CGDataProviderRelease(provider);
    return image;
}

}  // namespace

class GalleryTest : public ::testing::TestWithParam<bool> {};

TEST_P(GalleryTest, SnapshotShowsEveryControlAtItsValue)
{
    // The process id and the suffix keep parallel runs and the two window kinds from sharing a
    // file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kordel-gallery-" + std::to_string(getpid()) + (GetParam() ? "-c" : "-n") + ".png"))
                                 .string();
    ASSERT_EQ(RunGallery({"--snapshot", path, GetParam() ? "--compositing" : "--no-compositing"}), 0);
    CGImageRef shot = ReadPNG(path);
    // Removed before the check below, so a picture that fails to decode leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(CGImageGetWidth(shot), size_t(KordelGallery::kWindowWidth));
    auto at = [&](int x, int y) { return KCGImageGetPixel(shot, size_t(x), size_t(y)); };
    using namespace KordelGallery;
    EXPECT_TRUE(Near(at(470, 350), kBackgroundColor)) << Hex(at(470, 350));
    // Equal steps right and down of the centre at (52, 52) meet a pointer turned 135° clockwise; 8
    // and 8 is about 11.3 points out.
    EXPECT_TRUE(Near(at(52 + 8, 52 + 8), kKnobPointerColor)) << "knob at its maximum " << Hex(at(60, 60));
    EXPECT_TRUE(Near(at(114, 174), kThumbColor)) << "vertical slider at its minimum " << Hex(at(114, 174));
    EXPECT_TRUE(Near(at(108, 30), kTrackColor)) << Hex(at(108, 30));
    // This probe and the next share a column: lit at y 110 and unlit at y 30 shows that the meter
    // fills from the bottom.
    EXPECT_TRUE(Near(at(150, 110), kMeterLitColor)) << "meter half lit " << Hex(at(150, 110));
    EXPECT_TRUE(Near(at(150, 30), kMeterUnlitColor)) << Hex(at(150, 30));
    EXPECT_TRUE(Near(at(174, 115), kMeterLitColor)) << "partial meter's bottom segment " << Hex(at(174, 115));
    EXPECT_TRUE(Near(at(174, 60), kMeterUnlitColor));
    EXPECT_TRUE(Near(at(240, 50), kPadHandleColor)) << "XY handle " << Hex(at(240, 50));
    EXPECT_TRUE(Near(at(22, 202), kButtonOnColor)) << Hex(at(22, 202));
    EXPECT_TRUE(Near(at(215, 203), kPopupBackColor)) << Hex(at(215, 203));
    EXPECT_TRUE(Near(at(25, 245), WaveColor(2))) << Hex(at(25, 245));
    EXPECT_TRUE(Near(at(85, 255), ToggleColor(1))) << Hex(at(85, 255));
    EXPECT_TRUE(Near(at(115, 250), kValueTextThumbColor)) << Hex(at(115, 250));
    EXPECT_TRUE(Near(at(295, 258), kTextBackColor)) << Hex(at(295, 258));
    EXPECT_TRUE(Near(at(430, 250), kPaneColor2)) << "the multi-pane's second page " << Hex(at(430, 250));
    CGImageRelease(shot);
}

INSTANTIATE_TEST_SUITE_P(WindowKinds, GalleryTest, ::testing::Bool(), ControlTest::KindName);

TEST(GalleryCommandLine, MistakesFailWithAStatus)
{
    // A missing path and an unknown option both give status 2; a failed write need only be
    // non-zero.
    EXPECT_EQ(RunGallery({"--snapshot"}), 2);
    EXPECT_EQ(RunGallery({"--frobnicate"}), 2);
    EXPECT_EQ(RunGallery({"--help"}), 0);
    EXPECT_NE(RunGallery({"--snapshot", "/nonexistent-folder/x.png"}), 0);
}
