// PNG and JPEG decoding into premultiplied native 32-bit pixels in 16-byte aligned rows. Bad input (not the
// format, corrupt, truncated, or a header claiming more than kKCGMaxImageSide pixels a side) gives null,
// and the size is checked before any pixel memory is taken.
#include <png.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/draw/DrawInternal.h"

namespace {

// Turns PNG and JPEG bytes from a data provider into images. Both decoders fetch the bytes, test
// the leading signature, read the header, check the size, allocate padded rows, decode into them
// and hand the buffer to KCGImageCreateOwningNative. libpng reports failure through return values,
// while libjpeg reports it through callbacks, one of which jumps back into the decoder, so the two
// clean up differently. gDecodes counts the images made on either path, with relaxed ordering
// because no other data is published through it.
std::atomic<uint32_t> gDecodes{0};

// Rounds four bytes a pixel up to a multiple of 16: width 5 needs 20 bytes and gets 32, width 4
// needs 16 and gets 16.
size_t AlignedStride(size_t width) { return (width * 4 + 15) & ~size_t(15); }

}  // namespace

CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source, const CGFloat* decode, bool, CGColorRenderingIntent)
{
    if (decode) return nullptr;
    size_t size = 0;
    const uint8_t* bytes = KCGDataProviderGetBytes(source, &size);
    if (!bytes) return nullptr;
    CGImageRef result = nullptr;
    if (size >= 8 && png_sig_cmp(bytes, 0, 8) == 0) {
        png_image png;
        std::memset(&png, 0, sizeof(png));
        png.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory(&png, bytes, size)) {
            if (png.width == 0 || png.height == 0 || png.width > kKCGMaxImageSide || png.height > kKCGMaxImageSide) {
                // A successful begin leaves decoder state allocated. Only png_image_finish_read
                // releases it by itself, so leaving before that call needs png_image_free.
                png_image_free(&png);
            } else {
                png.format = PNG_FORMAT_BGRA;  // B, G, R, A in memory: the native word on little-endian
                size_t stride = AlignedStride(png.width);
                uint8_t* pixels = KCGAllocPixels(stride * png.height);
                if (!pixels) {
                    png_image_free(&png);
                } else if (!png_image_finish_read(&png, nullptr, pixels, png_int_32(stride), nullptr)) {
                    std::free(pixels);
                } else {
                    for (size_t y = 0; y < png.height; ++y) {
                        uint8_t* row = pixels + y * stride;
                        for (size_t x = 0; x < png.width; ++x) {
                            uint8_t* p = row + 4 * x;
                            unsigned a = p[3];
                            if (a != 255) {
                                // libpng delivers colour not yet multiplied by alpha. Adding 127
                                // rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100, and
                                // alpha 0 turns every colour into 0.
                                p[0] = uint8_t((p[0] * a + 127) / 255);
                                p[1] = uint8_t((p[1] * a + 127) / 255);
                                p[2] = uint8_t((p[2] * a + 127) / 255);
                            }
                        }
                    }
                    result = KCGImageCreateOwningNative(pixels, png.width, png.height, stride, false);
                    if (result) gDecodes.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    }
    return result;
}

namespace {

// mgr must stay the first member: the callbacks receive a pointer to it and cast that back to
// JpegError.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool warned;
};

// libjpeg requires that error_exit does not return; the jump lands at the setjmp in the decoder,
// which then goes straight to its cleanup.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// A warning (a truncated file, a corrupt segment) means pixels were made up: such a file gives no image.
void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    // Negative levels are warnings; zero and above are trace messages and are ignored.
    if (level < 0) reinterpret_cast<JpegError*>(cinfo->err)->warned = true;
}

// Replaces libjpeg's default, which prints to stderr.
void JpegOutputMessage(j_common_ptr) {}

}  // namespace

CGImageRef CGImageCreateWithJPEGDataProvider(CGDataProviderRef source, const CGFloat* decode, bool, CGColorRenderingIntent)
{
    if (decode) return nullptr;
    size_t size = 0;
    const uint8_t* bytes = KCGDataProviderGetBytes(source, &size);
    if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return nullptr;
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegEmitMessage;
    err.mgr.output_message = JpegOutputMessage;
    err.warned = false;
    // Volatile because it changes between setjmp and a possible longjmp; without it the value
    // freed after a jump would be indeterminate.
    uint8_t* volatile pixels = nullptr;
    CGImageRef result = nullptr;
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
        jpeg_read_header(&cinfo, TRUE);
        if (cinfo.image_width > 0 && cinfo.image_height > 0 && cinfo.image_width <= kKCGMaxImageSide &&
            cinfo.image_height <= kKCGMaxImageSide && !err.warned) {
            // The library writes 255 into the alpha byte for this format, so no premultiplying
            // pass is needed.
            cinfo.out_color_space = JCS_EXT_BGRA;
            jpeg_start_decompress(&cinfo);
            size_t width = cinfo.output_width, height = cinfo.output_height;
            size_t stride = AlignedStride(width);
            pixels = KCGAllocPixels(stride * height);
            if (pixels && cinfo.output_components == 4) {
                while (cinfo.output_scanline < cinfo.output_height) {
                    JSAMPROW row = pixels + size_t(cinfo.output_scanline) * stride;
                    jpeg_read_scanlines(&cinfo, &row, 1);
                }
                jpeg_finish_decompress(&cinfo);
                // Tested after the finish call so that warnings raised by the last rows or the end
                // of the stream count too.
                if (!err.warned) {
                    result = KCGImageCreateOwningNative(pixels, width, height, stride, true);
                    // The buffer now belongs to the callee, whatever it returned, so the free
                    // below must not see it.
                    pixels = nullptr;
                    if (result) gDecodes.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    }
    // Reached by success, refusal and error jump alike; it also drops a decompression that was
    // started but not finished.
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    return result;
}

uint32_t KCGGetDecodeCount() { return gDecodes.load(std::memory_order_relaxed); }
