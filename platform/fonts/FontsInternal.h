// What the drawing library, the text layout and the view system need from the fonts' insides: Pango
// contexts on our private font map, and font descriptions for our family numbers. Private to platform/.
#pragma once

#include <pango/pangocairo.h>

#include <cstdint>
#include <string>

// A new Pango context (the caller unrefs it) on the current private font map, with unhinted metrics and
// unrounded glyph positions so that layout does not depend on the drawing scale.
PangoContext* KFontCreatePangoContext();
// A context of ours for short-lived layouts (borrowed; replaced when the font configuration changes).
PangoContext* KFontSharedPangoContext();
// A new font description (the caller frees it) for a family name and face (bold 1, italic 2) at a size in
// pixels (one point of ours is one unit of the context).
PangoFontDescription* KFontCreateDescription(const std::string& family, uint8_t face, double sizePixels);
// The family name of a family number (the default family's for unknown numbers).
std::string KFontFamilyName(int16_t family);
// Bumped each time the private font configuration changes.
uint32_t KFontGeneration();
