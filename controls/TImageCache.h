// The process-wide image cache: each image file of a bundle decoded once (PNG, else JPEG), converted once
// to premultiplied 32-bit pixels in 16-byte aligned memory, and handed out as shared references.
#pragma once

#include "platform/core/Bundle.h"
#include "platform/draw/Draw.h"
#include "platform/views/Windows.h"

class TImageCache {
public:
    // The image of a file URL: one reference for the caller, or null (nothing cached then).
    static CGImageRef GetImage(CFURLRef inURL);
    // Null for a null or empty name or a missing resource; type and subdirectory may be null. At a backing
    // scale of 2 or more the resource's "@2x" file is taken when there is one (its image has scale 2).
    static CGImageRef GetImage(CFBundleRef inBundle, CFStringRef inName, CFStringRef inType,
                               CFStringRef inSubdirectory);
    // A new image in the cached pixel format with the same pixels, or null.
    static CGImageRef PreRenderImage(CGImageRef inImage);
    static void ReleaseImageBuffer(void* info, const void* data, size_t size);
    // Drops the cache's references; images held elsewhere stay valid.
    static void Reset();
    // Images in the cache now (for tests and benchmarks).
    static CFIndex GetCount();

private:
    static CFMutableDictionaryRef mImageCache;
};
