// Images, data providers and colour spaces: immutable pixels over caller memory, shown to Cairo either
// directly (the native layout) or through one conversion made at the first draw.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/FileContents.h"
#include "platform/draw/DrawInternal.h"

// The count starts at 1, so the caller of a Create function already owns a reference and must
// balance it with one Release.
struct KCGColorSpace {
    std::atomic<int> refs{1};
    bool gray = false;
};

// Bytes that images borrow. data points at caller memory, into cfData or into own, depending on
// which Create function filled the object. The bytes must stay in place while the provider lives,
// because images copy the pointer.
struct KCGDataProvider {
    std::atomic<int> refs{1};
    void* info = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    CGDataProviderReleaseDataCallback release = nullptr;
    CFDataRef cfData = nullptr;
    // Holds a file's contents; data points into this vector, so resizing it or assigning to it
    // later would leave data dangling.
    std::vector<uint8_t> own;
};

// Immutable pixels plus a lazily built Cairo view of them. The image holds a reference on its
// provider, which is what keeps bytes valid.
struct KCGImage {
    std::atomic<int> refs{1};
    size_t width = 0, height = 0, bytesPerRow = 0;
    CGBitmapInfo info = 0;
    bool interpolate = true;
    double scale = 1;
    CGDataProviderRef provider = nullptr;
    const uint8_t* bytes = nullptr;
    // Null until KCGImageGetSurface first succeeds. It refers to bytes or to converted without
    // copying, so it must be destroyed before either goes away.
    cairo_surface_t* surface = nullptr;
    // Native copy of the pixels, owned by the image; stays null when Cairo can read bytes
    // directly.
    uint8_t* converted = nullptr;
};

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return new KCGColorSpace; }
CGColorSpaceRef CGColorSpaceCreateDeviceGray()
{
    auto* s = new KCGColorSpace;
    s->gray = true;
    return s;
}
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space)
{
    // Relaxed order is enough here: the caller already holds a reference, so the object cannot
    // disappear during the increment.
    if (space) space->refs.fetch_add(1, std::memory_order_relaxed);
    return space;
}
void CGColorSpaceRelease(CGColorSpaceRef space)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes writes from other owners visible before the delete.
    if (space && space->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete space;
}

uint8_t* KCGAllocPixels(size_t bytes)
{
    void* p = nullptr;
    // A request for 0 bytes becomes 16, so that null means failure and nothing else. The memory is
    // not cleared.
    if (posix_memalign(&p, 16, bytes ? bytes : 16) != 0) return nullptr;
    return static_cast<uint8_t*>(p);
}

// ---------------------------------------------------------------------------------------------------------
// Providers.

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData)
{
    auto* p = new KCGDataProvider;
    p->info = info;
    p->data = static_cast<const uint8_t*>(data);
    p->size = size;
    p->release = releaseData;
    return p;
}

CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data)
{
    if (!data) return nullptr;
    auto* p = new KCGDataProvider;
    // The retain is undone by CFRelease in CGDataProviderRelease; until then the byte pointer
    // taken below stays usable.
    p->cfData = static_cast<CFDataRef>(CFRetain(data));
    p->data = CFDataGetBytePtr(data);
    p->size = size_t(CFDataGetLength(data));
    return p;
}

CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url)
{
    if (!url) return nullptr;
    char path[4096];
    if (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<uint8_t*>(path), sizeof(path))) return nullptr;
    std::vector<uint8_t> bytes;
    // The limit is 256 × 2^20 = 268435456 bytes. Any nonzero status gives null before a provider
    // has been allocated, so nothing needs cleaning up.
    if (KFileReadContents(path, size_t(256) << 20, bytes) != 0) return nullptr;
    auto* p = new KCGDataProvider;
    // The move comes first because data and size must describe the vector in its final home, not
    // the local one.
    p->own = std::move(bytes);
    p->data = p->own.data();
    p->size = p->own.size();
    return p;
}

const uint8_t* KCGDataProviderGetBytes(CGDataProviderRef provider, size_t* size)
{
    // On null, *size is left untouched, so callers must test the pointer before using the size.
    if (!provider || !provider->data) return nullptr;
    *size = provider->size;
    return provider->data;
}

CFDataRef CGDataProviderCopyData(CGDataProviderRef provider)
{
    if (!provider) return nullptr;
    return CFDataCreate(nullptr, provider->data, CFIndex(provider->size));
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider)
{
    if (provider) provider->refs.fetch_add(1, std::memory_order_relaxed);
    return provider;
}

void CGDataProviderRelease(CGDataProviderRef provider)
{
    // Only the caller that takes the count from 1 to 0 goes on to the cleanup below.
    if (!provider || provider->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The callback gets the original info, data and size, and runs while the provider still
    // exists. FreePixels is hooked in here for images that own their pixels.
    if (provider->release) provider->release(provider->info, provider->data, provider->size);
    if (provider->cfData) CFRelease(provider->cfData);
    delete provider;
}

// ---------------------------------------------------------------------------------------------------------
// Pixel layouts.

namespace {

CGImageAlphaInfo AlphaOf(CGBitmapInfo info) { return info & kCGBitmapAlphaInfoMask; }
bool LittleEndian32(CGBitmapInfo info) { return (info & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little; }

// Accepts the 32-bit byte orders and the default one, with alpha codes 1 to 6. That leaves out
// kCGImageAlphaNone (0) and kCGImageAlphaOnly (7), as well as the 16-bit orders.
bool SupportedLayout(CGBitmapInfo info)
{
    CGBitmapInfo order = info & kCGBitmapByteOrderMask;
    if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Little && order != kCGBitmapByteOrder32Big)
        return false;
    CGImageAlphaInfo a = AlphaOf(info);
    return a >= kCGImageAlphaPremultipliedLast && a <= kCGImageAlphaNoneSkipFirst;
}

}  // namespace

// Native means the bytes can go to Cairo as they are: a little-endian word with alpha, or an
// ignored byte, on top. kCGImageAlphaFirst does not qualify because its colours are not yet
// multiplied by alpha.
bool KCGIsNativeLayout(CGBitmapInfo info)
{
    CGImageAlphaInfo a = AlphaOf(info);
    return LittleEndian32(info) && (a == kCGImageAlphaPremultipliedFirst || a == kCGImageAlphaNoneSkipFirst);
}

// Normalises the byte order first, then picks components by alpha position, so one switch serves
// both orders. For example, memory bytes 10 20 30 FF (hex) in the premultiplied-first
// little-endian layout are swapped to FF 30 20 10 and give 0xFF302010. The default order is read
// like big-endian.
uint32_t KCGReadPremultipliedPixel(const uint8_t* p, CGBitmapInfo info)
{
    uint8_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
    if (LittleEndian32(info)) {
        std::swap(b0, b3);
        std::swap(b1, b2);
    }
    // b0..b3 are now in big-endian order of the 32-bit word.
    uint32_t a = 255, r, g, b;
    switch (AlphaOf(info)) {
    case kCGImageAlphaPremultipliedFirst:
    case kCGImageAlphaFirst:
        a = b0, r = b1, g = b2, b = b3;
        break;
    case kCGImageAlphaNoneSkipFirst:
        r = b1, g = b2, b = b3;
        break;
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaLast:
        r = b0, g = b1, b = b2, a = b3;
        break;
    default:  // none, skip last
        r = b0, g = b1, b = b2;
        break;
    }
    CGImageAlphaInfo ai = AlphaOf(info);
    // Straight alpha is multiplied in here, with 127 added for rounding: r = 200 and a = 128 give
    // (25600 + 127) / 255 = 100.
    if (ai == kCGImageAlphaFirst || ai == kCGImageAlphaLast) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    // Premultiplied colour must not exceed alpha. Input that breaks this is clamped, so r = 120
    // with a = 100 becomes 100. KCGImageWritePNG depends on it to keep its division within 255.
    if (r > a) r = a;
    if (g > a) g = a;
    if (b > a) b = a;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The reverse of the read for premultiplied and skip layouts: w is filled in big-endian order,
// then reversed for little-endian words. Skip layouts get 255 in the unused byte, and the pixel's
// alpha is dropped.
void KCGWritePremultipliedPixel(uint8_t* p, uint32_t argb, CGBitmapInfo info)
{
    uint8_t a = uint8_t(argb >> 24), r = uint8_t(argb >> 16), g = uint8_t(argb >> 8), b = uint8_t(argb);
    uint8_t w[4];
    switch (AlphaOf(info)) {
    case kCGImageAlphaPremultipliedFirst:
        w[0] = a, w[1] = r, w[2] = g, w[3] = b;
        break;
    case kCGImageAlphaNoneSkipFirst:
        w[0] = 255, w[1] = r, w[2] = g, w[3] = b;
        break;
    case kCGImageAlphaPremultipliedLast:
        w[0] = r, w[1] = g, w[2] = b, w[3] = a;
        break;
    default:
        w[0] = r, w[1] = g, w[2] = b, w[3] = 255;
        break;
    }
    if (LittleEndian32(info)) {
        std::swap(w[0], w[3]);
        std::swap(w[1], w[2]);
    }
    std::memcpy(p, w, 4);
}

// ---------------------------------------------------------------------------------------------------------
// Images.

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef, CGBitmapInfo bitmapInfo, CGDataProviderRef provider,
                         const CGFloat* decode, bool shouldInterpolate, CGColorRenderingIntent)
{
    if (!provider || decode || bitsPerComponent != 8 || bitsPerPixel != 32 || !SupportedLayout(bitmapInfo)) return nullptr;
    if (width == 0 || height == 0 || width > kKCGMaxImageSide || height > kKCGMaxImageSide) return nullptr;
    // The last row needs only its pixels, not its padding: width 10, height 3 and bytesPerRow 64
    // need 64 × 2 + 40 = 168 bytes. Capping bytesPerRow at 2^28, with height at most 16384, keeps
    // the product below 2^42 and lets the row size fit the int that Cairo takes.
    if (bytesPerRow < width * 4 || bytesPerRow > (size_t(1) << 28) || provider->size < bytesPerRow * (height - 1) + width * 4) return nullptr;
    auto* image = new KCGImage;
    image->width = width;
    image->height = height;
    image->bytesPerRow = bytesPerRow;
    image->info = bitmapInfo;
    image->interpolate = shouldInterpolate;
    // Retaining the provider lets the caller release its own reference straight after creation, as
    // KCGImageCreateOwning does.
    image->provider = CGDataProviderRetain(provider);
    image->bytes = provider->data;
    return image;
}

namespace {
void FreePixels(void*, const void* data, size_t) { std::free(const_cast<void*>(data)); }
}  // namespace

// Ownership passes through a temporary provider whose callback frees the pixels. The caller must
// not free or reuse them afterwards, whatever the result.
CGImageRef KCGImageCreateOwning(uint8_t* pixels, size_t width, size_t height, size_t bytesPerRow, CGBitmapInfo info)
{
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels, bytesPerRow * height, FreePixels);
    CGImageRef image = CGImageCreate(width, height, 8, 32, bytesPerRow, nullptr, info, provider, nullptr, true,
                                     kCGRenderingIntentDefault);
    // On success the image's own reference keeps the provider alive. If CGImageCreate refused,
    // this is the last reference and the pixels are freed here.
    CGDataProviderRelease(provider);
    return image;
}

CGImageRef KCGImageCreateOwningNative(uint8_t* pixels, size_t width, size_t height, size_t bytesPerRow, bool opaque)
{
    return KCGImageCreateOwning(pixels, width, height, bytesPerRow,
                                (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) |
                                    kCGBitmapByteOrder32Host);
}

void KCGConvertToNative(const uint8_t* src, size_t srcBytesPerRow, CGBitmapInfo info, uint8_t* dst,
                        size_t dstBytesPerRow, size_t width, size_t height)
{
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* s = src + y * srcBytesPerRow;
        // Pixels are stored as whole 32-bit words, so dst and dstBytesPerRow must keep rows
        // aligned to 4 bytes. The source is read byte by byte and has no such need.
        uint32_t* d = reinterpret_cast<uint32_t*>(dst + y * dstBytesPerRow);
        for (size_t x = 0; x < width; ++x) d[x] = KCGReadPremultipliedPixel(s + 4 * x, info);
    }
}

CGImageRef CGImageRetain(CGImageRef image)
{
    if (image) image->refs.fetch_add(1, std::memory_order_relaxed);
    return image;
}

void CGImageRelease(CGImageRef image)
{
    if (!image || image->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The surface goes first because it points into converted or the provider's bytes; releasing
    // the provider may free those bytes.
    if (image->surface) cairo_surface_destroy(image->surface);
    std::free(image->converted);
    CGDataProviderRelease(image->provider);
    delete image;
}

CFIndex KCGImageGetRetainCount(CGImageRef image) { return image ? image->refs.load(std::memory_order_relaxed) : 0; }
size_t CGImageGetWidth(CGImageRef image) { return image ? image->width : 0; }
void KCGImageSetScale(CGImageRef image, double scale)
{
    // Values below 1, and NaN, are ignored and the previous scale stays.
    if (image && scale >= 1) image->scale = scale;
}
double KCGImageGetScale(CGImageRef image) { return image ? image->scale : 1; }
size_t CGImageGetHeight(CGImageRef image) { return image ? image->height : 0; }
size_t CGImageGetBitsPerComponent(CGImageRef image) { return image ? 8 : 0; }
size_t CGImageGetBitsPerPixel(CGImageRef image) { return image ? 32 : 0; }
size_t CGImageGetBytesPerRow(CGImageRef image) { return image ? image->bytesPerRow : 0; }
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image) { return image ? image->info : 0; }
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image) { return image ? AlphaOf(image->info) : 0; }
CGDataProviderRef CGImageGetDataProvider(CGImageRef image) { return image ? image->provider : nullptr; }
bool CGImageGetShouldInterpolate(CGImageRef image) { return image && image->interpolate; }
const uint8_t* KCGImageGetBytes(CGImageRef image) { return image ? image->bytes : nullptr; }

uint32_t KCGImageGetPixel(CGImageRef image, size_t x, size_t y)
{
    if (!image || x >= image->width || y >= image->height) return 0;
    return KCGReadPremultipliedPixel(image->bytes + y * image->bytesPerRow + x * 4, image->info);
}

// Builds the surface once and caches it, so later draws skip the conversion. The image keeps
// ownership; a caller that needs the surface beyond the image's life must take its own Cairo
// reference.
cairo_surface_t* KCGImageGetSurface(CGImageRef image)
{
    if (!image) return nullptr;
    if (image->surface) return image->surface;
    // With RGB24 Cairo ignores the top byte, so native skip layouts may hold anything there
    // without affecting the drawing.
    bool opaque = AlphaOf(image->info) == kCGImageAlphaNoneSkipFirst || AlphaOf(image->info) == kCGImageAlphaNoneSkipLast;
    cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    // Cairo refuses a stride that is not a multiple of 4, so even native pixels take the copying
    // path then: width 3 with bytesPerRow 14 is copied to rows of 12 bytes.
    if (KCGIsNativeLayout(image->info) && image->bytesPerRow % 4 == 0) {
        image->surface = cairo_image_surface_create_for_data(const_cast<uint8_t*>(image->bytes), format,
                                                             int(image->width), int(image->height),
                                                             int(image->bytesPerRow));
    } else {
        size_t stride = image->width * 4;
        image->converted = KCGAllocPixels(stride * image->height);
        if (!image->converted) return nullptr;
        KCGConvertToNative(image->bytes, image->bytesPerRow, image->info, image->converted, stride, image->width,
                           image->height);
        image->surface = cairo_image_surface_create_for_data(image->converted, format, int(image->width),
                                                             int(image->height), int(stride));
    }
    // Cairo reports failure through an error surface rather than null. It is dropped here so that
    // the cache never holds one and callers get null.
    if (cairo_surface_status(image->surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image->surface);
        image->surface = nullptr;
    }
    return image->surface;
}

OSStatus KCGImageWritePNG(CGImageRef image, const char* path)
{
    if (!image || !path) return -1;
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image->width);
    png.height = png_uint_32(image->height);
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(image->width * image->height * 4);
    for (size_t y = 0; y < image->height; ++y)
        for (size_t x = 0; x < image->width; ++x) {
            uint32_t p = KCGImageGetPixel(image, x, y);
            uint32_t a = p >> 24;
            uint8_t* d = &rgba[(y * image->width + x) * 4];
            // PNG stores straight alpha, so the multiplication is undone with rounding: c = 64 and
            // a = 128 give (16320 + 64) / 128 = 128. Zero alpha yields 0 and avoids dividing by
            // zero.
            auto un = [a](uint32_t c) { return uint8_t(a ? (c * 255 + a / 2) / a : 0); };
            d[0] = un((p >> 16) & 255);
            d[1] = un((p >> 8) & 255);
            d[2] = un(p & 255);
            d[3] = uint8_t(a);
        }
    // libpng returns nonzero on success, which is turned into status 0 here. The stride counts
    // components, which equals bytes for this 8-bit format.
    return png_image_write_to_file(&png, path, 0, rgba.data(), png_int_32(image->width * 4), nullptr) ? 0 : -1;
}
