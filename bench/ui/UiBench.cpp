// View-system benchmarks: an image file decoded once per process however often it is asked for, and
// drawing a 64×64 image upright, the same image rotated, and a line of text into a window, each timed
// per call. Prints one line per figure.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controls/TImageCache.h"
#include "platform/views/HIToolbox.h"

namespace {

// The median of seven runs of `iterations` calls, in microseconds per call.
double Measure(int iterations, const std::function<void()>& body)
{
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i) body();
        auto end = std::chrono::steady_clock::now();
        // The time of calling through std::function is part of each figure.
        runs.push_back(std::chrono::duration<double, std::micro>(end - start).count() / iterations);
    }
    std::sort(runs.begin(), runs.end());
    // The median keeps one disturbed run from moving the figure: index 7 / 2 = 3 has three runs on
    // either side.
    return runs[runs.size() / 2];
}

// A 64×64 image with alpha, written as a PNG file into a temporary bundle's resources.
std::string MakeBundle()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kordel-bench-ui-XXXXXX").string();
    // mkdtemp writes the directory's real name over the Xs in place, so on success pattern itself
    // is the path.
    std::string root = mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
    std::string bundle = root + "/Bench.bundle";
    std::filesystem::create_directories(bundle + "/Resources");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before main opens the bundle.
    std::ofstream(bundle + "/Info.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier"
                                             "</key><string>org.kordel.bench.ui</string></dict></plist>";
    // The null data and the 0 bytes per row leave the pixel memory and its row stride to the
    // context.
    CGContextRef c = CGBitmapContextCreate(nullptr, 64, 64, 8, 0, nullptr,
                                           kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    // Eight concentric discs, each inset 4 more on every side: the first is 64 wide at 0, the last
    // 64 - 56 = 8 wide at 28. Alpha climbs from 0.5 to 0.9375, so drawing the image needs blending
    // and not a plain copy.
    for (int i = 0; i < 8; ++i) {
        CGContextSetRGBFillColor(c, i / 8.0f, 0.5f, 1 - i / 8.0f, 0.5f + i / 16.0f);
        CGContextFillEllipseInRect(c, CGRectMake(4.0f * i, 4.0f * i, 64 - 8.0f * i, 64 - 8.0f * i));
    }
    CGImageRef image = CGBitmapContextCreateImage(c);
    KCGImageWritePNG(image, (bundle + "/Resources/knob.png").c_str());
    CGImageRelease(image);
    CGContextRelease(c);
    return bundle;
}

}  // namespace

int main()
{
    std::string path = MakeBundle();
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const uint8_t*>(path.c_str()),
                                                           CFIndex(path.size()), true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    if (!bundle) {
        std::fprintf(stderr, "kordel-bench-ui: cannot open the bundle at %s\n", path.c_str());
        return 1;
    }
    CFStringRef name = CFSTR("knob.png");

    // Decoding: the first lookup decodes and converts; every later one is a dictionary hit.
    uint32_t before = KCGGetDecodeCount();
    auto start = std::chrono::steady_clock::now();
    // This reference is the caller's own, so the image can still be drawn after the cache is
    // reset, until it is released at the end of main.
    CGImageRef first = TImageCache::GetImage(bundle, name, nullptr, nullptr);
    double firstMicros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    // Each lookup hands over a reference, so each is paired with a release. The figure includes
    // the cost of that release.
    double hit = Measure(20000, [&] { CGImageRelease(TImageCache::GetImage(bundle, name, nullptr, nullptr)); });
    std::printf("first lookup of a 64x64 PNG (decode + premultiplied conversion): %.1f us\n", firstMicros);
    std::printf("later lookups of the same file: %.2f us each\n", hit);
    // Measure makes 7 runs of 20000 calls and the first lookup adds one, 140001 in all.
    std::printf("decodes for %d lookups: %u\n", 7 * 20000 + 1, KCGGetDecodeCount() - before);
    TImageCache::Reset();
    CGImageRef again = TImageCache::GetImage(bundle, name, nullptr, nullptr);
    // The count still starts from before the first lookup, so this total includes the earlier
    // decodes.
    std::printf("decodes after Reset and one more lookup: %u\n", KCGGetDecodeCount() - before);
    CGImageRelease(again);

    // Drawing into a window's pixels, through a context on its port flipped to top-down coordinates.
    WindowRef window = nullptr;
    // A Rect is top, left, bottom, right, so the content is 600 wide and 400 high.
    Rect content{0, 0, 400, 600};
    CreateNewWindow(kDocumentWindowClass, kWindowCompositingAttribute, &content, &window);
    CGrafPtr port = GetWindowPort(window);
    CGContextRef ctx = nullptr;
    QDBeginCGContext(port, &ctx);
    // Moves the origin up by the content height, then turns y over: a y of 100 lands at 400 - 100
    // = 300 above the bottom edge.
    CGContextTranslateCTM(ctx, 0, 400);
    CGContextScaleCTM(ctx, 1, -1);
    HIRect r = CGRectMake(100, 100, 64, 64);
    double upright = Measure(5000, [&] { HIViewDrawCGImage(ctx, &r, first); });
    double rotated = Measure(5000, [&] {
        CGContextSaveGState(ctx);
        // Turns the image about its own centre: the origin moves to (232, 132) and the image spans
        // -32 to 32 around it. Saving and restoring the state keeps the turns from adding up from
        // call to call.
        CGContextTranslateCTM(ctx, 232, 132);
        CGContextRotateCTM(ctx, 0.7f);
        HIRect centred = CGRectMake(-32, -32, 64, 64);
        HIViewDrawCGImage(ctx, &centred, first);
        CGContextRestoreGState(ctx);
    });
    CGContextSelectFont(ctx, "DejaVu Sans", 12, kCGEncodingMacRoman);
    // The flipped context would draw glyphs upside down; a text matrix with y negated stands them
    // upright again.
    CGContextSetTextMatrix(ctx, CGAffineTransformMakeScale(1, -1));
    CGContextSetRGBFillColor(ctx, 0, 0, 0, 1);
    const char line[] = "Playback Speed 1.00x";
    double text = Measure(2000, [&] { CGContextShowTextAtPoint(ctx, 20, 300, line, sizeof line - 1); });
    UniChar chars[sizeof line - 1];
    // The text is plain ASCII, so each byte widens unchanged to UTF-16. The terminating null is
    // left out, which gives 20 characters.
    for (size_t i = 0; i < sizeof line - 1; ++i) chars[i] = UniChar(line[i]);
    ATSUStyle style;
    ATSUCreateStyle(&style);
    ATSUTextLayout layout;
    ATSUCreateTextLayout(&layout);
    // The layout is given a pointer to the text, so chars has to outlive the last draw.
    ATSUSetTextPointerLocation(layout, chars, 0, sizeof line - 1, sizeof line - 1);
    ATSUSetRunStyle(layout, style, 0, kATSUToTextEnd);
    ATSUAttributeTag tag = kATSUCGContextTag;
    ByteCount size = sizeof ctx;
    // Attributes are passed by address and size: value points at the variable ctx, which holds the
    // context reference.
    ATSUAttributeValuePtr value = &ctx;
    ATSUSetLayoutControls(layout, 1, &tag, &size, &value);
    CGContextSaveGState(ctx);
    // Undoes the flip for the layout, which has no text matrix of its own here. With y pointing up
    // again, the -340 passed below is 340 down from the top. ATSUI takes positions as 16.16 fixed
    // point, hence IntToFixed.
    CGContextScaleCTM(ctx, 1, -1);
    double laidOut = Measure(5000, [&] { ATSUDrawText(layout, kATSUFromTextBeginning, kATSUToTextEnd, IntToFixed(20), IntToFixed(-340)); });
    CGContextRestoreGState(ctx);
    // The context draws into the window's port, so it is ended while the window still exists.
    QDEndCGContext(port, &ctx);
    std::printf("64x64 image drawn upright into a window: %.2f us\n", upright);
    std::printf("64x64 image drawn rotated by 0.7 rad: %.2f us\n", rotated);
    std::printf("line of text (20 characters, 12 pt) drawn with CGContextShowTextAtPoint: %.2f us\n", text);
    std::printf("the same line drawn from a kept text layout (ATSUDrawText): %.2f us\n", laidOut);
    KWindowWritePNG(window, (path + "/bench.png").c_str());
    ATSUDisposeTextLayout(layout);
    ATSUDisposeStyle(style);
    ReleaseWindow(window);
    CGImageRelease(first);
    TImageCache::Reset();
    CFRelease(bundle);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
    return 0;
}
