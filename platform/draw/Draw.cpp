// Geometry, bitmap contexts and drawing operations over Cairo.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/draw/DrawInternal.h"
#include "platform/fonts/FontsInternal.h"

// Rectangle and matrix arithmetic comes first, as plain functions on values, and the drawing calls
// build on it. A context joins a Cairo context to a stack of graphics states: Cairo keeps the
// matrix, clip, path and line width, while colours, alpha, image filter and text settings live in
// the state and are handed over when something is painted. Saving and restoring must therefore
// move both stacks together. A bitmap context draws either straight into its pixel memory or into
// a shadow surface that is converted back on flush and on the last release, so flush before
// reading the pixels. Text is laid out by Pango and moves the text position on as it is shown.
const CGRect CGRectZero = {{0, 0}, {0, 0}};
const CGAffineTransform CGAffineTransformIdentity = {1, 0, 0, 1, 0, 0};

// ---------------------------------------------------------------------------------------------------------
// Geometry.

CGRect CGRectStandardize(CGRect r)
{
    // A negative size means the origin is the far edge: x 10 with width -4 becomes x 6 with width
    // 4. The functions below rely on this form before they compare edges.
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}
CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
CGFloat CGRectGetMaxX(CGRect r) { r = CGRectStandardize(r); return r.origin.x + r.size.width; }
CGFloat CGRectGetMaxY(CGRect r) { r = CGRectStandardize(r); return r.origin.y + r.size.height; }
CGFloat CGRectGetMidX(CGRect r) { r = CGRectStandardize(r); return r.origin.x + r.size.width * 0.5f; }
CGFloat CGRectGetMidY(CGRect r) { r = CGRectStandardize(r); return r.origin.y + r.size.height * 0.5f; }
CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }
// A negative size is not empty, since it standardizes to a positive one.
bool CGRectIsEmpty(CGRect r) { return r.size.width == 0 || r.size.height == 0; }
bool CGRectEqualToRect(CGRect a, CGRect b)
{
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}
bool CGRectContainsPoint(CGRect r, CGPoint p)
{
    r = CGRectStandardize(r);
    // The low edges belong to the rectangle and the high edges do not, so two rectangles side by
    // side never both contain a point on their shared edge.
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y && p.y < r.origin.y + r.size.height;
}
CGRect CGRectIntersection(CGRect a, CGRect b)
{
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    CGFloat x0 = std::fmax(a.origin.x, b.origin.x), y0 = std::fmax(a.origin.y, b.origin.y);
    CGFloat x1 = std::fmin(a.origin.x + a.size.width, b.origin.x + b.size.width);
    CGFloat y1 = std::fmin(a.origin.y + a.size.height, b.origin.y + b.size.height);
    // Rectangles that merely touch do not intersect: spans 0 to 10 and 10 to 20 give x0 = x1 = 10
    // and so the zero rectangle, which CGRectIntersectsRect reads as no overlap.
    if (x1 <= x0 || y1 <= y0) return CGRectZero;
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
bool CGRectIntersectsRect(CGRect a, CGRect b) { return !CGRectIsEmpty(CGRectIntersection(a, b)); }
CGRect CGRectUnion(CGRect a, CGRect b)
{
    // An empty rectangle adds nothing, not even its origin. When both are empty, the second comes
    // back.
    if (CGRectIsEmpty(a)) return CGRectStandardize(b);
    if (CGRectIsEmpty(b)) return CGRectStandardize(a);
    CGFloat x0 = std::fmin(CGRectGetMinX(a), CGRectGetMinX(b)), y0 = std::fmin(CGRectGetMinY(a), CGRectGetMinY(b));
    CGFloat x1 = std::fmax(CGRectGetMaxX(a), CGRectGetMaxX(b)), y1 = std::fmax(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) { return CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height); }
CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy)
{
    r = CGRectStandardize(r);
    r = CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
    // Insetting past the middle gives the zero rectangle: width 10 with dx 6 would be -2. With dx
    // 5 the width is exactly 0, and the rectangle keeps its moved origin.
    return (r.size.width < 0 || r.size.height < 0) ? CGRectZero : r;
}

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty)
{
    return CGAffineTransform{a, b, c, d, tx, ty};
}
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle)
{
    // With c and s placed this way, the point (1, 0) goes to (cos, sin), so a positive angle turns
    // the x axis toward the y axis.
    CGFloat c = std::cos(angle), s = std::sin(angle);
    return {c, s, -s, c, 0, 0};
}
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2)
{
    // The result applies t1 first and t2 second, so the order matters. Scaling by 2 and then
    // moving by 10 gives a = 2, tx = 10 and takes x = 3 to 16; the other way round it would be 26.
    return {t1.a * t2.a + t1.b * t2.c,   t1.a * t2.b + t1.b * t2.d,   t1.c * t2.a + t1.d * t2.c,
            t1.c * t2.b + t1.d * t2.d,   t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t)
{
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// ---------------------------------------------------------------------------------------------------------
// Contexts.

namespace {

cairo_matrix_t ToCairo(CGAffineTransform t)
{
    cairo_matrix_t m;
    // Cairo takes the terms in the order xx, yx, xy, yy, x0, y0, which matches a, b, c, d, tx, ty
    // one for one.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// Needs the surface to be set already. With yUp, user y becomes height - y on the device, so in a
// context 100 high y = 0 lies on the bottom edge. The starting matrix is kept in base so that
// CGContextGetCTM can take it out again.
void InitContext(KCGContext* c, double height, bool yUp)
{
    c->cr = cairo_create(c->surface);
    if (yUp) {
        cairo_translate(c->cr, 0, height);
        cairo_scale(c->cr, 1, -1);
    }
    cairo_get_matrix(c->cr, &c->base);
}

// Copies the shadow surface into the bitmap's own memory in the layout the creator asked for;
// without a shadow there is nothing to do. Memory supplied by the caller must therefore stay valid
// until the last release.
void WriteBack(KCGContext* c)
{
    if (!c->shadow || !c->surface) return;
    // Cairo must finish pending drawing before its pixels are read directly.
    cairo_surface_flush(c->surface);
    const uint8_t* src = cairo_image_surface_get_data(c->surface);
    int stride = cairo_image_surface_get_stride(c->surface);
    for (size_t y = 0; y < c->height; ++y) {
        // The two buffers may have different row lengths, so each row's start is worked out
        // separately on both sides.
        const uint32_t* s = reinterpret_cast<const uint32_t*>(src + y * size_t(stride));
        uint8_t* d = c->data + y * c->bytesPerRow;
        for (size_t x = 0; x < c->width; ++x) KCGWritePremultipliedPixel(d + 4 * x, s[x], c->bitmapInfo);
    }
}

void SetSource(KCGContext* c, const KCGColor& col)
{
    // The context alpha is multiplied in at paint time, so changing it also affects a colour set
    // earlier: 0.5 times 0.5 paints at 0.25. Cairo has a single source for fills and strokes,
    // which is why each operation sets it again.
    cairo_set_source_rgba(c->cr, col.r, col.g, col.b, col.a * c->gs().alpha);
}

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

CGContextRef KCGContextCreateForSurface(cairo_surface_t* surface, double height, bool yUp)
{
    if (!surface) return nullptr;
    auto* c = new KCGContext;
    // The context takes its own reference, so the caller still has to release the one it holds.
    c->surface = cairo_surface_reference(surface);
    InitContext(c, height, yUp);
    return c;
}

cairo_t* KCGContextGetCairo(CGContextRef context) { return context ? context->cr : nullptr; }

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceRef, CGBitmapInfo bitmapInfo)
{
    CGImageAlphaInfo alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
    CGBitmapInfo order = bitmapInfo & kCGBitmapByteOrderMask;
    // These checks admit 8-bit components in four-byte pixels only, with alpha or an ignored byte
    // first or last. The pixel loops and row sizes below count on four bytes per pixel.
    if (bitsPerComponent != 8 || width == 0 || height == 0 || width > kKCGMaxImageSide || height > kKCGMaxImageSide)
        return nullptr;
    if (alpha != kCGImageAlphaPremultipliedFirst && alpha != kCGImageAlphaPremultipliedLast &&
        alpha != kCGImageAlphaNoneSkipFirst && alpha != kCGImageAlphaNoneSkipLast)
        return nullptr;
    if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Little && order != kCGBitmapByteOrder32Big)
        return nullptr;
    // Rows are rounded up to a multiple of 16 bytes: width 5 needs 20, and (20 + 15) with the low
    // four bits cleared is 32.
    if (bytesPerRow == 0) bytesPerRow = (width * 4 + 15) & ~size_t(15);
    // The upper limit also keeps the row length within int for the cast that Cairo needs.
    if (bytesPerRow < width * 4 || bytesPerRow > (size_t(1) << 28)) return nullptr;
    auto* c = new KCGContext;
    c->isBitmap = true;
    c->width = width;
    c->height = height;
    c->bytesPerRow = bytesPerRow;
    c->bitmapInfo = bitmapInfo;
    // Without caller memory the context allocates its own, starts it at zero and frees it on the
    // last release. Caller memory is borrowed: ownData stays out of it, so it is not freed here.
    if (!data) {
        c->ownData = KCGAllocPixels(bytesPerRow * height);
        if (!c->ownData) {
            delete c;
            return nullptr;
        }
        std::memset(c->ownData, 0, bytesPerRow * height);
        data = c->ownData;
    }
    c->data = static_cast<uint8_t*>(data);
    bool opaque = alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast;
    // RGB24 still uses four bytes per pixel but ignores the alpha byte, which suits the layouts
    // that skip it.
    cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    // Cairo can draw in place only in its native pixel layout and with rows that are a multiple of
    // four bytes. A width of 10 with 42 bytes per row goes through the shadow even if the layout
    // matches.
    if (KCGIsNativeLayout(bitmapInfo) && bytesPerRow % 4 == 0) {
        c->surface = cairo_image_surface_create_for_data(c->data, format, int(width), int(height), int(bytesPerRow));
    } else {
        c->shadow = true;
        c->surface = cairo_image_surface_create(format, int(width), int(height));
        if (cairo_surface_status(c->surface) == CAIRO_STATUS_SUCCESS) {
            // Pixels already in the bitmap are carried into the shadow; otherwise the first
            // write-back would wipe them out. Cairo has to be told that its memory was changed
            // from outside.
            KCGConvertToNative(c->data, bytesPerRow, bitmapInfo, cairo_image_surface_get_data(c->surface),
                               size_t(cairo_image_surface_get_stride(c->surface)), width, height);
            cairo_surface_mark_dirty(c->surface);
        }
    }
    // Cairo reports failure through the surface's status rather than a null pointer, so the failed
    // surface still needs destroying. There is no Cairo context yet, so CGContextRelease cannot do
    // this cleanup.
    if (cairo_surface_status(c->surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(c->surface);
        std::free(c->ownData);
        delete c;
        return nullptr;
    }
    InitContext(c, double(height), true);
    return c;
}

void* CGBitmapContextGetData(CGContextRef c) { return c && c->isBitmap ? c->data : nullptr; }
size_t CGBitmapContextGetWidth(CGContextRef c) { return c && c->isBitmap ? c->width : 0; }
size_t CGBitmapContextGetHeight(CGContextRef c) { return c && c->isBitmap ? c->height : 0; }
size_t CGBitmapContextGetBytesPerRow(CGContextRef c) { return c && c->isBitmap ? c->bytesPerRow : 0; }
CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef c) { return c && c->isBitmap ? c->bitmapInfo : 0; }

CGImageRef CGBitmapContextCreateImage(CGContextRef c)
{
    if (!c || !c->isBitmap) return nullptr;
    // The flush brings shadow drawing into c->data before it is copied. The image gets the copy,
    // so later drawing does not change it.
    CGContextFlush(c);
    uint8_t* copy = KCGAllocPixels(c->bytesPerRow * c->height);
    if (!copy) return nullptr;
    std::memcpy(copy, c->data, c->bytesPerRow * c->height);
    return KCGImageCreateOwning(copy, c->width, c->height, c->bytesPerRow, c->bitmapInfo);
}

CGContextRef CGContextRetain(CGContextRef c)
{
    if (c) c->refs.fetch_add(1, std::memory_order_relaxed);
    return c;
}

void CGContextRelease(CGContextRef c)
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference. The
    // acquire and release ordering makes drawing done by other holders visible to the thread that
    // tears the context down.
    if (!c || c->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Order matters: the write-back needs the live surface, and the pixel memory may be what the
    // surface draws into, so it is freed after the surface is destroyed.
    WriteBack(c);
    cairo_destroy(c->cr);
    cairo_surface_destroy(c->surface);
    std::free(c->ownData);
    delete c;
}

void CGContextFlush(CGContextRef c)
{
    if (!c) return;
    cairo_surface_flush(c->surface);
    WriteBack(c);
}
void CGContextSynchronize(CGContextRef c) { CGContextFlush(c); }

void CGContextSaveGState(CGContextRef c)
{
    if (!c) return;
    // Both stacks grow together, and the new state starts as a copy of the current one.
    cairo_save(c->cr);
    c->states.push_back(c->gs());
}
void CGContextRestoreGState(CGContextRef c)
{
    // The first state is never popped, so a surplus restore does nothing. Cairo would treat an
    // unmatched cairo_restore as an error and stop drawing from then on.
    if (!c || c->states.size() < 2) return;
    cairo_restore(c->cr);
    c->states.pop_back();
}
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) { if (c) cairo_translate(c->cr, tx, ty); }
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy)
{
    // A zero scale cannot be inverted and would put the Cairo context into a lasting error state,
    // so it is ignored.
    if (c && sx != 0 && sy != 0) cairo_scale(c->cr, sx, sy);
}
void CGContextRotateCTM(CGContextRef c, CGFloat angle) { if (c) cairo_rotate(c->cr, angle); }
void CGContextConcatCTM(CGContextRef c, CGAffineTransform t)
{
    if (!c) return;
    cairo_matrix_t m = ToCairo(t);
    // The inversion serves only as a test for a singular matrix, which Cairo would reject with a
    // lasting error. It overwrites m, hence the second conversion.
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
    m = ToCairo(t);
    cairo_transform(c->cr, &m);
}
CGAffineTransform CGContextGetCTM(CGContextRef c)
{
    if (!c) return CGAffineTransformIdentity;
    cairo_matrix_t m, inv = c->base;
    cairo_get_matrix(c->cr, &m);
    cairo_matrix_invert(&inv);
    cairo_matrix_t rel;
    // The current matrix is followed by the inverse of the starting one, which removes the y flip:
    // a fresh context reports the identity, whether or not it is y-up.
    cairo_matrix_multiply(&rel, &m, &inv);
    return {CGFloat(rel.xx), CGFloat(rel.yx), CGFloat(rel.xy), CGFloat(rel.yy), CGFloat(rel.x0), CGFloat(rel.y0)};
}
void CGContextClipToRect(CGContextRef c, CGRect r)
{
    if (!c) return;
    r = CGRectStandardize(r);
    // Any path under construction is dropped here, and cairo_clip consumes the new one. The clip
    // can only shrink, until a restore brings back the saved one.
    cairo_new_path(c->cr);
    cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(c->cr);
}
CGRect CGContextGetClipBoundingBox(CGContextRef c)
{
    if (!c) return CGRectZero;
    double x0, y0, x1, y1;
    cairo_clip_extents(c->cr, &x0, &y0, &x1, &y1);
    return CGRectMake(CGFloat(x0), CGFloat(y0), CGFloat(x1 - x0), CGFloat(y1 - y0));
}

void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a)
{
    // The colour is only stored; SetSource passes it to Cairo when something is painted.
    if (c) c->gs().fill = {Clamp01(r), Clamp01(g), Clamp01(b), Clamp01(a)};
}
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a)
{
    if (c) c->gs().stroke = {Clamp01(r), Clamp01(g), Clamp01(b), Clamp01(a)};
}
void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat a) { CGContextSetRGBFillColor(c, gray, gray, gray, a); }
void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat a) { CGContextSetRGBStrokeColor(c, gray, gray, gray, a); }
void CGContextSetAlpha(CGContextRef c, CGFloat a) { if (c) c->gs().alpha = Clamp01(a); }
// The width lives in Cairo's state rather than in gs(), so cairo_save and cairo_restore carry it.
void CGContextSetLineWidth(CGContextRef c, CGFloat width) { if (c && width >= 0) cairo_set_line_width(c->cr, width); }
void CGContextSetShouldAntialias(CGContextRef c, bool antialias)
{
    if (!c) return;
    c->gs().antialias = antialias;
    cairo_set_antialias(c->cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality q)
{
    if (!c) return;
    // The filter takes effect at the next image drawn. A quality not named here gets the GOOD
    // filter.
    c->gs().filter = q == kCGInterpolationNone ? CAIRO_FILTER_NEAREST
                     : q == kCGInterpolationLow ? CAIRO_FILTER_BILINEAR
                     : q == kCGInterpolationHigh ? CAIRO_FILTER_BEST
                                                 : CAIRO_FILTER_GOOD;
}

void CGContextFillRect(CGContextRef c, CGRect r)
{
    if (!c) return;
    r = CGRectStandardize(r);
    cairo_new_path(c->cr);
    cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    SetSource(c, c->gs().fill);
    cairo_fill(c->cr);
}
void CGContextStrokeRect(CGContextRef c, CGRect r)
{
    if (!c) return;
    r = CGRectStandardize(r);
    cairo_new_path(c->cr);
    cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    SetSource(c, c->gs().stroke);
    cairo_stroke(c->cr);
}
void CGContextStrokeRectWithWidth(CGContextRef c, CGRect r, CGFloat width)
{
    if (!c) return;
    // Only Cairo's state is saved, since the line width is kept there and the call below merely
    // reads gs().
    cairo_save(c->cr);
    cairo_set_line_width(c->cr, width);
    CGContextStrokeRect(c, r);
    cairo_restore(c->cr);
}
void CGContextClearRect(CGContextRef c, CGRect r)
{
    if (!c) return;
    r = CGRectStandardize(r);
    cairo_save(c->cr);
    cairo_new_path(c->cr);
    cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    // CLEAR erases the covered pixels instead of painting a colour over them, and the restore
    // brings the previous operator back.
    cairo_set_operator(c->cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(c->cr);
    cairo_restore(c->cr);
}
// Replaces the current path with an ellipse, made from a unit circle moved and scaled to fit. A
// rectangle of 20 by 10 at the origin gives centre (10, 5) and scales 10 and 5. An empty rectangle
// leaves an empty path, so the callers paint nothing.
static void EllipsePath(CGContextRef c, CGRect r)
{
    r = CGRectStandardize(r);
    cairo_new_path(c->cr);
    if (r.size.width <= 0 || r.size.height <= 0) return;
    cairo_save(c->cr);
    cairo_translate(c->cr, r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    cairo_scale(c->cr, r.size.width / 2, r.size.height / 2);
    cairo_arc(c->cr, 0, 0, 1, 0, 2 * M_PI);
    // Restoring the matrix keeps the path but undoes the scale; a stroke made under it would have
    // an uneven line width.
    cairo_restore(c->cr);
}
void CGContextFillEllipseInRect(CGContextRef c, CGRect r)
{
    if (!c) return;
    EllipsePath(c, r);
    SetSource(c, c->gs().fill);
    cairo_fill(c->cr);
}
void CGContextStrokeEllipseInRect(CGContextRef c, CGRect r)
{
    if (!c) return;
    EllipsePath(c, r);
    SetSource(c, c->gs().stroke);
    cairo_stroke(c->cr);
}
void CGContextStrokeLineSegments(CGContextRef c, const CGPoint points[], size_t count)
{
    if (!c || !points) return;
    cairo_new_path(c->cr);
    // Points are taken in pairs and an odd last one is ignored: 5 points give two segments.
    // Writing i + 1 < count also holds for a count of 0, where count - 1 would wrap around.
    for (size_t i = 0; i + 1 < count; i += 2) {
        cairo_move_to(c->cr, points[i].x, points[i].y);
        cairo_line_to(c->cr, points[i + 1].x, points[i + 1].y);
    }
    SetSource(c, c->gs().stroke);
    cairo_stroke(c->cr);
}

void CGContextBeginPath(CGContextRef c) { if (c) cairo_new_path(c->cr); }
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) { if (c) cairo_move_to(c->cr, x, y); }
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y)
{
    if (!c) return;
    // With no current point there is nothing to draw from, so the first line point starts the
    // path.
    if (cairo_has_current_point(c->cr))
        cairo_line_to(c->cr, x, y);
    else
        cairo_move_to(c->cr, x, y);
}
void CGContextAddRect(CGContextRef c, CGRect r)
{
    if (!c) return;
    r = CGRectStandardize(r);
    // Unlike CGContextFillRect, this adds to the path under construction and leaves it for a later
    // fill, stroke or clip.
    cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
}
void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                     int clockwise)
{
    if (!c || radius < 0) return;
    // The platform's "clockwise" is named for a y-up space: it runs toward decreasing angles.
    if (clockwise)
        cairo_arc_negative(c->cr, x, y, radius, startAngle, endAngle);
    else
        cairo_arc(c->cr, x, y, radius, startAngle, endAngle);
}
void CGContextClosePath(CGContextRef c) { if (c && cairo_has_current_point(c->cr)) cairo_close_path(c->cr); }
void CGContextFillPath(CGContextRef c)
{
    if (!c) return;
    SetSource(c, c->gs().fill);
    // Filling consumes the path, so stroking the same shape afterwards needs it built again.
    cairo_fill(c->cr);
}
void CGContextStrokePath(CGContextRef c)
{
    if (!c) return;
    SetSource(c, c->gs().stroke);
    cairo_stroke(c->cr);
}
void CGContextClip(CGContextRef c) { if (c) cairo_clip(c->cr); }

void KCGContextDrawImageOriented(CGContextRef c, CGRect rect, CGImageRef image, bool topDown)
{
    if (!c || !image) return;
    cairo_surface_t* surface = KCGImageGetSurface(image);
    if (!surface) return;
    rect = CGRectStandardize(rect);
    double iw = double(CGImageGetWidth(image)), ih = double(CGImageGetHeight(image));
    // An empty rectangle would give a zero scale, which Cairo cannot invert.
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    cairo_t* cr = c->cr;
    cairo_save(cr);
    // After this step one unit is one image pixel. Top-down puts row 0 at origin.y; otherwise row
    // 0 sits at the far y edge and rows run back. An image 100 rows high, drawn at y 10 with
    // height 50, then scales by -0.5, with row 0 at 60 and the last edge at 10.
    if (topDown) {
        cairo_translate(cr, rect.origin.x, rect.origin.y);
        cairo_scale(cr, rect.size.width / iw, rect.size.height / ih);
    } else {
        cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
        cairo_scale(cr, rect.size.width / iw, -rect.size.height / ih);
    }
    // An image that asks for no interpolation gets the nearest pixel, whatever quality the context
    // has set.
    cairo_filter_t filter = CGImageGetShouldInterpolate(image) ? c->gs().filter : CAIRO_FILTER_NEAREST;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Non-zero cross terms mean that the image is rotated or sheared on the device.
    if (m.xy != 0 || m.yx != 0) {
        // Turned: clip to the device-space box around the image and paint the transformed source, which
        // pixman does several times faster than filling the turned rectangle.
        double xs[4] = {0, iw, iw, 0}, ys[4] = {0, 0, ih, ih};
        double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
        for (int i = 0; i < 4; ++i) {
            cairo_user_to_device(cr, &xs[i], &ys[i]);
            x0 = std::fmin(x0, xs[i]), y0 = std::fmin(y0, ys[i]);
            x1 = std::fmax(x1, xs[i]), y1 = std::fmax(y1, ys[i]);
        }
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        // The box is rounded outward to whole pixels so that partly covered edge pixels are not
        // cut off.
        cairo_rectangle(cr, std::floor(x0), std::floor(y0), std::ceil(x1) - std::floor(x0), std::ceil(y1) - std::floor(y0));
        cairo_clip(cr);
        // The image matrix must be back before the source is set, because Cairo fixes a source to
        // the matrix in force at that moment.
        cairo_set_matrix(cr, &m);
        cairo_set_source_surface(cr, surface, 0, 0);
        // Outside the image the source is transparent, so the corners of the box around a turned
        // image stay as they were.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
        cairo_pattern_set_filter(cairo_get_source(cr), filter);
        cairo_paint_with_alpha(cr, c->gs().alpha);
    } else {
        cairo_set_source_surface(cr, surface, 0, 0);
        // Repeating the edge pixels keeps filtering from blending the borders with transparency;
        // the rectangle below stops the repetition from showing outside the image.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), filter);
        cairo_new_path(cr);
        cairo_rectangle(cr, 0, 0, iw, ih);
        // cairo_fill takes no alpha, so a translucent image is painted through a clip instead. The
        // final restore drops that clip.
        if (c->gs().alpha < 1) {
            cairo_clip(cr);
            cairo_paint_with_alpha(cr, c->gs().alpha);
        } else {
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) { KCGContextDrawImageOriented(c, rect, image, false); }

// ---------------------------------------------------------------------------------------------------------
// Text.

namespace {

// Mac Roman's upper half, as Unicode.
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7,
    0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5,
    0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9,
    0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248,
    0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7,
    0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD,
    0x02DB, 0x02C7};

// Invalid UTF-8 gives an empty string, and CGContextShowText then draws nothing. Any other
// encoding value is read as Mac Roman, one character per byte: 0x80 takes entry 0, U+00C4, which
// becomes two UTF-8 bytes.
std::string ToUTF8(const char* bytes, size_t length, CGTextEncoding encoding)
{
    if (encoding == kKCGEncodingUTF8) {
        std::string s(bytes, length);
        return g_utf8_validate(s.data(), gssize(s.size()), nullptr) ? s : std::string();
    }
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = uint8_t(bytes[i]);
        uint32_t u = b < 128 ? b : kMacRomanHigh[b - 128];
        char buf[6];
        int n = g_unichar_to_utf8(u, buf);
        out.append(buf, size_t(n));
    }
    return out;
}

// Builds a layout from the current font settings; the caller must release it with g_object_unref.
// The Pango context is shared, so it is brought into line with this Cairo context's matrix and
// options before each layout is made.
PangoLayout* LayoutFor(CGContextRef c, const std::string& utf8)
{
    PangoContext* context = KFontSharedPangoContext();
    pango_cairo_update_context(c->cr, context);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* desc = KFontCreateDescription(c->gs().fontFamily, c->gs().fontFace, c->gs().fontSize);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
    return layout;
}

}  // namespace

void CGContextSelectFont(CGContextRef c, const char* name, CGFloat size, CGTextEncoding encoding)
{
    if (!c || !name) return;
    std::string n(name);
    uint8_t face = 0;
    struct Suffix {
        const char* text;
        uint8_t face;
    } suffixes[] = {{"-BoldItalic", 3}, {"-BoldOblique", 3}, {"-Bold", 1}, {"-Italic", 2}, {"-Oblique", 2}};
    for (const auto& s : suffixes) {
        size_t len = std::strlen(s.text);
        // The suffix is split off as a face, 1 for bold, 2 for slanted and 3 for both:
        // "Helvetica-BoldOblique" becomes family "Helvetica" with face 3. A name that is nothing
        // but a suffix is left whole.
        if (n.size() > len && n.compare(n.size() - len, len, s.text) == 0) {
            n.resize(n.size() - len);
            face = s.face;
            break;
        }
    }
    c->gs().fontFamily = n;
    c->gs().fontFace = face;
    // A size of zero or less becomes 12 here, whereas CGContextSetFontSize ignores such a size and
    // keeps the old one.
    c->gs().fontSize = size > 0 ? size : 12;
    c->gs().encoding = encoding;
}
void CGContextSetFontSize(CGContextRef c, CGFloat size) { if (c && size > 0) c->gs().fontSize = size; }
// This replaces the text position as well, so a position set earlier is lost.
void CGContextSetTextMatrix(CGContextRef c, CGAffineTransform t) { if (c) c->gs().textMatrix = t; }
CGAffineTransform CGContextGetTextMatrix(CGContextRef c) { return c ? c->gs().textMatrix : CGAffineTransformIdentity; }
void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode) { if (c) c->gs().textMode = mode; }
// The text position is the text matrix's translation.
void CGContextSetTextPosition(CGContextRef c, CGFloat x, CGFloat y)
{
    if (!c) return;
    c->gs().textMatrix.tx = x;
    c->gs().textMatrix.ty = y;
}
CGPoint CGContextGetTextPosition(CGContextRef c)
{
    return c ? CGPoint{c->gs().textMatrix.tx, c->gs().textMatrix.ty} : CGPoint{0, 0};
}

void CGContextShowTextAtPoint(CGContextRef c, CGFloat x, CGFloat y, const char* bytes, size_t length)
{
    if (!c) return;
    CGContextSetTextPosition(c, x, y);
    CGContextShowText(c, bytes, length);
}

void CGContextShowText(CGContextRef c, const char* bytes, size_t length)
{
    if (!c || !bytes || length == 0) return;
    std::string utf8 = ToUTF8(bytes, length, c->gs().encoding);
    if (utf8.empty()) return;
    PangoLayout* layout = LayoutFor(c, utf8);
    // Only the first line of the layout is used. The line belongs to the layout, which must
    // therefore outlive the drawing.
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    // Pango measures in units of 1/1024, so a width of 10240 is an advance of 10.
    double advance = double(logical.width) / PANGO_SCALE;
    CGTextDrawingMode mode = c->gs().textMode;
    cairo_t* cr = c->cr;
    cairo_save(cr);
    // The text matrix applies on top of the current matrix, and only within this save and restore.
    cairo_matrix_t tm = ToCairo(c->gs().textMatrix);
    cairo_transform(cr, &tm);
    cairo_scale(cr, 1, -1);  // text space is y up; Pango lays glyphs out y down
    cairo_move_to(cr, 0, 0);
    if (mode == kCGTextFill) {
        SetSource(c, c->gs().fill);
        pango_cairo_show_layout_line(cr, line);
    } else if (mode != kCGTextInvisible) {
        pango_cairo_layout_line_path(cr, line);
        if (mode == kCGTextFillStroke) {
            SetSource(c, c->gs().fill);
            // Preserving the path lets the stroke below follow the same outlines.
            cairo_fill_preserve(cr);
        }
        SetSource(c, c->gs().stroke);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    g_object_unref(layout);
    CGAffineTransform& t = c->gs().textMatrix;
    // The position moves along the text's own x axis, so the next string continues where this one
    // ended. With a quarter turn (a = 0, b = 1) an advance of 10 raises ty by 10. Invisible text
    // moves it too.
    t.tx += CGFloat(advance) * t.a;
    t.ty += CGFloat(advance) * t.b;
}

void KCGContextMeasureText(CGContextRef c, const char* bytes, size_t length, CGFloat* width, CGFloat* ascent,
                           CGFloat* descent)
{
    // The results are cleared first, so a null context reports zeros; each pointer may be null if
    // that value is not wanted.
    if (width) *width = 0;
    if (ascent) *ascent = 0;
    if (descent) *descent = 0;
    if (!c) return;
    // Null bytes are measured as an empty string, which still yields the line height of the font.
    std::string utf8 = bytes ? ToUTF8(bytes, length, c->gs().encoding) : std::string();
    PangoLayout* layout = LayoutFor(c, utf8);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    if (width) *width = CGFloat(logical.width) / PANGO_SCALE;
    // Pango's y runs down from the baseline, so the top of the line is negative: y = -9216 with
    // height 12288 gives ascent 9 and descent 3. The text matrix is not applied to these values.
    if (ascent) *ascent = CGFloat(-logical.y) / PANGO_SCALE;
    if (descent) *descent = CGFloat(logical.height + logical.y) / PANGO_SCALE;
    g_object_unref(layout);
}
