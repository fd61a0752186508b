// 2D drawing: contexts, images, colour spaces and data providers, in the names of the platform's 2D
// library, drawn by Cairo underneath.
//
// Coordinates follow the 2D library: a bitmap context starts with its origin at the bottom-left corner and
// y growing upward; CGContextDrawImage puts an image's first row at the top of the rectangle in that
// y-up space. Views get contexts already flipped to their own top-down coordinates and draw images with
// HIViewDrawCGImage (platform/views/Views.h), which keeps the image upright there.
//
// Reference counting as in the core objects: Create and Copy hand the caller a reference to release with
// the matching Release call; Get hands out a borrowed one. All of this belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/CoreObjects.h"

typedef float CGFloat;

struct CGPoint {
    CGFloat x;
    CGFloat y;
};
struct CGSize {
    CGFloat width;
    CGFloat height;
};
struct CGRect {
    CGPoint origin;
    CGSize size;
};
struct CGAffineTransform {
    CGFloat a, b, c, d, tx, ty;
};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return CGPoint{x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return CGSize{w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRect{{x, y}, {w, h}}; }
extern const CGRect CGRectZero;
extern const CGAffineTransform CGAffineTransformIdentity;

// Rectangle arithmetic; a rectangle with a negative size is read as its standardised form.
CGRect CGRectStandardize(CGRect r);
CGFloat CGRectGetMinX(CGRect r);
CGFloat CGRectGetMidX(CGRect r);
CGFloat CGRectGetMaxX(CGRect r);
CGFloat CGRectGetMinY(CGRect r);
CGFloat CGRectGetMidY(CGRect r);
CGFloat CGRectGetMaxY(CGRect r);
CGFloat CGRectGetWidth(CGRect r);
CGFloat CGRectGetHeight(CGRect r);
bool CGRectIsEmpty(CGRect r);
bool CGRectEqualToRect(CGRect a, CGRect b);
// Minimum edges inside, maximum edges outside.
bool CGRectContainsPoint(CGRect r, CGPoint p);
bool CGRectIntersectsRect(CGRect a, CGRect b);
CGRect CGRectIntersection(CGRect a, CGRect b);  // CGRectZero-sized at the origin when they do not meet
CGRect CGRectUnion(CGRect a, CGRect b);
CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy);
CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy);

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy);
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle);
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2);  // t1 then t2
CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t);

// ---------------------------------------------------------------------------------------------------------
// Colour spaces: device RGB only (and device gray, drawn as RGB).

typedef struct KCGColorSpace* CGColorSpaceRef;
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceGray();
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);  // null is allowed
void CGColorSpaceRelease(CGColorSpaceRef space);            // null is allowed

// Pixel layouts. An 8-bit-per-component, 32-bit pixel is described by its alpha info and byte order:
//   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host  — the native layout: drawn with no conversion
//   kCGImageAlphaNoneSkipFirst      | kCGBitmapByteOrder32Host  — native, opaque
//   kCGImageAlphaPremultipliedLast (default byte order)         — bytes R, G, B, A
//   kCGImageAlphaNoneSkipFirst (default byte order)             — bytes x, R, G, B
// and the other combinations of the two fields. Images in a non-native layout are converted once, at their
// first draw, and keep the converted pixels; bitmap contexts on caller memory in a non-native layout draw
// into a native shadow that is written back to the caller's memory at CGContextFlush, CGContextSynchronize,
// CGBitmapContextCreateImage and the last release.
typedef uint32_t CGBitmapInfo;
typedef uint32_t CGImageAlphaInfo;
constexpr CGImageAlphaInfo kCGImageAlphaNone = 0;
constexpr CGImageAlphaInfo kCGImageAlphaPremultipliedLast = 1;
constexpr CGImageAlphaInfo kCGImageAlphaPremultipliedFirst = 2;
constexpr CGImageAlphaInfo kCGImageAlphaLast = 3;
constexpr CGImageAlphaInfo kCGImageAlphaFirst = 4;
constexpr CGImageAlphaInfo kCGImageAlphaNoneSkipLast = 5;
constexpr CGImageAlphaInfo kCGImageAlphaNoneSkipFirst = 6;
constexpr CGImageAlphaInfo kCGImageAlphaOnly = 7;
constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0 << 12;
constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 1 << 12;
constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2 << 12;
constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 3 << 12;
constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4 << 12;
constexpr CGBitmapInfo kCGBitmapByteOrder32Host = kCGBitmapByteOrder32Little;

typedef int32_t CGColorRenderingIntent;
enum : CGColorRenderingIntent { kCGRenderingIntentDefault = 0 };

// ---------------------------------------------------------------------------------------------------------
// Data providers: bytes from caller memory (with a release procedure), from core-object data, or from a file.

typedef struct KCGDataProvider* CGDataProviderRef;
typedef void (*CGDataProviderReleaseDataCallback)(void* info, const void* data, size_t size);

// The provider does not copy: releaseData(info, data, size) runs when the provider (and every image made on
// it) is gone. releaseData may be null.
CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData);
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);  // retains the data
// Reads the whole file now; null when it cannot be read or is larger than 256 MiB.
CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url);
CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);  // a copy of the bytes
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);  // null is allowed
void CGDataProviderRelease(CGDataProviderRef provider);              // null is allowed

// ---------------------------------------------------------------------------------------------------------
// Images: immutable pixels, 8 bits per component and 32 bits per pixel (other depths are refused).

typedef struct KCGImage* CGImageRef;

// Wraps the provider's bytes without a copy; null for a layout we do not draw, a size of 0 or over 16384
// pixels a side, or a provider shorter than bytesPerRow × height. decode must be null.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat* decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent);
// Decoders. The result is premultiplied, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host
// (JPEG: kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Host), rows 16-byte aligned. Null for data that
// is not a whole, valid file of that kind, and for a header claiming more than 16384 pixels a side (refused
// before any pixel memory is allocated).
CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source, const CGFloat* decode, bool shouldInterpolate,
                                            CGColorRenderingIntent intent);
CGImageRef CGImageCreateWithJPEGDataProvider(CGDataProviderRef source, const CGFloat* decode,
                                             bool shouldInterpolate, CGColorRenderingIntent intent);
// Successful PNG and JPEG decodes in this process so far.
uint32_t KCGGetDecodeCount();
CGImageRef CGImageRetain(CGImageRef image);  // null is allowed
void CGImageRelease(CGImageRef image);       // null is allowed
CFIndex KCGImageGetRetainCount(CGImageRef image);

size_t CGImageGetWidth(CGImageRef image);  // 0 for null
// Pixels per point of an image drawn for a high-density screen (2 for a file named "@2x"): its size in points
// is its pixel size divided by it. 1 unless set; drawing into a rectangle does not look at it.
void KCGImageSetScale(CGImageRef image, double scale);
double KCGImageGetScale(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
size_t CGImageGetBitsPerComponent(CGImageRef image);
size_t CGImageGetBitsPerPixel(CGImageRef image);
size_t CGImageGetBytesPerRow(CGImageRef image);
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image);
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image);
CGDataProviderRef CGImageGetDataProvider(CGImageRef image);  // borrowed
bool CGImageGetShouldInterpolate(CGImageRef image);
// The first pixel byte (borrowed, read-only); the image's own layout.
const uint8_t* KCGImageGetBytes(CGImageRef image);
// One pixel as premultiplied 0xAARRGGBB, whatever the layout; 0 outside the image.
uint32_t KCGImageGetPixel(CGImageRef image, size_t x, size_t y);
// Writes the image as an 8-bit RGBA PNG file; a status (0, or -1 with nothing written).
OSStatus KCGImageWritePNG(CGImageRef image, const char* path);

// ---------------------------------------------------------------------------------------------------------
// Contexts.

typedef struct KCGContext* CGContextRef;

// A bitmap context on caller memory (data not null; it must hold bytesPerRow × height bytes and outlive
// the context) or on memory of its own (data null; bytesPerRow 0 picks one). 8 bits per component, 32-bit
// pixels, any alpha info but kCGImageAlphaNone/Last/First/Only. Null for anything else.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo);
void* CGBitmapContextGetData(CGContextRef context);
size_t CGBitmapContextGetWidth(CGContextRef context);
size_t CGBitmapContextGetHeight(CGContextRef context);
size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef context);
// A copy of the context's pixels as an image.
CGImageRef CGBitmapContextCreateImage(CGContextRef context);

CGContextRef CGContextRetain(CGContextRef context);  // null is allowed
void CGContextRelease(CGContextRef context);         // null is allowed
void CGContextFlush(CGContextRef context);
void CGContextSynchronize(CGContextRef context);

void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(CGContextRef c, CGFloat angle);  // radians; positive turns from +x toward +y
void CGContextConcatCTM(CGContextRef c, CGAffineTransform t);
CGAffineTransform CGContextGetCTM(CGContextRef c);
void CGContextClipToRect(CGContextRef c, CGRect rect);
CGRect CGContextGetClipBoundingBox(CGContextRef c);

void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat a);
void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat a);
void CGContextSetAlpha(CGContextRef c, CGFloat a);
void CGContextSetLineWidth(CGContextRef c, CGFloat width);
void CGContextSetShouldAntialias(CGContextRef c, bool antialias);
typedef int32_t CGInterpolationQuality;
enum : CGInterpolationQuality { kCGInterpolationDefault = 0, kCGInterpolationNone = 1, kCGInterpolationLow = 2,
                                kCGInterpolationHigh = 3 };
void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality quality);

void CGContextFillRect(CGContextRef c, CGRect rect);
void CGContextStrokeRect(CGContextRef c, CGRect rect);
void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, CGFloat width);
void CGContextClearRect(CGContextRef c, CGRect rect);  // transparent (opaque layouts: black)
void CGContextFillEllipseInRect(CGContextRef c, CGRect rect);
void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect);
void CGContextStrokeLineSegments(CGContextRef c, const CGPoint points[], size_t count);

void CGContextBeginPath(CGContextRef c);
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextAddRect(CGContextRef c, CGRect rect);
void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                     int clockwise);
void CGContextClosePath(CGContextRef c);
void CGContextFillPath(CGContextRef c);
void CGContextStrokePath(CGContextRef c);
void CGContextClip(CGContextRef c);

// Draws the image scaled into rect; its first row at the rectangle's maximum y (upright in y-up space).
void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image);

// Text with a selected font (a family name, or a family name with "-Bold", "-Italic" or "-BoldItalic").
// Glyphs are placed in text space: the text matrix, then the CTM, y up; CGContextShowTextAtPoint puts the
// baseline's left end at (x, y). Characters are read in the encoding given to CGContextSelectFont (Mac
// Roman or UTF-8; ASCII is the same in both).
typedef int32_t CGTextEncoding;
enum : CGTextEncoding { kCGEncodingFontSpecific = 0, kCGEncodingMacRoman = 1, kKCGEncodingUTF8 = 100 };
typedef int32_t CGTextDrawingMode;
enum : CGTextDrawingMode { kCGTextFill = 0, kCGTextStroke = 1, kCGTextFillStroke = 2, kCGTextInvisible = 3 };
void CGContextSelectFont(CGContextRef c, const char* name, CGFloat size, CGTextEncoding encoding);
void CGContextSetFontSize(CGContextRef c, CGFloat size);
void CGContextSetTextMatrix(CGContextRef c, CGAffineTransform t);
CGAffineTransform CGContextGetTextMatrix(CGContextRef c);
void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode);
void CGContextSetTextPosition(CGContextRef c, CGFloat x, CGFloat y);
CGPoint CGContextGetTextPosition(CGContextRef c);
void CGContextShowText(CGContextRef c, const char* bytes, size_t length);  // advances the text position
void CGContextShowTextAtPoint(CGContextRef c, CGFloat x, CGFloat y, const char* bytes, size_t length);
// Our measuring call: the advance width, and the selected font's ascent and descent (both positive), in
// text-space units.
void KCGContextMeasureText(CGContextRef c, const char* bytes, size_t length, CGFloat* width, CGFloat* ascent,
                           CGFloat* descent);
