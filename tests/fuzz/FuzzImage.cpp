// Fuzz target: the PNG and JPEG decoders on arbitrary bytes (the first byte picks the decoder). A decoded
// image must have the size it claims and pixels to read.
#include <cstdint>
#include <cstdlib>

#include "platform/draw/Draw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool png = data[0] & 1;
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, data + 1, size - 1, nullptr);
    CGImageRef image = png ? CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault)
                           : CGImageCreateWithJPEGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    if (!image) return 0;
    const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
    if (width == 0 || height == 0 || !KCGImageGetBytes(image)) std::abort();
    volatile uint32_t corner = KCGImageGetPixel(image, width - 1, height - 1);
    (void)corner;
    CGImageRelease(image);
    return 0;
}
