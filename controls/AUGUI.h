// Small graphics helpers shared by the controls: aligned pixel buffers, image rectangles, rectangle and
// point conversions, and font selection from a control font-style record.
#pragma once

#include <cstddef>

#include "platform/views/HIToolbox.h"

namespace AUGUI {

// A zero-filled buffer of size bytes at a 16-byte boundary, or null; base receives the block to free().
void* malloc_aligned(size_t size, void*& base);
// (0, 0, width, height) of the image in points (its pixels over its scale); CGRectZero for null.
CGRect RectForCGImage(CGImageRef image);
// Top = min y, left = min x, bottom = max y, right = max x, each truncated to 16 bits.
void HIRectToQDRect(const HIRect& rect, Rect& qdRect);
void ConvertWindowPointToGlobal(WindowRef window, Point& point);
void ConvertGlobalToWindowPoint(WindowRef window, Point& point);
// Selects font, size, face and colours from a font-style record (into the context, or the current port
// when context is null).
void SetFontFromFontStyleRec(CGContextRef context, const ControlFontStyleRec& record, ThemeFontID themeFont,
                             ThemeTextColor themeTextColor);

}  // namespace AUGUI
