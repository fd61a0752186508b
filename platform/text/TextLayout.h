// Single-line Unicode text layout in the names of the platform's layout engine, on Pango, over the font
// services of platform/fonts (included here, as the layout engine's users expect them with it). Each layout
// keeps the font map it was created with: activating or deactivating a folder affects layouts created
// afterwards only.
//
// Offsets and lengths are UTF-16 code units. Positions are 16.16 fixed point (Fixed), y measured downward
// from the baseline for carets and hit testing. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/Bundle.h"
#include "platform/core/CoreObjects.h"
#include "platform/draw/Draw.h"
#include "platform/fonts/Fonts.h"

typedef int32_t Fixed;
typedef Fixed ATSUTextMeasurement;
typedef uint32_t UniCharArrayOffset;
typedef uint32_t UniCharCount;
typedef uint32_t ItemCount;
typedef size_t ByteCount;
typedef uint32_t ATSUAttributeTag;
typedef void* ATSUAttributeValuePtr;
typedef const void* ConstATSUAttributeValuePtr;
typedef uint16_t ATSUCursorMovementType;

inline Fixed FloatToFixed(double v) { return Fixed(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
inline float FixedToFloat(Fixed f) { return float(f) / 65536.0f; }
inline Fixed IntToFixed(int v) { return Fixed(uint32_t(v) << 16); }
inline int FixedToInt(Fixed f) { return int(f >> 16); }

typedef struct KATSUStyle* ATSUStyle;
typedef struct KATSUTextLayout* ATSUTextLayout;

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

// Style attributes: (tag, size, value type).
enum : ATSUAttributeTag {
    kATSUQDBoldfaceTag = 256,  // Boolean
    kATSUQDItalicTag = 257,    // Boolean
    kATSUFontTag = 261,        // ATSUFontID
    kATSUSizeTag = 262,        // Fixed, points (one point is one unit of the context)
    kATSUColorTag = 263,       // RGBColor
};
// Line and layout controls.
enum : ATSUAttributeTag {
    kATSULineAscentTag = 8,    // Fixed, read with ATSUGetLineControl
    kATSULineDescentTag = 9,   // Fixed
    kATSUCGContextTag = 32767, // CGContextRef, set with ATSUSetLayoutControls: where ATSUDrawText draws
};
enum : UniCharArrayOffset { kATSUFromTextBeginning = 0xFFFFFFFFu };
enum : UniCharCount { kATSUToTextEnd = 0xFFFFFFFFu };
enum : ATSUCursorMovementType { kATSUByCharacter = 0, kATSUByTypographicCluster = 1, kATSUByWord = 2,
                                kATSUByCharacterCluster = 3 };
enum : OSStatus {
    kATSUInvalidStyleErr = -8791,
    kATSUInvalidTextLayoutErr = -8790,
    kATSUInvalidAttributeValueErr = -8794,
    kATSUInvalidAttributeSizeErr = -8795,
    kATSUInvalidAttributeTagErr = -8796,
    kATSUInvalidTextRangeErr = -8797,
    kATSUNoCorrespondingFontErr = -8799,
    kATSUInvalidFontErr = -8800,
    kATSUNotSetErr = -8801,
    kATSUInvalidCacheErr = -8802,
};

// A caret: a line from (fX, fY) to (fDeltaX, fDeltaY), relative to the line's origin with y downward: fY is
// minus the ascent, fDeltaY the descent.
struct ATSUCaret {
    Fixed fX;
    Fixed fY;
    Fixed fDeltaX;
    Fixed fDeltaY;
};

OSStatus ATSUCreateStyle(ATSUStyle* outStyle);
OSStatus ATSUCreateAndCopyStyle(ATSUStyle source, ATSUStyle* outStyle);
OSStatus ATSUDisposeStyle(ATSUStyle style);
OSStatus ATSUSetAttributes(ATSUStyle style, ItemCount count, const ATSUAttributeTag tags[], const ByteCount sizes[],
                           const ATSUAttributeValuePtr values[]);
OSStatus ATSUGetAttribute(ATSUStyle style, ATSUAttributeTag tag, ByteCount expectedSize, ATSUAttributeValuePtr value,
                          ByteCount* actualSize);

OSStatus ATSUCreateTextLayout(ATSUTextLayout* outLayout);
OSStatus ATSUCreateTextLayoutWithTextPtr(const UniChar* text, UniCharArrayOffset offset, UniCharCount length,
                                         UniCharCount totalLength, ItemCount numberOfRuns,
                                         const UniCharCount runLengths[], ATSUStyle styles[], ATSUTextLayout* out);
OSStatus ATSUDisposeTextLayout(ATSUTextLayout layout);
// The layout reads the caller's characters where they are: call again after they change or move.
OSStatus ATSUSetTextPointerLocation(ATSUTextLayout layout, const UniChar* text, UniCharArrayOffset offset,
                                    UniCharCount length, UniCharCount totalLength);
OSStatus ATSUSetRunStyle(ATSUTextLayout layout, ATSUStyle style, UniCharArrayOffset start, UniCharCount length);
OSStatus ATSUSetLayoutControls(ATSUTextLayout layout, ItemCount count, const ATSUAttributeTag tags[],
                               const ByteCount sizes[], const ATSUAttributeValuePtr values[]);
OSStatus ATSUGetLineControl(ATSUTextLayout layout, UniCharArrayOffset lineStart, ATSUAttributeTag tag,
                            ByteCount expectedSize, ATSUAttributeValuePtr value, ByteCount* actualSize);
// Draws [lineOffset, lineOffset + lineLength) (kATSUFromTextBeginning / kATSUToTextEnd: all) into the
// layout's context with the baseline's left end of the whole line at (x, y) in the context's user space, y
// up (as the platform's engine draws into a y-up context). Characters outside the range are not drawn but
// keep their place.
OSStatus ATSUDrawText(ATSUTextLayout layout, UniCharArrayOffset lineOffset, UniCharCount lineLength,
                      ATSUTextMeasurement x, ATSUTextMeasurement y);
// Caret at an offset. isSplit is true where the text changes direction; secondCaret is then the other one.
OSStatus ATSUOffsetToPosition(ATSUTextLayout layout, UniCharArrayOffset offset, Boolean isLeading,
                              ATSUCaret* mainCaret, ATSUCaret* secondCaret, Boolean* isSplit);
// The offset nearest to a point (x from the line's origin, y downward from the baseline), with the edge.
OSStatus ATSUPositionToOffset(ATSUTextLayout layout, ATSUTextMeasurement x, ATSUTextMeasurement y,
                              UniCharArrayOffset* ioPrimaryOffset, Boolean* outIsLeading,
                              UniCharArrayOffset* outSecondaryOffset);
OSStatus ATSUNextCursorPosition(ATSUTextLayout layout, UniCharArrayOffset oldOffset, ATSUCursorMovementType movement,
                                UniCharArrayOffset* newOffset);
OSStatus ATSUPreviousCursorPosition(ATSUTextLayout layout, UniCharArrayOffset oldOffset,
                                    ATSUCursorMovementType movement, UniCharArrayOffset* newOffset);
// Typographic bounds of a range: advance width, ascent and descent (positive).
OSStatus KATSUMeasureText(ATSUTextLayout layout, UniCharArrayOffset offset, UniCharCount length, float* width,
                          float* ascent, float* descent);
