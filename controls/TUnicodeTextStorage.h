// The edit field's text: UTF-16 code units in a buffer that grows to exactly the size it needs.
// Offsets and counts are code units. A failed growth leaves the text as it was.
#pragma once

#include <cstdint>

#include "platform/core/CoreObjects.h"

class TUnicodeTextStorage {
public:
    TUnicodeTextStorage() = default;
    virtual ~TUnicodeTextStorage();
    TUnicodeTextStorage(const TUnicodeTextStorage&) = delete;
    TUnicodeTextStorage& operator=(const TUnicodeTextStorage&) = delete;

    bool ReserveSpace(uint32_t n);
    bool Allocate(uint32_t n);

    void SetString(CFStringRef string);
    void SetText(const UniChar* characters, uint32_t count);
    CFStringRef GetString() const;  // a new string; the caller releases it

    void InsertString(uint32_t offset, CFStringRef string);
    void InsertText(uint32_t offset, const UniChar* characters, uint32_t count);
    void Delete(uint32_t offset, uint32_t count);

    const UniChar* GetChars() const { return mChars; }
    uint32_t GetLength() const { return mLength; }
    uint32_t GetCapacity() const { return mCapacity; }

private:
    UniChar* mChars = nullptr;
    uint32_t mLength = 0;
    uint32_t mCapacity = 0;
};
