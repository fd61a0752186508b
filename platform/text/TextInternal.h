// What the drawing library and the view system need from the text library's insides: Pango contexts on our
// private font map, and font descriptions for our family numbers. Private to platform/.
#pragma once

#include <pango/pangocairo.h>

#include <cstdint>
#include <string>
#include <vector>

// A new Pango context (the caller unrefs it) on the current private font map, with unhinted metrics and
// unrounded glyph positions so that layout does not depend on the drawing scale.
PangoContext* KTextCreatePangoContext();
// A context of ours for short-lived layouts (borrowed; replaced when the font configuration changes).
PangoContext* KTextSharedPangoContext();
// A new font description (the caller frees it) for a family name and face (bold 1, italic 2) at a size in
// pixels (one point of ours is one unit of the context).
PangoFontDescription* KTextCreateFontDescription(const std::string& family, uint8_t face, double sizePixels);
// The family name of a family number (the default family's for unknown numbers).
std::string KTextFamilyName(int16_t family);
// Bumped each time the private font configuration changes.
uint32_t KTextFontGeneration();
// UTF-16 to UTF-8, with the UTF-8 byte index of each code unit (and one past the end) in byteOfUnit.
void KTextUTF16ToUTF8(const uint16_t* text, size_t length, std::string& utf8, std::vector<int>* byteOfUnit);
