// Strings: UTF-16 code units inside, strict UTF-8 at the edges, and the constant strings behind CFSTR.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/core/CoreObjects.h"
#include "platform/core/KCFInternal.h"

using namespace kcf;

namespace {

// Stores strings as UTF-16 code units and converts them at the edges, where malformed input makes
// creation fail instead of being repaired. Readers go through Chars, which gives an empty text for
// null, so most of them need no null check of their own. Changes go through IfMutable and do
// nothing to an immutable string. Constants take a separate path: a lock-free table keyed by
// address stands in front of a locked table keyed by text, and neither gives anything up. Creation
// functions return a reference that the caller releases.
void StringDestroy(KCFObject* object) { delete static_cast<StringImpl*>(object); }

Boolean StringEqual(CFTypeRef a, CFTypeRef b) { return AsString(a)->chars == AsString(b)->chars; }

// Mixes in the code units one by one, so order counts and equal texts hash alike, as StringEqual
// requires. The last step folds high bits into the low ones.
CFHashCode StringHash(CFTypeRef object)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (char16_t c : AsString(object)->chars) h = (h ^ c) * 0x100000001b3ULL;
    return CFHashCode(h ^ (h >> 29));
}

void StringDescribe(CFTypeRef object, std::u16string& out) { out += AsString(object)->chars; }

// The text Chars refers to when it is given no string; it has to outlive every such reference.
const std::u16string kEmpty;

// Code points above 0xFFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
// bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
void AppendCodePoint(std::u16string& out, uint32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

// One code point from UTF-8 at s[i]; 0 when the sequence there is malformed, else its length.
size_t DecodeOne(std::string_view s, size_t i, uint32_t& cp)
{
    auto b = [&](size_t k) { return uint8_t(s[i + k]); };
    uint8_t c = b(0);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t n;
    // The smallest code point that needs this many bytes; anything below it was written in too
    // long a form.
    uint32_t min;
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, so they fall through to the
    // refusal below, as do stray continuation bytes and 0xF5 upwards.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without a check of its own.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Refuses overlong forms, values past the end of Unicode and surrogates. E0 80 80 decodes to
    // 0, below 0x800, and is refused here.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// For CFSTR literals, which must never fail: malformed bytes become U+FFFD.
std::u16string DecodeLenient(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp;
        size_t n = DecodeOne(utf8, i, cp);
        if (n == 0) {
            out.push_back(u'\uFFFD');
            // Moves on by a single byte, so decoding resumes at the next possible lead byte. A
            // cut-off sequence E2 82 gives two replacement characters.
            ++i;
        } else {
            AppendCodePoint(out, cp);
            i += n;
        }
    }
    return out;
}

// Replaces out with the decoded text. On failure out may hold a part of it, so callers must test
// the result. The external flag says that the bytes come from outside and may begin with a byte
// order mark.
bool Decode(const uint8_t* bytes, CFIndex numBytes, CFStringEncoding encoding, bool external, std::u16string& out)
{
    out.clear();
    size_t n = size_t(numBytes);
    switch (encoding) {
    case kCFStringEncodingUTF8: {
        std::string_view s(reinterpret_cast<const char*>(bytes), n);
        if (external && s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
        return DecodeUTF8(s, out);
    }
    case kCFStringEncodingASCII:
    // MacRoman is handled as its ASCII half; a byte of 0x80 or more fails instead of being mapped
    // wrongly.
    case kCFStringEncodingMacRoman:
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] >= 0x80) return false;
            out.push_back(char16_t(bytes[i]));
        }
        return true;
    case kCFStringEncodingISOLatin1:
        // Latin-1 byte values equal the first 256 code points, so each byte widens directly and no
        // input fails.
        for (size_t i = 0; i < n; ++i) out.push_back(char16_t(bytes[i]));
        return true;
    case kCFStringEncodingUTF16: {
        // A code unit takes two bytes. This also keeps bytes[i + 1] in range in the loop below.
        if (n % 2) return false;
        bool big = false;
        size_t i = 0;
        if (external) {
            // External bytes count as big-endian unless a mark says otherwise, and the mark itself
            // is skipped. Internal bytes use the machine's own order, and a mark among them stays
            // as a character.
            big = true;
            if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
                i = 2;
            } else if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
                big = false;
                i = 2;
            }
        } else {
            big = std::endian::native == std::endian::big;
        }
        for (; i < n; i += 2)
            out.push_back(big ? char16_t((bytes[i] << 8) | bytes[i + 1]) : char16_t((bytes[i + 1] << 8) | bytes[i]));
        return true;
    }
    default: return false;
    }
}

// Fails at the first character the encoding cannot hold, possibly leaving part of the text in out.
// UTF-16 is not offered here and gives false.
bool Encode(const std::u16string& chars, CFStringEncoding encoding, std::string& out)
{
    out.clear();
    switch (encoding) {
    case kCFStringEncodingUTF8: return EncodeUTF8(chars, out, true);
    case kCFStringEncodingASCII:
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingISOLatin1: {
        char16_t limit = encoding == kCFStringEncodingISOLatin1 ? 0x100 : 0x80;
        for (char16_t c : chars) {
            if (c >= limit) return false;
            out.push_back(char(c));
        }
        return true;
    }
    default: return false;
    }
}

// Clips a range to the string; false when it starts outside it or is negative.
bool Clip(const std::u16string& chars, CFRange& range)
{
    // A location equal to the length is allowed, so an empty range at the end is valid.
    if (range.location < 0 || range.length < 0 || size_t(range.location) > chars.size()) return false;
    // Compares against what is left instead of adding location and length, which could overflow.
    // In a string of 10, the range {8, 5} becomes {8, 2}.
    range.length = std::min<CFIndex>(range.length, CFIndex(chars.size()) - range.location);
    return true;
}

// Lower-cases ASCII and Latin-1 capitals, which lie 32 below their small letters: 0xC9 becomes
// 0xE9. 0xD7 is the multiplication sign, not a letter. Other scripts are left as they are, so they
// compare with case.
char16_t Fold(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return char16_t(c + 32);
    return c;
}

// The caller must make sure that f fits into s at this position; no bounds are checked here.
bool MatchAt(const std::u16string& s, size_t at, const std::u16string& f, bool fold)
{
    for (size_t k = 0; k < f.size(); ++k) {
        char16_t a = s[at + k], b = f[k];
        if (fold ? Fold(a) != Fold(b) : a != b) return false;
    }
    return true;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

}  // namespace

namespace kcf {

const KCFClass kStringClass{kStringTypeID, "string", StringDestroy, StringEqual, StringHash, StringDescribe};

// Appends to out, which the caller clears if needed. On malformed input the part decoded so far
// stays in out.
bool DecodeUTF8(std::string_view utf8, std::u16string& out)
{
    // Enough for the whole text, since no sequence gives more code units than it has bytes; four
    // bytes give two.
    out.reserve(out.size() + utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp;
        size_t n = DecodeOne(utf8, i, cp);
        if (n == 0) return false;
        AppendCodePoint(out, cp);
        i += n;
    }
    return true;
}

// Appends to out. An unpaired surrogate makes a strict call fail, while a lenient call writes
// U+FFFD in its place and goes on.
bool EncodeUTF8(std::u16string_view utf16, std::string& out, bool strict)
{
    out.reserve(out.size() + utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            // Rejoins a pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The low
            // half is then skipped.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) return false;
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            // The lead byte carries the top bits and its length mark, and each byte after it six
            // bits: U+00E9 becomes C3 A9.
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

CFStringRef MakeString(std::u16string chars) { return new StringImpl(std::move(chars), false); }

CFStringRef MakeStringFromUTF8(std::string_view utf8)
{
    std::u16string chars;
    if (!DecodeUTF8(utf8, chars)) return nullptr;
    return MakeString(std::move(chars));
}

// The reference points into the string object, so it ends with the string, and a change to a
// mutable string shows through it. Functions that edit a string therefore copy their argument
// first.
const std::u16string& Chars(CFStringRef string)
{
    auto* s = AsString(string);
    return s ? s->chars : kEmpty;
}

}  // namespace kcf

// ---------------------------------------------------------------------------------------------------------
// Creation.

namespace {

// Together with std::equal_to<>, lets the table be searched by string_view without building a
// std::string.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Not changed once it is in the table, so FindFast can read it without the lock.
struct Interned {
    std::string text;
    CFStringRef string;
};

// A lock-free front for the table, keyed by the literal's address: a CFSTR that has run once is found
// again without a lock or an allocation, so it is safe even on a render thread. Addresses are only a hint:
// the text is compared too, since a caller may pass a buffer whose address is later reused.
// Contract: a slot's entry is stored before its address is published (release), and readers load the
// address with acquire before they read the entry.
struct Slot {
    // Null marks a slot that was never used. Slots are not emptied again, so a search may stop at
    // the first null.
    std::atomic<const char*> address{nullptr};
    std::atomic<const Interned*> entry{nullptr};
};
// Tied to SlotOf, whose shift leaves 12 bits, the numbers 0 to 4095. Change both together.
constexpr size_t kSlots = 4096;
// Bounds the search. A literal that finds its eight slots taken is still served, through the lock
// and the table.
constexpr size_t kProbes = 8;
constinit Slot sSlots[kSlots];

// Drops the low three address bits, then spreads the rest by multiplication; the product's top 12
// bits are the slot.
size_t SlotOf(const char* address) { return (reinterpret_cast<uintptr_t>(address) >> 3) * 0x9E3779B97F4A7C15ULL >> 52; }

CFStringRef FindFast(const char* utf8)
{
    for (size_t k = 0, i = SlotOf(utf8); k < kProbes; ++k, i = (i + 1) % kSlots) {
        const char* address = sSlots[i].address.load(std::memory_order_acquire);
        if (!address) return nullptr;
        if (address != utf8) continue;
        const Interned* e = sSlots[i].entry.load(std::memory_order_acquire);
        // The address matched but the text may not, when a buffer has been reused. Null then sends
        // the caller to the table, and Remember points the slot at the new entry.
        return std::strcmp(e->text.c_str(), utf8) == 0 ? e->string : nullptr;
    }
    return nullptr;
}

// Called under the table's lock.
void Remember(const char* utf8, const Interned* e)
{
    for (size_t k = 0, i = SlotOf(utf8); k < kProbes; ++k, i = (i + 1) % kSlots) {
        const char* address = sSlots[i].address.load(std::memory_order_relaxed);
        if (address == utf8) {
            // The address is already published, so the entry is swapped with release order for
            // readers that may be looking at the slot now.
            sSlots[i].entry.store(e, std::memory_order_release);
            return;
        }
        if (!address) {
            sSlots[i].entry.store(e, std::memory_order_relaxed);
            sSlots[i].address.store(utf8, std::memory_order_release);
            return;
        }
    }
}

}  // namespace

// Equal texts give the same string object, even from literals at different addresses. The first
// use of a literal takes the lock; later uses normally end in FindFast.
CFStringRef KCFStringMakeConstant(const char* utf8)
{
    if (!utf8) utf8 = "";
    if (CFStringRef known = FindFast(utf8)) return known;
    // Interned for the life of the process: the table and its strings are never freed, so a constant stays
    // valid even in destructors of static objects.
    static std::mutex* sLock = new std::mutex;
    static auto* sTable = new std::unordered_map<std::string, Interned*, TextHash, std::equal_to<>>;
    std::string_view key = utf8;
    std::lock_guard<std::mutex> hold(*sLock);
    auto it = sTable->find(key);
    if (it == sTable->end()) {
        auto* e = new Interned{std::string(key), new StringImpl(DecodeLenient(key), false, -1)};
        it = sTable->emplace(e->text, e).first;
    }
    // Comes after the entry is complete and in the table, since other threads can read it as soon
    // as its slot is published.
    Remember(utf8, it->second);
    return it->second->string;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cString, CFStringEncoding encoding)
{
    if (!cString) return nullptr;
    // The length runs to the first NUL. The text counts as internal, so a leading UTF-8 byte order
    // mark is kept as a character.
    return CFStringCreateWithBytes(alloc, reinterpret_cast<const uint8_t*>(cString), CFIndex(std::strlen(cString)),
                                   encoding, false);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const uint8_t* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation)
{
    // Null bytes are accepted only with a count of zero, which gives an empty string.
    if (numBytes < 0 || (numBytes > 0 && !bytes)) return nullptr;
    std::u16string chars;
    if (!Decode(bytes, numBytes, encoding, isExternalRepresentation, chars)) return nullptr;
    return MakeString(std::move(chars));
}

// Takes the code units as they are. An unpaired surrogate is kept and makes a later strict
// conversion fail.
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars)
{
    if (numChars < 0 || (numChars > 0 && !chars)) return nullptr;
    return MakeString(std::u16string(reinterpret_cast<const char16_t*>(chars), size_t(numChars)));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef string)
{
    auto* s = AsString(string);
    if (!s) return nullptr;
    // An immutable string cannot change, so another reference serves as the copy; only a mutable
    // one has its text duplicated.
    if (!s->isMutable) return static_cast<CFStringRef>(CFRetain(s));
    return MakeString(s->chars);
}

// Does not clip, unlike the editing functions: {4, 3} of "abcdef" gives null, not "ef". The second
// test subtracts so that location plus length cannot overflow.
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef string, CFRange range)
{
    auto* s = AsString(string);
    if (!s || range.location < 0 || range.length < 0 || size_t(range.location) > s->chars.size() ||
        size_t(range.length) > s->chars.size() - size_t(range.location))
        return nullptr;
    return MakeString(s->chars.substr(size_t(range.location), size_t(range.length)));
}

// The capacity argument is ignored; the string grows as needed.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) { return new StringImpl(u"", true); }

// Null as the source gives an empty mutable string, not a null result.
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef string)
{
    return new StringImpl(Chars(string), true);
}

// Does not fail: unpaired surrogates come out as U+FFFD, and null gives an empty text.
std::string KCFStringToUTF8(CFStringRef string)
{
    std::string out;
    EncodeUTF8(Chars(string), out, false);
    return out;
}

CFStringRef KCFStringCreateWithUTF8(const std::string& utf8) { return MakeStringFromUTF8(utf8); }

// ---------------------------------------------------------------------------------------------------------
// Reading.

CFIndex CFStringGetLength(CFStringRef string) { return CFIndex(Chars(string).size()); }

UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index)
{
    const std::u16string& chars = Chars(string);
    return index >= 0 && size_t(index) < chars.size() ? chars[size_t(index)] : 0;
}

void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer)
{
    if (!buffer || range.length <= 0) return;
    const std::u16string& chars = Chars(string);
    for (CFIndex i = 0; i < range.length; ++i) {
        CFIndex at = range.location + i;
        // Positions outside the string are filled with 0, so the buffer gets range.length units
        // whatever the range; it must have room for them.
        buffer[i] = at >= 0 && size_t(at) < chars.size() ? chars[size_t(at)] : 0;
    }
}

// Points into the string's own storage, ending in a zero unit. It is valid until the string is
// changed or released.
const UniChar* CFStringGetCharactersPtr(CFStringRef string)
{
    return reinterpret_cast<const UniChar*>(Chars(string).c_str());
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (!buffer || bufferSize <= 0) return false;
    // Cleared first, so a failed call leaves an empty C string in the buffer.
    buffer[0] = 0;
    std::string bytes;
    // The terminator needs a byte as well: a text of 5 bytes needs a buffer of 6. One that does
    // not fit is refused, not cut.
    if (!AsString(string) || !Encode(Chars(string), encoding, bytes) || CFIndex(bytes.size()) >= bufferSize)
        return false;
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    return true;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    if (length < 0) return 0;
    switch (encoding) {
    // Three bytes per unit is the worst case; a surrogate pair takes four bytes for two units. The
    // terminator is not included.
    case kCFStringEncodingUTF8: return length * 3;
    case kCFStringEncodingUTF16: return length * 2;
    default: return length;
    }
}

// Reads leading spaces, one sign and then digits up to the first other character, so "12ab" gives
// 12 and a text without digits gives 0.
int32_t CFStringGetIntValue(CFStringRef string)
{
    const std::u16string& c = Chars(string);
    size_t i = 0;
    while (i < c.size() && IsSpace(c[i])) ++i;
    bool negative = false;
    if (i < c.size() && (c[i] == u'+' || c[i] == u'-')) negative = c[i++] == u'-';
    int64_t v = 0;
    // Holding the sum at 2^32 keeps v * 10 within 64 bits for any number of digits, and still lies
    // beyond the int32_t range, so the final clamp gives the limit.
    for (; i < c.size() && c[i] >= u'0' && c[i] <= u'9'; ++i) v = std::min<int64_t>(v * 10 + (c[i] - u'0'), 1LL << 32);
    v = negative ? -v : v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Collects the leading ASCII characters that can occur in a number and parses them with
// from_chars, which ignores the locale. "1.5dB" stops at the "d" and gives 1.5; a text with no
// number gives 0.
double CFStringGetDoubleValue(CFStringRef string)
{
    const std::u16string& c = Chars(string);
    size_t i = 0;
    while (i < c.size() && IsSpace(c[i])) ++i;
    std::string ascii;
    for (; i < c.size() && c[i] < 0x80 && ascii.size() < 400; ++i) {
        char ch = char(c[i]);
        // strchr also matches the terminator of its list, so a NUL character needs its own test.
        if (!std::strchr("+-.0123456789eEinfatyINFATY", ch) || ch == 0) break;
        ascii.push_back(ch);
    }
    std::string_view text = ascii;
    bool negative = false;
    // from_chars does not accept a plus sign, so the sign is taken off here and applied at the
    // end. A second sign, as in "+-5", gives 0 below.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double v = 0;
    if (text.empty() || text[0] == '+' || text[0] == '-') return 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), v);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity and underflow zero, as strtod does.
        bool hasExponentSign = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
        // from_chars leaves v unchanged when the result is out of range, so it is set here:
        // "1e999" gives infinity and "1e-999" gives 0.
        v = hasExponentSign ? 0.0 : HUGE_VAL;
    } else if (result.ec != std::errc()) {
        return 0;
    }
    return negative ? -v : v;
}

// Orders by code unit value, not by language rules. When one string begins with the other, the
// shorter comes first, so "ab" is less than "abc". Null compares as an empty string.
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options)
{
    const std::u16string& x = Chars(a);
    const std::u16string& y = Chars(b);
    bool fold = options & kCFCompareCaseInsensitive;
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t p = fold ? Fold(x[i]) : x[i];
        char16_t q = fold ? Fold(y[i]) : y[i];
        if (p != q) return p < q ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    if (x.size() == y.size()) return kCFCompareEqualTo;
    return x.size() < y.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}

// An empty or null prefix gives false, although every string formally begins with the empty one.
Boolean CFStringHasPrefix(CFStringRef string, CFStringRef prefix)
{
    const std::u16string& s = Chars(string);
    const std::u16string& p = Chars(prefix);
    return !p.empty() && s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

Boolean CFStringHasSuffix(CFStringRef string, CFStringRef suffix)
{
    const std::u16string& s = Chars(string);
    const std::u16string& p = Chars(suffix);
    // The length test comes before the subtraction, which would wrap around for a suffix longer
    // than the string.
    return !p.empty() && s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

CFRange CFStringFind(CFStringRef string, CFStringRef toFind, CFStringCompareFlags options)
{
    const std::u16string& s = Chars(string);
    const std::u16string& f = Chars(toFind);
    // Also keeps the unsigned subtraction for last from wrapping around.
    if (f.empty() || f.size() > s.size()) return {kCFNotFound, 0};
    bool fold = options & kCFCompareCaseInsensitive;
    bool backwards = options & kCFCompareBackwards;
    bool anchored = options & kCFCompareAnchored;
    size_t last = s.size() - f.size();
    if (anchored) {
        // An anchored search tests a single place: the start, or the end when searching backwards.
        size_t at = backwards ? last : 0;
        return MatchAt(s, at, f, fold) ? CFRange{CFIndex(at), CFIndex(f.size())} : CFRange{kCFNotFound, 0};
    }
    for (size_t k = 0; k <= last; ++k) {
        // k counts upwards in both directions, so no unsigned index has to pass below zero.
        // Searching "abcabc" for "bc" finds 1 forwards and 4 backwards.
        size_t at = backwards ? last - k : k;
        if (MatchAt(s, at, f, fold)) return {CFIndex(at), CFIndex(f.size())};
    }
    return {kCFNotFound, 0};
}

// Gives one piece more than there are separators, empty ones included: "a,,b" gives "a", "" and
// "b". An empty or null separator gives the whole string as one piece.
CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef, CFStringRef string, CFStringRef separator)
{
    if (!AsString(string)) return nullptr;
    const std::u16string& s = Chars(string);
    const std::u16string& sep = Chars(separator);
    CFMutableArrayRef parts = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    auto add = [&](std::u16string piece) {
        CFStringRef p = MakeString(std::move(piece));
        CFArrayAppendValue(parts, p);
        // The array retains what it is given, so the reference from MakeString is dropped here.
        CFRelease(p);
    };
    if (sep.empty()) {
        add(s);
    } else {
        size_t start = 0;
        // The search goes on behind each separator, so matches do not overlap.
        for (size_t at; (at = s.find(sep, start)) != std::u16string::npos; start = at + sep.size())
            add(s.substr(start, at - start));
        add(s.substr(start));
    }
    // The caller gets an immutable copy, and the working array is released.
    CFArrayRef result = CFArrayCreateCopy(nullptr, parts);
    CFRelease(parts);
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Changing a mutable string. Ranges outside the string are clipped or, when they start outside it, ignored.

void CFStringAppend(CFMutableStringRef string, CFStringRef appended)
{
    if (auto* s = IfMutable(AsString(string))) {
        // Copied first, because appended may be the very string that is being changed.
        std::u16string tail = Chars(appended);
        s->chars += tail;
    }
}

void CFStringAppendCString(CFMutableStringRef string, const char* cString, CFStringEncoding encoding)
{
    auto* s = IfMutable(AsString(string));
    if (!s || !cString) return;
    std::u16string chars;
    // Decoded into a separate buffer, so malformed input leaves the string as it was.
    if (Decode(reinterpret_cast<const uint8_t*>(cString), CFIndex(std::strlen(cString)), encoding, false, chars))
        s->chars += chars;
}

void CFStringAppendCharacters(CFMutableStringRef string, const UniChar* chars, CFIndex numChars)
{
    auto* s = IfMutable(AsString(string));
    if (!s || !chars || numChars <= 0) return;
    s->chars.append(reinterpret_cast<const char16_t*>(chars), size_t(numChars));
}

void CFStringReplace(CFMutableStringRef string, CFRange range, CFStringRef replacement)
{
    auto* s = IfMutable(AsString(string));
    // A range that runs past the end is cut: replacing {1, 100} of "abc" with "X" gives "aX". A
    // length of 0 inserts without removing.
    if (!s || !Clip(s->chars, range)) return;
    std::u16string with = Chars(replacement);
    s->chars.replace(size_t(range.location), size_t(range.length), with);
}

void CFStringDelete(CFMutableStringRef string, CFRange range)
{
    auto* s = IfMutable(AsString(string));
    if (!s || !Clip(s->chars, range)) return;
    s->chars.erase(size_t(range.location), size_t(range.length));
}

void CFStringInsert(CFMutableStringRef string, CFIndex index, CFStringRef inserted)
{
    auto* s = IfMutable(AsString(string));
    // An index equal to the length appends; one beyond it is ignored, not moved to the end.
    if (!s || index < 0 || size_t(index) > s->chars.size()) return;
    std::u16string with = Chars(inserted);
    s->chars.insert(size_t(index), with);
}

// Changes the text inside the same object, so everyone holding a reference sees the new text. A
// null replacement empties it.
void CFStringReplaceAll(CFMutableStringRef string, CFStringRef replacement)
{
    if (auto* s = IfMutable(AsString(string))) {
        std::u16string with = Chars(replacement);
        s->chars = with;
    }
}
