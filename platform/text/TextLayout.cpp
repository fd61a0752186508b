// Single-line layouts over the caller's UTF-16 text, on Pango: styles, runs, drawing into a context,
// carets, hit testing, word movement and line metrics.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/draw/DrawInternal.h"
#include "platform/fonts/FontsInternal.h"
#include "platform/text/TextLayout.h"

// Turns a caller's UTF-16 range and its styles into one cached Pango line, then answers drawing,
// caret, hit-test, movement and measuring calls from it. The setters record state and mark the
// layout dirty if the shaped text depends on it; the queries go through Ensure, which converts the
// text to UTF-8 and rebuilds what is stale. Callers speak in absolute UTF-16 offsets, while the
// inner helpers use offsets relative to the laid-out range, and byteOfUnit translates between
// those and Pango's byte indexes. A drawing context must be set before ATSUDrawText, but the other
// queries work without one.
struct KATSUStyle {
    ATSUFontID font = 0;
    Fixed size = IntToFixed(12);
    RGBColor color{0, 0, 0};
    bool boldSet = false, italicSet = false;
    Boolean bold = false, italic = false;
    uint32_t setMask = 0;
};

namespace {

// UTF-16 to UTF-8, with the UTF-8 byte index of each code unit (and one past the end) in byteOfUnit.
void UTF16ToUTF8(const uint16_t* text, size_t length, std::string& utf8, std::vector<int>* byteOfUnit)
{
    utf8.clear();
    if (byteOfUnit) byteOfUnit->assign(length + 1, 0);
    for (size_t i = 0; i < length; ++i) {
        if (byteOfUnit) (*byteOfUnit)[i] = int(utf8.size());
        uint32_t u = text[i];
        // A pair needs both halves inside the range, so a range that ends between them leaves a
        // lone high surrogate. For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
            // The low half gets the same byte index as the high half, since no byte of the
            // character has been appended yet. For "a", U+1F600, "b" the table is 0, 1, 1, 5, 6,
            // which stays in ascending order as UnitOfByte's binary search requires.
            if (byteOfUnit) (*byteOfUnit)[i] = int(utf8.size());
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;  // a lone surrogate
        }
        // GLib asks for room for six bytes and writes no terminator, so the append below uses the
        // returned count.
        char buf[6];
        int n = g_unichar_to_utf8(u, buf);
        utf8.append(buf, size_t(n));
    }
    if (byteOfUnit) (*byteOfUnit)[length] = int(utf8.size());
}

// The start is an absolute offset into the caller's text, not relative to the layout's range;
// Ensure subtracts the range's offset. The style is held by value, so changing or disposing of the
// caller's style later does not alter a run already set.
struct Run {
    UniCharArrayOffset start;
    UniCharCount length;
    KATSUStyle style;
};
}  // namespace

// Owns its Pango context and layout, but borrows the characters and the drawing context. The text
// is read when Ensure rebuilds, not when it is set, so the caller's buffer must still be valid at
// the next query.
struct KATSUTextLayout {
    const UniChar* text = nullptr;
    UniCharArrayOffset offset = 0;
    UniCharCount length = 0;
    // When not empty, the first entry is the base style reaching to the end of the text, and later
    // entries are laid over it. ATSUSetRunStyle keeps this order and Ensure relies on it.
    std::vector<Run> runs;
    CGContextRef context = nullptr;
    PangoContext* pango = nullptr;
    // The font generation the Pango context was made for; a mismatch with the current one makes
    // Ensure start afresh.
    uint32_t generation = 0;
    PangoLayout* layout = nullptr;
    // Set when the text or runs change, or when the Pango context is replaced; cleared at the end
    // of a full rebuild in Ensure.
    bool dirty = true;
    std::string utf8;
    std::vector<int> byteOfUnit;  // per code unit of the laid-out range, and one past the end
};

namespace {

// The bold and italic bits let DescriptionOf tell "set to false" from "not set": the first removes
// the face from the font, the second leaves the font's own face alone.
enum : uint32_t { kHasFont = 1, kHasSize = 2, kHasColor = 4, kHasBold = 8, kHasItalic = 16 };

// Gives the font of the line wherever no later run covers it, and the colour ATSUDrawText paints
// with. A layout without runs gets the defaults: 12 points, black.
KATSUStyle BaseStyle(const KATSUTextLayout* l) { return l->runs.empty() ? KATSUStyle{} : l->runs.front().style; }

// The font number holds the face in its low byte and the family above it: 0x0301 is family 3, face
// 1 (bold). With italic explicitly on, the face becomes 3; with bold explicitly off, it becomes 0.
// The caller frees the description.
PangoFontDescription* DescriptionOf(const KATSUStyle& s)
{
    uint8_t face = uint8_t(s.font & 0xFF);
    if (s.setMask & kHasBold) face = s.bold ? (face | bold) : (face & ~bold);
    if (s.setMask & kHasItalic) face = s.italic ? (face | italic) : (face & ~italic);
    return KFontCreateDescription(KFontFamilyName(int16_t(s.font >> 8)), face, FixedToFloat(s.size));
}

// Rebuilds the Pango layout when the text, the runs or the font configuration changed.
PangoLayout* Ensure(KATSUTextLayout* l)
{
    // A Pango layout is bound to the context it was created from, so both are dropped together and
    // the text and attributes must be applied again to the new one.
    if (!l->pango || l->generation != KFontGeneration()) {
        if (l->layout) g_object_unref(l->layout);
        if (l->pango) g_object_unref(l->pango);
        l->layout = nullptr;
        l->pango = KFontCreatePangoContext();
        l->generation = KFontGeneration();
        l->dirty = true;
    }
    if (!l->pango) return nullptr;
    if (!l->layout) l->layout = pango_layout_new(l->pango);
    if (!l->dirty) return l->layout;
    const UniChar* chars = l->text ? l->text + l->offset : nullptr;
    UTF16ToUTF8(chars, chars ? l->length : 0, l->utf8, &l->byteOfUnit);
    if (!chars) l->byteOfUnit.assign(1, 0);
    pango_layout_set_text(l->layout, l->utf8.data(), int(l->utf8.size()));
    PangoFontDescription* base = DescriptionOf(BaseStyle(l));
    pango_layout_set_font_description(l->layout, base);
    pango_font_description_free(base);
    PangoAttrList* attrs = pango_attr_list_new();
    // The table has one entry more than there are code units, even for empty text, so this
    // subtraction cannot wrap.
    size_t units = l->byteOfUnit.size() - 1;
    // Starts at 1 because run 0 has already been applied as the layout's default font.
    for (size_t i = 1; i < l->runs.size(); ++i) {
        const Run& r = l->runs[i];
        // Turns the absolute start into a relative one and clamps both ends to the table. With a
        // range at offset 10 of length 20, a run at 15 of length 5 gives s = 5 and e = 10.
        size_t s = std::min<size_t>(r.start >= l->offset ? r.start - l->offset : 0, units);
        size_t e = r.length == kATSUToTextEnd ? units : std::min<size_t>(s + r.length, units);
        PangoFontDescription* d = DescriptionOf(r.style);
        // The attribute takes its own copy of the description, so ours is freed at once. The list
        // then takes ownership of the attribute when it is inserted, and it must not be freed
        // here.
        PangoAttribute* a = pango_attr_font_desc_new(d);
        pango_font_description_free(d);
        // Pango attributes cover UTF-8 bytes with the end excluded, hence the lookup instead of
        // using the code-unit offsets directly.
        a->start_index = guint(l->byteOfUnit[s]);
        a->end_index = guint(l->byteOfUnit[e]);
        pango_attr_list_insert(attrs, a);
    }
    pango_layout_set_attributes(l->layout, attrs);
    // The layout holds its own reference to the list, so only ours is released.
    pango_attr_list_unref(attrs);
    l->dirty = false;
    return l->layout;
}

// Pango's logical rectangle is relative to the baseline with y downward, so its top is negative. A
// top of -12 and a height of 15 give ascent 12 and descent 3. Pass null for a result that is not
// wanted.
void LineMetrics(PangoLayout* layout, double* ascent, double* descent, double* width)
{
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    if (ascent) *ascent = double(-logical.y) / PANGO_SCALE;
    if (descent) *descent = double(logical.height + logical.y) / PANGO_SCALE;
    if (width) *width = double(logical.width) / PANGO_SCALE;
}

// Code-unit offset (relative to the laid-out range) of a UTF-8 byte index.
UniCharArrayOffset UnitOfByte(const KATSUTextLayout* l, int byte)
{
    // Finds the first unit whose byte index is not below the given one. For the table 0, 1, 1, 5,
    // 6, byte 1 gives unit 1, the high half of the pair, so the answer does not fall between two
    // surrogates.
    auto it = std::lower_bound(l->byteOfUnit.begin(), l->byteOfUnit.end(), byte);
    return UniCharArrayOffset(it - l->byteOfUnit.begin());
}

bool InRange(const KATSUTextLayout* l, UniCharArrayOffset offset)
{
    // The end is included because a caret may stand after the last character. The sum cannot wrap:
    // ATSUSetTextPointerLocation accepts a range only if it ends within a 32-bit total length.
    return offset >= l->offset && offset <= l->offset + l->length;
}

// Takes a relative offset of at most the range's length, and needs Ensure to have run. Strong and
// weak positions differ where text directions meet: one is where text of the line's base direction
// would be inserted, the other where text of the opposite direction would.
double CaretX(KATSUTextLayout* l, UniCharArrayOffset rel, bool strong)
{
    PangoRectangle s, w;
    pango_layout_get_cursor_pos(l->layout, l->byteOfUnit[rel], &s, &w);
    return double(strong ? s.x : w.x) / PANGO_SCALE;
}

}  // namespace

OSStatus ATSUCreateStyle(ATSUStyle* outStyle)
{
    if (!outStyle) return -50;
    *outStyle = new KATSUStyle;
    return 0;
}
OSStatus ATSUCreateAndCopyStyle(ATSUStyle source, ATSUStyle* outStyle)
{
    if (!outStyle) return -50;
    if (!source) return kATSUInvalidStyleErr;
    *outStyle = new KATSUStyle(*source);
    return 0;
}
// Layouts keep copies of the styles given to them, so a style may be disposed of while layouts
// that used it live on.
OSStatus ATSUDisposeStyle(ATSUStyle style)
{
    if (!style) return kATSUInvalidStyleErr;
    delete style;
    return 0;
}

// Attributes are applied in order and the first bad one ends the call, so those before it remain
// set. Layouts that already copied this style do not see the change.
OSStatus ATSUSetAttributes(ATSUStyle style, ItemCount count, const ATSUAttributeTag tags[], const ByteCount sizes[],
                           const ATSUAttributeValuePtr values[])
{
    if (!style) return kATSUInvalidStyleErr;
    if (count && (!tags || !sizes || !values)) return -50;
    for (ItemCount i = 0; i < count; ++i) {
        if (!values[i]) return kATSUInvalidAttributeValueErr;
        switch (tags[i]) {
        case kATSUSizeTag: {
            if (sizes[i] != sizeof(Fixed)) return kATSUInvalidAttributeSizeErr;
            Fixed v;
            // The values arrive as untyped pointers, and copying the bytes makes no demand on
            // their alignment.
            std::memcpy(&v, values[i], sizeof v);
            if (v <= 0) return kATSUInvalidAttributeValueErr;
            style->size = v;
            style->setMask |= kHasSize;
            break;
        }
        case kATSUFontTag:
            if (sizes[i] != sizeof(ATSUFontID)) return kATSUInvalidAttributeSizeErr;
            std::memcpy(&style->font, values[i], sizeof(ATSUFontID));
            style->setMask |= kHasFont;
            break;
        case kATSUColorTag:
            if (sizes[i] != sizeof(RGBColor)) return kATSUInvalidAttributeSizeErr;
            std::memcpy(&style->color, values[i], sizeof(RGBColor));
            style->setMask |= kHasColor;
            break;
        case kATSUQDBoldfaceTag:
            if (sizes[i] != sizeof(Boolean)) return kATSUInvalidAttributeSizeErr;
            std::memcpy(&style->bold, values[i], 1);
            style->setMask |= kHasBold;
            break;
        case kATSUQDItalicTag:
            if (sizes[i] != sizeof(Boolean)) return kATSUInvalidAttributeSizeErr;
            std::memcpy(&style->italic, values[i], 1);
            style->setMask |= kHasItalic;
            break;
        default:
            return kATSUInvalidAttributeTagErr;
        }
    }
    return 0;
}

// An attribute that was never set reports its default, not an error. The full size is reported
// even when the buffer is smaller, so a call with a null value can be used to ask for the size.
OSStatus ATSUGetAttribute(ATSUStyle style, ATSUAttributeTag tag, ByteCount expectedSize, ATSUAttributeValuePtr value,
                          ByteCount* actualSize)
{
    if (!style) return kATSUInvalidStyleErr;
    const void* src = nullptr;
    ByteCount size = 0;
    switch (tag) {
    case kATSUSizeTag: src = &style->size, size = sizeof(Fixed); break;
    case kATSUFontTag: src = &style->font, size = sizeof(ATSUFontID); break;
    case kATSUColorTag: src = &style->color, size = sizeof(RGBColor); break;
    case kATSUQDBoldfaceTag: src = &style->bold, size = 1; break;
    case kATSUQDItalicTag: src = &style->italic, size = 1; break;
    default: return kATSUInvalidAttributeTagErr;
    }
    if (actualSize) *actualSize = size;
    // Copies no more than the caller's buffer holds; a short buffer receives a truncated value.
    if (value) std::memcpy(value, src, std::min(size, expectedSize));
    return 0;
}

// Makes no Pango objects; Ensure creates them at the first query.
OSStatus ATSUCreateTextLayout(ATSUTextLayout* outLayout)
{
    if (!outLayout) return -50;
    *outLayout = new KATSUTextLayout;
    return 0;
}

// Run lengths are laid end to end from the range's offset: with offset 10 and lengths 5 and 7, the
// runs start at 10 and 15. If a step fails after creation, the layout is disposed of and the
// result set to null, so the caller has nothing to release.
OSStatus ATSUCreateTextLayoutWithTextPtr(const UniChar* text, UniCharArrayOffset offset, UniCharCount length,
                                         UniCharCount totalLength, ItemCount numberOfRuns,
                                         const UniCharCount runLengths[], ATSUStyle styles[], ATSUTextLayout* out)
{
    OSStatus err = ATSUCreateTextLayout(out);
    if (err) return err;
    err = ATSUSetTextPointerLocation(*out, text, offset, length, totalLength);
    UniCharArrayOffset at = offset;
    for (ItemCount i = 0; err == 0 && i < numberOfRuns && runLengths && styles; ++i) {
        err = ATSUSetRunStyle(*out, styles[i], at, runLengths[i]);
        at += runLengths[i];
    }
    if (err) {
        ATSUDisposeTextLayout(*out);
        *out = nullptr;
    }
    return err;
}

OSStatus ATSUDisposeTextLayout(ATSUTextLayout layout)
{
    if (!layout) return kATSUInvalidTextLayoutErr;
    // Either pointer is still null if the layout was never queried. The drawing context is
    // borrowed and is not released here.
    if (layout->layout) g_object_unref(layout->layout);
    if (layout->pango) g_object_unref(layout->pango);
    delete layout;
    return 0;
}

// Also the way to announce that the characters changed in place, since the cached UTF-8 is
// otherwise reused. Runs already set are kept.
OSStatus ATSUSetTextPointerLocation(ATSUTextLayout layout, const UniChar* text, UniCharArrayOffset offset,
                                    UniCharCount length, UniCharCount totalLength)
{
    if (!layout) return kATSUInvalidTextLayoutErr;
    // Null text is accepted only with a total length of 0. The sum is made in 64 bits so that a
    // large offset and length cannot wrap round and pass the test.
    if ((!text && totalLength) || uint64_t(offset) + length > totalLength) return kATSUInvalidTextRangeErr;
    layout->text = text;
    layout->offset = offset;
    layout->length = length;
    layout->dirty = true;
    return 0;
}

OSStatus ATSUSetRunStyle(ATSUTextLayout layout, ATSUStyle style, UniCharArrayOffset start, UniCharCount length)
{
    if (!layout) return kATSUInvalidTextLayoutErr;
    if (!style) return kATSUInvalidStyleErr;
    // True when the run covers the whole laid-out range. With offset 10 and length 20, a run at 5
    // of length 25 ends at 30 and counts as whole; at 15 with length 15 it does not, as it starts
    // too late.
    bool whole = (start == kATSUFromTextBeginning || start <= layout->offset) &&
                 (length == kATSUToTextEnd || uint64_t(start == kATSUFromTextBeginning ? layout->offset : start) +
                                                      length >= uint64_t(layout->offset) + layout->length);
    if (whole) {
        // A style for the whole range replaces all earlier runs, so it must be set before the
        // partial ones it is meant to underlie.
        layout->runs.clear();
        layout->runs.push_back(Run{layout->offset, kATSUToTextEnd, *style});
    } else {
        // Puts a default style in first place, since Ensure would otherwise take this partial run
        // as the base and apply it to the whole line.
        if (layout->runs.empty()) layout->runs.push_back(Run{layout->offset, kATSUToTextEnd, KATSUStyle{}});
        layout->runs.push_back(Run{start, length, *style});
    }
    layout->dirty = true;
    return 0;
}

OSStatus ATSUSetLayoutControls(ATSUTextLayout layout, ItemCount count, const ATSUAttributeTag tags[],
                               const ByteCount sizes[], const ATSUAttributeValuePtr values[])
{
    if (!layout) return kATSUInvalidTextLayoutErr;
    for (ItemCount i = 0; i < count; ++i) {
        if (tags[i] != kATSUCGContextTag) return kATSUInvalidAttributeTagErr;
        if (sizes[i] != sizeof(CGContextRef) || !values[i]) return kATSUInvalidAttributeSizeErr;
        // Stores the pointer without taking a reference, so the context must outlive the drawing
        // done with it. The layout is not marked dirty, because the context plays no part in
        // shaping until ATSUDrawText.
        std::memcpy(&layout->context, values[i], sizeof(CGContextRef));
    }
    return 0;
}

// The line offset is ignored, as there is one line and its metrics cover all its runs.
OSStatus ATSUGetLineControl(ATSUTextLayout layout, UniCharArrayOffset, ATSUAttributeTag tag, ByteCount expectedSize,
                            ATSUAttributeValuePtr value, ByteCount* actualSize)
{
    if (!layout) return kATSUInvalidTextLayoutErr;
    if (tag != kATSULineAscentTag && tag != kATSULineDescentTag) return kATSUInvalidAttributeTagErr;
    PangoLayout* pl = Ensure(layout);
    if (!pl) return kATSUInvalidCacheErr;
    double ascent, descent;
    LineMetrics(pl, &ascent, &descent, nullptr);
    Fixed v = FloatToFixed(tag == kATSULineAscentTag ? ascent : descent);
    if (actualSize) *actualSize = sizeof(Fixed);
    // Unlike ATSUGetAttribute, this writes nothing into a buffer that is too small; the size
    // needed is still reported.
    if (value && expectedSize >= sizeof(Fixed)) std::memcpy(value, &v, sizeof v);
    return 0;
}

OSStatus ATSUDrawText(ATSUTextLayout layout, UniCharArrayOffset lineOffset, UniCharCount lineLength,
                      ATSUTextMeasurement x, ATSUTextMeasurement y)
{
    if (!layout) return kATSUInvalidTextLayoutErr;
    if (!layout->context) return kATSUNotSetErr;
    PangoLayout* pl = Ensure(layout);
    if (!pl) return kATSUInvalidCacheErr;
    UniCharArrayOffset start = lineOffset == kATSUFromTextBeginning ? 0 : lineOffset;
    if (lineOffset != kATSUFromTextBeginning) {
        if (!InRange(layout, start)) return kATSUInvalidTextRangeErr;
        start -= layout->offset;
    }
    // From here start and end are relative. With a range at offset 10 of length 20, drawing 5
    // units from 15 gives start 5 and end 10.
    UniCharArrayOffset end = lineLength == kATSUToTextEnd ? layout->length : std::min(layout->length, start + lineLength);
    if (end <= start) return 0;
    cairo_t* cr = KCGContextGetCairo(layout->context);
    KATSUStyle style = BaseStyle(layout);
    // The flip, the move and the clip below must not leak into the caller's context, so they end
    // with the matching restore.
    cairo_save(cr);
    cairo_translate(cr, FixedToFloat(x), FixedToFloat(y));
    // The context is y-up but Pango draws y-down, so without this flip the glyphs would come out
    // upside down. It follows the translation so that y itself is not mirrored.
    cairo_scale(cr, 1, -1);
    // Must come after the transformation, which Pango reads from the cairo context here; the
    // layout is then told to recompute what depended on the old settings.
    pango_cairo_update_context(cr, layout->pango);
    pango_layout_context_changed(pl);
    // A partial range is drawn by clipping the whole line, which keeps shaping and positions the
    // same as when everything is drawn. The two units of margin above and below leave room for ink
    // outside the ascent and descent.
    if (start > 0 || end < layout->length) {
        double x0 = CaretX(layout, start, true), x1 = CaretX(layout, end, true);
        double ascent, descent;
        LineMetrics(pl, &ascent, &descent, nullptr);
        cairo_rectangle(cr, std::min(x0, x1), -ascent - 2, std::fabs(x1 - x0), ascent + descent + 4);
        cairo_clip(cr);
    }
    cairo_set_source_rgb(cr, style.color.red / 65535.0, style.color.green / 65535.0, style.color.blue / 65535.0);
    // The line is shown with its baseline's left end at the current point, which after the
    // translation is the caller's (x, y).
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(pl, 0));
    cairo_restore(cr);
    return 0;
}

OSStatus ATSUOffsetToPosition(ATSUTextLayout layout, UniCharArrayOffset offset, Boolean, ATSUCaret* mainCaret,
                              ATSUCaret* secondCaret, Boolean* isSplit)
{
    if (!layout) return kATSUInvalidTextLayoutErr;
    PangoLayout* pl = Ensure(layout);
    if (!pl) return kATSUInvalidCacheErr;
    if (!InRange(layout, offset)) return kATSUInvalidTextRangeErr;
    UniCharArrayOffset rel = offset - layout->offset;
    double ascent, descent;
    LineMetrics(pl, &ascent, &descent, nullptr);
    double strong = CaretX(layout, rel, true), weak = CaretX(layout, rel, false);
    // Both ends get the same x, so the caret is vertical even in slanted text. The ascent is
    // negated because y runs downward from the baseline.
    auto fill = [&](ATSUCaret* c, double xPos) {
        if (!c) return;
        c->fX = FloatToFixed(xPos);
        c->fDeltaX = c->fX;
        c->fY = FloatToFixed(-ascent);
        c->fDeltaY = FloatToFixed(descent);
    };
    fill(mainCaret, strong);
    // The small tolerance keeps rounding noise from being reported as a split. Without a split the
    // second caret repeats the main one, so it is filled in either case.
    bool split = std::fabs(strong - weak) > 0.01;
    fill(secondCaret, split ? weak : strong);
    if (isSplit) *isSplit = split;
    return 0;
}

OSStatus ATSUPositionToOffset(ATSUTextLayout layout, ATSUTextMeasurement x, ATSUTextMeasurement,
                              UniCharArrayOffset* ioPrimaryOffset, Boolean* outIsLeading,
                              UniCharArrayOffset* outSecondaryOffset)
{
    if (!layout) return kATSUInvalidTextLayoutErr;
    if (!ioPrimaryOffset) return -50;
    PangoLayout* pl = Ensure(layout);
    if (!pl) return kATSUInvalidCacheErr;
    double ascent;
    LineMetrics(pl, &ascent, nullptr, nullptr);
    int index = 0, trailing = 0;
    // Single line: only x matters; y is taken on the line whatever it is.
    pango_layout_xy_to_index(pl, int(FixedToFloat(x) * PANGO_SCALE), int(ascent * 0.5 * PANGO_SCALE), &index, &trailing);
    UniCharArrayOffset rel = UnitOfByte(layout, index);
    bool leading = true;
    // Pango gives the byte where the hit cluster starts and, for its trailing half, how many
    // characters to step over. In "ab", a hit on the right half of "a" gives index 0 and trailing
    // 1, so the result is offset 1 with leading false.
    if (trailing > 0) {
        const char* p = layout->utf8.c_str() + index;
        for (int t = 0; t < trailing && *p; ++t) p = g_utf8_next_char(p);
        rel = UnitOfByte(layout, int(p - layout->utf8.c_str()));
        leading = false;
    }
    rel = std::min(rel, layout->length);
    *ioPrimaryOffset = layout->offset + rel;
    if (outIsLeading) *outIsLeading = leading;
    if (outSecondaryOffset) *outSecondaryOffset = *ioPrimaryOffset;
    return 0;
}

namespace {

// Word starts and ends as code-unit offsets relative to the laid-out range.
std::vector<UniCharArrayOffset> WordBoundaries(KATSUTextLayout* l, bool byWord)
{
    std::vector<UniCharArrayOffset> out;
    gint n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(l->layout, &n);
    const char* base = l->utf8.c_str();
    const char* p = base;
    for (gint i = 0; i < n; ++i) {
        bool boundary = byWord ? (attrs[i].is_word_start || attrs[i].is_word_end) : attrs[i].is_cursor_position;
        if (boundary) out.push_back(UnitOfByte(l, int(p - base)));
        // Pango returns one attribute more than there are characters, for the position after the
        // last. The test keeps the pointer on the terminator for that final entry.
        if (*p) p = g_utf8_next_char(p);
    }
    return out;
}

// For "ab cd" by word, the boundaries are 0, 2, 3 and 5: forward from 0 goes to 2, and back from 5
// goes to 3. Movement types other than kATSUByWord all step by cursor position.
OSStatus Move(ATSUTextLayout layout, UniCharArrayOffset oldOffset, ATSUCursorMovementType movement,
              UniCharArrayOffset* newOffset, bool forward)
{
    if (!layout) return kATSUInvalidTextLayoutErr;
    if (!newOffset) return -50;
    if (!Ensure(layout)) return kATSUInvalidCacheErr;
    if (!InRange(layout, oldOffset)) return kATSUInvalidTextRangeErr;
    UniCharArrayOffset rel = oldOffset - layout->offset;
    std::vector<UniCharArrayOffset> b = WordBoundaries(layout, movement == kATSUByWord);
    // Without a boundary further on, the result is the edge of the range, so a move from the last
    // position stays there and still succeeds.
    UniCharArrayOffset result = forward ? layout->length : 0;
    if (forward) {
        for (UniCharArrayOffset v : b)
            if (v > rel) {
                result = v;
                break;
            }
    } else {
        for (auto it = b.rbegin(); it != b.rend(); ++it)
            if (*it < rel) {
                result = *it;
                break;
            }
    }
    *newOffset = layout->offset + result;
    return 0;
}

}  // namespace

// Next and previous follow the order of the text, not the screen, so in right-to-left text the
// next position lies to the left.
OSStatus ATSUNextCursorPosition(ATSUTextLayout layout, UniCharArrayOffset oldOffset, ATSUCursorMovementType movement,
                                UniCharArrayOffset* newOffset)
{
    return Move(layout, oldOffset, movement, newOffset, true);
}

OSStatus ATSUPreviousCursorPosition(ATSUTextLayout layout, UniCharArrayOffset oldOffset,
                                    ATSUCursorMovementType movement, UniCharArrayOffset* newOffset)
{
    return Move(layout, oldOffset, movement, newOffset, false);
}

// The width is the distance between the carets at the two ends; ascent and descent are those of
// the whole line, not of the range alone.
OSStatus KATSUMeasureText(ATSUTextLayout layout, UniCharArrayOffset offset, UniCharCount length, float* width,
                          float* ascent, float* descent)
{
    if (!layout) return kATSUInvalidTextLayoutErr;
    PangoLayout* pl = Ensure(layout);
    if (!pl) return kATSUInvalidCacheErr;
    double a, d;
    LineMetrics(pl, &a, &d, nullptr);
    // An offset before the range is taken as its start and one past it as its end, so it is
    // clamped where ATSUOffsetToPosition would return an error.
    UniCharArrayOffset s = offset == kATSUFromTextBeginning ? 0 : offset - std::min(offset, layout->offset);
    s = std::min(s, layout->length);
    UniCharArrayOffset e = length == kATSUToTextEnd ? layout->length : std::min(layout->length, s + length);
    if (width) *width = float(std::fabs(CaretX(layout, e, true) - CaretX(layout, s, true)));
    if (ascent) *ascent = float(a);
    if (descent) *descent = float(d);
    return 0;
}
