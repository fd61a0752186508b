// The process-wide image cache: one decode and one conversion per file, shared references afterwards.
#include "controls/TImageCache.h"

#include <cstdlib>
#include <string>

#include "controls/AUGUI.h"

// Loads image files, converts them to one pixel format and shares the results through a dictionary
// keyed by file URL. The GetImage overload that takes a name chooses a file, preferring the
// double-density one on a dense screen, and hands its URL to the other overload, which looks it
// up, decodes on a miss, runs PreRenderImage and stores the result. The dictionary is made on
// first use and lives until Reset. A caller owns one reference to the image it gets, apart from
// the one the cache holds.
CFMutableDictionaryRef TImageCache::mImageCache = nullptr;

namespace {

// The dictionary holds images, which are not core objects: each value is a data object carrying the
// image pointer, and the cache's reference to the image is released when the entry goes.
struct CacheEntry {
    // The data object copies this pointer's bytes, so retaining or releasing it doesn't change the
    // image's own count. Whoever adds or drops an entry must do that by hand.
    CGImageRef image;
};

CGImageRef EntryImage(const void* value)
{
    CFDataRef data = static_cast<CFDataRef>(value);
    // A key that isn't in the dictionary arrives here as null, so a lookup needs no test of its
    // own.
    if (!data || CFDataGetLength(data) != CFIndex(sizeof(CacheEntry))) return nullptr;
    return reinterpret_cast<const CacheEntry*>(CFDataGetBytePtr(data))->image;
}

bool SafeResourceName(CFStringRef name)
{
    // Null passes because the type and the subdirectory are optional.
    if (!name) return true;
    std::string s = KCFStringToUTF8(name);
    // Keeps a name to a single path component: "Skin/Knob.png" is refused, and so is a name with
    // two dots in a row.
    if (s.find('/') != std::string::npos || s.find('\\') != std::string::npos || s.find("..") != std::string::npos)
        return false;
    // The bytes are read as unsigned, since those of a non-ASCII UTF-8 character could otherwise
    // be negative and be refused as control characters.
    for (unsigned char c : s)
        if (c < 32 || c == 127) return false;
    return true;
}

void ReleaseEntry(const void*, const void* value, void*) { CGImageRelease(EntryImage(value)); }

constexpr const char* kDoubleDensity = "@2x";

// A file drawn at twice the density has "@2x" just before its type ("Knob@2x.png").
bool IsDoubleDensity(CFURLRef url)
{
    KCFHolder<CFStringRef> last(CFURLCopyLastPathComponent(url));
    const std::string name = last ? KCFStringToUTF8(last) : std::string();
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot >= 3 && name.compare(dot - 3, 3, kDoubleDensity) == 0;
}

// The double-density name of a resource: "@2x" before the type, which is the name's own when no type is given.
CFStringRef CopyDoubleDensityName(CFStringRef name, CFStringRef type)
{
    std::string s = KCFStringToUTF8(name);
    const size_t dot = type ? std::string::npos : s.rfind('.');
    s.insert(dot == std::string::npos ? s.size() : dot, kDoubleDensity);
    return KCFStringCreateWithUTF8(s.c_str());
}

}  // namespace

CGImageRef TImageCache::GetImage(CFURLRef inURL)
{
    if (!inURL) return nullptr;
    if (!mImageCache)
        mImageCache = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Keys are compared by content, so another URL object for the same file finds the entry.
    if (CGImageRef cached = EntryImage(CFDictionaryGetValue(mImageCache, inURL))) return CGImageRetain(cached);

    CGDataProviderRef provider = CGDataProviderCreateWithURL(inURL);
    if (!provider) return nullptr;
    CGImageRef image = CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
    // The content decides the format, not the file's extension.
    if (!image) image = CGImageCreateWithJPEGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    if (!image) return nullptr;

    // If the conversion fails, the image is used and cached as it was decoded.
    if (CGImageRef prerendered = PreRenderImage(image)) {
        CGImageRelease(image);
        image = prerendered;
    }
    // The scale is set after the conversion, which makes a new image, and before caching, so later
    // hits carry it too.
    if (IsDoubleDensity(inURL)) KCGImageSetScale(image, 2);
    // The retained reference belongs to the cache entry; the one from creation goes to the caller.
    CacheEntry entry{CGImageRetain(image)};
    CFDataRef value = CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(&entry), sizeof entry);
    CFDictionarySetValue(mImageCache, inURL, value);
    CFRelease(value);
    return image;
}

CGImageRef TImageCache::GetImage(CFBundleRef inBundle, CFStringRef inName, CFStringRef inType, CFStringRef inSubdirectory)
{
    if (!inBundle || !inName || CFStringGetLength(inName) == 0) return nullptr;
    if (!SafeResourceName(inName) || !SafeResourceName(inType) || !SafeResourceName(inSubdirectory)) return nullptr;
    // On a high-density screen the file drawn at twice the density stands in, where the skin has one.
    if (KGetBackingScale() >= 2) {
        KCFHolder<CFStringRef> dense(CopyDoubleDensityName(inName, inType));
        // If this file is missing or can't be decoded, the plain one is tried below. The two have
        // different URLs and so separate entries.
        KCFHolder<CFURLRef> denseURL(dense ? CFBundleCopyResourceURL(inBundle, dense, inType, inSubdirectory) : nullptr);
        if (denseURL)
            if (CGImageRef image = GetImage(denseURL)) return image;
    }
    CFURLRef url = CFBundleCopyResourceURL(inBundle, inName, inType, inSubdirectory);
    if (!url) return nullptr;
    CGImageRef image = GetImage(url);
    CFRelease(url);
    return image;
}

CGImageRef TImageCache::PreRenderImage(CGImageRef inImage)
{
    if (!inImage) return nullptr;
    size_t w = CGImageGetWidth(inImage), h = CGImageGetHeight(inImage);
    size_t rowBytes = 4 * w;
    void* base = nullptr;
    // Returns the aligned address for the pixels and sets base to the block to be freed.
    void* data = AUGUI::malloc_aligned(rowBytes * h, base);
    if (!data) return nullptr;
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    const CGBitmapInfo format = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host;
    CGContextRef context = CGBitmapContextCreate(data, w, h, 8, rowBytes, space, format);
    if (!context) {
        CGColorSpaceRelease(space);
        std::free(base);
        return nullptr;
    }
    CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), inImage);
    // The context never owned the pixels, so they stay valid for the image built on them.
    CGContextRelease(context);
    // The provider takes over the buffer and passes base to ReleaseImageBuffer when it is done
    // with it.
    CGDataProviderRef provider = CGDataProviderCreateWithData(base, data, rowBytes * h, ReleaseImageBuffer);
    CGImageRef image = CGImageCreate(w, h, 8, 32, rowBytes, space, format, provider, nullptr, true,
                                     kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    CGColorSpaceRelease(space);
    return image;
}

void TImageCache::ReleaseImageBuffer(void* info, const void* data, size_t)
{
    if (data) std::free(info);
}

void TImageCache::Reset()
{
    if (!mImageCache) return;
    // The images are released while their entries can still be walked; releasing the dictionary
    // alone would free just the data objects.
    CFDictionaryApplyFunction(mImageCache, ReleaseEntry, nullptr);
    CFRelease(mImageCache);
    mImageCache = nullptr;
}

CFIndex TImageCache::GetCount() { return mImageCache ? CFDictionaryGetCount(mImageCache) : 0; }
