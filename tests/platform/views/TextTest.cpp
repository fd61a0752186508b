// Text layout: carets, hit testing, word movement and metrics over UTF-16, drawing a whole line or a range,
// and fonts activated from a folder of our own through the private font configuration.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/platform/views/ViewTestSupport.h"

namespace {

// Lengths are in UTF-16 code units, the unit of all offsets in these tests, so a character outside
// the basic plane counts as two. The string is sized first because CFStringGetCharacters writes
// into memory that must already be there.
std::u16string U16(const char* utf8)
{
    CFStringRef s = Str(utf8);
    std::u16string out(size_t(CFStringGetLength(s)), u'\0');
    CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), reinterpret_cast<UniChar*>(out.data()));
    CFRelease(s);
    return out;
}

// Keeps the text together with the layout because ATSUI stores a pointer to the characters and not
// a copy: text must stay alive and unchanged as long as layout does. The destructor disposes both
// handles, so an object must not be copied.
struct Layout {
    std::u16string text;
    ATSUStyle style = nullptr;
    ATSUTextLayout layout = nullptr;
    explicit Layout(const char* utf8, float size = 20) : text(U16(utf8))
    {
        ATSUCreateStyle(&style);
        // Sizes are 16.16 fixed point, so 20 becomes 0x00140000. Attributes go in as three
        // parallel arrays of tag, byte size and value address, here with one entry each.
        Fixed fixed = FloatToFixed(size);
        ATSUAttributeTag tag = kATSUSizeTag;
        ByteCount bytes = sizeof fixed;
        ATSUAttributeValuePtr value = &fixed;
        EXPECT_EQ(ATSUSetAttributes(style, 1, &tag, &bytes, &value), noErr);
        ATSUCreateTextLayout(&layout);
        auto* chars = reinterpret_cast<const UniChar*>(text.data());
        EXPECT_EQ(ATSUSetTextPointerLocation(layout, chars, 0, UniCharCount(text.size()), UniCharCount(text.size())), noErr);
        EXPECT_EQ(ATSUSetRunStyle(layout, style, 0, UniCharCount(text.size())), noErr);
    }
    ~Layout()
    {
        // The layout goes first because its run still refers to the style.
        ATSUDisposeTextLayout(layout);
        ATSUDisposeStyle(style);
    }
    // Gives the x of the main caret measured from the start of the line, not from where the text
    // is later drawn. The second caret matters only where the writing direction changes and is
    // ignored.
    float CaretX(UniCharArrayOffset o)
    {
        ATSUCaret main, second;
        Boolean split;
        EXPECT_EQ(ATSUOffsetToPosition(layout, o, true, &main, &second, &split), noErr);
        return FixedToFloat(main.fX);
    }
};

// Counts pixels with any alpha in columns x0 up to but not including x1, over all rows. i % width
// recovers the column from the flat index.
int Inked(const std::vector<uint32_t>& px, size_t width, size_t x0, size_t x1)
{
    int n = 0;
    for (size_t i = 0; i < px.size(); ++i)
        if ((px[i] >> 24) && i % width >= x0 && i % width < x1) ++n;
    return n;
}

}  // namespace

TEST(Text, CaretsAdvanceAlongTheLineAndPointsMapBackToOffsets)
{
    Layout l("Hello wörld, fine-tuned");
    // Below zero, so that the first caret, at the start of the line, already counts as an advance.
    float last = -1;
    // The end of the text is included, since a caret can stand after the last character. Carets
    // must grow strictly, even inside "fi", which a font may draw as one glyph.
    for (UniCharArrayOffset o = 0; o <= l.text.size(); ++o) {
        float x = l.CaretX(o);
        EXPECT_GT(x, last) << o;
        last = x;
        UniCharArrayOffset found = 0;
        Boolean leading = false;
        // Half a unit to the right of the caret falls in the leading part of the next character,
        // so it must map back to the same offset. Exactly on the edge, rounding could decide
        // either way.
        ASSERT_EQ(ATSUPositionToOffset(l.layout, FloatToFixed(x + 0.5f), 0, &found, &leading, nullptr), noErr);
        EXPECT_EQ(found, o);
    }
    UniCharArrayOffset found = 0;
    ATSUPositionToOffset(l.layout, FloatToFixed(1000), 0, &found, nullptr, nullptr);
    // A point far to the right of the line is taken as the end of the text, not as an error.
    EXPECT_EQ(found, l.text.size());
    ATSUCaret caret;
    ATSUOffsetToPosition(l.layout, 3, true, &caret, nullptr, nullptr);
    Fixed ascent = 0, descent = 0;
    ATSUGetLineControl(l.layout, kATSUFromTextBeginning, kATSULineAscentTag, sizeof ascent, &ascent, nullptr);
    ATSUGetLineControl(l.layout, kATSUFromTextBeginning, kATSULineDescentTag, sizeof descent, &descent, nullptr);
    EXPECT_GT(FixedToFloat(ascent), 10);
    EXPECT_GT(FixedToFloat(descent), 2);
    // The caret is given relative to the baseline with y growing downward: it runs from the ascent
    // above to the descent below.
    EXPECT_EQ(caret.fY, -ascent);
    EXPECT_EQ(caret.fDeltaY, descent);
    EXPECT_EQ(ATSUOffsetToPosition(l.layout, 99, true, &caret, nullptr, nullptr), kATSUInvalidTextRangeErr);
}

TEST(Text, WordMovementFindsWordEdgesAndSurrogatePairsStayWhole)
{
    Layout l("Hello wörld, fine-tuned");
    // The words cover 0–5, 6–11, 13–17 and 18–23. From 13, the start of "fine", going back stops
    // at 11, the comma, so punctuation has an edge of its own while the space is skipped. Offsets
    // 0 and 23 stay put at the ends of the text.
    struct Case {
        UniCharArrayOffset at, previous, next;
    } cases[] = {{2, 0, 5}, {8, 6, 11}, {0, 0, 5}, {13, 11, 17}, {23, 18, 23}};
    for (const auto& c : cases) {
        // 99 lies outside the text, so a call that leaves its output unset fails the comparison.
        UniCharArrayOffset p = 99, n = 99;
        ATSUPreviousCursorPosition(l.layout, c.at, kATSUByWord, &p);
        ATSUNextCursorPosition(l.layout, c.at, kATSUByWord, &n);
        EXPECT_EQ(p, c.previous) << c.at;
        EXPECT_EQ(n, c.next) << c.at;
    }
    // The literal is split before b because a hex escape takes in all hex digits that follow, and
    // b is one.
    Layout e("a\xF0\x9F\x98\x80" "b");  // a, one emoji as two code units, b
    ASSERT_EQ(e.text.size(), 4u);
    UniCharArrayOffset n = 0;
    ATSUNextCursorPosition(e.layout, 1, kATSUByCharacter, &n);
    // From 1 the next stop is 3; offset 2 would be in the middle of the surrogate pair.
    EXPECT_EQ(n, 3u);
    EXPECT_GT(e.CaretX(3), e.CaretX(1));
}

TEST(Text, DrawsTheWholeLineOrOnlyARangeIntoTheContext)
{
    Layout l("MMMM MMMM", 16);
    float width = 0, ascent = 0, descent = 0;
    ASSERT_EQ(KATSUMeasureText(l.layout, 0, kATSUToTextEnd, &width, &ascent, &descent), noErr);
    EXPECT_NEAR(width, l.CaretX(UniCharArrayOffset(l.text.size())), 0.01);
    std::vector<uint32_t> px(120 * 30, 0);
    CGContextRef c = CGBitmapContextCreate(px.data(), 120, 30, 8, 480, nullptr,
                                           kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    ATSUAttributeTag tag = kATSUCGContextTag;
    ByteCount size = sizeof c;
    // The control's value is the context reference itself, so the address of the variable is
    // passed.
    ATSUAttributeValuePtr value = &c;
    ASSERT_EQ(ATSUSetLayoutControls(l.layout, 1, &tag, &size, &value), noErr);
    float split = l.CaretX(4);
    ASSERT_EQ(ATSUDrawText(l.layout, 0, 4, IntToFixed(2), IntToFixed(8)), noErr);
    CGContextFlush(c);
    EXPECT_GT(Inked(px, 120, 0, size_t(split)), 20);
    // Drawing starts at x = 2, so the first word ends near split + 2. Starting at split + 4 leaves
    // two columns of slack for edge smoothing.
    EXPECT_EQ(Inked(px, 120, size_t(split + 4), 120), 0);
    ASSERT_EQ(ATSUDrawText(l.layout, kATSUFromTextBeginning, kATSUToTextEnd, IntToFixed(2), IntToFixed(8)), noErr);
    CGContextFlush(c);
    // The full line is drawn over the first word at the same origin, so only ink to the right of
    // the split shows that the second word was added.
    EXPECT_GT(Inked(px, 120, size_t(split + 4), 120), 20);
    // y up: the baseline 8 units above the bottom leaves the top rows empty for 16-point capitals.
    int top = 0;
    // The first three rows in memory cover heights 27 to 30, which is 19 units or more above the
    // baseline.
    for (size_t i = 0; i < 120 * 3; ++i) top += (px[i] >> 24) != 0;
    EXPECT_EQ(top, 0);
    CGContextRelease(c);
}

TEST(Text, BadArgumentsGiveStatusCodes)
{
    ATSUStyle style;
    ATSUCreateStyle(&style);
    Fixed negative = IntToFixed(-3);
    ATSUAttributeTag tag = kATSUSizeTag;
    ByteCount size = sizeof negative;
    ATSUAttributeValuePtr value = &negative;
    EXPECT_EQ(ATSUSetAttributes(style, 1, &tag, &size, &value), kATSUInvalidAttributeValueErr);
    // The value is still -3 here, and for the unknown tag below the size is still 2. The codes
    // returned show that the tag is judged before the size, and the size before the value.
    size = 2;
    EXPECT_EQ(ATSUSetAttributes(style, 1, &tag, &size, &value), kATSUInvalidAttributeSizeErr);
    tag = 9999;
    EXPECT_EQ(ATSUSetAttributes(style, 1, &tag, &size, &value), kATSUInvalidAttributeTagErr);
    ATSUDisposeStyle(style);
    ATSUTextLayout layout;
    ATSUCreateTextLayout(&layout);
    UniChar text[3] = {'a', 'b', 'c'};
    // A run of 3 from offset 2 would end at 5, past the total of 3. Because this call is refused,
    // the layout still has no text, and that is what the draw below reports.
    EXPECT_EQ(ATSUSetTextPointerLocation(layout, text, 2, 3, 3), kATSUInvalidTextRangeErr);
    EXPECT_EQ(ATSUDrawText(layout, 0, 1, 0, 0), kATSUNotSetErr);
    ATSUDisposeTextLayout(layout);
    EXPECT_EQ(ATSUOffsetToPosition(nullptr, 0, true, nullptr, nullptr, nullptr), kATSUInvalidTextLayoutErr);
}

TEST(Text, FontsOfAFolderAreOursOnlyWhileActivated)
{
    std::string folder = Fixture("fonts");
    char path[4096];
    KFontCopyResolvedFile("Open Sans", 0, path, sizeof path);
    EXPECT_EQ(std::string(path).find(folder), std::string::npos) << path;
    ASSERT_EQ(KFontActivateFolder(folder.c_str()), noErr);
    // Activations are counted: the second one needs its own deactivation, and the font stays
    // available until both are undone.
    ASSERT_EQ(KFontActivateFolder(folder.c_str()), noErr);
    ASSERT_TRUE(KFontCopyResolvedFile("Open Sans", 0, path, sizeof path));
    EXPECT_EQ(std::string(path), folder + "/OpenSans-Regular.ttf");
    EXPECT_EQ(KFontDeactivateFolder(folder.c_str()), noErr);
    KFontCopyResolvedFile("Open Sans", 0, path, sizeof path);
    EXPECT_EQ(std::string(path), folder + "/OpenSans-Regular.ttf");  // still one activation left
    EXPECT_EQ(KFontDeactivateFolder(folder.c_str()), noErr);
    KFontCopyResolvedFile("Open Sans", 0, path, sizeof path);
    EXPECT_EQ(std::string(path).find(folder), std::string::npos) << path;
    // With no activation left, one more deactivation is reported as fnfErr and the count does not
    // go below zero.
    EXPECT_EQ(KFontDeactivateFolder(folder.c_str()), fnfErr);
    EXPECT_EQ(KFontActivateFolder((folder + "/none").c_str()), fnfErr);
    // Family numbers are stable and name what they were made from.
    FMFontFamily open = FMGetFontFamilyFromName("Open Sans");
    // Family names are matched without regard to case, and the name read back below has its proper
    // capitals.
    EXPECT_EQ(FMGetFontFamilyFromName("open sans"), open);
    char name[64];
    ASSERT_TRUE(FMGetFontFamilyName(open, name, sizeof name));
    EXPECT_STREQ(name, "Open Sans");
    ATSUFontID id;
    ATSUFONDtoFontID(open, bold, &id);
    // A font number packs the family above the low eight bits, which hold the style. Since bold is
    // 1, family 5 would give 0x501.
    EXPECT_EQ(id, (ATSUFontID(open) << 8) | bold);
}
