// The inside of the core objects, shared by the files of platform/core only: each kind's class record
// (type, destruction, equality, hash, description) and the layout behind each Ref.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/CoreObjects.h"

struct KCFClass {
    CFTypeID typeID;
    const char* name;
    void (*destroy)(KCFObject* object);
    Boolean (*equal)(CFTypeRef a, CFTypeRef b);  // both of this class
    CFHashCode (*hash)(CFTypeRef object);
    void (*describe)(CFTypeRef object, std::u16string& out);
};

namespace kcf {

enum : CFTypeID {
    kStringTypeID = 1,
    kNumberTypeID,
    kBooleanTypeID,
    kArrayTypeID,
    kDictionaryTypeID,
    kDataTypeID,
    kURLTypeID,
    kErrorTypeID,
    kBundleTypeID,
};

extern const KCFClass kStringClass;
extern const KCFClass kNumberClass;
extern const KCFClass kBooleanClass;
extern const KCFClass kArrayClass;
extern const KCFClass kDictionaryClass;
extern const KCFClass kDataClass;
extern const KCFClass kURLClass;
extern const KCFClass kErrorClass;

struct StringImpl final : KCFString {
    StringImpl(std::u16string text, bool mutableObject, CFIndex retainCount = 1)
        : KCFString(&kStringClass, retainCount), chars(std::move(text)), isMutable(mutableObject)
    {
    }
    std::u16string chars;
    const bool isMutable;
};

struct NumberImpl final : KCFNumber {
    NumberImpl(CFNumberType t, bool isFloat, int64_t i, double d)
        : KCFNumber(&kNumberClass, 1), type(t), floatValue(isFloat), intValue(i), doubleValue(d)
    {
    }
    const CFNumberType type;
    const bool floatValue;
    const int64_t intValue;  // used when !floatValue
    const double doubleValue;  // used when floatValue
};

struct BooleanImpl final : KCFBoolean {
    constexpr explicit BooleanImpl(bool v) : KCFBoolean(&kBooleanClass, -1), value(v) {}
    const bool value;
};

struct ArrayImpl final : KCFArray {
    explicit ArrayImpl(bool mutableObject) : KCFArray(&kArrayClass, 1), isMutable(mutableObject) {}
    std::vector<CFTypeRef> values;  // each retained
    bool isMutable;
};

struct DictionaryImpl final : KCFDictionary {
    explicit DictionaryImpl(bool mutableObject) : KCFDictionary(&kDictionaryClass, 1), isMutable(mutableObject) {}
    struct Entry {
        CFHashCode hash;
        CFTypeRef key;  // retained
        CFTypeRef value;  // retained
    };
    std::vector<Entry> entries;  // insertion order
    std::unordered_multimap<CFHashCode, size_t> index;  // hash to position in entries
    bool isMutable;
};

struct DataImpl final : KCFData {
    explicit DataImpl(bool mutableObject) : KCFData(&kDataClass, 1), isMutable(mutableObject) {}
    std::vector<uint8_t> bytes;
    const bool isMutable;
};

struct URLImpl final : KCFURL {
    URLImpl(std::string p, bool directory) : KCFURL(&kURLClass, 1), path(std::move(p)), isDirectory(directory) {}
    const std::string path;  // absolute, UTF-8, no trailing slash except for "/"
    const bool isDirectory;
    mutable std::atomic<CFStringRef> urlString{nullptr};  // made on first CFURLGetString
};

struct ErrorImpl final : KCFError {
    ErrorImpl(OSStatus c, CFStringRef d) : KCFError(&kErrorClass, 1), code(c), description(d) {}
    const OSStatus code;
    const CFStringRef description;  // retained
};

// The object as its kind, or null when it is another kind (or null).
inline bool IsA(CFTypeRef object, const KCFClass& objectClass) { return object && object->mClass == &objectClass; }

template <typename Impl>
Impl* As(CFTypeRef object, const KCFClass& objectClass)
{
    return IsA(object, objectClass) ? static_cast<Impl*>(const_cast<KCFObject*>(object)) : nullptr;
}
inline StringImpl* AsString(CFTypeRef o) { return As<StringImpl>(o, kStringClass); }
inline NumberImpl* AsNumber(CFTypeRef o) { return As<NumberImpl>(o, kNumberClass); }
inline BooleanImpl* AsBoolean(CFTypeRef o) { return As<BooleanImpl>(o, kBooleanClass); }
inline ArrayImpl* AsArray(CFTypeRef o) { return As<ArrayImpl>(o, kArrayClass); }
inline DictionaryImpl* AsDictionary(CFTypeRef o) { return As<DictionaryImpl>(o, kDictionaryClass); }
inline DataImpl* AsData(CFTypeRef o) { return As<DataImpl>(o, kDataClass); }
inline URLImpl* AsURL(CFTypeRef o) { return As<URLImpl>(o, kURLClass); }
inline ErrorImpl* AsError(CFTypeRef o) { return As<ErrorImpl>(o, kErrorClass); }

// The object when it may be changed; null for an immutable one, so edits to it do nothing.
template <typename Impl>
Impl* IfMutable(Impl* object)
{
    return object && object->isMutable ? object : nullptr;
}

// UTF-8 to UTF-16; false for malformed UTF-8 (overlong forms, surrogates, beyond U+10FFFF, cut sequences).
bool DecodeUTF8(std::string_view utf8, std::u16string& out);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, or makes the call fail when strict.
bool EncodeUTF8(std::u16string_view utf16, std::string& out, bool strict);

CFStringRef MakeString(std::u16string chars);
CFStringRef MakeStringFromUTF8(std::string_view utf8);  // null for malformed UTF-8
const std::u16string& Chars(CFStringRef string);  // empty for null or a non-string
void AppendASCII(std::u16string& out, std::string_view ascii);
void Describe(CFTypeRef object, std::u16string& out);

// Equal numbers of different types hash alike.
CFHashCode HashNumber(CFTypeRef number);

}  // namespace kcf
