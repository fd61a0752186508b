// Layout files: reading and checking the XML format of docs/layout-files.md into window and view
// descriptions, and building windows from them.
#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/FileContents.h"
#include "platform/layout/Nib.h"
#include "platform/views/ViewInternal.h"

namespace {

// Reads layout XML into a tree of plain specs, then builds windows from that tree as often as
// asked. Parser checks everything it can without creating views and throws ParseError, which
// KCreateNibReferenceFromText turns into a status; the bundle and path functions all end in that
// one. CreateWindowFromNib finds a window's spec, creates the window and lets Build recurse
// through its views. Messages go to a per-thread last error, which a successful load or window
// creation clears.
struct ViewSpec {
    int line = 0;
    std::string classID;
    OSType kind = 0;
    HIViewID id{0, 0};
    HIRect bounds{{0, 0}, {0, 0}};
    bool hasTitle = false;
    std::string title;
    bool hasValue = false, hasMin = false, hasMax = false;
    SInt32 value = 0, minimum = 0, maximum = 0;
    UInt32 command = 0;
    UInt32 features = 0;
    bool visible = true, enabled = true;
    std::vector<ViewSpec> children;
};

// The line is kept after parsing so that a failure while building can still point into the layout
// file. A window without x or y sits at 0, 0.
struct WindowSpec {
    int line = 0;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    bool compositing = false;
    std::string title;
    std::vector<ViewSpec> views;
};

// ParseView starts from kind 0 and reads 0 as "no match", so an entry needs a nonzero code.
struct Kind {
    const char* name;
    OSType kind;
};
const Kind kKinds[] = {
    {"push", kControlKindPushButton},        {"check", kControlKindCheckBox},
    {"radio", kControlKindRadioButton},      {"radiogroup", kControlKindRadioGroup},
    {"statictext", kControlKindStaticText},  {"edittext", kControlKindEditUnicodeText},
    {"popup", kControlKindPopupButton},      {"slider", kControlKindSlider},
    {"userpane", kControlKindUserPane},      {"scrollview", kControlKindScrollView},
    {"view", kControlKindHIView},
};

// A bit of 0 means "unknown feature" to the parser, so each entry needs a nonzero bit.
struct Feature {
    const char* name;
    UInt32 bit;
};
const Feature kFeatures[] = {
    {"embedding", kControlSupportsEmbedding},
    {"focus", kControlSupportsFocus},
    {"focusonclick", kControlGetsFocusOnClick},
    {"specialbackground", kControlHasSpecialBackground},
};

// One message per thread, so a caller must ask for it on the thread where the call failed.
thread_local std::string tLastError;
// Deeper trees are refused: building them recurses, and no window needs them.
constexpr int kMaxDepth = 128;

// Thrown anywhere in Parser and caught in KCreateNibReferenceFromText, so it does not reach
// callers of the public functions.
struct ParseError {
    int line;
    std::string message;
};

// Holds its own copy of the text, because error lines are counted in it by byte offset after
// pugixml has parsed its separate buffer.
class Parser {
public:
    Parser(const char* text, size_t length) : mText(text, length) {}

    // Counts the newlines before a byte offset, starting from the top on each call. In "<layout>",
    // newline, "<window", the name "window" is at offset 10 with one newline before it, so the
    // line is 2. An unknown (negative) offset gives 0.
    int LineOf(ptrdiff_t offset) const
    {
        if (offset < 0) return 0;
        int line = 1;
        for (ptrdiff_t i = 0; i < offset && size_t(i) < mText.size(); ++i)
            if (mText[size_t(i)] == '\n') ++line;
        return line;
    }

    std::vector<WindowSpec> Parse()
    {
        pugi::xml_document doc;
        // Fixing the encoding to UTF-8 keeps pugixml's offsets equal to offsets in mText. The
        // default flags drop whitespace-only text, so indentation between elements does not trip
        // the "expected" checks below.
        pugi::xml_parse_result r = doc.load_buffer(mText.data(), mText.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!r) throw ParseError{LineOf(r.offset), std::string("not well-formed XML: ") + r.description()};
        pugi::xml_node root = doc.document_element();
        if (std::strcmp(root.name(), "layout") != 0)
            throw ParseError{LineOf(root.offset_debug()), "the root element must be <layout>"};
        // The version may be left out; only a version other than "1" is refused.
        CheckAttributes(root, {"version"});
        if (pugi::xml_attribute v = root.attribute("version"); v && std::strcmp(v.value(), "1") != 0)
            throw ParseError{LineOf(root.offset_debug()), "unsupported layout version \"" + std::string(v.value()) + "\""};
        std::vector<WindowSpec> windows;
        for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
            if (n.type() == pugi::node_comment) continue;
            if (n.type() != pugi::node_element || std::strcmp(n.name(), "window") != 0)
                throw ParseError{LineOf(n.offset_debug()), "expected <window>, found " + Describe(n)};
            WindowSpec w = ParseWindow(n);
            // Unique names are what lets CreateWindowFromNib look a window up by name alone.
            for (const auto& other : windows)
                if (other.name == w.name) throw ParseError{w.line, "a second window named \"" + w.name + "\""};
            windows.push_back(std::move(w));
        }
        return windows;
    }

private:
    static std::string Describe(pugi::xml_node n)
    {
        if (n.type() == pugi::node_element) return "<" + std::string(n.name()) + ">";
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) return "text";
        return "something else";
    }

    // Refuses whatever is not listed, so a misspelt attribute is an error and not a silent
    // default. A new attribute must be added to the caller's list as well as read.
    void CheckAttributes(pugi::xml_node n, std::initializer_list<const char*> allowed)
    {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            bool ok = false;
            for (const char* name : allowed) ok = ok || std::strcmp(a.name(), name) == 0;
            if (!ok)
                throw ParseError{LineOf(n.offset_debug()),
                                 "unknown attribute \"" + std::string(a.name()) + "\" on <" + n.name() + ">"};
        }
    }

    // Accepts only text that strtol consumes completely and that lies in lo to hi: "12px" stops at
    // "p" and is refused. A missing attribute reads as "" and throws too, so callers test optional
    // ones first.
    long Integer(pugi::xml_node n, const char* name, long lo, long hi)
    {
        const char* s = n.attribute(name).value();
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it, so an old value would look like a
        // failure.
        errno = 0;
        long v = std::strtol(s, &end, 10);
        if (!*s || *end || errno || v < lo || v > hi)
            throw ParseError{LineOf(n.offset_debug()), "attribute \"" + std::string(name) + "\" must be an integer from " +
                                                           std::to_string(lo) + " to " + std::to_string(hi) + ", not \"" +
                                                           s + "\""};
        return v;
    }

    // The fallback applies only when the attribute is absent; "1", "yes" or an empty value throws.
    bool Flag(pugi::xml_node n, const char* name, bool fallback)
    {
        pugi::xml_attribute a = n.attribute(name);
        if (!a) return fallback;
        if (std::strcmp(a.value(), "true") == 0) return true;
        if (std::strcmp(a.value(), "false") == 0) return false;
        throw ParseError{LineOf(n.offset_debug()), "attribute \"" + std::string(name) + "\" must be true or false"};
    }

    OSType Code(pugi::xml_node n, const char* name, const std::string& s)
    {
        if (s.size() == 4) {
            OSType v = 0;
            for (unsigned char c : s) {
                if (c < 32 || c > 126) break;
                // Each character pushes the earlier ones up a byte, so "ABCD" becomes 0x41424344.
                v = (v << 8) | c;
            }
            return v;
        }
        throw ParseError{LineOf(n.offset_debug()), "attribute \"" + std::string(name) +
                                                       "\" needs a four-character code, not \"" + s + "\""};
    }

    WindowSpec ParseWindow(pugi::xml_node n)
    {
        CheckAttributes(n, {"name", "width", "height", "x", "y", "compositing", "title"});
        WindowSpec w;
        w.line = LineOf(n.offset_debug());
        w.name = n.attribute("name").value();
        if (w.name.empty()) throw ParseError{w.line, "a <window> needs a name"};
        // Checked apart from Integer so that a missing size gets its own message and not a
        // complaint about an empty number.
        if (!n.attribute("width") || !n.attribute("height")) throw ParseError{w.line, "a <window> needs width and height"};
        w.width = int(Integer(n, "width", 1, 16384));
        w.height = int(Integer(n, "height", 1, 16384));
        if (n.attribute("x")) w.x = int(Integer(n, "x", -16384, 16384));
        if (n.attribute("y")) w.y = int(Integer(n, "y", -16384, 16384));
        w.compositing = Flag(n, "compositing", false);
        w.title = n.attribute("title").value();
        ParseChildren(n, w.views);
        return w;
    }

    // Handles the children of a window (depth 0) or of a view (that view's depth). Views at depths
    // 1 to 128 pass; one at depth 129 is refused as soon as its own children are asked for, even
    // if it has none.
    void ParseChildren(pugi::xml_node n, std::vector<ViewSpec>& out, int depth = 0)
    {
        if (depth > kMaxDepth)
            throw ParseError{LineOf(n.offset_debug()), "views nested more than " + std::to_string(kMaxDepth) + " deep"};
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_comment) continue;
            if (c.type() != pugi::node_element || std::strcmp(c.name(), "view") != 0)
                throw ParseError{LineOf(c.offset_debug()), "expected <view>, found " + Describe(c)};
            out.push_back(ParseView(c, depth + 1));
        }
    }

    ViewSpec ParseView(pugi::xml_node n, int depth)
    {
        CheckAttributes(n, {"kind", "class", "id", "bounds", "title", "value", "min", "max", "command", "features",
                            "visible", "enabled"});
        ViewSpec v;
        v.line = LineOf(n.offset_debug());
        pugi::xml_attribute kind = n.attribute("kind"), cls = n.attribute("class");
        // Equal truth values mean both or neither were given; both cases are errors.
        if (bool(kind) == bool(cls)) throw ParseError{v.line, "a <view> needs exactly one of kind and class"};
        if (kind) {
            for (const Kind& k : kKinds)
                if (std::strcmp(kind.value(), k.name) == 0) v.kind = k.kind;
            if (!v.kind) throw ParseError{v.line, "unknown view kind \"" + std::string(kind.value()) + "\""};
        } else {
            v.classID = cls.value();
            if (v.classID.empty()) throw ParseError{v.line, "an empty view class"};
        }
        if (pugi::xml_attribute id = n.attribute("id")) {
            std::string s = id.value();
            size_t colon = s.find(':');
            // The signature is exactly four bytes, so the colon must be at index 4. "ABCD:12"
            // splits into "ABCD" and "12"; with no colon, find returns npos and fails the same
            // test.
            if (colon != 4) throw ParseError{v.line, "attribute \"id\" must be SIGN:number, not \"" + s + "\""};
            v.id.signature = Code(n, "id", s.substr(0, 4));
            std::string number = s.substr(5);
            char* end = nullptr;
            errno = 0;
            long value = std::strtol(number.c_str(), &end, 10);
            // The empty test is needed because strtol reads "" as 0 with nothing left over. The
            // range is checked here, before the value is narrowed to 32 bits.
            if (number.empty() || *end || errno || value < INT32_MIN || value > INT32_MAX)
                throw ParseError{v.line, "attribute \"id\" must be SIGN:number, not \"" + s + "\""};
            v.id.id = SInt32(value);
        }
        if (pugi::xml_attribute b = n.attribute("bounds")) {
            std::istringstream in(b.value());
            double x, y, w, h;
            std::string rest;
            // The extra read must fail: in "0 0 10 10 5" it finds the "5", and the bounds are
            // refused. Positions may be negative, sizes may not.
            if (!(in >> x >> y >> w >> h) || (in >> rest) || w < 0 || h < 0 || std::fabs(x) > 32767 ||
                std::fabs(y) > 32767 || w > 32767 || h > 32767)
                throw ParseError{v.line, "attribute \"bounds\" must be four numbers x y width height (sizes not negative)"};
            v.bounds = CGRectMake(float(x), float(y), float(w), float(h));
        }
        // hasTitle tells title="" from no title at all: the first replaces the view's title with
        // an empty one, the second leaves it alone.
        if (pugi::xml_attribute t = n.attribute("title")) {
            v.hasTitle = true;
            v.title = t.value();
        }
        if (n.attribute("min")) v.hasMin = true, v.minimum = SInt32(Integer(n, "min", INT32_MIN, INT32_MAX));
        if (n.attribute("max")) v.hasMax = true, v.maximum = SInt32(Integer(n, "max", INT32_MIN, INT32_MAX));
        if (n.attribute("value")) v.hasValue = true, v.value = SInt32(Integer(n, "value", INT32_MIN, INT32_MAX));
        // Can only compare when both are given. When one is missing, the other half comes from the
        // created view, and Build settles any conflict.
        if (v.hasMin && v.hasMax && v.minimum > v.maximum) throw ParseError{v.line, "min is above max"};
        if (pugi::xml_attribute c = n.attribute("command")) {
            std::string s = c.value();
            bool digits = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
            // Digits win over the code reading: "1234" is the number 1234 although it is four
            // characters long, while "quit" is packed as a code.
            v.command = digits ? UInt32(Integer(n, "command", 0, UINT32_MAX)) : Code(n, "command", s);
        }
        if (pugi::xml_attribute f = n.attribute("features")) {
            std::istringstream in(f.value());
            std::string word;
            // Words are separated by any whitespace and their bits combined, so order and repeats
            // do not matter.
            while (in >> word) {
                UInt32 bit = 0;
                for (const Feature& feature : kFeatures)
                    if (word == feature.name) bit = feature.bit;
                if (!bit) throw ParseError{v.line, "unknown feature \"" + word + "\""};
                v.features |= bit;
            }
        }
        v.visible = Flag(n, "visible", true);
        v.enabled = Flag(n, "enabled", true);
        // Passes this view's own depth; ParseChildren adds the one for the next level.
        ParseChildren(n, v.children, depth);
        return v;
    }

    std::string mText;
};

// Refuses path separators, control characters and ".." anywhere, so "a..b" fails too. The name is
// looked up among the bundle's resources and must not work as a path.
bool SafeName(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c < 32 || c == 127) return false;
    return true;
}

}  // namespace

// The whole parsed document, owned by the caller until DisposeNibReference. Building only reads
// it, so one reference can make the same window many times.
struct KNib {
    std::string file;
    std::vector<WindowSpec> windows;
};

// Returns the status it is given, so that a caller can record the message and leave in one
// statement.
static OSStatus Fail(OSStatus status, const std::string& message)
{
    tLastError = message;
    return status;
}

// The output is set to null first and filled in only after the whole text has parsed, so a failure
// does not hand out a partial layout. Parse errors and exhausted memory become statuses here; the
// file name only labels messages.
OSStatus KCreateNibReferenceFromText(const char* text, size_t length, const char* fileName, IBNibRef* outNibRef)
{
    if (!outNibRef) return paramErr;
    *outNibRef = nullptr;
    std::string file = fileName ? fileName : "(layout)";
    if (!text) return Fail(paramErr, file + ": no text");
    try {
        Parser parser(text, length);
        auto nib = std::make_unique<KNib>();
        nib->file = file;
        nib->windows = parser.Parse();
        tLastError.clear();
        *outNibRef = nib.release();
        return noErr;
    } catch (const ParseError& e) {
        return Fail(kNibErrMalformed, file + ":" + std::to_string(e.line) + ": " + e.message);
    } catch (const std::bad_alloc&) {
        return Fail(memFullErr, file + ": out of memory");
    }
}

OSStatus KCreateNibReferenceFromPath(const char* path, IBNibRef* outNibRef)
{
    if (!outNibRef || !path) return paramErr;
    *outNibRef = nullptr;
    // 16 * 1048576 = 16777216 bytes. A reader error of EFBIG is reported as a malformed layout,
    // any other as file not found.
    constexpr size_t kMaxLayoutBytes = size_t(16) << 20;
    std::vector<uint8_t> bytes;
    if (int e = KFileReadContents(path, kMaxLayoutBytes, bytes))
        return Fail(e == EFBIG ? OSStatus(kNibErrMalformed) : OSStatus(fnfErr),
                    std::string(path) + ": cannot be read (" + KFileErrorText(e, kMaxLayoutBytes) + ")");
    return KCreateNibReferenceFromText(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path, outNibRef);
}

OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName, IBNibRef* outNibRef)
{
    if (!outNibRef) return paramErr;
    *outNibRef = nullptr;
    std::string name = kview::ToUTF8(nibName);
    if (!bundle || !SafeName(name)) return Fail(fnfErr, "layout \"" + name + "\": not a resource name");
    CFURLRef url = CFBundleCopyResourceURL(bundle, nibName, CFSTR("layout"), nullptr);
    if (!url) return Fail(fnfErr, "layout \"" + name + "\": no " + name + ".layout in the bundle's resources");
    char path[4096];
    bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<uint8_t*>(path), sizeof path);
    // Released before ok is tested, so the failure return needs no release of its own.
    CFRelease(url);
    if (!ok) return Fail(fnfErr, "layout \"" + name + "\": path too long");
    return KCreateNibReferenceFromPath(path, outNibRef);
}

static CFBundleRef gDefaultBundle = nullptr;

void KNibSetDefaultBundle(CFBundleRef bundle)
{
    // Retained before the old one is released, so setting the same bundle again cannot destroy it
    // in between. Null clears the default.
    if (bundle) CFRetain(bundle);
    if (gDefaultBundle) CFRelease(gDefaultBundle);
    gDefaultBundle = bundle;
}

OSStatus CreateNibReference(CFStringRef nibName, IBNibRef* outNibRef)
{
    if (!gDefaultBundle) {
        if (outNibRef) *outNibRef = nullptr;
        return Fail(fnfErr, "layout \"" + kview::ToUTF8(nibName) + "\": no default bundle");
    }
    return CreateNibReferenceWithCFBundle(gDefaultBundle, nibName, outNibRef);
}

void DisposeNibReference(IBNibRef nib) { delete nib; }

// The caller releases the array, which is empty for a null reference. The array retains each
// string, so the local reference is given up right after appending.
CFArrayRef KNibCopyWindowNames(IBNibRef nib)
{
    CFMutableArrayRef names = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    if (nib)
        for (const auto& w : nib->windows) {
            CFStringRef s = KCFStringCreateWithUTF8(w.name);
            CFArrayAppendValue(names, s);
            CFRelease(s);
        }
    return names;
}

CFStringRef KNibCopyLastError() { return KCFStringCreateWithUTF8(tLastError); }

// The text outlives the call that set it, so it is returned only for statuses the layout functions
// use; with another status an old, unrelated message could be attached. The leading ": " lets
// callers append the result directly.
std::string KNibFailureDetail(OSStatus status)
{
    const bool layout = status == kNibErrMalformed || status == kNibErrWindowNotFound || status == kNibErrUnknownClass ||
                        status == fnfErr;
    return layout && !tLastError.empty() ? ": " + tLastError : std::string();
}

namespace {

// Creates one view, adds it to parent, then recurses into its children. It stops at the first
// failure and leaves the views made so far in the window, which the caller then releases.
OSStatus Build(const KNib* nib, const ViewSpec& spec, KWindow* window, KView* parent, HIPoint parentOrigin)
{
    HIRect frame = spec.bounds;
    // Layout bounds are relative to the parent, but frames in a non-compositing window are
    // relative to the window. With a parent at 20, 30, a child at 5, 5 gets the frame origin 25,
    // 35 there, and keeps 5, 5 in a compositing window.
    if (!window->Compositing()) frame = CGRectOffset(frame, parentOrigin.x, parentOrigin.y);
    auto setup = [&](KView* v) {
        v->frame = frame;
        v->id = spec.id;
        if (spec.hasTitle) {
            // The view may already have a title from its creation; it owns that reference, so it
            // is released before being replaced.
            if (v->title) CFRelease(v->title);
            v->title = KCFStringCreateWithUTF8(spec.title);
        }
        if (spec.hasMin) v->minimum = spec.minimum;
        if (spec.hasMax) v->maximum = spec.maximum;
        // A layout may give only min, above the maximum the view came with: min 10 over a maximum
        // of 1 makes both 10. std::clamp below is undefined when its bounds are reversed.
        if (v->maximum < v->minimum) v->maximum = v->minimum;
        if (spec.hasValue) v->value = spec.value;
        v->value = std::clamp(v->value, v->minimum, v->maximum);
        v->command = spec.command;
        // Added to the bits the view already has, so a layout can switch features on but not off.
        v->features |= spec.features;
        v->visible = spec.visible;
        v->enabled = spec.enabled;
    };
    KView* view = nullptr;
    if (spec.kind) {
        if (KCreateStandardControl(spec.kind, nullptr, nullptr, &view) != noErr)
            return Fail(kNibErrMalformed, nib->file + ":" + std::to_string(spec.line) + ": cannot make this view");
        setup(view);
        if (spec.hasTitle && (spec.kind == kControlKindStaticText || spec.kind == kControlKindEditUnicodeText)) {
            view->text = KCFStringCreateWithUTF8(spec.title);
            view->caret = UInt32(spec.title.size());
        }
        HIViewAddSubview(parent, view);
    } else {
        CFStringRef classID = KCFStringCreateWithUTF8(spec.classID);
        // Setup and embedding go in as a callback, so CreateWithSetup runs them as part of
        // creation. The finished view still comes back through the last argument, because the
        // children need it as their parent.
        OSStatus err = kview::CreateWithSetup(classID, [&](KView* v) {
            setup(v);
            HIViewAddSubview(parent, v);
        }, &view);
        CFRelease(classID);
        // A class that was never registered gets its own status; any other failure keeps the
        // status it came with.
        if (err == hiObjectClassNotFoundErr)
            return Fail(kNibErrUnknownClass, nib->file + ":" + std::to_string(spec.line) + ": view class \"" +
                                                 spec.classID + "\" is not registered");
        if (err != noErr)
            return Fail(err, nib->file + ":" + std::to_string(spec.line) + ": view class \"" + spec.classID +
                                 "\" failed to initialise (" + std::to_string(err) + ")");
    }
    // The shifted frame already includes every ancestor's offset, so passing its origin on is
    // enough at any depth.
    HIPoint origin = window->Compositing() ? HIPoint{0, 0} : frame.origin;
    for (const ViewSpec& child : spec.children) {
        OSStatus err = Build(nib, child, window, view, origin);
        if (err != noErr) return err;
    }
    return noErr;
}

}  // namespace

// The caller receives the window only once every view has been built; until then the output stays
// null.
OSStatus CreateWindowFromNib(IBNibRef nib, CFStringRef windowName, WindowRef* outWindow)
{
    if (!outWindow) return paramErr;
    *outWindow = nullptr;
    if (!nib) return paramErr;
    std::string name = kview::ToUTF8(windowName);
    const WindowSpec* spec = nullptr;
    for (const auto& w : nib->windows)
        if (w.name == name) spec = &w;
    if (!spec) return Fail(kNibErrWindowNotFound, nib->file + ": no window named \"" + name + "\"");
    // The order is top, left, bottom, right: x 10, y 40, width 300, height 200 gives 40, 10, 240,
    // 310.
    Rect bounds{int16_t(spec->y), int16_t(spec->x), int16_t(spec->y + spec->height), int16_t(spec->x + spec->width)};
    WindowRef window = nullptr;
    OSStatus err = CreateNewWindow(kDocumentWindowClass,
                                   spec->compositing ? kWindowCompositingAttribute : kWindowNoAttributes, &bounds, &window);
    if (err != noErr) return Fail(err, nib->file + ":" + std::to_string(spec->line) + ": cannot make the window");
    CFStringRef title = KCFStringCreateWithUTF8(spec->title);
    SetWindowTitleWithCFString(window, title);
    CFRelease(title);
    // Lives until the function returns, so it covers the building of all views and also the
    // release of the window after a failure.
    kview::DispatchScope scope;
    for (const ViewSpec& v : spec->views) {
        err = Build(nib, v, window, window->root, HIPoint{0, 0});
        if (err != noErr) {
            // Also disposes of the views attached before the failure. The message Build recorded
            // stays as the last error.
            ReleaseWindow(window);
            return err;
        }
    }
    tLastError.clear();
    *outWindow = window;
    return noErr;
}
