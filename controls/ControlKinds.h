// The control kinds and data tags of the toolkit's control family, and small pieces of arithmetic that
// several controls share.
#pragma once

#include <cmath>

#include "platform/views/ViewTypes.h"

// Every custom control reports signature 'vemo' and its own kind code.
constexpr OSType kToolkitSignature = FourCC("vemo");

enum : OSType {
    kKindValuePict = FourCC("valp"),
    kKindPngPict = FourCC("png "),
    kKindPictButton = FourCC("bttn"),
    kKindKnob = FourCC("knob"),
    kKindSlider = FourCC("slid"),
    kKindValueText = FourCC("valt"),
    kKindImageButton = FourCC("butn"),
    kKindImagePopup = FourCC("popb"),
    kKindEditText = FourCC("eutx"),
    kKindMultiPane = FourCC("Mpan"),
    kKindXYPad = FourCC("xypn"),
};

inline ControlKind ToolkitKind(OSType inKind) { return ControlKind{kToolkitSignature, inKind}; }

// A candidate value rounded to the nearest integer (ties to even) and clamped to [minimum, maximum], upper
// bound first; never overflows, whatever the candidate.
inline SInt32 RoundAndClamp(double inCandidate, SInt32 inMinimum, SInt32 inMaximum)
{
    double rounded = std::rint(inCandidate);
    if (!(rounded == rounded)) rounded = inMinimum;  // NaN
    if (rounded > double(inMaximum)) rounded = inMaximum;
    if (rounded < double(inMinimum)) rounded = inMinimum;
    return SInt32(rounded);
}

// The width of a value range as the controls' arithmetic takes it, without integer overflow.
inline float RangeOf(SInt32 inMinimum, SInt32 inMaximum) { return float(int64_t(inMaximum) - int64_t(inMinimum)); }

// The size of a data tag that carries a reference (a string, an image, a menu, a control, a procedure).
constexpr Size kReferenceTagSize = Size(sizeof(void*));
