// Draws the gallery's test skin with the drawing layer and writes it as a bundle folder.
#include "hosts/gallery/GallerySkin.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/draw/Draw.h"

namespace KordelGallery {

namespace {

// Splits 0xAARRGGBB into the 0 to 1 components the drawing layer takes: 0xFF202830 gives red
// 32/255, green 40/255, blue 48/255 and alpha 1. The top byte needs no mask, because shifting an
// unsigned value by 24 leaves nothing above it.
void SetFill(CGContextRef c, uint32_t argb)
{
    CGContextSetRGBFillColor(c, ((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                             (argb >> 24) / 255.0f);
}

// Fill and stroke colours are separate state in the context, so a picture that both fills and
// outlines has to set each of them.
void SetStroke(CGContextRef c, uint32_t argb)
{
    CGContextSetRGBStrokeColor(c, ((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                               (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f);
}

// Draws an image of w × h in top-down coordinates and writes it as Resources/name.
bool WriteImage(const std::string& resources, const char* name, int w, int h,
                const std::function<void(CGContextRef)>& paint)
{
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef c = CGBitmapContextCreate(nullptr, size_t(w), size_t(h), 8, 0, space,
                                           CGBitmapInfo(kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Host);
    // Released before the null check, so that the failure return below does not leak it.
    CGColorSpaceRelease(space);
    if (!c) return false;
    // Pixels that paint leaves alone stay transparent, such as the corners around the round knob
    // and pad handle.
    CGContextClearRect(c, CGRectMake(0, 0, CGFloat(w), CGFloat(h)));
    // The bitmap's own origin is the bottom left with y pointing up. Moving up by h and then
    // flipping y maps a painted y to h - y, so in the 48-high knob y = 2 lands 46 above the
    // bottom, near the top edge. Scaling before translating would push the drawing out of the
    // picture.
    CGContextTranslateCTM(c, 0, CGFloat(h));
    CGContextScaleCTM(c, 1, -1);
    paint(c);
    CGImageRef image = CGBitmapContextCreateImage(c);
    CGContextRelease(c);
    if (!image) return false;
    OSStatus status = KCGImageWritePNG(image, (resources + "/" + name).c_str());
    CGImageRelease(image);
    return status == 0;
}

// Captures by value, because the returned painter runs later inside WriteImage, after these
// parameters are gone. The size must match the one given to WriteImage, or part of the picture
// stays transparent.
auto Flat(uint32_t argb, int w, int h)
{
    return [=](CGContextRef c) {
        SetFill(c, argb);
        CGContextFillRect(c, CGRectMake(0, 0, CGFloat(w), CGFloat(h)));
    };
}

}  // namespace

// The remainder of a negative number is negative in C++, so 4 is added before the second remainder
// to keep the index within 0 to 3: -1 gives -1, then 3, the last colour, and 5 wraps round to 1.
uint32_t WaveColor(int value)
{
    static const uint32_t colors[] = {0xFFC02020, 0xFF20C020, 0xFF2020C0, 0xFFC0C020};
    return colors[((value % 4) + 4) % 4];
}

uint32_t ToggleColor(int value) { return value ? 0xFF40D0D0 : 0xFF284040; }

int32_t WriteSkinBundle(const std::string& folder)
{
    std::error_code error;
    const std::string resources = folder + "/Resources";
    // This overload reports failure through the error code instead of throwing. It creates the
    // missing parents too, so folder itself exists by the time Info.plist is written into it.
    std::filesystem::create_directories(resources, error);
    if (error) return -1;

    KCFHolder<CFMutableDictionaryRef> info(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    KCFHolder<CFStringRef> identifier(KCFStringCreateWithUTF8(kBundleID));
    CFDictionarySetValue(info.get(), CFSTR("CFBundleIdentifier"), identifier.get());
    CFDictionarySetValue(info.get(), CFSTR("CFBundleName"), CFSTR("Kordel Gallery"));
    if (KCFPropertyListWriteToFile(info.get(), (folder + "/Info.plist").c_str()) != 0) return -1;

    // With &= the right side is evaluated even when ok is already false, so one failed picture
    // does not stop the others from being written; it only turns the final result into -1.
    bool ok = true;
    ok &= WriteImage(resources, "Background.png", 480, 360, [](CGContextRef c) {
        SetFill(c, kBackgroundColor);
        CGContextFillRect(c, CGRectMake(0, 0, 480, 360));
        SetStroke(c, 0xFF38424C);
        // A line one unit wide is centred on its path, so the half-unit inset makes it cover whole
        // pixels: the near edges fill row and column 0, the far ones, at 479.5 and 359.5, the last
        // row and column.
        CGContextStrokeRect(c, CGRectMake(0.5f, 0.5f, 479, 359));
    });
    ok &= WriteImage(resources, "KnobBack.png", 64, 64, [](CGContextRef c) {
        SetFill(c, kKnobBackColor);
        CGContextFillRect(c, CGRectMake(0, 0, 64, 64));
        SetStroke(c, 0xFF707880);
        CGContextSetLineWidth(c, 2);
        CGContextStrokeEllipseInRect(c, CGRectMake(3, 3, 58, 58));
    });
    // The turning image: a disc with a pointer standing upright from its centre to its top edge.
    ok &= WriteImage(resources, "Knob.png", 48, 48, [](CGContextRef c) {
        SetFill(c, kKnobBodyColor);
        CGContextFillEllipseInRect(c, CGRectMake(2, 2, 44, 44));
        SetFill(c, kKnobPointerColor);
        // The pointer spans x 21 to 27, centred on 24, and y 2 to 24, so it ends exactly at the
        // disc's centre and turns about its own foot.
        CGContextFillRect(c, CGRectMake(21, 2, 6, 22));
    });
    ok &= WriteImage(resources, "Fader.png", 20, 160, [](CGContextRef c) {
        SetFill(c, kTrackColor);
        CGContextFillRect(c, CGRectMake(0, 0, 20, 160));
        SetFill(c, 0xFF303030);
        // A two-pixel slot at x 9 to 11, in the middle of the 20-pixel track, stopping 4 pixels
        // short of either end.
        CGContextFillRect(c, CGRectMake(9, 4, 2, 152));
    });
    ok &= WriteImage(resources, "FaderThumb.png", 20, 12, Flat(kThumbColor, 20, 12));
    // The same fader drawn lying down, for sliders whose images were drawn for the other direction.
    ok &= WriteImage(resources, "FaderWide.png", 160, 20, Flat(kTrackColor, 160, 20));
    ok &= WriteImage(resources, "FaderWideThumb.png", 12, 20, Flat(kThumbColor, 12, 20));
    ok &= WriteImage(resources, "Meter.png", 12, 100, Flat(kMeterUnlitColor, 12, 100));
    ok &= WriteImage(resources, "MeterThumb.png", 12, 100, Flat(kMeterLitColor, 12, 100));
    ok &= WriteImage(resources, "MeterWide.png", 100, 12, Flat(kMeterUnlitColor, 100, 12));
    ok &= WriteImage(resources, "MeterWideThumb.png", 100, 12, Flat(kMeterLitColor, 100, 12));
    ok &= WriteImage(resources, "PadBack.png", 160, 120, [](CGContextRef c) {
        SetFill(c, kPadBackColor);
        CGContextFillRect(c, CGRectMake(0, 0, 160, 120));
        SetStroke(c, 0xFF203860);
        // Lines at 20, 40 and so on up to 140; the two outer edges get none. The added half
        // centres each line on one pixel column, which keeps it sharp.
        for (int x = 20; x < 160; x += 20) {
            CGPoint line[2] = {{x + 0.5f, 0}, {x + 0.5f, 120}};
            CGContextStrokeLineSegments(c, line, 2);
        }
    });
    ok &= WriteImage(resources, "Pad.png", 12, 12, [](CGContextRef c) {
        SetFill(c, kPadHandleColor);
        CGContextFillEllipseInRect(c, CGRectMake(0, 0, 12, 12));
    });
    ok &= WriteImage(resources, "Button.png", 64, 24, Flat(kButtonOffColor, 64, 24));
    ok &= WriteImage(resources, "Button1.png", 64, 24, Flat(kButtonOnColor, 64, 24));
    ok &= WriteImage(resources, "Popup.png", 120, 24, Flat(kPopupBackColor, 120, 24));
    // The bound must stay equal to the number of colours in WaveColor, or pictures would repeat
    // colours.
    for (int v = 0; v < 4; ++v) {
        std::string name = "Wave" + std::to_string(v) + ".png";
        ok &= WriteImage(resources, name.c_str(), 40, 30, Flat(WaveColor(v), 40, 30));
    }
    ok &= WriteImage(resources, "Toggle0.png", 30, 30, Flat(ToggleColor(0), 30, 30));
    ok &= WriteImage(resources, "Toggle1.png", 30, 30, Flat(ToggleColor(1), 30, 30));
    ok &= WriteImage(resources, "Rate.png", 60, 20, Flat(kValueTextBackColor, 60, 20));
    ok &= WriteImage(resources, "RateThumb.png", 20, 20, Flat(kValueTextThumbColor, 20, 20));
    ok &= WriteImage(resources, "TextBack.png", 120, 22, Flat(kTextBackColor, 120, 22));
    ok &= WriteImage(resources, "Pane1.png", 120, 60, Flat(kPaneColor1, 120, 60));
    ok &= WriteImage(resources, "Pane2.png", 120, 60, Flat(kPaneColor2, 120, 60));
    return ok ? 0 : -1;
}

// The initialiser of the static runs once, even when several threads arrive together. A failure is
// remembered as well: after a null result later calls return null without trying again.
CFBundleRef SharedSkinBundle()
{
    static CFBundleRef bundle = [] () -> CFBundleRef {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kordel-gallery-XXXXXX";
        // mkdtemp replaces the six X in place, which is why it gets the string's own buffer; from
        // here on pattern holds the real path.
        if (!mkdtemp(pattern.data())) return nullptr;
        // The skin lives as long as the process; the images are decoded once and held by the cache.
        static struct Remover {
            std::string path;
            ~Remover()
            {
                // The error code keeps remove_all from throwing out of a destructor while the
                // process is exiting.
                std::error_code ignored;
                if (!path.empty()) std::filesystem::remove_all(path, ignored);
            }
        } remover;
        // Set before anything is written, so a skin that fails halfway is also removed at exit.
        remover.path = pattern;
        const std::string folder = pattern + "/Gallery.bundle";
        if (WriteSkinBundle(folder) != 0) return nullptr;
        KCFHolder<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const uint8_t*>(folder.c_str()), CFIndex(folder.size()), true));
        return url ? CFBundleCreate(nullptr, url) : nullptr;
    }();
    return bundle;
}

}  // namespace KordelGallery
