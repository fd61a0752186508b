// The saved-state dictionary: keys, their kinds, and the strict reading of a state handed in by a host.
#include "platform/au/SavedState.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Turns a component's identity and parameter values into a property-list dictionary and reads one
// back, refusing the whole state at the first entry that doesn't fit. Creation fills an inner
// dictionary keyed by decimal parameter ID, then an outer one holding five numbers and that inner
// dictionary. Reading goes the other way: outer kind, format version, identity, component version,
// then each parameter. Values read are gathered in a local vector and reach the caller only once
// every one has passed.
CFTypeRef Value(CFDictionaryRef dict, CFStringRef key) { return static_cast<CFTypeRef>(CFDictionaryGetValue(dict, key)); }

CFNumberRef NewSInt64(int64_t v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }

bool IsKind(CFTypeRef value, CFTypeID type) { return value && CFGetTypeID(value) == type; }

// A number holding a whole value in [lo, hi].
bool WholeNumber(CFTypeRef value, int64_t lo, int64_t hi, int64_t& out)
{
    // A missing key arrives as null and fails here too. Integer and floating-point numbers both
    // pass if whole: 1.0 counts as 1, 2.5 is refused. Reading through a double is exact for the
    // limits used in this file, the largest being 4294967295.
    if (!IsKind(value, CFNumberGetTypeID())) return false;
    double d = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &d);
    // The range test comes before the cast, because converting an out-of-range double to int64_t
    // is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(lo) || d > double(hi)) return false;
    out = int64_t(d);
    return true;
}

// A parameter key: the decimal ID, digits only, no leading zeros, within 32 bits.
bool ParameterKey(CFTypeRef key, AudioUnitParameterID& out)
{
    if (!IsKind(key, CFStringGetTypeID())) return false;
    std::string s = KCFStringToUTF8(static_cast<CFStringRef>(key));
    // Ten characters is the length of 4294967295, so the sum below can't overflow 64 bits.
    // Refusing "07" while taking "0" gives each ID one spelling, so two keys can't name the same
    // parameter.
    if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    // Ten digits can still be too large: 4294967296 passes the length test and stops here.
    if (v > UINT32_MAX) return false;
    out = AudioUnitParameterID(v);
    return true;
}

}  // namespace

CFPropertyListRef KSavedStateCreate(const ComponentDescription& desc, UInt32 version,
                                    const std::vector<KSavedStateParameter>& values)
{
    KCFHolder<CFMutableDictionaryRef> params(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (!params) return nullptr;
    // If an ID occurs twice in the list, the later value replaces the earlier one.
    for (const auto& v : values) {
        KCFHolder<CFStringRef> key(KCFStringCreateWithUTF8(std::to_string(v.id)));
        KCFHolder<CFNumberRef> value(CFNumberCreate(nullptr, kCFNumberFloat32Type, &v.value));
        if (!key || !value) return nullptr;
        CFDictionarySetValue(params.get(), key.get(), value.get());
    }
    KCFHolder<CFMutableDictionaryRef> state(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (!state) return nullptr;
    // Held as 64-bit so that codes with the top bit set stay positive: 0x80000000 is stored as
    // 2147483648. As a signed 32-bit number it would be negative and fail the lower bound of 0
    // when read back.
    const std::pair<const char*, int64_t> numbers[] = {
        {"state-version", kSavedStateFormatVersion},
        {"type", desc.componentType},
        {"subtype", desc.componentSubType},
        {"manufacturer", desc.componentManufacturer},
        {"version", version},
    };
    for (const auto& [name, v] : numbers) {
        KCFHolder<CFNumberRef> number(NewSInt64(v));
        if (!number) return nullptr;
        CFDictionarySetValue(state.get(), KCFStringMakeConstant(name), number.get());
    }
    CFDictionarySetValue(state.get(), CFSTR("parameters"), params.get());
    return state.release();
}

OSStatus KSavedStateRead(CFPropertyListRef state, const ComponentDescription& desc,
                         std::vector<KSavedStateParameter>& out)
{
    out.clear();
    constexpr OSStatus bad = kAudioUnitErr_InvalidPropertyValue;
    if (!IsKind(state, CFDictionaryGetTypeID())) return bad;
    CFDictionaryRef dict = static_cast<CFDictionaryRef>(state);

    int64_t v = 0;
    if (!WholeNumber(Value(dict, CFSTR("state-version")), 1, INT32_MAX, v) ||
        v != kSavedStateFormatVersion)
        return bad;
    const std::pair<const char*, uint32_t> identity[] = {
        {"type", desc.componentType},
        {"subtype", desc.componentSubType},
        {"manufacturer", desc.componentManufacturer},
    };
    for (const auto& [name, expected] : identity) {
        if (!WholeNumber(Value(dict, KCFStringMakeConstant(name)), 0, UINT32_MAX, v) ||
            uint32_t(v) != expected)
            return bad;
    }
    // Must be present and in range but isn't compared, so a state saved by another version of the
    // same component is accepted.
    if (!WholeNumber(Value(dict, CFSTR("version")), 0, UINT32_MAX, v)) return bad;

    CFTypeRef params = Value(dict, CFSTR("parameters"));
    if (!IsKind(params, CFDictionaryGetTypeID())) return bad;
    CFDictionaryRef p = static_cast<CFDictionaryRef>(params);
    const CFIndex count = CFDictionaryGetCount(p);
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    // Both arrays are filled in the same order, so index i pairs a key with its value. An empty
    // dictionary skips the loop and succeeds with no values.
    CFDictionaryGetKeysAndValues(p, keys.data(), values.data());
    std::vector<KSavedStateParameter> read;
    read.reserve(size_t(count));
    for (CFIndex i = 0; i < count; ++i) {
        KSavedStateParameter entry;
        CFTypeRef value = static_cast<CFTypeRef>(values[size_t(i)]);
        if (!ParameterKey(static_cast<CFTypeRef>(keys[size_t(i)]), entry.id) || !IsKind(value, CFNumberGetTypeID()))
            return bad;
        double d = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &d);
        // Checked while still a double: 1e39 is finite here but has no finite Float32.
        if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return bad;
        entry.value = Float32(d);
        read.push_back(entry);
    }
    out.swap(read);
    return noErr;
}
