// The image cache and the graphics helpers: one decode per file, shared references, JPEG data under a PNG
// name, misses that are not cached, Reset, the cached pixel format, safe names, aligned buffers, conversions
// and font selection from a font-style record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#ifndef KORDEL_VIEWS_FIXTURES
// Used only when the build names no fixture folder; KORDEL_SOURCE_DIR must be a string literal for
// the two to join.
#define KORDEL_VIEWS_FIXTURES KORDEL_SOURCE_DIR "/tests/platform/views/fixtures"
#endif

#include "controls/AUGUI.h"
#include "controls/TImageCache.h"
#include "tests/platform/views/ViewTestSupport.h"

namespace {

// The cache is static, so it is emptied before and after each test to keep images and counts from
// leaking between them. SetUp fills a temporary bundle with the files that the tests look up
// through Get.
class ImageCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        TImageCache::Reset();
        bundle.Copy(Fixture("halfblue.png"), "blue.png");
        bundle.Copy(Fixture("red.jpg"), "Back.png");
        // The bytes begin with a real PNG signature and then turn to junk, so the file is found
        // but can't be decoded.
        bundle.Write("broken.png", "\x89PNG\r\n\x1a\nnot really");
        std::filesystem::create_directories(bundle.Resources() + "/skin");
        bundle.Copy(Fixture("halfblue.png"), "skin/deep.png");
        // The unnamed stream closes at the end of this statement, so the file is fully written
        // before a test looks for it.
        std::ofstream(bundle.Path() + "/outside.png") << ReadFile(Fixture("halfblue.png"));
        ASSERT_NE(bundle.Bundle(), nullptr);
    }
    void TearDown() override { TImageCache::Reset(); }
    // Turns the C strings into CFStrings for one lookup and releases them again; a null type or
    // sub is passed on as null and must not reach CFRelease. The caller owns a reference to the
    // image returned and has to release it.
    CGImageRef Get(const char* name, const char* type = nullptr, const char* sub = nullptr)
    {
        CFStringRef n = Str(name), t = type ? Str(type) : nullptr, s = sub ? Str(sub) : nullptr;
        CGImageRef image = TImageCache::GetImage(bundle.Bundle(), n, t, s);
        CFRelease(n);
        if (t) CFRelease(t);
        if (s) CFRelease(s);
        return image;
    }
    TempBundle bundle;
};

}  // namespace

TEST_F(ImageCache, TwoLookupsShareOneImageEachWithItsOwnReference)
{
    uint32_t decodes = KCGGetDecodeCount();
    CGImageRef a = Get("blue.png");
    ASSERT_NE(a, nullptr);
    // The count is read and not assumed, because references other than the caller's may be in it;
    // only the rise of one matters.
    CFIndex afterFirst = KCGImageGetRetainCount(a);
    // Name and type given apart lead to the same file as "blue.png", so this must hit the entry
    // made above.
    CGImageRef b = Get("blue", "png");
    EXPECT_EQ(a, b);
    EXPECT_EQ(KCGImageGetRetainCount(a), afterFirst + 1);
    EXPECT_EQ(TImageCache::GetCount(), 1);
    EXPECT_EQ(KCGGetDecodeCount(), decodes + 1);
    CGImageRelease(a);
    CGImageRelease(b);
}

TEST_F(ImageCache, CachedImagesArePremultipliedNativePixelsInAlignedMemory)
{
    CGImageRef a = Get("blue.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(CGImageGetBitmapInfo(a), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    // Rows are packed at four bytes a pixel, so the 16-byte alignment checked next holds for the
    // start of the pixels, not for every row.
    EXPECT_EQ(CGImageGetBytesPerRow(a), 4 * CGImageGetWidth(a));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(KCGImageGetBytes(a)) % 16, 0u);
    uint32_t p = KCGImageGetPixel(a, 1, 1);
    EXPECT_NEAR(double(p >> 24), 128, 1);
    // Pure blue at half alpha is stored as about 128 once premultiplied, equal to its alpha;
    // unmultiplied it would be 255.
    EXPECT_EQ(p & 0xFF, p >> 24);
    CGImageRelease(a);
}

TEST_F(ImageCache, JpegDataUnderAPngNameStillLoads)
{
    CGImageRef back = Get("Back", "png");
    ASSERT_NE(back, nullptr);
    // Red sits in bits 16 to 23. The check allows anything above 0xF0 because JPEG is lossy.
    EXPECT_GT((KCGImageGetPixel(back, 2, 2) >> 16) & 0xFF, 0xF0u);
    CGImageRelease(back);
}

TEST_F(ImageCache, MissesAndBadFilesAreNotCachedAndUnsafeNamesFindNothing)
{
    // The second round repeats both lookups after a failure, and the count of 0 afterwards shows
    // that neither left an entry.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Get("missing.png"), nullptr);
        EXPECT_EQ(Get("broken.png"), nullptr);
    }
    EXPECT_EQ(TImageCache::GetCount(), 0);
    EXPECT_EQ(Get(""), nullptr);
    EXPECT_EQ(TImageCache::GetImage(bundle.Bundle(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(TImageCache::GetImage(nullptr, CFSTR("blue.png"), nullptr, nullptr), nullptr);
    // A name can't carry a path, even to a file that exists, as skin/deep.png does; the subfolder
    // has its own argument.
    for (const char* bad : {"../outside.png", "skin/deep.png", "..", "/etc/hostname"}) EXPECT_EQ(Get(bad), nullptr) << bad;
    EXPECT_EQ(Get("deep.png", nullptr, "../skin"), nullptr);
    CGImageRef deep = Get("deep.png", nullptr, "skin");  // a plain subfolder is fine
    EXPECT_NE(deep, nullptr);
    CGImageRelease(deep);
}

TEST_F(ImageCache, ResetDecodesAgainWhileHeldImagesStayDrawable)
{
    CGImageRef held = Get("blue.png");
    ASSERT_NE(held, nullptr);
    TImageCache::Reset();
    EXPECT_EQ(TImageCache::GetCount(), 0);
    CGImageRef fresh = Get("blue.png");
    // Comparing pointers is sound here because held is still alive, so its address can't have been
    // reused for the new image.
    EXPECT_NE(fresh, held);
    CGImageRelease(fresh);
    TImageCache::Reset();
    std::vector<uint32_t> px(4 * 3, 0);
    CGContextRef c = CGBitmapContextCreate(px.data(), 4, 3, 8, 16, nullptr,
                                           kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    CGContextDrawImage(c, CGRectMake(0, 0, 4, 3), held);
    CGContextFlush(c);
    // Index 5 is column 1 of row 1 in a buffer 4 pixels wide, a pixel from the half-transparent
    // image.
    EXPECT_NEAR(double(px[5] >> 24), 128, 1);
    CGContextRelease(c);
    CGImageRelease(held);
}

TEST_F(ImageCache, PreRenderingKeepsThePixelsOfAnyLayout)
{
    uint8_t rgba[2 * 4] = {255, 0, 0, 255, 0, 0, 128, 128};  // bytes R, G, B, A: opaque red, half blue
    CGDataProviderRef p = CGDataProviderCreateWithData(nullptr, rgba, sizeof rgba, nullptr);
    // The provider refers to rgba without copying it, so the array must outlive source. The image
    // keeps its own reference to the provider, which can be released at once.
    CGImageRef source = CGImageCreate(2, 1, 8, 32, 8, nullptr, kCGImageAlphaPremultipliedLast, p, nullptr, true, 0);
    CGDataProviderRelease(p);
    CGImageRef pre = TImageCache::PreRenderImage(source);
    ASSERT_NE(pre, nullptr);
    EXPECT_EQ(KCGImageGetPixel(pre, 0, 0), 0xFFFF0000u);
    // The source is already premultiplied, so blue 128 at alpha 128 only changes byte order;
    // multiplying again would give about 64.
    EXPECT_EQ(KCGImageGetPixel(pre, 1, 0), 0x80000080u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(KCGImageGetBytes(pre)) % 16, 0u);
    EXPECT_EQ(TImageCache::PreRenderImage(nullptr), nullptr);
    CGImageRelease(pre);
    CGImageRelease(source);
}

TEST(AUGUI, AlignedBuffersAreZeroedAtSixteenByteBoundaries)
{
    std::vector<void*> bases;
    for (size_t size : {1, 3, 15, 16, 17, 100, 4096, 100000}) {
        void* base = nullptr;
        // The aligned pointer may lie inside the block, so base is what has to be kept and passed
        // to free, never p.
        auto* p = static_cast<uint8_t*>(AUGUI::malloc_aligned(size, base));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_GE(p, static_cast<uint8_t*>(base));
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size;
        std::memset(p, 0xAB, size);
        bases.push_back(base);
    }
    for (void* b : bases) std::free(b);
}

TEST(AUGUI, RectanglesAndPointsConvert)
{
    EXPECT_TRUE(CGRectEqualToRect(AUGUI::RectForCGImage(nullptr), CGRectZero));
    Rect q;
    // The negative width is normalised first, then each edge loses its fraction: x 6.7 and 10.9
    // give 6 and 10, y 20.5 and 51.2 give 20 and 51. Adding a truncated height to a truncated top
    // would give 50.
    AUGUI::HIRectToQDRect(CGRectMake(10.9f, 20.5f, -4.2f, 30.7f), q);
    EXPECT_EQ(q.left, 6);   // min x = 6.7
    EXPECT_EQ(q.right, 10);
    EXPECT_EQ(q.top, 20);
    EXPECT_EQ(q.bottom, 51);
    WindowRef w = nullptr;
    Rect content{50, 100, 150, 300};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &content, &w), noErr);
    // Point lists v before h, and Rect lists top before left: 5 + 50 gives v 55, 7 + 100 gives h
    // 107.
    Point p{5, 7};
    AUGUI::ConvertWindowPointToGlobal(w, p);
    EXPECT_EQ(p.h, 107);
    EXPECT_EQ(p.v, 55);
    AUGUI::ConvertGlobalToWindowPoint(w, p);
    EXPECT_EQ(p.h, 7);
    EXPECT_EQ(p.v, 5);
    ReleaseWindow(w);
}

TEST(AUGUI, FontStyleRecordsSelectSizeFaceAndColour)
{
    WindowRef w = nullptr;
    Rect content{0, 0, 40, 40};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &content, &w), noErr);
    // The font calls below act on the current port, so the window's port must be made current
    // before its text size and face are read back.
    SetPortWindowPort(w);
    ControlFontStyleRec rec{};
    rec.flags = kControlUseSizeMask | kControlUseForeColorMask | kControlUseFaceMask;
    rec.size = 17;
    rec.style = 0x101;  // the face is the low byte: bold
    rec.foreColor = {0, 0xFFFF, 0};
    std::vector<uint32_t> px(4, 0);
    CGContextRef c = CGBitmapContextCreate(px.data(), 2, 2, 8, 8, nullptr,
                                           kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    AUGUI::SetFontFromFontStyleRec(c, rec, kThemeSmallSystemFont, kThemeTextColorPushButtonActive);
    EXPECT_EQ(KPortGetTextSize(GetWindowPort(w)), 17);
    EXPECT_EQ(KPortGetTextFace(GetWindowPort(w)), bold);
    CGContextFillRect(c, CGRectMake(0, 0, 2, 2));
    CGContextFlush(c);
    // Opaque green shows that the record's colour won over the theme colour passed in, and that it
    // reached the context's fill.
    EXPECT_EQ(px[0], 0xFF00FF00u);
    // A theme font ID in the record without "add to": the record's own settings do not apply.
    rec.flags = kControlUseThemeFontIDMask | kControlUseSizeMask;
    rec.font = kThemeSystemFont;
    AUGUI::SetFontFromFontStyleRec(nullptr, rec, kThemeSmallSystemFont, kThemeTextColorPushButtonInactive);
    // The record still holds size 17 with its flag set, yet the theme font's 13 wins.
    EXPECT_EQ(KPortGetTextSize(GetWindowPort(w)), 13);
    RGBColor fore;
    GetForeColor(&fore);
    // The colour flag is now off, so the theme's inactive text colour applies; the record's green
    // would have red 0.
    EXPECT_EQ(fore.red, 0x7FFF);
    rec.flags |= kControlAddToMetaFontMask;
    // With the "add to" flag the record's size is laid over the theme font, and 17 returns.
    AUGUI::SetFontFromFontStyleRec(nullptr, rec, kThemeSmallSystemFont, kThemeTextColorPushButtonInactive);
    EXPECT_EQ(KPortGetTextSize(GetWindowPort(w)), 17);
    CGContextRelease(c);
    ReleaseWindow(w);
}
