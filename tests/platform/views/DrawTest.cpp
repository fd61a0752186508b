// Drawing: bitmap contexts on caller memory, images over caller memory, orientation, transforms and clips,
// and the PNG and JPEG decoders with bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/platform/views/ViewTestSupport.h"

namespace {

// Alpha sits in the top byte of a host-order 32-bit word, so a pixel reads as 0xAARRGGBB through a
// uint32_t on either byte order. That is why the tests can compare whole words, with 0xFFFF0000
// for opaque red.
constexpr CGBitmapInfo kNative = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host;

// Row 0 is the first row in memory, which is the top of the bitmap, so y counts down here while a
// fresh context counts up. The width is in pixels and the index is unchecked, so it suits only
// buffers without row padding and points inside them.
uint32_t At(const std::vector<uint32_t>& px, size_t width, size_t x, size_t y) { return px[y * width + x]; }

// Returns an image the caller must release, or null when the decoder refuses the bytes. Each
// object is released as soon as the next one has been made from it, because the provider keeps its
// own reference to the data and the image takes what it needs from the provider.
CGImageRef Decode(const std::string& bytes, bool png)
{
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), CFIndex(bytes.size()));
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
    CFRelease(data);
    CGImageRef image = png ? CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault)
                           : CGImageCreateWithJPEGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    return image;
}

// The bitwise CRC-32 that PNG puts after each chunk. PngHeader runs it over the chunk type and
// data together, but not over the length field.
uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in without a branch. For example, c = 2 becomes 1, and c = 1 becomes
        // 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// A PNG signature and IHDR chunk claiming width × height, with nothing after it.
std::string PngHeader(uint32_t width, uint32_t height)
{
    std::string s("\x89PNG\r\n\x1a\n", 8);
    // PNG stores numbers high byte first, so a width of 20000 (0x4E20) becomes 00 00 4E 20. The
    // type name is kept in the same array because the checksum has to cover it.
    uint8_t chunk[17] = {'I', 'H', 'D', 'R', uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8),
                         uint8_t(width), uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8),
                         uint8_t(height), 8, 6, 0, 0, 0};
    // The explicit length is needed because the literal begins with NUL bytes and would otherwise
    // give an empty string. The value 13 counts the data only: two four-byte sizes and five single
    // bytes, without the four-letter type.
    s += std::string("\0\0\0\x0d", 4);
    s += std::string(reinterpret_cast<char*>(chunk), 17);
    // A matching checksum keeps a CRC mismatch from being the reason the decoder refuses the
    // header.
    uint32_t crc = Crc32(chunk, 17);
    char c[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    s += std::string(c, 4);
    return s;
}

// The JPEG with its frame header's width set to `width`.
std::string WideJpeg(std::string bytes, uint16_t width)
{
    // FF C0 marks a baseline frame header. After the marker come two bytes of segment length, one
    // of sample precision, two of height and two of width, which puts the width at offsets 7 and
    // 8.
    size_t sof = bytes.find("\xFF\xC0");
    // The bound makes sof + 8 a valid index. An empty result means that no complete frame header
    // was found, and BadImageDataGivesNoImage checks for it.
    if (sof == std::string::npos || sof + 9 > bytes.size()) return {};
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width & 0xFF);
    return bytes;
}

// Overwrites up to six bytes and keeps the length, stopping at the end of the string. The caller
// passes the position of "IDAT" plus 6, which skips the four-letter name and the two-byte zlib
// header so that the damage falls in the compressed data.
std::string Corrupt(std::string bytes, size_t at)
{
    for (size_t i = at; i < at + 6 && i < bytes.size(); ++i) bytes[i] = char(0xA5);
    return bytes;
}

}  // namespace

TEST(Draw, BitmapContextOnCallerMemoryIsYUpAndNativeWritesInPlace)
{
    std::vector<uint32_t> px(4 * 4, 0);
    // A row is 16 bytes, 4 pixels of 4 bytes, so rows follow each other without padding, as At
    // expects.
    CGContextRef c = CGBitmapContextCreate(px.data(), 4, 4, 8, 16, nullptr, kNative);
    ASSERT_NE(c, nullptr);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 1, 1));  // bottom-left in y-up space
    CGContextFlush(c);
    // The unit square at the y-up origin is the last row in memory, so this reads px[3 * 4 + 0] =
    // px[12].
    EXPECT_EQ(At(px, 4, 0, 3), 0xFFFF0000u);
    EXPECT_EQ(At(px, 4, 0, 0), 0u);
    CGContextRelease(c);
}

TEST(Draw, NonNativeLayoutIsWrittenBackAsRGBABytes)
{
    std::vector<uint8_t> bytes(2 * 1 * 4, 0);
    CGContextRef c = CGBitmapContextCreate(bytes.data(), 2, 1, 8, 8, nullptr, kCGImageAlphaPremultipliedLast);
    ASSERT_NE(c, nullptr);
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    CGContextFillRect(c, CGRectMake(1, 0, 1, 1));
    // There is no flush in this test, so the release alone has to bring the finished pixels back
    // into the caller's bytes. The checks must therefore come after it.
    CGContextRelease(c);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(Draw, BadContextAndImageParametersAreRefused)
{
    // The calls below start from a layout that works elsewhere, 4 × 4 at 8 bits with 16-byte rows,
    // and spoil it: 16 bits per component, rows of 8 bytes where 4 pixels need 16, then alpha that
    // is not premultiplied. The 20000-pixel width is tried without caller memory, so no buffer
    // size can be to blame.
    std::vector<uint32_t> px(16);
    EXPECT_EQ(CGBitmapContextCreate(px.data(), 4, 4, 16, 16, nullptr, kNative), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(px.data(), 4, 4, 8, 8, nullptr, kNative), nullptr);  // rows too short
    EXPECT_EQ(CGBitmapContextCreate(px.data(), 4, 4, 8, 16, nullptr, kCGImageAlphaLast), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 20000, 1, 8, 0, nullptr, kNative), nullptr);
    CGDataProviderRef p = CGDataProviderCreateWithData(nullptr, px.data(), 16, nullptr);
    EXPECT_EQ(CGImageCreate(4, 4, 8, 32, 16, nullptr, kNative, p, nullptr, true, 0), nullptr);  // 16 bytes < 64
    CGDataProviderRelease(p);
}

TEST(Draw, ImageWrapsCallerMemoryAndCallsTheReleaseProcedureOnce)
{
    // Static because the release procedure is a plain function pointer: a lambda that captured a
    // local could not convert to one. The assignment below resets it in case the test is repeated
    // in one process.
    static int released;
    released = 0;
    auto* pixels = new uint32_t[4]{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    // The same pointer is passed as info and as data. The procedure frees the array through info,
    // so the test must not touch pixels after the last release.
    CGDataProviderRef provider = CGDataProviderCreateWithData(pixels, pixels, 16, [](void* info, const void*, size_t size) {
        EXPECT_EQ(size, 16u);
        delete[] static_cast<uint32_t*>(info);
        ++released;
    });
    CGImageRef image = CGImageCreate(2, 2, 8, 32, 8, nullptr, kNative, provider, nullptr, true, 0);
    // From here the image alone keeps the provider, and through it the pixels, alive.
    CGDataProviderRelease(provider);
    ASSERT_NE(image, nullptr);
    // Equal addresses show that the image reads the caller's memory and not a copy.
    EXPECT_EQ(KCGImageGetBytes(image), reinterpret_cast<const uint8_t*>(pixels));
    EXPECT_EQ(KCGImageGetPixel(image, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(released, 0);
    // The retain makes two references, so the first release below must leave the pixels alone and
    // only the second may run the procedure.
    CGImageRetain(image);
    CGImageRelease(image);
    EXPECT_EQ(released, 0);
    CGImageRelease(image);
    EXPECT_EQ(released, 1);
}

TEST(Draw, ImagesAreUprightInTheirOwnCoordinateConventions)
{
    // A 1×2 image: red row on top, blue row below.
    uint32_t pixels[2] = {0xFFFF0000u, 0xFF0000FFu};
    // No release procedure is given because the pixels are on the stack. The image has to be
    // released before this function returns.
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels, 8, nullptr);
    CGImageRef image = CGImageCreate(1, 2, 8, 32, 4, nullptr, kNative, provider, nullptr, false, 0);
    CGDataProviderRelease(provider);
    std::vector<uint32_t> px(2);
    CGContextRef c = CGBitmapContextCreate(px.data(), 1, 2, 8, 4, nullptr, kNative);
    CGContextDrawImage(c, CGRectMake(0, 0, 1, 2), image);
    CGContextFlush(c);
    EXPECT_EQ(px[0], 0xFFFF0000u);  // memory row 0 is the top of the bitmap
    EXPECT_EQ(px[1], 0xFF0000FFu);
    // Flipped to top-down coordinates as views see them: HIViewDrawCGImage keeps the image upright.
    CGContextTranslateCTM(c, 0, 2);
    // Together with the move by 2 before it, this maps y to 2 - y, so y = 0 is now the top edge. A
    // plain CGContextDrawImage would come out upside down in this space.
    CGContextScaleCTM(c, 1, -1);
    // Wipes the first drawing; otherwise its pixels, which have the same colours in the same
    // places, would satisfy the checks below.
    CGContextClearRect(c, CGRectMake(0, 0, 1, 2));
    HIRect r = CGRectMake(0, 0, 1, 2);
    HIViewDrawCGImage(c, &r, image);
    CGContextFlush(c);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFF0000FFu);
    CGContextRelease(c);
    CGImageRelease(image);
}

TEST(Draw, TransformsAndClipsPlacePixelsWhereTheySay)
{
    std::vector<uint32_t> px(10 * 10, 0);
    CGContextRef c = CGBitmapContextCreate(px.data(), 10, 10, 8, 40, nullptr, kNative);
    CGContextTranslateCTM(c, 0, 10);
    CGContextScaleCTM(c, 1, -1);  // top-down from here
    // Saved after the flip, so the restore removes the move and the turn but keeps the top-down
    // space for the clip test.
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, 5, 5);
    CGContextRotateCTM(c, float(M_PI / 2));  // +x turns toward +y: clockwise on screen
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    // The turn about (5, 5) sends (x, y) to (5 - y, 5 + x), so this rectangle covers column 4,
    // rows 6 to 8. The checks read (4, 7) inside it and (7, 5), which would be blue if the turn
    // were lost.
    CGContextFillRect(c, CGRectMake(1, 0, 3, 1));  // lands below the centre after the turn
    CGContextRestoreGState(c);
    CGContextClipToRect(c, CGRectMake(0, 0, 2, 2));
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    // The fill covers the whole bitmap, so only the clip can keep (2, 2) empty while (1, 1) turns
    // red.
    CGContextFillRect(c, CGRectMake(0, 0, 10, 10));
    CGContextFlush(c);
    EXPECT_EQ(At(px, 10, 4, 7), 0xFF0000FFu);
    EXPECT_EQ(At(px, 10, 7, 5), 0u);
    EXPECT_EQ(At(px, 10, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(At(px, 10, 2, 2), 0u);
    // The vertical scale is still -1, which shows that the restore brought back the flipped matrix
    // and not the initial one.
    EXPECT_EQ(CGContextGetCTM(c).d, -1.0f);
    CGContextRelease(c);
}

TEST(Draw, DecodersGivePremultipliedNativePixelsInAlignedRows)
{
    CGImageRef png = Decode(ReadFile(Fixture("halfblue.png")), true);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(CGImageGetWidth(png), 4u);
    EXPECT_EQ(CGImageGetHeight(png), 3u);
    EXPECT_EQ(CGImageGetBitmapInfo(png), kNative);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(KCGImageGetBytes(png)) % 16, 0u);
    EXPECT_EQ(CGImageGetBytesPerRow(png) % 16, 0u);
    uint32_t p = KCGImageGetPixel(png, 2, 1);
    EXPECT_NEAR(double(p >> 24), 128, 1);
    // Full blue at alpha 128 is stored as 255 * 128 / 255 = 128, equal to the alpha. Without
    // premultiplication it would be 255.
    EXPECT_EQ(p & 0xFF, p >> 24);  // blue premultiplied by its alpha
    EXPECT_EQ((p >> 8) & 0xFFFF, 0u);
    CGImageRelease(png);

    CGImageRef jpeg = Decode(ReadFile(Fixture("red.jpg")), false);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(CGImageGetWidth(jpeg), 8u);
    uint32_t q = KCGImageGetPixel(jpeg, 3, 3);
    EXPECT_EQ(q >> 24, 0xFFu);
    // JPEG is lossy, so red and blue are held to ranges and not to exact values.
    EXPECT_GT((q >> 16) & 0xFF, 0xF0u);
    EXPECT_LT(q & 0xFF, 0x10u);
    CGImageRelease(jpeg);
}

TEST(Draw, BadImageDataGivesNoImage)
{
    std::string png = ReadFile(Fixture("halfblue.png")), jpeg = ReadFile(Fixture("red.jpg"));
    // asPng picks the decoder, not the kind of data, which lets a valid file be handed to the
    // wrong decoder.
    struct Case {
        const char* what;
        std::string bytes;
        bool asPng;
    } cases[] = {
        {"truncated PNG", ReadFile(Fixture("truncated.png")), true},
        {"truncated JPEG", ReadFile(Fixture("truncated.jpg")), false},
        {"JPEG read as PNG", jpeg, true},
        {"PNG read as JPEG", png, false},
        {"empty", "", true},
        {"garbage", std::string(300, '\x55'), false},
        {"PNG with corrupt compressed pixels", Corrupt(png, png.find("IDAT") + 6), true},
        {"PNG header claiming 20000 × 10", PngHeader(20000, 10), true},
        {"PNG header claiming 10 × 16385", PngHeader(10, 16385), true},
        {"JPEG with its start-of-frame cut", jpeg.substr(0, 30), false},
        {"JPEG header claiming 20000 × 6", WideJpeg(jpeg, 20000), false},
    };
    // 8 is the fixture's own width, so this patch changes nothing if it lands on the right bytes.
    // It also shows that the frame header was found; without one, the 20000-wide case would be an
    // empty string and be refused for that alone.
    ASSERT_FALSE(WideJpeg(jpeg, 8).empty());
    CGImageRef same = Decode(WideJpeg(jpeg, 8), false);  // the patch itself leaves a valid file
    EXPECT_NE(same, nullptr);
    CGImageRelease(same);
    for (const auto& c : cases) {
        CGImageRef image = Decode(c.bytes, c.asPng);
        EXPECT_EQ(image, nullptr) << c.what;
        // Releasing null is allowed, and an image that should not exist is still freed when the
        // check above fails.
        CGImageRelease(image);
    }
}

TEST(Draw, TextDrawsGlyphPixelsAtItsBaselineAndMeasures)
{
    std::vector<uint32_t> px(60 * 20, 0);
    CGContextRef c = CGBitmapContextCreate(px.data(), 60, 20, 8, 240, nullptr, kNative);
    CGContextSelectFont(c, "DejaVu Sans-Bold", 14, kCGEncodingMacRoman);
    CGFloat width, ascent, descent;
    KCGContextMeasureText(c, "Wide", 4, &width, &ascent, &descent);
    EXPECT_GT(width, 20);
    EXPECT_GT(ascent, 8);
    EXPECT_GT(descent, 1);
    CGContextSetRGBFillColor(c, 0, 0, 0, 1);
    CGContextShowTextAtPoint(c, 2, 5, "Wide", 4);  // baseline 5 units above the bottom (y up)
    CGContextFlush(c);
    int inked = 0, belowBaseline = 0;
    for (size_t y = 0; y < 20; ++y)
        for (size_t x = 0; x < 60; ++x)
            if (At(px, 60, x, y) >> 24) {
                ++inked;
                // With 20 rows and the baseline 5 units up, row 15 is the first one below the
                // baseline. It is left out to tolerate edge smoothing.
                if (y > 15) ++belowBaseline;
            }
    EXPECT_GT(inked, 20);
    EXPECT_EQ(belowBaseline, 0);  // "Wide" has no descenders
    // Drawing moves the text position on by the width of the text, from 2 to about 2 + width. One
    // unit is allowed for rounding.
    EXPECT_GT(CGContextGetTextPosition(c).x, 2 + width - 1);
    CGContextRelease(c);
}
