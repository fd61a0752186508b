// What the view system and the text layout need from the drawing library's insides: contexts over Cairo
// surfaces of ours, the Cairo state behind a context, and image surfaces. Private to platform/.
#pragma once

#include <cairo.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/draw/Draw.h"

struct KCGColor {
    double r = 0, g = 0, b = 0, a = 1;
};

// The parts of the graphics state that Cairo does not keep for us.
struct KCGGState {
    KCGColor fill;
    KCGColor stroke;
    double alpha = 1;
    std::string fontFamily = "DejaVu Sans";
    uint8_t fontFace = 0;  // bold 1, italic 2
    double fontSize = 12;
    CGTextEncoding encoding = kCGEncodingMacRoman;
    CGAffineTransform textMatrix{1, 0, 0, 1, 0, 0};
    CGTextDrawingMode textMode = kCGTextFill;
    cairo_filter_t filter = CAIRO_FILTER_GOOD;
    bool antialias = true;
};

struct KCGContext {
    std::atomic<int> refs{1};
    cairo_t* cr = nullptr;
    cairo_surface_t* surface = nullptr;  // what cr draws on (the shadow, for non-native caller memory)
    cairo_matrix_t base{};               // device matrix of the context's initial user space
    std::vector<KCGGState> states{1};
    // Bitmap contexts.
    bool isBitmap = false;
    uint8_t* data = nullptr;  // the caller's (or our) memory
    size_t width = 0, height = 0, bytesPerRow = 0;
    CGBitmapInfo bitmapInfo = 0;
    bool shadow = false;       // data is not in Cairo's layout: cr draws on a native copy
    uint8_t* ownData = nullptr;  // memory of our own (data null at creation)

    KCGGState& gs() { return states.back(); }
};

// A context drawing on a Cairo surface of the caller's (window backing stores, ports). yUp: the initial
// user space has its origin at the bottom-left and y upward (ports), else top-left and y downward (views).
CGContextRef KCGContextCreateForSurface(cairo_surface_t* surface, double height, bool yUp);
cairo_t* KCGContextGetCairo(CGContextRef context);
// Draws an image into rect; topDown: its first row at the rectangle's minimum y.
void KCGContextDrawImageOriented(CGContextRef context, CGRect rect, CGImageRef image, bool topDown);
// A Cairo surface showing the image's pixels (borrowed; made at the first call, kept with the image).
cairo_surface_t* KCGImageGetSurface(CGImageRef image);
// Pixel layout helpers.
bool KCGIsNativeLayout(CGBitmapInfo info);
uint32_t KCGReadPremultipliedPixel(const uint8_t* p, CGBitmapInfo info);
void KCGWritePremultipliedPixel(uint8_t* p, uint32_t argb, CGBitmapInfo info);
// An image on pixels in memory from malloc or KCGAllocPixels, which the image frees (also when it cannot
// be made).
CGImageRef KCGImageCreateOwning(uint8_t* pixels, size_t width, size_t height, size_t bytesPerRow, CGBitmapInfo info);
// The same in the native layout (decoders use it).
CGImageRef KCGImageCreateOwningNative(uint8_t* pixels, size_t width, size_t height, size_t bytesPerRow,
                                      bool opaque);
// Converts rows of any supported layout into native premultiplied pixels.
void KCGConvertToNative(const uint8_t* src, size_t srcBytesPerRow, CGBitmapInfo info, uint8_t* dst,
                        size_t dstBytesPerRow, size_t width, size_t height);
// The provider's bytes (borrowed), or null.
const uint8_t* KCGDataProviderGetBytes(CGDataProviderRef provider, size_t* size);
// Memory at a 16-byte boundary, freed with free().
uint8_t* KCGAllocPixels(size_t bytes);

constexpr size_t kKCGMaxImageSide = 16384;
