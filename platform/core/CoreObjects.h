// Core objects: reference-counted strings, numbers, booleans, arrays, dictionaries, data and URLs, and
// property lists. The names follow the platform's core-object interface so the system's own code reads as
// written for it.
//
// Ownership: a function whose name holds Create or Copy hands the caller a reference, which the caller
// releases with CFRelease; a Get function hands out a borrowed reference. Containers retain what they hold.
// Reference counts are atomic, so objects may be retained and released from any thread; mutation of one
// object from two threads at once is not supported.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

typedef int32_t OSStatus;
typedef int16_t OSErr;
typedef uint8_t Boolean;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef uint16_t UniChar;
typedef uint32_t FourCharCode;
typedef FourCharCode OSType;
typedef double CFTimeInterval;
typedef double CFAbsoluteTime;

enum : Boolean { kFalse = 0, kTrue = 1 };
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
enum : OSStatus { noErr = 0 };

struct CFRange {
    CFIndex location;
    CFIndex length;
};
inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }
enum : CFIndex { kCFNotFound = -1 };

typedef enum : CFIndex { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 } CFComparisonResult;
typedef uint32_t CFStringCompareFlags;
enum : CFStringCompareFlags { kCFCompareCaseInsensitive = 1, kCFCompareBackwards = 4, kCFCompareAnchored = 8 };

// Opaque object kinds. Every Ref below is also a CFTypeRef.
struct KCFObject;
typedef const KCFObject* CFTypeRef;
typedef const struct KCFString* CFStringRef;
typedef struct KCFString* CFMutableStringRef;
typedef const struct KCFNumber* CFNumberRef;
typedef const struct KCFBoolean* CFBooleanRef;
typedef const struct KCFArray* CFArrayRef;
typedef struct KCFArray* CFMutableArrayRef;
typedef const struct KCFDictionary* CFDictionaryRef;
typedef struct KCFDictionary* CFMutableDictionaryRef;
typedef const struct KCFData* CFDataRef;
typedef struct KCFData* CFMutableDataRef;
typedef const struct KCFURL* CFURLRef;
typedef const struct KCFError* CFErrorRef;
typedef CFTypeRef CFPropertyListRef;
typedef const void* CFAllocatorRef;  // always null: there is one allocator
#define kCFAllocatorDefault nullptr

// The head every object starts with, defined here so that each Ref converts to CFTypeRef as callers
// expect. Its fields belong to the implementation; use the functions below.
struct KCFClass;
struct KCFObject {
    constexpr KCFObject(const KCFClass* objectClass, CFIndex retainCount) noexcept
        : mClass(objectClass), mRetainCount(retainCount)
    {
    }
    KCFObject(const KCFObject&) = delete;
    KCFObject& operator=(const KCFObject&) = delete;

    const KCFClass* const mClass;
    mutable std::atomic<CFIndex> mRetainCount;  // negative: immortal, retain and release do nothing
};
struct KCFString : KCFObject {
    using KCFObject::KCFObject;
};
struct KCFNumber : KCFObject {
    using KCFObject::KCFObject;
};
struct KCFBoolean : KCFObject {
    using KCFObject::KCFObject;
};
struct KCFArray : KCFObject {
    using KCFObject::KCFObject;
};
struct KCFDictionary : KCFObject {
    using KCFObject::KCFObject;
};
struct KCFData : KCFObject {
    using KCFObject::KCFObject;
};
struct KCFURL : KCFObject {
    using KCFObject::KCFObject;
};
struct KCFError : KCFObject {
    using KCFObject::KCFObject;
};

// ---------------------------------------------------------------------------------------------------------
// Any object.

CFTypeRef CFRetain(CFTypeRef object);  // returns object; null is not allowed
void CFRelease(CFTypeRef object);      // null is not allowed
CFIndex CFGetRetainCount(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CFHashCode CFHash(CFTypeRef object);
// A readable description: a string is itself, a number its value; what %@ in a format prints.
CFStringRef CFCopyDescription(CFTypeRef object);

CFTypeID CFStringGetTypeID();
CFTypeID CFNumberGetTypeID();
CFTypeID CFBooleanGetTypeID();
CFTypeID CFArrayGetTypeID();
CFTypeID CFDictionaryGetTypeID();
CFTypeID CFDataGetTypeID();
CFTypeID CFURLGetTypeID();
CFTypeID CFErrorGetTypeID();

// Releases an object if it is not null.
inline void CFSafeRelease(CFTypeRef object)
{
    if (object) CFRelease(object);
}

// The same calls for the untyped pointers that container getters hand out.
inline CFTypeRef CFRetain(const void* object) { return CFRetain(static_cast<CFTypeRef>(object)); }
inline void CFRelease(const void* object) { CFRelease(static_cast<CFTypeRef>(object)); }
inline void CFSafeRelease(const void* object) { CFSafeRelease(static_cast<CFTypeRef>(object)); }
inline CFIndex CFGetRetainCount(const void* object) { return CFGetRetainCount(static_cast<CFTypeRef>(object)); }
inline CFTypeID CFGetTypeID(const void* object) { return CFGetTypeID(static_cast<CFTypeRef>(object)); }
inline CFHashCode CFHash(const void* object) { return CFHash(static_cast<CFTypeRef>(object)); }
inline Boolean CFEqual(const void* a, const void* b)
{
    return CFEqual(static_cast<CFTypeRef>(a), static_cast<CFTypeRef>(b));
}

// ---------------------------------------------------------------------------------------------------------
// Strings: UTF-16 code units inside, UTF-8 and ASCII at the edges.

typedef uint32_t CFStringEncoding;
enum : CFStringEncoding {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
    kCFStringEncodingUTF16 = 0x0100,
    kCFStringEncodingISOLatin1 = 0x0201,
};

// A constant string: created on first use, never freed, retain and release do nothing to it.
// The first use of a literal takes a short lock; later uses of the same literal take no lock and allocate
// nothing, so a render thread may use constants that were made before it runs.
CFStringRef KCFStringMakeConstant(const char* utf8);
#define CFSTR(literal) KCFStringMakeConstant("" literal "")

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cString, CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const uint8_t* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars);
CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...);
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                                 CFStringRef format, va_list arguments);
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef string);
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef string, CFRange range);
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength, CFStringRef string);

CFIndex CFStringGetLength(CFStringRef string);  // UTF-16 code units
UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index);
void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer);
const UniChar* CFStringGetCharactersPtr(CFStringRef string);  // never null for our strings
// Copies the string, zero-terminated, into buffer; false (and an empty buffer, when it has room) if it
// does not fit or cannot be represented in the encoding.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
int32_t CFStringGetIntValue(CFStringRef string);  // leading integer, 0 when there is none
double CFStringGetDoubleValue(CFStringRef string);
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);
Boolean CFStringHasPrefix(CFStringRef string, CFStringRef prefix);
Boolean CFStringHasSuffix(CFStringRef string, CFStringRef suffix);
CFRange CFStringFind(CFStringRef string, CFStringRef toFind, CFStringCompareFlags options);
CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef string, CFStringRef separator);

void CFStringAppend(CFMutableStringRef string, CFStringRef appended);
void CFStringAppendCString(CFMutableStringRef string, const char* cString, CFStringEncoding encoding);
void CFStringAppendCharacters(CFMutableStringRef string, const UniChar* chars, CFIndex numChars);
void CFStringReplace(CFMutableStringRef string, CFRange range, CFStringRef replacement);
void CFStringDelete(CFMutableStringRef string, CFRange range);
void CFStringInsert(CFMutableStringRef string, CFIndex index, CFStringRef inserted);
void CFStringReplaceAll(CFMutableStringRef string, CFStringRef replacement);

// ---------------------------------------------------------------------------------------------------------
// Numbers and booleans.

typedef CFIndex CFNumberType;
enum : CFNumberType {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
};

CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* valuePtr);
// Converts to the requested type; false when the conversion is lossy (the value is still stored).
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
Boolean CFNumberIsFloatType(CFNumberRef number);
CFNumberType CFNumberGetType(CFNumberRef number);

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
Boolean CFBooleanGetValue(CFBooleanRef boolean);

// ---------------------------------------------------------------------------------------------------------
// Arrays and dictionaries. The callback records exist for call compatibility: containers always retain
// objects and compare keys with CFEqual.

struct CFArrayCallBacks {
    CFIndex version;
};
struct CFDictionaryKeyCallBacks {
    CFIndex version;
};
struct CFDictionaryValueCallBacks {
    CFIndex version;
};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
CFArrayRef CFArrayCreateCopy(CFAllocatorRef alloc, CFArrayRef array);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity, const CFArrayCallBacks* callBacks);
CFIndex CFArrayGetCount(CFArrayRef array);
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);  // null when out of range
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value);
void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index);
void CFArrayRemoveAllValues(CFMutableArrayRef array);

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity, CFDictionaryRef dict);
CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key);  // borrowed; null when absent
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value);
Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key);
// Keys and values in insertion order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values);
typedef void (*CFDictionaryApplierFunction)(const void* key, const void* value, void* context);
void CFDictionaryApplyFunction(CFDictionaryRef dict, CFDictionaryApplierFunction applier, void* context);
void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value);
void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key, const void* value);  // only if absent
void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key);
void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict);

// ---------------------------------------------------------------------------------------------------------
// Data.

CFDataRef CFDataCreate(CFAllocatorRef alloc, const uint8_t* bytes, CFIndex length);
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
CFIndex CFDataGetLength(CFDataRef data);
const uint8_t* CFDataGetBytePtr(CFDataRef data);
uint8_t* CFDataGetMutableBytePtr(CFMutableDataRef data);
void CFDataAppendBytes(CFMutableDataRef data, const uint8_t* bytes, CFIndex length);
void CFDataSetLength(CFMutableDataRef data, CFIndex length);

// ---------------------------------------------------------------------------------------------------------
// URLs: file URLs only.

typedef CFIndex CFURLPathStyle;
enum : CFURLPathStyle { kCFURLPOSIXPathStyle = 0 };

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath, CFURLPathStyle style,
                                       Boolean isDirectory);
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const uint8_t* path, CFIndex length,
                                                 Boolean isDirectory);
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef alloc, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory);
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef alloc, CFURLRef url);
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);
CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
CFStringRef CFURLGetString(CFURLRef url);  // "file:///…"
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, uint8_t* buffer, CFIndex maxBufLen);
Boolean CFURLHasDirectoryPath(CFURLRef url);

// ---------------------------------------------------------------------------------------------------------
// Errors (what property-list parsing reports).

CFErrorRef KCFErrorCreate(OSStatus code, CFStringRef description);
OSStatus CFErrorGetCode(CFErrorRef error);
CFStringRef CFErrorCopyDescription(CFErrorRef error);

// ---------------------------------------------------------------------------------------------------------
// Property lists: strings, numbers, booleans, data, arrays and dictionaries with string keys, in the XML
// property-list format.

typedef CFIndex CFPropertyListFormat;
enum : CFPropertyListFormat { kCFPropertyListXMLFormat_v1_0 = 100 };
typedef uint32_t CFOptionFlags;
enum : CFOptionFlags { kCFPropertyListImmutable = 0, kCFPropertyListMutableContainers = 1 };

// Returns null and, when error is given, an error naming the line, for malformed input or an object that a
// property list cannot hold.
CFDataRef CFPropertyListCreateData(CFAllocatorRef alloc, CFPropertyListRef plist, CFPropertyListFormat format,
                                   CFOptionFlags options, CFErrorRef* error);
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef alloc, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error);
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);
// A copy all the way down; containers mutable with kCFPropertyListMutableContainers. Null for an object
// a property list cannot hold.
CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef alloc, CFPropertyListRef plist, CFOptionFlags options);

// Error codes of property-list data; file errors are negative errno values.
enum : OSStatus { kCFPropertyListReadCorruptError = 3840, kCFPropertyListWriteInvalidError = 3851 };

// Reads or writes a property-list file. Reading returns null (and an error) for a missing, unreadable or
// malformed file. Writing goes through a temporary file in the same folder that is flushed and renamed over
// the old one, so a failure leaves the previous file whole; it returns a status.
CFPropertyListRef KCFPropertyListCreateFromFile(const char* path, CFErrorRef* error);
// The status is 0, or the failing system call's error as a negative errno (-EINVAL for a value a
// property list cannot hold).
OSStatus KCFPropertyListWriteToFile(CFPropertyListRef plist, const char* path);

// ---------------------------------------------------------------------------------------------------------
// Small conveniences of ours for C++ callers.

// Holds one reference and releases it at scope end.
template <typename Ref>
class KCFHolder {
public:
    KCFHolder() = default;
    explicit KCFHolder(Ref ref) : mRef(ref) {}
    ~KCFHolder() { reset(); }
    KCFHolder(const KCFHolder&) = delete;
    KCFHolder& operator=(const KCFHolder&) = delete;
    KCFHolder(KCFHolder&& other) noexcept : mRef(other.release()) {}
    KCFHolder& operator=(KCFHolder&& other) noexcept
    {
        if (this != &other) {
            reset();
            mRef = other.release();
        }
        return *this;
    }
    Ref get() const { return mRef; }
    operator Ref() const { return mRef; }
    explicit operator bool() const { return mRef != nullptr; }
    Ref release()
    {
        Ref r = mRef;
        mRef = nullptr;
        return r;
    }
    void reset(Ref ref = nullptr)
    {
        if (mRef) CFRelease(mRef);
        mRef = ref;
    }
    Ref* out()
    {
        reset();
        return &mRef;
    }

private:
    Ref mRef = nullptr;
};

// UTF-8 copy of a string; empty for null.
std::string KCFStringToUTF8(CFStringRef string);
CFStringRef KCFStringCreateWithUTF8(const std::string& utf8);
