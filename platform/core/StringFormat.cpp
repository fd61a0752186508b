// CFStringCreateWithFormat: the printf conversions with flags, width, precision and length modifiers,
// plus %@ for an object's description. Numbers are always written with a point, whatever the locale.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>

#include "platform/core/CoreObjects.h"
#include "platform/core/KCFInternal.h"

using namespace kcf;

namespace {

// The C locale for numbers, made once; snprintf runs under it on the calling thread only.
locale_t NumericLocale()
{
    // Making the static inside the function leaves its setup to the language, which runs it once
    // even when several threads arrive together. A failed newlocale leaves a null handle, and the
    // caller tests for that.
    static locale_t sLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return sLocale;
}

// Formats one conversion with snprintf and appends the result. The argument's type must agree with
// the length modifier in spec, since snprintf sees nothing but the text of spec.
template <typename... Args>
void AppendPrintf(std::u16string& out, const std::string& spec, Args... args)
{
    char small[128];
    locale_t c = NumericLocale();
    locale_t previous = c ? uselocale(c) : locale_t(0);
    int n = std::snprintf(small, sizeof small, spec.c_str(), args...);
    std::string text;
    // snprintf returns the full length it wanted, without the terminator. For "%200d" n is 200, so
    // the text grows to 201 for the second pass and is then cut back to 200 to drop the
    // terminator.
    if (n >= int(sizeof small)) {
        text.resize(size_t(n) + 1);
        std::snprintf(text.data(), text.size(), spec.c_str(), args...);
        text.resize(size_t(n));
    } else if (n > 0) {
        text.assign(small, size_t(n));
    }
    // The restore has to follow the second snprintf too, or a long number would be written under
    // the caller's locale.
    if (c) uselocale(previous);
    AppendASCII(out, text);
}

// Width counts UTF-16 units and never shortens the piece: "ab" at width 5 gets three spaces,
// "abcdef" none. A width of -1 means none was given.
void Pad(std::u16string& out, const std::u16string& piece, int width, bool left)
{
    size_t pad = width > 0 && size_t(width) > piece.size() ? size_t(width) - piece.size() : 0;
    if (!left) out.append(pad, u' ');
    out += piece;
    if (left) out.append(pad, u' ');
}

}  // namespace

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments)
{
    if (!AsString(format)) return nullptr;
    const std::u16string& f = Chars(format);
    std::u16string out;
    va_list args;
    // Working on a copy leaves the caller's list where it was. The arguments carry no types, so
    // each va_arg below must take exactly the type the format promises, or later conversions read
    // the wrong values.
    va_copy(args, arguments);
    size_t i = 0;
    while (i < f.size()) {
        if (f[i] != u'%') {
            out.push_back(f[i++]);
            continue;
        }
        size_t start = i++;
        // In the loop below, zero is excluded because strchr would match it against the string's
        // own terminator, and units from 0x80 up because the cast to char could turn one into a
        // flag: U+012B would become '+'.
        std::string flags;
        while (i < f.size() && f[i] != 0 && f[i] < 0x80 && std::strchr("-+ #0'", char(f[i]))) flags += char(f[i++]);
        // -1 stands for "not given", which differs from a written 0, above all for the precision.
        int width = -1;
        if (i < f.size() && f[i] == u'*') {
            width = va_arg(args, int);
            // As in C, a negative width argument means left alignment: -8 becomes the flag '-' and
            // width 8.
            if (width < 0) {
                flags += '-';
                width = -width;
            }
            ++i;
        } else {
            for (; i < f.size() && f[i] >= u'0' && f[i] <= u'9'; ++i) width = (width < 0 ? 0 : width) * 10 + (f[i] - u'0');
        }
        int precision = -1;
        if (i < f.size() && f[i] == u'.') {
            ++i;
            // A point with no digits after it means precision 0. A negative precision taken from
            // an argument stays negative and so counts as not given.
            precision = 0;
            if (i < f.size() && f[i] == u'*') {
                precision = va_arg(args, int);
                ++i;
            } else {
                for (; i < f.size() && f[i] >= u'0' && f[i] <= u'9'; ++i) precision = precision * 10 + (f[i] - u'0');
            }
        }
        width = std::min(width, 4096);
        precision = std::min(precision, 4096);
        std::string length;
        while (i < f.size() && (f[i] == u'h' || f[i] == u'l' || f[i] == u'q' || f[i] == u'z' || f[i] == u't' ||
                                f[i] == u'j' || f[i] == u'L'))
            length += char(f[i++]);
        // The format ended inside a conversion, so everything from its percent sign on is copied
        // as written.
        if (i >= f.size()) {
            out.append(f, start, std::u16string::npos);
            break;
        }
        char16_t conversion = f[i++];
        // The specification is rebuilt without the length modifier, and each numeric case adds its
        // own. "%-*ld" with width 6 gives "%-6" here and "%-6lld" in the integer case.
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        bool left = flags.find('-') != std::string::npos;
        switch (conversion) {
        case u'%': out.push_back(u'%'); break;
        case u'd':
        case u'i': {
            // Every signed size is widened to long long so that one specification serves all.
            // Short and char arrive promoted to int and are narrowed first: 65537 under "%hd"
            // prints 1.
            long long v;
            if (length == "l") v = va_arg(args, long);
            else if (length == "ll" || length == "q" || length == "j") v = va_arg(args, long long);
            else if (length == "z" || length == "t") v = va_arg(args, ptrdiff_t);
            else if (length == "h") v = short(va_arg(args, int));
            else if (length == "hh") v = static_cast<signed char>(va_arg(args, int));
            else v = va_arg(args, int);
            AppendPrintf(out, spec + "lld", v);
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            // Narrowing matters for hh and h: a char of -1 arrives as 0xFFFFFFFF, and "%hhx" must
            // print ff.
            unsigned long long v;
            if (length == "l") v = va_arg(args, unsigned long);
            else if (length == "ll" || length == "q" || length == "j") v = va_arg(args, unsigned long long);
            else if (length == "z" || length == "t") v = va_arg(args, size_t);
            else if (length == "h") v = static_cast<unsigned short>(va_arg(args, unsigned));
            else if (length == "hh") v = static_cast<unsigned char>(va_arg(args, unsigned));
            else v = va_arg(args, unsigned);
            AppendPrintf(out, spec + "ll" + char(conversion), v);
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            if (length == "L") AppendPrintf(out, spec + "L" + char(conversion), va_arg(args, long double));
            else AppendPrintf(out, spec + char(conversion), va_arg(args, double));
            break;
        case u'c':
        case u'C': {
            int c = va_arg(args, int);
            // The lower-case form keeps one byte and maps it to the character of the same number,
            // U+0000 to U+00FF; the upper-case form keeps a whole UTF-16 unit.
            std::u16string piece(1, conversion == u'c' ? char16_t(uint8_t(c)) : char16_t(c));
            Pad(out, piece, width, left);
            break;
        }
        case u's': {
            const char* s = va_arg(args, const char*);
            std::string_view bytes = s ? std::string_view(s) : std::string_view("(null)");
            if (precision >= 0 && size_t(precision) < bytes.size()) bytes = bytes.substr(0, size_t(precision));
            std::u16string piece;
            // Bytes that are not valid UTF-8 are still shown, each as the character of the same
            // number: 0xE9 becomes é. The clear drops whatever the failed decoding may have left.
            if (!DecodeUTF8(bytes, piece)) {
                piece.clear();
                for (char c : bytes) piece.push_back(char16_t(uint8_t(c)));
            }
            Pad(out, piece, width, left);
            break;
        }
        case u'S': {
            const auto* s = va_arg(args, const UniChar*);
            std::u16string piece;
            if (s) {
                for (size_t k = 0; s[k] && (precision < 0 || k < size_t(precision)); ++k) piece.push_back(s[k]);
            } else {
                piece = u"(null)";
            }
            Pad(out, piece, width, left);
            break;
        }
        case u'@': {
            CFTypeRef object = va_arg(args, CFTypeRef);
            std::u16string piece;
            Describe(object, piece);
            // Precision cuts the description by UTF-16 units, before the padding is worked out.
            if (precision >= 0 && size_t(precision) < piece.size()) piece.resize(size_t(precision));
            Pad(out, piece, width, left);
            break;
        }
        case u'p': AppendPrintf(out, spec + "p", va_arg(args, void*)); break;
        default:
            // Not a conversion we know: the text stands as written, and no argument is taken.
            out.append(f, start, i - start);
        }
    }
    va_end(args);
    return MakeString(std::move(out));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...)
{
    va_list args;
    va_start(args, format);
    CFStringRef result = CFStringCreateWithFormatAndArguments(alloc, formatOptions, format, args);
    va_end(args);
    return result;
}
