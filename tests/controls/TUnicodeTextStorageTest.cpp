// The edit field's text buffer: exact growth, insertion and deletion at the edges, failures that change nothing.
#include "controls/TUnicodeTextStorage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The length is passed explicitly, so the result covers exactly GetLength() units and does not
// depend on a terminating zero in the buffer.
std::u16string Text(const TUnicodeTextStorage& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.GetChars()), s.GetLength()); }
const UniChar* U(const char16_t* s) { return reinterpret_cast<const UniChar*>(s); }

TEST(TUnicodeTextStorage, StartsEmptyAndGrowsToExactSize)
{
    TUnicodeTextStorage s;
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_EQ(s.GetCapacity(), 0u);
    EXPECT_EQ(s.GetChars(), nullptr);
    // Growth leaves no slack: five units give a capacity of 5, and inserting two more gives 7.
    s.SetText(U(u"hello"), 5);
    EXPECT_EQ(s.GetCapacity(), 5u);
    s.InsertText(5, U(u"!!"), 2);
    EXPECT_EQ(s.GetCapacity(), 7u);
    EXPECT_EQ(Text(s), u"hello!!");
    // The argument counts total units, not extra room: 3 is below the 7 already held, so the call
    // succeeds and the capacity neither grows nor shrinks.
    EXPECT_TRUE(s.ReserveSpace(3));
    EXPECT_EQ(s.GetCapacity(), 7u);
}

TEST(TUnicodeTextStorage, AllocateSmallerCutsTheLength)
{
    TUnicodeTextStorage s;
    s.SetText(U(u"abcdef"), 6);
    // Unlike ReserveSpace, Allocate also goes downward: from 6 to 3 it drops "def" and lowers the
    // length with the capacity.
    ASSERT_TRUE(s.Allocate(3));
    EXPECT_EQ(Text(s), u"abc");
    EXPECT_EQ(s.GetCapacity(), 3u);
}

TEST(TUnicodeTextStorage, InsertAndDeleteAtEveryPlace)
{
    struct Case {
        const char16_t* start;
        uint32_t offset;
        const char16_t* inserted;
        const char16_t* expected;
    } inserts[] = {
        {u"bcd", 0, u"a", u"abcd"},
        {u"abd", 2, u"c", u"abcd"},
        {u"abc", 3, u"de", u"abcde"},
        {u"abc", 99, u"z", u"abcz"},  // beyond the end appends
        {u"", 0, u"xy", u"xy"},
    };
    for (const Case& c : inserts) {
        TUnicodeTextStorage s;
        s.SetText(U(c.start), uint32_t(std::u16string(c.start).size()));
        s.InsertText(c.offset, U(c.inserted), uint32_t(std::u16string(c.inserted).size()));
        EXPECT_EQ(Text(s), c.expected) << "insert at " << c.offset;
    }

    // Each case starts from "abcde". A count past the end is cut to what is left, so {3, 50}
    // removes just "de"; an offset at or beyond the end, as in {5, 1} and {9, 1}, removes nothing.
    struct DeleteCase {
        uint32_t offset, count;
        const char16_t* expected;
    } deletes[] = {
        {0, 1, u"bcde"}, {1, 2, u"ade"}, {3, 2, u"abc"}, {3, 50, u"abc"},
        {5, 1, u"abcde"}, {9, 1, u"abcde"}, {2, 0, u"abcde"}, {0, 5, u""},
    };
    for (const DeleteCase& c : deletes) {
        TUnicodeTextStorage s;
        s.SetText(U(u"abcde"), 5);
        s.Delete(c.offset, c.count);
        EXPECT_EQ(Text(s), c.expected) << "delete " << c.offset << "+" << c.count;
    }
}

TEST(TUnicodeTextStorage, InsertingItsOwnCharactersIsSafe)
{
    TUnicodeTextStorage s;
    s.SetText(U(u"abc"), 3);
    // The source pointer refers to the storage being changed, so the old characters must stay
    // readable until they are copied: "a" + "abc" + "bc".
    s.InsertText(1, s.GetChars(), 3);  // the buffer grows while its own characters are copied
    EXPECT_EQ(Text(s), u"aabcbc");
}

TEST(TUnicodeTextStorage, StringsInAndOut)
{
    TUnicodeTextStorage s;
    KCFHolder<CFStringRef> in(KCFStringCreateWithUTF8("caf\xC3\xA9 \xF0\x9D\x84\x9E"));  // a non-BMP clef: two units
    s.SetString(in);
    // Lengths count UTF-16 units: c, a, f, é and the space make 5, and the clef's surrogate pair
    // makes 7.
    EXPECT_EQ(s.GetLength(), 7u);
    s.InsertString(0, CFSTR(">"));
    KCFHolder<CFStringRef> out(s.GetString());
    EXPECT_EQ(KCFStringToUTF8(out), ">caf\xC3\xA9 \xF0\x9D\x84\x9E");
    // A null string leaves the text as it was: the 7 units plus the inserted ">" are still there.
    s.SetString(nullptr);
    EXPECT_EQ(s.GetLength(), 8u);
    TUnicodeTextStorage empty;
    // Empty storage has null characters, yet GetString must still return a real string of length
    // 0.
    KCFHolder<CFStringRef> none(empty.GetString());
    ASSERT_TRUE(none);
    EXPECT_EQ(CFStringGetLength(none), 0);
}

}  // namespace
