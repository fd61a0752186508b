// Core objects: ownership, strings and their encodings, formats, numbers, equality and the containers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "platform/core/CoreObjects.h"

namespace {

using Str = KCFHolder<CFStringRef>;

// Exercises the core objects through their public calls, checking results, reference counts and
// what happens at the limits. Objects from Create and Copy calls are owned by the test: most sit
// in a KCFHolder, while tests that watch counts or share an object across threads release by hand.
// Format passes its variable arguments on as a va_list and returns UTF-8, so the format cases can
// be compared as plain strings. Constants from CFSTR are interned, which lets several tests
// compare pointers instead of text.
std::string Format(CFStringRef format, ...)
{
    va_list args;
    va_start(args, format);
    Str s(CFStringCreateWithFormatAndArguments(nullptr, nullptr, format, args));
    va_end(args);
    return KCFStringToUTF8(s);
}

// A named float because CFNumberCreate takes a pointer to the value, and a literal has no address.
const float kTenth = 0.1f;

// CFNumberCreate reads through the pointer as the type it is told, so the parameter type and the
// constant must match here and in MakeDouble. The caller owns the result.
CFNumberRef MakeInt(int64_t v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }
CFNumberRef MakeDouble(double v) { return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v); }

TEST(CoreObjects, CreateGivesOneReferenceAndContainersRetain)
{
    // The count is traced through the test: 1 on creation, 2 in the array, 3 in the dictionary, 2
    // once replaced there, 1 when the array goes.
    CFStringRef s = CFStringCreateWithCString(nullptr, "value", kCFStringEncodingUTF8);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(array, s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(dict, CFSTR("k"), s);
    EXPECT_EQ(CFGetRetainCount(s), 3);
    CFDictionarySetValue(dict, CFSTR("k"), CFSTR("other"));  // replacing releases the old value
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(array);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    // The dictionary let go of s when its value was replaced, so this leaves the test's own
    // reference for the last release.
    CFRelease(dict);
    CFRelease(s);
}

TEST(CoreObjects, ConstantStringsAreInternedAndImmortal)
{
    CFStringRef a = CFSTR("Midi Learn");
    EXPECT_EQ(a, CFSTR("Midi Learn"));
    CFIndex before = CFGetRetainCount(a);
    // Two releases against one retain would use up an ordinary object's references. A constant
    // ignores them, and its count stays as it was.
    CFRelease(a);
    CFRelease(a);
    CFRetain(a);
    EXPECT_EQ(CFGetRetainCount(a), before);
    EXPECT_EQ(KCFStringToUTF8(a), "Midi Learn");
    // Booleans are constants too and report the same fixed count as an interned string.
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), before);
    // The same buffer holding other text later gives the other constant.
    char buffer[16] = "first";
    // The constant is keyed by the text and not by the address. A lookup by pointer alone would
    // return "first" again after the strcpy.
    CFStringRef first = KCFStringMakeConstant(buffer);
    std::strcpy(buffer, "second");
    CFStringRef second = KCFStringMakeConstant(buffer);
    EXPECT_EQ(KCFStringToUTF8(first), "first");
    EXPECT_EQ(KCFStringToUTF8(second), "second");
    EXPECT_EQ(second, CFSTR("second"));
    // Null is accepted and gives the empty constant.
    EXPECT_EQ(KCFStringMakeConstant(nullptr), CFSTR(""));
}

TEST(CoreObjects, RetainAndReleaseFromManyThreads)
{
    CFStringRef s = CFStringCreateWithCString(nullptr, "shared", kCFStringEncodingASCII);
    std::vector<std::thread> threads;
    // Each thread makes 20000 balanced pairs. The test's own reference keeps s alive throughout,
    // so a lost update would show as a wrong final count.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([s] {
            for (int i = 0; i < 20000; ++i) {
                CFRetain(s);
                CFRelease(s);
            }
            // All threads intern the same literal, so the table of constants is also used
            // concurrently.
            for (int i = 0; i < 100; ++i) CFSTR("interned from a thread");
        });
    // Joining first makes the count below final and ensures no thread still uses s when it is
    // released.
    for (auto& t : threads) t.join();
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
}

TEST(CoreObjects, UTF8RoundTripsThroughUTF16)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9z";  // a é € 🎹 z
    Str s(KCFStringCreateWithUTF8(text));
    ASSERT_TRUE(s);
    // One unit each for a, é, € and z, and two for the keyboard.
    ASSERT_EQ(CFStringGetLength(s), 6);  // the keyboard is a surrogate pair
    // U+1F3B9 less 0x10000 is 0xF3B9. Its upper ten bits, 0x3C, give 0xD83C and its lower ten,
    // 0x3B9, give 0xDFB9.
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 3), 0xD83C);
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 4), 0xDFB9);
    EXPECT_EQ(KCFStringToUTF8(s), text);
    char buffer[32];
    ASSERT_TRUE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_EQ(std::string(buffer), text);
    // ASCII has no é. The call fails as a whole and leaves an empty string, although the buffer
    // held the full text from the call before.
    EXPECT_FALSE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingASCII));
    EXPECT_EQ(buffer[0], 0);
}

TEST(CoreObjects, MalformedUTF8IsRefused)
{
    const char* bad[] = {
        "\xC3",              // cut short
        "\xC0\xAF",          // overlong '/'
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xFF",              // never valid
        "ok\x80",            // stray continuation
    };
    // Both ways of creating a string from UTF-8 must refuse the same input.
    for (const char* b : bad) {
        EXPECT_EQ(CFStringCreateWithCString(nullptr, b, kCFStringEncodingUTF8), nullptr) << b;
        EXPECT_EQ(KCFStringCreateWithUTF8(b), nullptr);
    }
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingASCII), nullptr);
    // In Latin-1 the byte 0xE9 is é itself, U+00E9, which takes the two bytes C3 A9 in UTF-8.
    Str latin(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingISOLatin1));
    EXPECT_EQ(KCFStringToUTF8(latin), "caf\xC3\xA9");
    // An unpaired surrogate has no UTF-8 form: a strict conversion fails, the convenience one substitutes.
    const UniChar lone[] = {u'x', 0xD800};
    Str s(CFStringCreateWithCharacters(nullptr, lone, 2));
    // Large enough for any three-byte substitute plus the terminator, so the failure comes from
    // the surrogate and not from lack of room.
    char buffer[8];
    EXPECT_FALSE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8));
    // EF BF BD is U+FFFD, the replacement character.
    EXPECT_EQ(KCFStringToUTF8(s), "x\xEF\xBF\xBD");
}

TEST(CoreObjects, BytesInOtherEncodings)
{
    // The three arrays spell the same text, an h and the keyboard's surrogate pair, in different
    // byte orders.
    const uint8_t big[] = {0xFE, 0xFF, 0x00, 'h', 0xD8, 0x3C, 0xDF, 0xB9};
    const uint8_t little[] = {0xFF, 0xFE, 'h', 0x00, 0x3C, 0xD8, 0xB9, 0xDF};
    const uint8_t bare[] = {0x00, 'h', 0xD8, 0x3C, 0xDF, 0xB9};  // external without a mark: big-endian
    // std::pair turns the arrays into pointers, so each length is taken with sizeof beforehand and
    // travels beside its pointer.
    for (auto [bytes, length] : {std::pair{big, sizeof big}, std::pair{little, sizeof little}, std::pair{bare, sizeof bare}}) {
        // The final true says the bytes are an external representation. A byte order mark then
        // selects the order and does not become part of the text.
        Str s(CFStringCreateWithBytes(nullptr, bytes, CFIndex(length), kCFStringEncodingUTF16, true));
        EXPECT_EQ(KCFStringToUTF8(s), "h\xF0\x9F\x8E\xB9");
    }
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, big, 3, kCFStringEncodingUTF16, true), nullptr);  // odd length
    // The UTF-8 mark is dropped, leaving o, k, a zero and x: four units. The zero does not end the
    // text because the length is explicit.
    const uint8_t bom8[] = {0xEF, 0xBB, 0xBF, 'o', 'k', 0, 'x'};
    Str withNul(CFStringCreateWithBytes(nullptr, bom8, sizeof bom8, kCFStringEncodingUTF8, true));
    EXPECT_EQ(CFStringGetLength(withNul), 4);
    // The first two bytes of the mark are a sequence cut short.
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, bom8, 2, kCFStringEncodingUTF8, false), nullptr);
    // The bytes are complete this time, so it is the encoding value that is refused.
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, bom8, 3, 0x7777, false), nullptr);
    // A UTF-16 unit needs at most three bytes in UTF-8, so 10 units need 30. A surrogate pair
    // takes four bytes for its two units, which stays below that. The terminator is not included.
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF8), 30);
}

TEST(CoreObjects, GetCStringNeverOverflows)
{
    Str s(CFStringCreateWithCString(nullptr, "abcdef", kCFStringEncodingASCII));
    char buffer[8];
    // The filler makes a write beyond the stated size visible.
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_FALSE(CFStringGetCString(s, buffer, 6, kCFStringEncodingASCII));  // needs 7 with the terminator
    EXPECT_EQ(buffer[0], 0);
    // The first byte past the stated size of 6 is untouched.
    EXPECT_EQ(buffer[6], 'Z');
    EXPECT_TRUE(CFStringGetCString(s, buffer, 7, kCFStringEncodingASCII));
    EXPECT_STREQ(buffer, "abcdef");
    // With size 0 there is no room even for a terminator, so the call can only fail.
    EXPECT_FALSE(CFStringGetCString(s, buffer, 0, kCFStringEncodingASCII));
    EXPECT_FALSE(CFStringGetCString(nullptr, buffer, 8, kCFStringEncodingASCII));
}

TEST(CoreObjects, FormatConversions)
{
    // Holders are passed with get() because variable arguments need the plain pointer, and they
    // live until Format has returned. "%*d|%.*f" takes width 4, value 7, precision 1 and value
    // 2.25 in turn; 2.25 is an exact tie and rounds to the even digit, 2.2. "%hd" keeps 16 bits,
    // 70000 - 65536 = 4464, and "%hhd" keeps 8, 300 - 256 = 44.
    struct Case {
        std::string got, want;
    } cases[] = {
        {Format(CFSTR("%d|%i|%u"), -3, 42, 7u), "-3|42|7"},
        {Format(CFSTR("%ld %lu %lld"), -5L, 6UL, -9000000000LL), "-5 6 -9000000000"},
        {Format(CFSTR("%x %X %#x %08X"), 255u, 255u, 255u, 0xBEEFu), "ff FF 0xff 0000BEEF"},
        {Format(CFSTR("[%5d][%-5d][%+d][%05d]"), 42, 42, 42, -42), "[   42][42   ][+42][-0042]"},
        {Format(CFSTR("%f %.2f %g %e"), 1.5, 3.14159, 0.0001, 12345.0), "1.500000 3.14 0.0001 1.234500e+04"},
        {Format(CFSTR("%*d|%.*f"), 4, 7, 1, 2.25), "   7|2.2"},
        {Format(CFSTR("%s/%.3s/%c/%%"), "name", "abcdef", 'Q'), "name/abc/Q/%"},
        {Format(CFSTR("%@.%@"), CFSTR("org.kordel.Kordel"), CFSTR("knob")), "org.kordel.Kordel.knob"},
        {Format(CFSTR("%@%d"), CFSTR("button"), 3), "button3"},
        {Format(CFSTR("%@ %@"), KCFHolder<CFNumberRef>(MakeInt(-12)).get(), KCFHolder<CFNumberRef>(MakeDouble(0.5)).get()),
         "-12 0.5"},
        {Format(CFSTR("%@ %s"), nullptr, "\xC3\xA9"), "(null) \xC3\xA9"},
        {Format(CFSTR("%@|%5@|%-4@|"), KCFHolder<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberFloat32Type, &kTenth)).get(),
                CFSTR("ab"), CFSTR("c")),
         "0.1|   ab|c   |"},
        {Format(CFSTR("%@"), KCFHolder<CFArrayRef>(CFStringCreateArrayBySeparatingStrings(nullptr, CFSTR("a b"), CFSTR(" "))).get()),
         "(\n\ta,\n\tb\n)"},
        {Format(CFSTR("100%")), "100%"},
        {Format(CFSTR("%hd %hhd"), 70000, 300), "4464 44"},
    };
    // The table also fixes some edges: a null object prints as "(null)", a lone percent sign at
    // the end stays, width and minus apply to %@, and a float 0.1 prints as 0.1 without the extra
    // digits it would show as a double.
    for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CoreObjects, NumberConversionsReportLoss)
{
    double d = 3.5;
    KCFHolder<CFNumberRef> half(CFNumberCreate(nullptr, kCFNumberDoubleType, &d));
    int i = 0;
    // False means the value changed, not that nothing was stored: 3.5 is cut to 3 and written.
    EXPECT_FALSE(CFNumberGetValue(half, kCFNumberIntType, &i));
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(CFNumberIsFloatType(half));
    EXPECT_EQ(CFNumberGetType(half), kCFNumberDoubleType);

    int32_t big = 70000;
    KCFHolder<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt32Type, &big));
    int16_t s = 0;
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt16Type, &s));
    // An integer that is too wide keeps its low 16 bits, so 70000 arrives as 4464.
    EXPECT_EQ(s, int16_t(70000));
    int64_t wide = 0;
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberSInt64Type, &wide));
    EXPECT_EQ(wide, 70000);
    float f = 0;
    // 70000 is below 2^24, where a float still holds every integer exactly.
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberFloat32Type, &f));
    EXPECT_EQ(f, 70000.0f);

    int16_t minus = -1;
    KCFHolder<CFNumberRef> m(CFNumberCreate(nullptr, kCFNumberSInt16Type, &minus));
    int8_t c = 0;
    // Narrowing is no loss when the value fits: -1 passes from 16 to 8 bits with its sign.
    EXPECT_TRUE(CFNumberGetValue(m, kCFNumberSInt8Type, &c));
    EXPECT_EQ(c, -1);

    // 2^53 + 1 is the first positive integer a double cannot hold, so this conversion must report
    // loss.
    KCFHolder<CFNumberRef> precise(MakeInt((1LL << 53) + 1));
    double back = 0;
    EXPECT_FALSE(CFNumberGetValue(precise, kCFNumberFloat64Type, &back));
    KCFHolder<CFNumberRef> tenth(MakeDouble(0.1));
    // The nearest float to 0.1 differs from the nearest double. The call reports that but still
    // stores the rounded value.
    EXPECT_FALSE(CFNumberGetValue(tenth, kCFNumberFloat32Type, &f));
    EXPECT_FLOAT_EQ(f, 0.1f);
    KCFHolder<CFNumberRef> huge(MakeDouble(1e300));
    EXPECT_FALSE(CFNumberGetValue(huge, kCFNumberSInt64Type, &wide));
    // A double beyond the integer range is clamped to the limit, unlike the integer above that
    // keeps its low bits.
    EXPECT_EQ(wide, std::numeric_limits<int64_t>::max());
    KCFHolder<CFNumberRef> nan(MakeDouble(NAN));
    // NaN has no integer value. Only the result is checked, since i holds nothing meaningful
    // afterwards.
    EXPECT_FALSE(CFNumberGetValue(nan, kCFNumberIntType, &i));
    // 99 is not accepted as a number type. Create gives null and GetValue gives false.
    EXPECT_EQ(CFNumberCreate(nullptr, 99, &i), nullptr);
    EXPECT_FALSE(CFNumberGetValue(n, 99, &i));
}

TEST(CoreObjects, EqualityAndHashAgree)
{
    // 3 is exact in both types, so the two numbers must be equal and share a hash; a dictionary
    // keyed by numbers depends on that.
    int16_t three16 = 3;
    float three_f = 3.0f;
    KCFHolder<CFNumberRef> a(CFNumberCreate(nullptr, kCFNumberSInt16Type, &three16));
    KCFHolder<CFNumberRef> b(CFNumberCreate(nullptr, kCFNumberFloat32Type, &three_f));
    KCFHolder<CFNumberRef> c(MakeDouble(3.25));
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_EQ(CFHash(a), CFHash(b));
    EXPECT_FALSE(CFEqual(a, c));
    EXPECT_FALSE(CFEqual(a, kCFBooleanTrue));

    Str s1(CFStringCreateWithCString(nullptr, "same", kCFStringEncodingUTF8));
    // Built in two pieces and mutable, yet equal to the immutable string: only the characters
    // count.
    KCFHolder<CFMutableStringRef> s2(CFStringCreateMutable(nullptr, 0));
    CFStringAppendCString(s2, "sa", kCFStringEncodingUTF8);
    CFStringAppend(s2, CFSTR("me"));
    EXPECT_TRUE(CFEqual(s1, s2));
    EXPECT_EQ(CFHash(s1), CFHash(s2));

    // Dictionaries compare deeply and regardless of order; arrays in order.
    const void* k1[] = {CFSTR("x"), CFSTR("y")};
    const void* v1[] = {a.get(), s1.get()};
    const void* k2[] = {CFSTR("y"), CFSTR("x")};
    const void* v2[] = {s2.get(), b.get()};
    KCFHolder<CFDictionaryRef> d1(CFDictionaryCreate(nullptr, k1, v1, 2, nullptr, nullptr));
    KCFHolder<CFDictionaryRef> d2(CFDictionaryCreate(nullptr, k2, v2, 2, nullptr, nullptr));
    EXPECT_TRUE(CFEqual(d1, d2));
    EXPECT_EQ(CFHash(d1), CFHash(d2));
    const void* e1[] = {d1.get(), a.get()};
    const void* e2[] = {d2.get(), b.get()};
    // The same two elements as e2, swapped.
    const void* e3[] = {b.get(), d2.get()};
    KCFHolder<CFArrayRef> x(CFArrayCreate(nullptr, e1, 2, nullptr));
    KCFHolder<CFArrayRef> y(CFArrayCreate(nullptr, e2, 2, nullptr));
    KCFHolder<CFArrayRef> z(CFArrayCreate(nullptr, e3, 2, nullptr));
    EXPECT_TRUE(CFEqual(x, y));
    EXPECT_FALSE(CFEqual(x, z));
    // A number key is found through another type of the same value.
    const void* nk[] = {a.get()};
    const void* nv[] = {CFSTR("three")};
    KCFHolder<CFDictionaryRef> byNumber(CFDictionaryCreate(nullptr, nk, nv, 1, nullptr, nullptr));
    // Comparing pointers is enough, as the dictionary returns the stored object and CFSTR gives
    // the same constant for the same text.
    EXPECT_EQ(CFDictionaryGetValue(byNumber, b.get()), CFSTR("three"));
}

TEST(CoreObjects, SeparatingKeepsEmptyTokens)
{
    // Each separator found adds one part, so "a  b" with its two spaces gives three, and an empty
    // text gives one empty part. An empty separator matches nothing and leaves the text whole.
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> parts;
    } cases[] = {
        {"a  b", " ", {"a", "", "b"}},
        {"knob 0 100 1 1", " ", {"knob", "0", "100", "1", "1"}},
        {"", " ", {""}},
        {" x ", " ", {"", "x", ""}},
        {"a--b", "--", {"a", "b"}},
        {"abc", "", {"abc"}},
    };
    for (auto& c : cases) {
        Str text(KCFStringCreateWithUTF8(c.text));
        Str separator(KCFStringCreateWithUTF8(c.separator));
        KCFHolder<CFArrayRef> parts(CFStringCreateArrayBySeparatingStrings(nullptr, text, separator));
        // Fatal, so that the loop below does not compare parts that are not there.
        ASSERT_EQ(CFArrayGetCount(parts), CFIndex(c.parts.size())) << c.text;
        for (size_t i = 0; i < c.parts.size(); ++i)
            EXPECT_EQ(KCFStringToUTF8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(parts, CFIndex(i)))), c.parts[i]);
    }
}

TEST(CoreObjects, StringQueriesAndEdits)
{
    // Leading spaces are skipped and reading stops at the first character that does not fit. The
    // integer ends at the dot, giving -42; the double takes the exponent too, -42.5e1 = -425, and
    // ends at x.
    Str s(KCFStringCreateWithUTF8("  -42.5e1xyz"));
    EXPECT_EQ(CFStringGetIntValue(s), -42);
    EXPECT_DOUBLE_EQ(CFStringGetDoubleValue(s), -425.0);
    EXPECT_EQ(CFStringGetIntValue(CFSTR("abc")), 0);
    EXPECT_EQ(CFStringGetDoubleValue(CFSTR("thumb")), 0.0);
    // Too large for 32 bits, so it is clamped and does not wrap.
    EXPECT_EQ(CFStringGetIntValue(CFSTR("99999999999")), INT32_MAX);

    // Without options the character codes decide, and K (0x4B) comes before k (0x6B).
    EXPECT_EQ(CFStringCompare(CFSTR("Knob"), CFSTR("knob"), 0), kCFCompareLessThan);
    EXPECT_EQ(CFStringCompare(CFSTR("Knob"), CFSTR("knob"), kCFCompareCaseInsensitive), kCFCompareEqualTo);
    EXPECT_EQ(CFStringCompare(CFSTR("ab"), CFSTR("abc"), 0), kCFCompareLessThan);
    EXPECT_TRUE(CFStringHasPrefix(CFSTR("knobBack.png"), CFSTR("knob")));
    EXPECT_TRUE(CFStringHasSuffix(CFSTR("knobBack.png"), CFSTR(".png")));
    // The suffix is longer than the string, which must not make the comparison start before the
    // beginning.
    EXPECT_FALSE(CFStringHasSuffix(CFSTR("png"), CFSTR(".png")));
    // Dots lie at 1 and 3, and searching backwards finds the later one.
    CFRange r = CFStringFind(CFSTR("a.b.c"), CFSTR("."), kCFCompareBackwards);
    EXPECT_EQ(r.location, 3);
    EXPECT_EQ(CFStringFind(CFSTR("a.b.c"), CFSTR("B"), kCFCompareCaseInsensitive).location, 2);
    // An anchored search looks only at the start, where there is an a.
    EXPECT_EQ(CFStringFind(CFSTR("a.b.c"), CFSTR("b"), kCFCompareAnchored).location, kCFNotFound);

    KCFHolder<CFMutableStringRef> m(CFStringCreateMutableCopy(nullptr, 0, CFSTR("hello world")));
    CFStringReplace(m, CFRangeMake(0, 5), CFSTR("HELLO"));
    CFStringDelete(m, CFRangeMake(5, 100));  // clipped to the end
    CFStringInsert(m, 0, CFSTR(">"));
    CFStringInsert(m, 99, CFSTR("never"));  // outside: ignored
    // Source and destination are the same object, so the append must take the text as it was
    // before growing: ">HELLO" doubles exactly once.
    CFStringAppend(m, m);
    EXPECT_EQ(KCFStringToUTF8(m), ">HELLO>HELLO");
    Str sub(CFStringCreateWithSubstring(nullptr, m, CFRangeMake(1, 5)));
    EXPECT_EQ(KCFStringToUTF8(sub), "HELLO");
    // 10 + 5 is past the length of 12. Unlike CFStringDelete, this refuses the range and does not
    // clip it.
    EXPECT_EQ(CFStringCreateWithSubstring(nullptr, m, CFRangeMake(10, 5)), nullptr);
    // Filled with nines so that the zero at out[2] is known to have been written by the call.
    UniChar out[4] = {9, 9, 9, 9};
    CFStringGetCharacters(sub, CFRangeMake(3, 4), out);  // past the end reads zeros, not memory
    EXPECT_EQ(out[0], u'L');
    EXPECT_EQ(out[1], u'O');
    EXPECT_EQ(out[2], 0);
}

TEST(CoreObjects, ArraysStayInBounds)
{
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(a, CFSTR("b"));
    CFArrayInsertValueAtIndex(a, 0, CFSTR("a"));
    // An index equal to the count appends. One further out, like the 7 below, changes nothing.
    CFArraySetValueAtIndex(a, 2, CFSTR("c"));
    CFArrayInsertValueAtIndex(a, 7, CFSTR("ignored"));
    ASSERT_EQ(CFArrayGetCount(a), 3);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 0), CFSTR("a"));
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 2), CFSTR("c"));
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 3), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, -1), nullptr);
    CFArrayRemoveValueAtIndex(a, 1);
    // Outside the two remaining elements, so nothing is removed.
    CFArrayRemoveValueAtIndex(a, 5);
    EXPECT_EQ(CFArrayGetCount(a), 2);
    // The copy has its own list, so emptying the original leaves it at two elements.
    KCFHolder<CFArrayRef> copy(CFArrayCreateCopy(nullptr, a));
    CFArrayRemoveAllValues(a);
    EXPECT_EQ(CFArrayGetCount(a), 0);
    EXPECT_EQ(CFArrayGetCount(copy), 2);
    // The cast only satisfies the compiler. The object knows it is immutable and ignores the
    // append.
    CFArrayAppendValue(const_cast<CFMutableArrayRef>(copy.get()), CFSTR("immutable"));
    EXPECT_EQ(CFArrayGetCount(copy), 2);
    CFRelease(a);
}

TEST(CoreObjects, DictionariesKeepInsertionOrder)
{
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    std::vector<CFStringRef> keys;
    for (int i = 0; i < 200; ++i) {
        // The keys run from key199 down to key0, so sorted order cannot pass for insertion order.
        // The vector owns these references until the end of the test.
        keys.push_back(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("key%d"), 199 - i));
        KCFHolder<CFNumberRef> n(MakeInt(i));
        CFDictionarySetValue(d, keys.back(), n);
    }
    // Add leaves an existing entry alone. The loop below confirms it when it reads 5 for this key.
    CFDictionaryAddValue(d, keys[5], CFSTR("not added"));
    CFDictionaryRemoveValue(d, keys[0]);
    CFDictionaryRemoveValue(d, CFSTR("absent"));
    ASSERT_EQ(CFDictionaryGetCount(d), 199);
    // Sized to the count, since CFDictionaryGetKeysAndValues fills arrays the caller provides.
    std::vector<const void*> k(199), v(199);
    CFDictionaryGetKeysAndValues(d, k.data(), v.data());
    for (int i = 1; i < 200; ++i) {
        // With keys[0] removed, every remaining key has moved down by one place.
        EXPECT_TRUE(CFEqual(k[size_t(i - 1)], keys[size_t(i)]));
        int64_t value = -1;
        CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, keys[size_t(i)])), kCFNumberSInt64Type, &value);
        EXPECT_EQ(value, i);
    }
    EXPECT_FALSE(CFDictionaryContainsKey(d, keys[0]));
    // A mutable key changed after insertion does not corrupt the dictionary.
    KCFHolder<CFMutableStringRef> mk(CFStringCreateMutableCopy(nullptr, 0, CFSTR("moving")));
    // The dictionary must not depend on the caller's later edits: it still finds the entry under
    // "moving" after mk has become "moving!".
    CFDictionarySetValue(d, mk.get(), CFSTR("v"));
    CFStringAppend(mk, CFSTR("!"));
    EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("moving")), CFSTR("v"));
    for (CFStringRef key : keys) CFRelease(key);
    CFRelease(d);
}

TEST(CoreObjects, URLsAndData)
{
    // The doubled slash, the "." and the trailing slash are cleaned from the path. The URL string
    // ends in a slash because this is a directory, and writes the space as %20.
    KCFHolder<CFURLRef> u(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp//a/./b c/"), kCFURLPOSIXPathStyle, true));
    Str path(CFURLCopyFileSystemPath(u, kCFURLPOSIXPathStyle));
    EXPECT_EQ(KCFStringToUTF8(path), "/tmp/a/b c");
    EXPECT_EQ(KCFStringToUTF8(CFURLGetString(u)), "file:///tmp/a/b%20c/");
    KCFHolder<CFURLRef> file(CFURLCreateCopyAppendingPathComponent(nullptr, u, CFSTR("knob.png"), false));
    Str last(CFURLCopyLastPathComponent(file));
    EXPECT_EQ(KCFStringToUTF8(last), "knob.png");
    KCFHolder<CFURLRef> parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, file));
    // Removing the last component gives a directory URL again, equal to the one the file was built
    // from.
    EXPECT_TRUE(CFEqual(parent, u));
    // Four bytes cannot hold the path. The call fails and leaves an empty string, not a shortened
    // path.
    uint8_t small[4];
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(file, true, small, sizeof small));
    EXPECT_EQ(small[0], 0);

    CFMutableDataRef d = CFDataCreateMutable(nullptr, 0);
    const uint8_t bytes[] = {1, 2, 3};
    CFDataAppendBytes(d, bytes, 3);
    // Growing from 3 to 5 keeps the existing bytes and fills the new ones with zeros.
    CFDataSetLength(d, 5);
    EXPECT_EQ(CFDataGetLength(d), 5);
    EXPECT_EQ(CFDataGetBytePtr(d)[2], 3);
    EXPECT_EQ(CFDataGetBytePtr(d)[4], 0);
    CFRelease(d);
}

}  // namespace
