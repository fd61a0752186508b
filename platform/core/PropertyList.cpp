// XML property lists: writing objects to the XML form and reading them back, deep copies and validity.
// docs/property-lists.md describes the format. Reading goes through pugixml, which expands no external
// entities; nesting is capped so that hostile input cannot exhaust the stack.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "platform/core/CoreObjects.h"
#include "platform/core/KCFInternal.h"

using namespace kcf;

namespace {

// Turns core objects into XML text and back, and copies object trees. Writing recurses through
// Write into one string; reading normalizes the bytes, lets pugixml build a node tree, then has
// Reader turn nodes into objects, counting line numbers in that same normalized text. Both throw
// Failure internally, and the public functions catch it and return null with an optional
// CFErrorRef. DeepCopy signals failure with null instead, and the validity check is a trial copy.
// The three recursions count depth from 0 and refuse a value deeper than kMaxDepth.
constexpr int kMaxDepth = 512;

// Carries the finished error text, with any "line N: " prefix already in it, from deep recursion
// to the public function that catches it.
struct Failure {
    std::string message;
};

// The caller owns the returned error. Messages can quote input text and element names that are not
// valid UTF-8; the fixed fallback text keeps such a failure reportable.
CFErrorRef MakeError(OSStatus code, const std::string& message)
{
    CFStringRef text = MakeStringFromUTF8(message);
    if (!text) text = MakeStringFromUTF8("malformed property list");
    CFErrorRef error = KCFErrorCreate(code, text);
    CFRelease(text);
    return error;
}

// Overwrites *error without releasing an earlier value, so call it at most once per operation,
// after the public function has set *error to null.
void Report(CFErrorRef* error, OSStatus code, const std::string& message)
{
    if (error) *error = MakeError(code, message);
}

// ---------------------------------------------------------------------------------------------------------
// Writing.

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes strictly, so an unpaired surrogate fails the whole write instead of silently becoming
// U+FFFD. The loop variable is unsigned so that UTF-8 bytes from 0x80 up are not mistaken for
// control characters and pass through unchanged.
void AppendEscaped(std::string& out, const std::u16string& chars)
{
    std::string utf8;
    if (!EncodeUTF8(chars, utf8, true)) throw Failure{"a string holds an unpaired surrogate"};
    for (unsigned char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            // Raw control characters would be lost or refused by XML readers: a character reference keeps them.
            if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
                // A carriage return is written as "&#13;". Written raw it would come back as "\n",
                // because PrepareText rewrites line ends before the parser decodes references.
                out += "&#" + std::to_string(c) + ";";
            } else {
                out += char(c);
            }
        }
    }
}

void AppendBase64(std::string& out, const std::vector<uint8_t>& bytes, int depth)
{
    std::string line;
    auto flush = [&] {
        out.append(size_t(depth), '\t');
        out += line;
        out += '\n';
        line.clear();
    };
    // Three bytes make four characters, and a short last group is padded with "=". The bytes 4D 61
    // give v = 0x4D6100, whose 6-bit parts are 19, 22 and 4, so the text is "TWE=".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        line += kBase64[(v >> 18) & 63];
        line += kBase64[(v >> 12) & 63];
        line += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
        line += i + 2 < bytes.size() ? kBase64[v & 63] : '=';
        // The line grows by four characters at a time and 76 is a multiple of four, so a full line
        // is exactly 76 characters, or 57 bytes.
        if (line.size() >= 76) flush();
    }
    if (!line.empty()) flush();
}

// The special values get the spellings that Real accepts on the way back. A whole number such as
// 1.0 comes out as "1"; the <real> tag, not the text, keeps it a floating-point number.
std::string RealText(double d)
{
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, d);  // the shortest text that reads back exactly
    return std::string(buffer, r.ptr);
}

// Appends one value, with its indentation and closing newline, and calls itself for the contents
// of containers. A Failure leaves out half written, so the caller must discard it.
void Write(std::string& out, CFTypeRef object, int depth)
{
    // The top value has depth 0, so depth 512 is still written and 513 is refused. The cap also
    // ends the recursion for a container that holds itself.
    if (depth > kMaxDepth) throw Failure{"nesting deeper than " + std::to_string(kMaxDepth) + " levels"};
    auto indent = [&] { out.append(size_t(depth), '\t'); };
    indent();
    if (auto* s = AsString(object)) {
        out += "<string>";
        AppendEscaped(out, s->chars);
        out += "</string>\n";
    } else if (auto* n = AsNumber(object)) {
        if (n->floatValue) out += "<real>" + RealText(n->doubleValue) + "</real>\n";
        else out += "<integer>" + std::to_string(n->intValue) + "</integer>\n";
    } else if (auto* b = AsBoolean(object)) {
        out += b->value ? "<true/>\n" : "<false/>\n";
    } else if (auto* d = AsData(object)) {
        out += "<data>\n";
        AppendBase64(out, d->bytes, depth);
        indent();
        out += "</data>\n";
    } else if (auto* a = AsArray(object)) {
        if (a->values.empty()) {
            out += "<array/>\n";
            return;
        }
        out += "<array>\n";
        for (CFTypeRef v : a->values) Write(out, v, depth + 1);
        indent();
        out += "</array>\n";
    } else if (auto* dict = AsDictionary(object)) {
        if (dict->entries.empty()) {
            out += "<dict/>\n";
            return;
        }
        out += "<dict>\n";
        // Entries are walked in insertion order, not through the hash index, so the output order
        // follows the order in which keys were added.
        for (auto& e : dict->entries) {
            auto* key = AsString(e.key);
            if (!key) throw Failure{"a dictionary key is not a string"};
            out.append(size_t(depth) + 1, '\t');
            out += "<key>";
            AppendEscaped(out, key->chars);
            out += "</key>\n";
            Write(out, e.value, depth + 1);
        }
        indent();
        out += "</dict>\n";
    } else {
        // A null object also ends here, because the casts above return null for it.
        throw Failure{std::string("a property list cannot hold ") + (object ? object->mClass->name : "null")};
    }
}

// ---------------------------------------------------------------------------------------------------------
// Reading.

struct Reader {
    // A reference, not a copy: the text must outlive the reader and stay unchanged, since error
    // lines are counted in it.
    const std::string& text;
    bool mutableContainers;

    // Returns 0 when pugixml knows no position for the node, and Fail then leaves the line prefix
    // out.
    int LineOf(pugi::xml_node node) const
    {
        ptrdiff_t offset = node.offset_debug();
        if (offset < 0) return 0;
        return LineAt(size_t(offset));
    }

    int LineAt(size_t offset) const
    {
        offset = std::min(offset, text.size());
        int line = 1;
        for (size_t i = 0; i < offset; ++i) line += text[i] == '\n';
        return line;
    }

    // Never returns, which is why callers can use a value right after a failed check and Value can
    // end on a call to it.
    [[noreturn]] void Fail(pugi::xml_node node, const std::string& message) const
    {
        int line = LineOf(node);
        throw Failure{(line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + message};
    }

    static bool IsBlank(const char* s)
    {
        for (; *s; ++s)
            if (!std::strchr(" \t\n\r", *s)) return false;
        return true;
    }

    // The element children, refusing stray text between them.
    std::vector<pugi::xml_node> Elements(pugi::xml_node node) const
    {
        std::vector<pugi::xml_node> elements;
        for (pugi::xml_node child : node.children()) {
            if (child.type() == pugi::node_element) elements.push_back(child);
            else if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) && !IsBlank(child.value()))
                Fail(child, std::string("unexpected text in <") + node.name() + ">");
        }
        return elements;
    }

    // Joins the text pieces, as a CDATA section or a comment can split one string into several
    // nodes. Whitespace is kept as it is; callers that parse numbers trim it themselves.
    std::string Text(pugi::xml_node node) const
    {
        std::string value;
        for (pugi::xml_node child : node.children()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) value += child.value();
            else if (child.type() == pugi::node_element)
                Fail(child, std::string("<") + child.name() + "> inside <" + node.name() + ">");
        }
        return value;
    }

    static std::string_view Trim(std::string_view s)
    {
        while (!s.empty() && std::strchr(" \t\n\r", s.front())) s.remove_prefix(1);
        while (!s.empty() && std::strchr(" \t\n\r", s.back())) s.remove_suffix(1);
        return s;
    }

    // Returns a new reference for the caller to release. An element with no content gives an empty
    // string, not an error.
    CFStringRef String(pugi::xml_node node) const
    {
        CFStringRef s = MakeStringFromUTF8(Text(node));
        if (!s) Fail(node, "text is not valid UTF-8");
        return s;
    }

    // Accepts a sign, then decimal digits or "0x" and hexadecimal digits, so "-0x10" is -16. The
    // sign is taken off first and the magnitude read unsigned, which lets the lowest 64-bit value
    // be read without overflow.
    CFTypeRef Integer(pugi::xml_node node) const
    {
        std::string all = Text(node);
        std::string_view t = Trim(all);
        bool negative = !t.empty() && t[0] == '-';
        if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
        int base = 10;
        // A bare "0x" is not long enough for this branch; it is then read as decimal, stops at the
        // "x" and is refused.
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
            base = 16;
            t.remove_prefix(2);
        }
        uint64_t magnitude = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
        // Requires the number to use up the whole trimmed text, so "12abc" is refused rather than
        // read as 12.
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
            Fail(node, "\"" + all + "\" is not an integer");
        // The negative side reaches one further: a magnitude of 2^63 is allowed with a minus sign
        // and refused without one.
        if (negative ? magnitude > (uint64_t(1) << 63) : magnitude > uint64_t(INT64_MAX))
            Fail(node, "integer " + all + " does not fit in 64 bits");
        // Negating while still unsigned avoids signed overflow: for 2^63, 0 - magnitude is 2^63
        // again, which converts to INT64_MIN.
        int64_t v = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    }

    // Names for infinity and not-a-number are matched without regard to case. Other text must be a
    // complete decimal number, surrounding whitespace aside.
    CFTypeRef Real(pugi::xml_node node) const
    {
        std::string all = Text(node);
        std::string_view t = Trim(all);
        std::string lower;
        for (char c : t) lower += char(std::tolower(static_cast<unsigned char>(c)));
        double v;
        if (lower == "nan") {
            v = NAN;
        } else if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity") {
            v = INFINITY;
        } else if (lower == "-inf" || lower == "-infinity") {
            v = -INFINITY;
        } else {
            std::string_view digits = t;
            // std::from_chars does not accept a leading plus sign, so it is removed here.
            if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (r.ptr != digits.data() + digits.size() || digits.empty() ||
                (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
                Fail(node, "\"" + all + "\" is not a real number");
            // std::from_chars leaves v unset when the value is out of range, so one is chosen
            // here: "1e-400" becomes 0, "1e400" infinity and "-1e400" minus infinity.
            if (r.ec == std::errc::result_out_of_range) {
                bool tiny = lower.find("e-") != std::string::npos;
                v = tiny ? 0.0 : (digits[0] == '-' ? -INFINITY : INFINITY);
            }
        }
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
    }

    // Whitespace may stand anywhere, so the indented lines from AppendBase64 read back. Once a "="
    // has been seen, another base64 character is an error.
    CFTypeRef Data(pugi::xml_node node) const
    {
        std::string all = Text(node);
        std::vector<uint8_t> bytes;
        uint32_t accumulator = 0;
        int bits = 0;
        bool ended = false;
        for (char c : all) {
            if (std::strchr(" \t\n\r", c)) continue;
            if (c == '=') {
                ended = true;
                continue;
            }
            const char* at = std::strchr(kBase64, c);
            if (!at || c == 0 || ended) Fail(node, "data is not valid base64");
            // Six bits enter at the bottom and a byte leaves once eight are waiting. For "TWE=", T
            // and W give 1238 with 12 bits, so 1238 >> 4 yields 0x4D; E then yields 0x61. Older
            // bits shift out of the top of the unsigned accumulator, and the cast to uint8_t drops
            // those above the byte.
            accumulator = (accumulator << 6) | uint32_t(at - kBase64);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes.push_back(uint8_t(accumulator >> bits));
            }
        }
        return CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    }

    CFTypeRef Array(pugi::xml_node node, int depth) const
    {
        CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        // The holder owns the unfinished array while children are read, since a bad child leaves
        // by exception; release() passes the reference on once they are all in.
        KCFHolder<CFMutableArrayRef> hold(array);
        for (pugi::xml_node child : Elements(node)) {
            KCFHolder<CFTypeRef> value(Value(child, depth + 1));
            CFArrayAppendValue(array, value.get());
        }
        return Finish(hold.release());
    }

    // Takes the element children in pairs, a <key> and then its value. Children that run key,
    // string, string fail at the third, where a <key> is expected.
    CFTypeRef Dictionary(pugi::xml_node node, int depth) const
    {
        CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
        KCFHolder<CFMutableDictionaryRef> hold(dict);
        std::vector<pugi::xml_node> children = Elements(node);
        for (size_t i = 0; i < children.size(); i += 2) {
            if (std::strcmp(children[i].name(), "key") != 0)
                Fail(children[i], std::string("expected <key> in <dict>, found <") + children[i].name() + ">");
            KCFHolder<CFStringRef> key(String(children[i]));
            // An odd number of children leaves the last key alone; checking here keeps children[i
            // + 1] within range.
            if (i + 1 >= children.size()) Fail(children[i], "key \"" + KCFStringToUTF8(key) + "\" has no value");
            KCFHolder<CFTypeRef> value(Value(children[i + 1], depth + 1));
            CFDictionarySetValue(dict, key.get(), value.get());
        }
        return Finish(hold.release());
    }

    // Containers are built mutable, then frozen unless the caller asked for mutable ones.
    CFTypeRef Finish(CFTypeRef container) const
    {
        // Must come after the last append, because edits to an immutable container do nothing.
        // Nested containers pass through here on their own, so the whole tree gets the same
        // setting.
        if (auto* a = AsArray(container)) a->isMutable = mutableContainers;
        if (auto* d = AsDictionary(container)) d->isMutable = mutableContainers;
        return container;
    }

    // Picks the reader by element name, case-sensitively. Containers pass depth + 1 back to this
    // function for their children, so the limit is checked here before a deeper level is entered.
    CFTypeRef Value(pugi::xml_node node, int depth) const
    {
        if (depth > kMaxDepth) Fail(node, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        std::string_view name = node.name();
        if (name == "string") return String(node);
        if (name == "integer") return Integer(node);
        if (name == "real") return Real(node);
        if (name == "true" || name == "false") {
            if (!Elements(node).empty() || !Trim(Text(node)).empty()) Fail(node, "<" + std::string(name) + "> is not empty");
            return name == "true" ? kCFBooleanTrue : kCFBooleanFalse;
        }
        if (name == "data") return Data(node);
        if (name == "array") return Array(node, depth);
        if (name == "dict") return Dictionary(node, depth);
        if (name == "date") Fail(node, "<date> values are not supported");
        if (name == "key") Fail(node, "<key> outside a <dict>");
        Fail(node, "unknown element <" + std::string(name) + ">");
    }
};

// UTF-8 with line ends made "\n" (as an XML reader sees them), so that offsets count lines exactly.
bool PrepareText(const uint8_t* bytes, size_t length, std::string& text)
{
    std::string_view raw(reinterpret_cast<const char*>(bytes), length);
    std::string utf8;
    // UTF-16 is recognized by its byte order mark alone; without one the bytes are taken as UTF-8.
    // This is also the only branch that can return false.
    if (length >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
        CFStringRef s = CFStringCreateWithBytes(nullptr, bytes, CFIndex(length), kCFStringEncodingUTF16, true);
        if (!s) return false;
        bool ok = EncodeUTF8(Chars(s), utf8, true);
        CFRelease(s);
        if (!ok) return false;
        // raw only views the converted text, so utf8 is declared outside this block to stay alive
        // for the loop below.
        raw = utf8;
    } else if (raw.substr(0, 3) == "\xEF\xBB\xBF") {
        raw.remove_prefix(3);
    }
    text.clear();
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            text += '\n';
            // Skips the second half of a "\r\n" pair, which would otherwise count as two lines.
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else {
            text += raw[i];
        }
    }
    return true;
}

// Returns a reference the caller owns, or null for a null object, a kind that property lists
// cannot hold, a key that is not a string, or nesting past the limit. One bad value deep inside
// makes the whole copy null.
CFTypeRef DeepCopy(CFTypeRef object, bool mutableContainers, int depth)
{
    if (depth > kMaxDepth) return nullptr;
    if (auto* a = AsArray(object)) {
        auto* copy = new ArrayImpl(mutableContainers);
        for (CFTypeRef v : a->values) {
            CFTypeRef c = DeepCopy(v, mutableContainers, depth + 1);
            if (!c) {
                // Releases the partial copy together with the values already added to it.
                CFRelease(copy);
                return nullptr;
            }
            // The copy takes over the reference DeepCopy returned, so there is no extra retain.
            copy->values.push_back(c);
        }
        return copy;
    }
    if (auto* d = AsDictionary(object)) {
        auto* copy = new DictionaryImpl(mutableContainers);
        for (auto& e : d->entries) {
            CFTypeRef c = AsString(e.key) ? DeepCopy(e.value, mutableContainers, depth + 1) : nullptr;
            if (!c) {
                CFRelease(copy);
                return nullptr;
            }
            // The entry's stored hash is reused. Entries and index are filled side by side because
            // this bypasses the dictionary functions; a missing index record would leave the entry
            // out of hash lookups.
            copy->entries.push_back({e.hash, CFRetain(e.key), c});
            copy->index.emplace(e.hash, copy->entries.size() - 1);
        }
        return copy;
    }
    // Immutable leaves are shared by retaining them, while mutable ones are copied so that later
    // edits to the source do not show in the copy. The mutableContainers flag does not reach
    // strings or data.
    if (auto* s = AsString(object)) return s->isMutable ? MakeString(s->chars) : CFRetain(s);
    if (auto* d = AsData(object)) return d->isMutable ? CFDataCreate(nullptr, d->bytes.data(), CFIndex(d->bytes.size())) : CFRetain(d);
    if (AsNumber(object) || AsBoolean(object)) return CFRetain(object);
    return nullptr;
}

}  // namespace

// Builds the complete text in memory and creates the data only after Write has succeeded, so a
// failure gives null and never partial XML. A null plist is reported as an error by Write.
CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef plist, CFPropertyListFormat format, CFOptionFlags,
                                   CFErrorRef* error)
{
    if (error) *error = nullptr;
    if (format != kCFPropertyListXMLFormat_v1_0) {
        Report(error, kCFPropertyListWriteInvalidError, "only the XML property-list format is written");
        return nullptr;
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    try {
        Write(out, plist, 0);
    } catch (const Failure& failure) {
        Report(error, kCFPropertyListWriteInvalidError, failure.message);
        return nullptr;
    }
    out += "</plist>\n";
    return CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(out.data()), CFIndex(out.size()));
}

// Accepts a value inside <plist> or standing alone as the top element. On success the caller owns
// the result; on failure it is null and *format is left untouched.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error)
{
    if (error) *error = nullptr;
    auto* d = AsData(data);
    if (!d) {
        Report(error, kCFPropertyListReadCorruptError, "no data");
        return nullptr;
    }
    std::string text;
    if (!PrepareText(d->bytes.data(), d->bytes.size(), text)) {
        Report(error, kCFPropertyListReadCorruptError, "line 1: the text is not valid UTF-16");
        return nullptr;
    }
    // Any option other than immutable makes the containers mutable; the finer choices are not told
    // apart.
    Reader reader{text, options != kCFPropertyListImmutable};
    pugi::xml_document document;
    // load_buffer parses a private copy, so text stays intact for counting lines. parse_ws_pcdata
    // keeps a string made only of spaces, and naming UTF-8 stops pugixml from guessing an
    // encoding, so its offsets match positions in text.
    pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata,
                             pugi::encoding_utf8);
    if (!parsed) {
        Report(error, kCFPropertyListReadCorruptError,
               "line " + std::to_string(reader.LineAt(size_t(parsed.offset))) + ": " + parsed.description());
        return nullptr;
    }
    try {
        std::vector<pugi::xml_node> top = reader.Elements(document);
        if (top.size() != 1) throw Failure{"line 1: expected one top-level element"};
        pugi::xml_node root = top[0];
        if (std::strcmp(root.name(), "plist") == 0) {
            std::vector<pugi::xml_node> inner = reader.Elements(root);
            if (inner.size() != 1) reader.Fail(root, "<plist> must hold exactly one value");
            root = inner[0];
        }
        CFTypeRef result = reader.Value(root, 0);
        if (format) *format = kCFPropertyListXMLFormat_v1_0;
        return result;
    } catch (const Failure& failure) {
        Report(error, kCFPropertyListReadCorruptError, failure.message);
        return nullptr;
    }
}

// Runs a full immutable copy and throws it away, so the cost grows with the size of the tree.
// String contents are not examined: an immutable string with an unpaired surrogate passes here,
// though Write refuses it.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format)
{
    if (format != kCFPropertyListXMLFormat_v1_0 || !plist) return false;
    CFTypeRef copy = DeepCopy(plist, false, 0);
    if (!copy) return false;
    CFRelease(copy);
    return true;
}

// Null is the only sign of failure, as there is no error parameter. Asking for immutable
// containers still copies each container, even one that is already immutable.
CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef, CFPropertyListRef plist, CFOptionFlags options)
{
    return DeepCopy(plist, options != kCFPropertyListImmutable, 0);
}
