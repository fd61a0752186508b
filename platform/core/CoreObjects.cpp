// Reference counting, equality, hashing and description of every object, and the numbers, booleans,
// arrays, dictionaries, data, URLs and errors. Strings live in CFString.cpp, formats in StringFormat.cpp.
#include "platform/core/CoreObjects.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>

#include "platform/core/KCFInternal.h"

using namespace kcf;

// ---------------------------------------------------------------------------------------------------------
// Any object.

CFTypeRef CFRetain(CFTypeRef object)
{
    // A negative count marks an immortal object, which is handed back without being counted.
    // Relaxed ordering is enough to add a reference, because the caller already holds one and the
    // object can't be destroyed meanwhile.
    if (object && object->mRetainCount.load(std::memory_order_relaxed) >= 0)
        object->mRetainCount.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void CFRelease(CFTypeRef object)
{
    // Null and immortal objects are ignored here, so callers may release an optional field without
    // testing it first.
    if (!object || object->mRetainCount.load(std::memory_order_relaxed) < 0) return;
    // The last release must see every write made through other references before it destroys the object.
    if (object->mRetainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        object->mClass->destroy(const_cast<KCFObject*>(object));
}

// Gives an immortal object the largest CFIndex instead of its negative marker. For other objects
// the number is a snapshot that another thread may already have changed.
CFIndex CFGetRetainCount(CFTypeRef object)
{
    if (!object) return 0;
    CFIndex count = object->mRetainCount.load(std::memory_order_relaxed);
    return count < 0 ? std::numeric_limits<CFIndex>::max() : count;
}

CFTypeID CFGetTypeID(CFTypeRef object) { return object ? object->mClass->typeID : 0; }

// Two nulls are not equal, though an object equals itself. The class check comes before the
// class's own equal function runs, so those functions can cast both arguments without checking; it
// also makes the number 1 and the boolean true unequal.
Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    if (a == b) return a != nullptr;
    if (!a || !b || a->mClass != b->mClass) return false;
    return a->mClass->equal(a, b);
}

// Objects that CFEqual calls equal must hash alike, since dictionary lookup compares only keys
// stored under the same hash. Any change to a class's equal function has to be matched in its hash
// function.
CFHashCode CFHash(CFTypeRef object) { return object ? object->mClass->hash(object) : 0; }

// Collects the text in one UTF-16 buffer that nested objects also append to, then turns it into a
// string the caller must release.
CFStringRef CFCopyDescription(CFTypeRef object)
{
    std::u16string text;
    Describe(object, text);
    return MakeString(std::move(text));
}

CFTypeID CFStringGetTypeID() { return kStringTypeID; }
CFTypeID CFNumberGetTypeID() { return kNumberTypeID; }
CFTypeID CFBooleanGetTypeID() { return kBooleanTypeID; }
CFTypeID CFArrayGetTypeID() { return kArrayTypeID; }
CFTypeID CFDictionaryGetTypeID() { return kDictionaryTypeID; }
CFTypeID CFDataGetTypeID() { return kDataTypeID; }
CFTypeID CFURLGetTypeID() { return kURLTypeID; }
CFTypeID CFErrorGetTypeID() { return kErrorTypeID; }

namespace {

// Spreads each input bit over the whole word, so that neighbouring inputs such as sizes 3 and 4
// give hashes far apart. Each step can be undone, so different 64-bit inputs stay different until
// the final cast.
CFHashCode Mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return CFHashCode(x);
}

// The result depends on byte order as well as content, because each step multiplies what came
// before. With length 0 the pointer is not read.
CFHashCode HashBytes(const void* bytes, size_t length)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    return Mix(h ^ length);
}

void DescribeNothing(CFTypeRef, std::u16string& out) { AppendASCII(out, "(null)"); }

}  // namespace

namespace kcf {

void AppendASCII(std::u16string& out, std::string_view ascii)
{
    // The cast through uint8_t keeps a byte of 0x80 or above from being sign-extended into a code
    // unit near 0xFFFF.
    for (char c : ascii) out.push_back(char16_t(uint8_t(c)));
}

// Appends to out and leaves what is already there, which lets arrays and dictionaries build their
// text by calling this for each item.
void Describe(CFTypeRef object, std::u16string& out)
{
    if (!object) return DescribeNothing(object, out);
    object->mClass->describe(object, out);
}

}  // namespace kcf

// ---------------------------------------------------------------------------------------------------------
// Numbers.

namespace {

struct NumberKind {
    bool valid;
    bool isFloat;
    int bits;
};

// Reduces the type names to a width and a float flag, the only things the load and store code
// looks at. The long types count as 64 bits, so a caller's variable must be eight bytes wide for
// them. An unknown type comes back with valid false.
NumberKind KindOf(CFNumberType type)
{
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: return {true, false, 8};
    case kCFNumberSInt16Type:
    case kCFNumberShortType: return {true, false, 16};
    case kCFNumberSInt32Type:
    case kCFNumberIntType: return {true, false, 32};
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType: return {true, false, 64};
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: return {true, true, 32};
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: return {true, true, 64};
    default: return {false, false, 0};
    }
}

// The first double above the int64_t range. The largest int64_t, 2^63 - 1, has no exact double and
// rounds up to this value, so range checks must use "less than" against it.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Stores an integer in a signed integer of the given width; false when it does not fit (the stored value
// is then the wrapped one, as a cast gives).
bool StoreInt(int64_t v, int bits, void* out)
{
    // Storing 300 in 8 bits writes 44 and returns false, because 44 differs from 300. Copying with
    // memcpy lets the destination have any alignment.
    switch (bits) {
    case 8: {
        auto t = int8_t(v);
        std::memcpy(out, &t, sizeof t);
        return t == v;
    }
    case 16: {
        auto t = int16_t(v);
        std::memcpy(out, &t, sizeof t);
        return t == v;
    }
    case 32: {
        auto t = int32_t(v);
        std::memcpy(out, &t, sizeof t);
        return t == v;
    }
    default: std::memcpy(out, &v, sizeof v); return true;
    }
}

// Drops the fraction and clamps to the target range, but still reports false when either changed
// the value. In 8 bits, 3.5 stores 3 and 300.7 stores 127, both with false; 42.0 stores 42 with
// true.
bool StoreIntFromDouble(double d, int bits, void* out)
{
    // NaN has no integer counterpart and converting it is undefined, so it is stored as 0 and
    // reported as inexact.
    if (std::isnan(d)) {
        StoreInt(0, bits, out);
        return false;
    }
    double lo = -std::ldexp(1.0, bits - 1);
    double hi = std::ldexp(1.0, bits - 1) - 1;  // exact for bits < 53; for 64 see below
    double t = std::trunc(d);
    int64_t v;
    bool inRange = true;
    // For 64 bits, hi would round to 2^63, a value that doesn't fit, so clamping to it would still
    // allow an undefined conversion. The limits are therefore tested separately and replaced with
    // integer constants.
    if (bits == 64) {
        if (t >= kTwoTo63) {
            v = std::numeric_limits<int64_t>::max();
            inRange = false;
        } else if (t < -kTwoTo63) {
            v = std::numeric_limits<int64_t>::min();
            inRange = false;
        } else {
            v = int64_t(t);
        }
    } else {
        inRange = t >= lo && t <= hi;
        v = int64_t(std::clamp(t, lo, hi));
    }
    StoreInt(v, bits, out);
    return inRange && t == d;
}

// Here exact says whether d itself already equals the original number. The result is true only if
// that holds and the narrowing lost nothing: 0.5 passes, while 0.1 as a float differs from the
// double 0.1 and gives false.
bool StoreFloat(double d, bool exact, int bits, void* out)
{
    if (bits == 64) {
        std::memcpy(out, &d, sizeof d);
        return exact;
    }
    float f;
    // A finite double beyond the float range is undefined to convert, so it becomes an infinity of
    // the same sign. The comparison with d at the end then reports the loss.
    if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
        f = d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    else
        f = float(d);
    std::memcpy(out, &f, sizeof f);
    return exact && (std::isnan(d) || double(f) == d);
}

// Converts there and back to see if the double kept every bit: 2^53 + 1 comes back as 2^53 and
// fails. The upper bound is tested first because casting 2^63 back to int64_t would be undefined.
bool IntExactlyDouble(int64_t v)
{
    double d = double(v);
    return d < kTwoTo63 && int64_t(d) == v;
}

// The number as an integer when it is one exactly.
bool IntegralValue(const NumberImpl* n, int64_t& v)
{
    if (!n->floatValue) {
        v = n->intValue;
        return true;
    }
    double d = n->doubleValue;
    // Rejects infinities, NaN, fractions and values outside int64_t before the cast. The lower
    // bound is inclusive because -2^63 is itself a valid int64_t, whereas 2^63 is not.
    if (!std::isfinite(d) || std::trunc(d) != d || d >= kTwoTo63 || d < -kTwoTo63) return false;
    v = int64_t(d);
    return true;
}

// Numbers compare by value, whatever type they were created with, so the integer 2 equals the
// double 2.0.
Boolean NumberEqual(CFTypeRef a, CFTypeRef b)
{
    auto* x = AsNumber(a);
    auto* y = AsNumber(b);
    if (!x->floatValue && !y->floatValue) return x->intValue == y->intValue;
    if (x->floatValue && y->floatValue) {
        // Unlike the == operator, two NaN values count as equal here, so a NaN used as a
        // dictionary key can be found again.
        if (std::isnan(x->doubleValue) && std::isnan(y->doubleValue)) return true;
        return x->doubleValue == y->doubleValue;
    }
    int64_t xi, yi;
    // A mixed pair is compared as integers, since converting the integer to double could round it:
    // the integer 2^53 + 1 must not equal the double 2^53.
    return IntegralValue(x, xi) && IntegralValue(y, yi) && xi == yi;
}

void DescribeNumber(CFTypeRef object, std::u16string& out)
{
    auto* n = AsNumber(object);
    char buffer[64];
    // A single-precision number reads as it was written (0.1f as "0.1"), not as its double expansion.
    bool single = n->type == kCFNumberFloat32Type || n->type == kCFNumberFloatType;
    // Without a precision, to_chars writes the shortest text that reads back to the same value,
    // regardless of the locale. The buffer has ample room for it, and r.ptr marks the end because
    // no terminator is written.
    std::to_chars_result r = !n->floatValue ? std::to_chars(buffer, buffer + sizeof buffer, n->intValue)
                             : single       ? std::to_chars(buffer, buffer + sizeof buffer, float(n->doubleValue))
                                            : std::to_chars(buffer, buffer + sizeof buffer, n->doubleValue);
    AppendASCII(out, std::string_view(buffer, size_t(r.ptr - buffer)));
}

void DestroyNumber(KCFObject* object) { delete static_cast<NumberImpl*>(object); }

}  // namespace

namespace kcf {

// Follows NumberEqual case by case: integral values hash as integers, so 2 and 2.0 agree, and so
// do 0.0 and -0.0. Other finite values and the infinities use their bit pattern.
CFHashCode HashNumber(CFTypeRef object)
{
    auto* n = AsNumber(object);
    int64_t v;
    if (IntegralValue(n, v)) return Mix(uint64_t(v));
    // NaN has many bit patterns but NumberEqual treats them as one value, so they share one fixed
    // hash.
    if (std::isnan(n->doubleValue)) return Mix(0x7ff8000000000000ULL);
    uint64_t bits;
    std::memcpy(&bits, &n->doubleValue, sizeof bits);
    return Mix(bits);
}

const KCFClass kNumberClass{kNumberTypeID, "number", DestroyNumber, NumberEqual, HashNumber, DescribeNumber};

}  // namespace kcf

// Returns null for an unknown type or a null pointer. The value is widened to int64_t or double,
// and the original type is kept beside it for CFNumberGetType and for describing.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr)
{
    NumberKind kind = KindOf(type);
    if (!kind.valid || !valuePtr) return nullptr;
    if (kind.isFloat) {
        double d;
        if (kind.bits == 32) {
            float f;
            // The caller's pointer may be unaligned, so the value is copied out with memcpy rather
            // than read through a cast pointer.
            std::memcpy(&f, valuePtr, sizeof f);
            d = f;
        } else {
            std::memcpy(&d, valuePtr, sizeof d);
        }
        return new NumberImpl(type, true, 0, d);
    }
    int64_t v = 0;
    switch (kind.bits) {
    case 8: {
        int8_t t;
        std::memcpy(&t, valuePtr, sizeof t);
        v = t;
        break;
    }
    case 16: {
        int16_t t;
        std::memcpy(&t, valuePtr, sizeof t);
        v = t;
        break;
    }
    case 32: {
        int32_t t;
        std::memcpy(&t, valuePtr, sizeof t);
        v = t;
        break;
    }
    default: std::memcpy(&v, valuePtr, sizeof v);
    }
    return new NumberImpl(type, false, v, 0.0);
}

// False can mean two things: with a wrong argument nothing is written, but after a lossy
// conversion the nearest, clamped or wrapped value has been written. A caller that accepts
// rounding may use the value even then.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr)
{
    auto* n = AsNumber(number);
    NumberKind kind = KindOf(type);
    if (!n || !kind.valid || !valuePtr) return false;
    if (kind.isFloat) {
        if (n->floatValue) return StoreFloat(n->doubleValue, true, kind.bits, valuePtr);
        if (kind.bits == 32) {
            // The integer goes straight to float, because passing through double first could round
            // twice and give a different float. As an example, 16777217 is stored as 16777216 and
            // the check on the next lines returns false.
            auto f = float(n->intValue);
            std::memcpy(valuePtr, &f, sizeof f);
            double back = f;
            return back < kTwoTo63 && back >= -kTwoTo63 && int64_t(back) == n->intValue;
        }
        return StoreFloat(double(n->intValue), IntExactlyDouble(n->intValue), 64, valuePtr);
    }
    if (n->floatValue) return StoreIntFromDouble(n->doubleValue, kind.bits, valuePtr);
    return StoreInt(n->intValue, kind.bits, valuePtr);
}

Boolean CFNumberIsFloatType(CFNumberRef number)
{
    auto* n = AsNumber(number);
    return n && n->floatValue;
}

CFNumberType CFNumberGetType(CFNumberRef number)
{
    auto* n = AsNumber(number);
    return n ? n->type : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Booleans: two immortal objects, ready before any constructor of another file runs.

namespace {

// Each truth value has a single object, so identity decides. CFEqual has already handled identical
// pointers, which means a call from there compares true with false.
Boolean BooleanEqual(CFTypeRef a, CFTypeRef b) { return a == b; }
CFHashCode BooleanHash(CFTypeRef object) { return AsBoolean(object)->value ? 1 : 0; }
void BooleanDescribe(CFTypeRef object, std::u16string& out)
{
    AppendASCII(out, AsBoolean(object)->value ? "true" : "false");
}
// Nothing to free, because both booleans have static storage.
void BooleanDestroy(KCFObject*) {}

}  // namespace

namespace kcf {
const KCFClass kBooleanClass{kBooleanTypeID, "boolean", BooleanDestroy, BooleanEqual, BooleanHash, BooleanDescribe};
}

namespace {
// With constinit the build fails if this object would need code at start-up, so constructors
// elsewhere can rely on it already being set.
constinit BooleanImpl sTrue{true};
constinit BooleanImpl sFalse{false};
}  // namespace

const CFBooleanRef kCFBooleanTrue = &sTrue;
const CFBooleanRef kCFBooleanFalse = &sFalse;

// Anything that isn't a boolean, null included, reads as false.
Boolean CFBooleanGetValue(CFBooleanRef boolean)
{
    auto* b = AsBoolean(boolean);
    return b && b->value;
}

// ---------------------------------------------------------------------------------------------------------
// Arrays.

const CFArrayCallBacks kCFTypeArrayCallBacks{0};
// The create functions ignore the callback tables passed to them. Containers retain their contents
// and compare them with CFEqual whichever table is given.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{0};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks{0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{0};

namespace {

// Bounds the recursion, which also ends it when a mutable container holds itself directly or
// through others.
constexpr int kDescribeDepth = 64;

void DescribeIndent(std::u16string& out, int depth)
{
    for (int i = 0; i < depth; ++i) out.push_back(u'\t');
}

// Kept per thread because describe functions have no depth parameter and several threads may
// describe at once. It returns to its earlier value when a container is finished.
thread_local int tDescribeDepth = 0;

// One item per line, indented by depth; deeper than kDescribeDepth shows only an ellipsis.
template <typename Items, typename Each>
void DescribeContainer(std::u16string& out, char16_t open, char16_t close, const Items& items, Each each)
{
    out.push_back(open);
    if (tDescribeDepth >= kDescribeDepth) {
        AppendASCII(out, "...");
        out.push_back(close);
        return;
    }
    // The depth goes up before the items are written, so they sit one tab further in than the
    // brackets, and comes down before the closing bracket is indented. The callback must end its
    // own line; an empty container prints its brackets on two lines.
    ++tDescribeDepth;
    out.push_back(u'\n');
    for (size_t i = 0; i < items.size(); ++i) {
        DescribeIndent(out, tDescribeDepth);
        each(items[i], i + 1 == items.size());
    }
    --tDescribeDepth;
    DescribeIndent(out, tDescribeDepth);
    out.push_back(close);
}

// The array owns one reference to each value, gives them back here, and then frees itself.
void ArrayDestroy(KCFObject* object)
{
    auto* a = static_cast<ArrayImpl*>(object);
    for (CFTypeRef v : a->values) CFRelease(v);
    delete a;
}

Boolean ArrayEqual(CFTypeRef x, CFTypeRef y)
{
    auto& a = AsArray(x)->values;
    auto& b = AsArray(y)->values;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!CFEqual(a[i], b[i])) return false;
    return true;
}

// Hashes the count alone, which agrees with ArrayEqual because equal arrays have equal sizes.
// Arrays of the same length collide, so dictionaries with many such keys search slowly.
CFHashCode ArrayHash(CFTypeRef object) { return Mix(AsArray(object)->values.size() + 0x41); }

void ArrayDescribe(CFTypeRef object, std::u16string& out)
{
    auto& values = AsArray(object)->values;
    DescribeContainer(out, u'(', u')', values, [&](CFTypeRef v, bool last) {
        Describe(v, out);
        AppendASCII(out, last ? "\n" : ",\n");
    });
}

}  // namespace

namespace kcf {
const KCFClass kArrayClass{kArrayTypeID, "array", ArrayDestroy, ArrayEqual, ArrayHash, ArrayDescribe};
}

// Values are checked for null before anything is allocated, so a failure leaves nothing to undo.
// Repeated values are allowed and each occurrence is retained.
CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks*)
{
    if (numValues < 0 || (numValues > 0 && !values)) return nullptr;
    for (CFIndex i = 0; i < numValues; ++i)
        if (!values[i]) return nullptr;
    auto* a = new ArrayImpl(false);
    a->values.reserve(size_t(numValues));
    for (CFIndex i = 0; i < numValues; ++i) a->values.push_back(CFRetain(static_cast<CFTypeRef>(values[i])));
    return a;
}

// Makes a new immutable array even if the source is immutable. The copy is shallow: both arrays
// hold the same objects, each with its own references.
CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef array)
{
    auto* source = AsArray(array);
    if (!source) return nullptr;
    auto* a = new ArrayImpl(false);
    a->values = source->values;
    for (CFTypeRef v : a->values) CFRetain(v);
    return a;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks*)
{
    auto* a = new ArrayImpl(true);
    // The capacity is a hint, not a limit. Zero, negative or very large values reserve nothing,
    // and the array still grows as needed.
    if (capacity > 0 && capacity < (1 << 20)) a->values.reserve(size_t(capacity));
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    auto* a = AsArray(array);
    return a ? CFIndex(a->values.size()) : 0;
}

// The result is borrowed from the array. A caller that needs it after the array changes or goes
// away must retain it.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    auto* a = AsArray(array);
    if (!a || index < 0 || size_t(index) >= a->values.size()) return nullptr;
    return a->values[size_t(index)];
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value)
{
    auto* a = IfMutable(AsArray(array));
    if (!a || !value) return;
    a->values.push_back(CFRetain(static_cast<CFTypeRef>(value)));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value)
{
    auto* a = IfMutable(AsArray(array));
    // An index equal to the count is accepted and inserts at the end. A bad index or null value
    // leaves the array unchanged.
    if (!a || !value || index < 0 || size_t(index) > a->values.size()) return;
    a->values.insert(a->values.begin() + index, CFRetain(static_cast<CFTypeRef>(value)));
}

void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value)
{
    auto* a = IfMutable(AsArray(array));
    if (!a || !value || index < 0 || size_t(index) > a->values.size()) return;
    // Retaining the new value before releasing the old one matters when both are the same object,
    // whose last reference might otherwise be the one dropped. In an array of three, index 3
    // appends instead of replacing.
    CFRetain(static_cast<CFTypeRef>(value));
    if (size_t(index) == a->values.size()) {
        a->values.push_back(static_cast<CFTypeRef>(value));
    } else {
        CFRelease(a->values[size_t(index)]);
        a->values[size_t(index)] = static_cast<CFTypeRef>(value);
    }
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index)
{
    auto* a = IfMutable(AsArray(array));
    if (!a || index < 0 || size_t(index) >= a->values.size()) return;
    CFTypeRef old = a->values[size_t(index)];
    // The slot is removed before the release, since releasing may destroy the object and run other
    // code, which must not find a dead pointer in the array.
    a->values.erase(a->values.begin() + index);
    CFRelease(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array)
{
    auto* a = IfMutable(AsArray(array));
    if (!a) return;
    std::vector<CFTypeRef> old;
    // Emptying the array first means that destruction started by these releases sees an array that
    // is already empty.
    old.swap(a->values);
    for (CFTypeRef v : old) CFRelease(v);
}

// ---------------------------------------------------------------------------------------------------------
// Dictionaries: entries in insertion order, found through a hash index.

namespace {

void DictionaryDestroy(KCFObject* object)
{
    auto* d = static_cast<DictionaryImpl*>(object);
    for (auto& e : d->entries) {
        CFRelease(e.key);
        CFRelease(e.value);
    }
    delete d;
}

// Gives the entry's position, or -1 for a null or unknown key. Different keys can share a hash, so
// each candidate under it is confirmed with CFEqual.
ptrdiff_t Find(const DictionaryImpl* d, CFTypeRef key)
{
    if (!key) return -1;
    CFHashCode h = CFHash(key);
    auto range = d->index.equal_range(h);
    for (auto it = range.first; it != range.second; ++it)
        if (CFEqual(d->entries[it->second].key, key)) return ptrdiff_t(it->second);
    return -1;
}

// Insertion order doesn't matter. Keys are unique within a dictionary, so with equal counts,
// finding each key of one in the other with an equal value is enough.
Boolean DictionaryEqual(CFTypeRef x, CFTypeRef y)
{
    auto* a = AsDictionary(x);
    auto* b = AsDictionary(y);
    if (a->entries.size() != b->entries.size()) return false;
    for (auto& e : a->entries) {
        ptrdiff_t i = Find(b, e.key);
        if (i < 0 || !CFEqual(e.value, b->entries[size_t(i)].value)) return false;
    }
    return true;
}

// Uses only the entry count, which DictionaryEqual also requires to match, so the order of
// insertion can't affect the hash.
CFHashCode DictionaryHash(CFTypeRef object) { return Mix(AsDictionary(object)->entries.size() + 0xd1c7); }

void DictionaryDescribe(CFTypeRef object, std::u16string& out)
{
    auto& entries = AsDictionary(object)->entries;
    DescribeContainer(out, u'{', u'}', entries, [&](const DictionaryImpl::Entry& e, bool) {
        Describe(e.key, out);
        AppendASCII(out, " = ");
        Describe(e.value, out);
        AppendASCII(out, ";\n");
    });
}

// A mutable string key could change under the index: the dictionary keeps its own immutable copy.
CFTypeRef RetainKey(CFTypeRef key)
{
    // Only strings are copied. Another mutable object used as a key, such as data or an array, is
    // shared and must not change while it is in the dictionary, or lookups will miss it.
    auto* s = AsString(key);
    if (s && s->isMutable) return MakeString(s->chars);
    return CFRetain(key);
}

// Replacing keeps the existing key object and the entry's position and changes just the value.
// With replace false an existing entry stays as it was; with add false an unknown key is ignored.
void Put(DictionaryImpl* d, CFTypeRef key, CFTypeRef value, bool replace, bool add)
{
    ptrdiff_t i = Find(d, key);
    if (i >= 0) {
        if (!replace) return;
        // The new value is retained first in case it is the very object being replaced.
        CFRetain(value);
        CFRelease(d->entries[size_t(i)].value);
        d->entries[size_t(i)].value = value;
        return;
    }
    if (!add) return;
    CFHashCode h = CFHash(key);
    // The hash is stored with the entry so that the index can be rebuilt later without hashing the
    // keys again. The index then records the position just filled, the last one.
    d->entries.push_back({h, RetainKey(key), CFRetain(value)});
    d->index.emplace(h, d->entries.size() - 1);
}

}  // namespace

namespace kcf {
const KCFClass kDictionaryClass{kDictionaryTypeID, "dictionary", DictionaryDestroy, DictionaryEqual, DictionaryHash,
                                DictionaryDescribe};
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks*, const CFDictionaryValueCallBacks*)
{
    if (numValues < 0 || (numValues > 0 && (!keys || !values))) return nullptr;
    for (CFIndex i = 0; i < numValues; ++i)
        if (!keys[i] || !values[i]) return nullptr;
    auto* d = new DictionaryImpl(false);
    // Entries go through Put, so a repeated key leaves one entry: keys a, b, a with values 1, 2, 3
    // give a = 3, then b = 2.
    for (CFIndex i = 0; i < numValues; ++i)
        Put(d, static_cast<CFTypeRef>(keys[i]), static_cast<CFTypeRef>(values[i]), true, true);
    return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*)
{
    return new DictionaryImpl(true);
}

// A null or foreign argument yields an empty mutable dictionary rather than null. The index can be
// copied as it is because the entries keep their positions, and the copy then takes its own
// references.
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef dict)
{
    auto* d = new DictionaryImpl(true);
    if (auto* source = AsDictionary(dict)) {
        d->entries = source->entries;
        d->index = source->index;
        for (auto& e : d->entries) {
            CFRetain(e.key);
            CFRetain(e.value);
        }
    }
    return d;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict)
{
    auto* d = AsDictionary(dict);
    return d ? CFIndex(d->entries.size()) : 0;
}

const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key)
{
    auto* d = AsDictionary(dict);
    if (!d) return nullptr;
    ptrdiff_t i = Find(d, static_cast<CFTypeRef>(key));
    return i < 0 ? nullptr : d->entries[size_t(i)].value;
}

// The output is written only when the key is found, so a caller's default survives a miss. Null
// values are refused on insertion, which is why null can mean absent here and in
// CFDictionaryContainsKey.
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value)
{
    const void* found = CFDictionaryGetValue(dict, key);
    if (found && value) *value = found;
    return found != nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key)
{
    return CFDictionaryGetValue(dict, key) != nullptr;
}

// Fills the arrays in insertion order with borrowed pointers. Each array given must have room for
// CFDictionaryGetCount items; pass null for one that isn't wanted.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values)
{
    auto* d = AsDictionary(dict);
    if (!d) return;
    for (size_t i = 0; i < d->entries.size(); ++i) {
        if (keys) keys[i] = d->entries[i].key;
        if (values) values[i] = d->entries[i].value;
    }
}

void CFDictionaryApplyFunction(CFDictionaryRef dict, CFDictionaryApplierFunction applier, void* context)
{
    auto* d = AsDictionary(dict);
    if (!d || !applier) return;
    // A snapshot, so that an applier that changes the dictionary cannot invalidate the walk.
    std::vector<DictionaryImpl::Entry> entries = d->entries;
    // The snapshot takes its own references, so an entry removed by the applier is still alive
    // when its turn comes. Entries added during the walk are not visited.
    for (auto& e : entries) {
        CFRetain(e.key);
        CFRetain(e.value);
    }
    for (auto& e : entries) applier(e.key, e.value, context);
    for (auto& e : entries) {
        CFRelease(e.key);
        CFRelease(e.value);
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value)
{
    auto* d = IfMutable(AsDictionary(dict));
    if (!d || !key) return;
    // Setting a null value removes the key, unlike CFDictionaryAddValue, which ignores null.
    if (!value) return CFDictionaryRemoveValue(dict, key);
    Put(d, static_cast<CFTypeRef>(key), static_cast<CFTypeRef>(value), true, true);
}

void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key, const void* value)
{
    auto* d = IfMutable(AsDictionary(dict));
    if (!d || !key || !value) return;
    Put(d, static_cast<CFTypeRef>(key), static_cast<CFTypeRef>(value), false, true);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key)
{
    auto* d = IfMutable(AsDictionary(dict));
    if (!d) return;
    ptrdiff_t i = Find(d, static_cast<CFTypeRef>(key));
    if (i < 0) return;
    // Copies the entry out so that its references can be released at the end, once the entries and
    // index agree again.
    DictionaryImpl::Entry old = d->entries[size_t(i)];
    d->entries.erase(d->entries.begin() + i);
    // Erasing shifts later entries down: removing position 1 of 4 turns positions 2 and 3 into 1
    // and 2. The whole index is rebuilt from the stored hashes, so one removal costs time
    // proportional to the dictionary's size.
    d->index.clear();
    for (size_t j = 0; j < d->entries.size(); ++j) d->index.emplace(d->entries[j].hash, j);
    CFRelease(old.key);
    CFRelease(old.value);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict)
{
    auto* d = IfMutable(AsDictionary(dict));
    if (!d) return;
    std::vector<DictionaryImpl::Entry> old;
    old.swap(d->entries);
    d->index.clear();
    for (auto& e : old) {
        CFRelease(e.key);
        CFRelease(e.value);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Data.

namespace {

void DataDestroy(KCFObject* object) { delete static_cast<DataImpl*>(object); }

Boolean DataEqual(CFTypeRef a, CFTypeRef b) { return AsData(a)->bytes == AsData(b)->bytes; }

// Reads at most the first 80 bytes, so large data hashes quickly. The full size is added in
// afterwards: blocks of 100 and 200 bytes with the same beginning still differ, while equal-sized
// blocks that differ only after byte 80 collide.
CFHashCode DataHash(CFTypeRef object)
{
    auto& bytes = AsData(object)->bytes;
    return HashBytes(bytes.data(), std::min<size_t>(bytes.size(), 80)) ^ bytes.size();
}

void DataDescribe(CFTypeRef object, std::u16string& out)
{
    static const char kHex[] = "0123456789abcdef";
    out.push_back(u'<');
    for (uint8_t b : AsData(object)->bytes) {
        out.push_back(char16_t(kHex[b >> 4]));
        out.push_back(char16_t(kHex[b & 15]));
    }
    out.push_back(u'>');
}

}  // namespace

namespace kcf {
const KCFClass kDataClass{kDataTypeID, "data", DataDestroy, DataEqual, DataHash, DataDescribe};
}

// Copies the bytes, so the caller's buffer may be reused at once. A null pointer is accepted with
// length 0 and gives empty data.
CFDataRef CFDataCreate(CFAllocatorRef, const uint8_t* bytes, CFIndex length)
{
    if (length < 0 || (length > 0 && !bytes)) return nullptr;
    auto* d = new DataImpl(false);
    d->bytes.assign(bytes, bytes + length);
    return d;
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex) { return new DataImpl(true); }

CFIndex CFDataGetLength(CFDataRef data)
{
    auto* d = AsData(data);
    return d ? CFIndex(d->bytes.size()) : 0;
}

// The pointer belongs to the data object. For mutable data, appending or changing the length may
// move the buffer, so fetch it again afterwards.
const uint8_t* CFDataGetBytePtr(CFDataRef data)
{
    auto* d = AsData(data);
    return d ? d->bytes.data() : nullptr;
}

uint8_t* CFDataGetMutableBytePtr(CFMutableDataRef data)
{
    auto* d = IfMutable(AsData(data));
    return d ? d->bytes.data() : nullptr;
}

// The source must not lie inside this object's own buffer, which may be moved while the bytes are
// inserted.
void CFDataAppendBytes(CFMutableDataRef data, const uint8_t* bytes, CFIndex length)
{
    auto* d = IfMutable(AsData(data));
    if (!d || !bytes || length <= 0) return;
    d->bytes.insert(d->bytes.end(), bytes, bytes + length);
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length)
{
    auto* d = IfMutable(AsData(data));
    if (!d || length < 0) return;
    // Growing fills the new bytes with zero; shrinking drops bytes from the end.
    d->bytes.resize(size_t(length), 0);
}

// ---------------------------------------------------------------------------------------------------------
// File URLs.

namespace {

void URLDestroy(KCFObject* object)
{
    auto* u = static_cast<URLImpl*>(object);
    // The string is made on demand by CFURLGetString and may still be null. Once stored, it is
    // owned by the URL.
    if (CFStringRef s = u->urlString.load(std::memory_order_acquire)) CFRelease(s);
    delete u;
}

// The directory flag counts: the same path as a file and as a directory gives unequal URLs.
// URLHash leaves the flag out, which costs only a collision between the two.
Boolean URLEqual(CFTypeRef a, CFTypeRef b)
{
    return AsURL(a)->path == AsURL(b)->path && AsURL(a)->isDirectory == AsURL(b)->isDirectory;
}

CFHashCode URLHash(CFTypeRef object) { return HashBytes(AsURL(object)->path.data(), AsURL(object)->path.size()); }

void URLDescribe(CFTypeRef object, std::u16string& out) { out += Chars(CFURLGetString(AsURL(object))); }

// An absolute path with single separators, no "." components and no trailing separator.
std::string Normalise(std::string_view path)
{
    std::string result;
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) result = cwd;
    }
    size_t i = 0;
    // Skipping empty parts removes doubled and trailing separators: "/a//./b/" becomes "/a/b". A
    // ".." part is kept as it stands. The loop may start at the very end of the path, where substr
    // still validly gives an empty part.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        if (!part.empty() && part != ".") {
            result += '/';
            result += part;
        }
        i = j + 1;
    }
    if (result.empty()) result = "/";
    return result;
}

CFURLRef MakeURL(std::string_view path, bool isDirectory)
{
    // A zero byte would end the path early for any function taking a C string, so such a path is
    // refused, as is an empty one.
    if (path.empty() || path.find('\0') != std::string_view::npos) return nullptr;
    return new URLImpl(Normalise(path), isDirectory);
}

}  // namespace

namespace kcf {
const KCFClass kURLClass{kURLTypeID, "url", URLDestroy, URLEqual, URLHash, URLDescribe};
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle, Boolean isDirectory)
{
    if (!AsString(filePath)) return nullptr;
    std::string utf8;
    if (!EncodeUTF8(Chars(filePath), utf8, true)) return nullptr;
    return MakeURL(utf8, isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const uint8_t* path, CFIndex length,
                                                 Boolean isDirectory)
{
    if (!path || length <= 0) return nullptr;
    return MakeURL(std::string_view(reinterpret_cast<const char*>(path), size_t(length)), isDirectory);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory)
{
    auto* u = AsURL(url);
    std::string utf8;
    if (!u || !AsString(component) || !EncodeUTF8(Chars(component), utf8, true)) return nullptr;
    // The joined path is normalised again, so appending "x" to "/" gives "/x" and not "//x". A
    // component may itself contain separators and then adds several levels; an empty one leaves
    // the path as it was.
    return MakeURL(u->path + "/" + utf8, isDirectory);
}

// Cuts at the last separator and marks the result as a directory: "/a/b" gives "/a". Both "/a" and
// "/" give "/", so repeated calls stop at the root.
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url)
{
    auto* u = AsURL(url);
    if (!u) return nullptr;
    size_t slash = u->path.rfind('/');
    return MakeURL(slash == 0 || slash == std::string::npos ? "/" : u->path.substr(0, slash), true);
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle)
{
    auto* u = AsURL(url);
    return u ? MakeStringFromUTF8(u->path) : nullptr;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url)
{
    auto* u = AsURL(url);
    if (!u) return nullptr;
    // The root has nothing after its separator, so it is returned as "/" instead of an empty name.
    if (u->path == "/") return MakeStringFromUTF8("/");
    return MakeStringFromUTF8(std::string_view(u->path).substr(u->path.rfind('/') + 1));
}

// The string is made on first use and kept by the URL. The result is borrowed: it lives as long as
// the URL, and the caller must not release it.
CFStringRef CFURLGetString(CFURLRef url)
{
    auto* u = AsURL(url);
    if (!u) return nullptr;
    if (CFStringRef s = u->urlString.load(std::memory_order_acquire)) return s;
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "file://";
    for (unsigned char c : u->path) {
        // Bytes outside this set are written as % and two hex digits, so a space becomes %20 and a
        // two-byte UTF-8 letter becomes two such groups. strchr would also match a zero byte, but
        // MakeURL lets none into the path given to it.
        if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
            text += char(c);
        } else {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    // The stored path has no trailing separator, so the directory flag supplies one here. The root
    // already ends in one.
    if (u->isDirectory && u->path != "/") text += '/';
    CFStringRef made = MakeStringFromUTF8(text);
    CFStringRef expected = nullptr;
    // Two threads may race to make it; the loser's copy is dropped.
    if (!u->urlString.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        CFRelease(made);
        // The failed exchange has put the winner's string into expected, so both threads return
        // the same object.
        return expected;
    }
    return made;
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, uint8_t* buffer, CFIndex maxBufLen)
{
    auto* u = AsURL(url);
    if (!buffer || maxBufLen <= 0) return false;
    // The buffer is made an empty C string before the other checks, so later failures leave it
    // terminated. The size must include the terminator: a path of 10 bytes needs a buffer of at
    // least 11.
    buffer[0] = 0;
    if (!u || CFIndex(u->path.size()) >= maxBufLen) return false;
    std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
    return true;
}

Boolean CFURLHasDirectoryPath(CFURLRef url)
{
    auto* u = AsURL(url);
    return u && u->isDirectory;
}

// ---------------------------------------------------------------------------------------------------------
// Errors.

namespace {

void ErrorDestroy(KCFObject* object)
{
    auto* e = static_cast<ErrorImpl*>(object);
    CFRelease(e->description);
    delete e;
}

Boolean ErrorEqual(CFTypeRef a, CFTypeRef b)
{
    return AsError(a)->code == AsError(b)->code && CFEqual(AsError(a)->description, AsError(b)->description);
}

// Hashes the code alone, since equal errors must have equal codes. Errors that differ only in
// description collide and are told apart by ErrorEqual.
CFHashCode ErrorHash(CFTypeRef object) { return Mix(uint64_t(uint32_t(AsError(object)->code))); }

void ErrorDescribe(CFTypeRef object, std::u16string& out) { out += Chars(AsError(object)->description); }

}  // namespace

namespace kcf {
const KCFClass kErrorClass{kErrorTypeID, "error", ErrorDestroy, ErrorEqual, ErrorHash, ErrorDescribe};
}

CFErrorRef KCFErrorCreate(OSStatus code, CFStringRef description)
{
    // Either branch yields a reference that the error takes over and ErrorDestroy releases.
    // Copying keeps later edits to a mutable string out of the error. A substitute string is used
    // when none was given, because CFEqual treats two nulls as unequal and separate errors could
    // then not match.
    CFStringRef text = AsString(description) ? CFStringCreateCopy(nullptr, description) : MakeString(u"");
    return new ErrorImpl(code, text);
}

OSStatus CFErrorGetCode(CFErrorRef error)
{
    auto* e = AsError(error);
    return e ? e->code : 0;
}

// Adds a reference for the caller, who must release it; the string therefore outlives the error if
// needed.
CFStringRef CFErrorCopyDescription(CFErrorRef error)
{
    auto* e = AsError(error);
    return e ? static_cast<CFStringRef>(CFRetain(e->description)) : nullptr;
}
