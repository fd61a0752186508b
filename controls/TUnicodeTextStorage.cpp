// The edit field's growable UTF-16 buffer.
#include "controls/TUnicodeTextStorage.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Keeps UTF-16 units in one heap block, with a length and a capacity and no terminator. Growth
// goes through ReserveSpace to Allocate, which may move the block, so earlier pointers into it go
// stale. A failed growth leaves the text unchanged, and the void methods report nothing; callers
// compare lengths to find out.
TUnicodeTextStorage::~TUnicodeTextStorage() { std::free(mChars); }

// Never shrinks the block, and grows it to exactly n units.
bool TUnicodeTextStorage::ReserveSpace(uint32_t n)
{
    if (mCapacity >= n) return true;
    return Allocate(n) && mCapacity == n;
}

bool TUnicodeTextStorage::Allocate(uint32_t n)
{
    // Handled apart because realloc with size 0 does not behave the same everywhere.
    if (n == 0) {
        std::free(mChars);
        mChars = nullptr;
        mCapacity = 0;
        mLength = 0;
        return true;
    }
    // Held separately, since a failed realloc returns null and leaves the old block valid.
    void* grown = std::realloc(mChars, size_t(n) * sizeof(UniChar));
    if (!grown) return false;
    mChars = static_cast<UniChar*>(grown);
    mCapacity = n;
    if (mLength > n) mLength = n;
    return true;
}

void TUnicodeTextStorage::SetText(const UniChar* characters, uint32_t count)
{
    if (count > 0 && !characters) return;
    if (!ReserveSpace(count)) return;
    // The source may lie inside our own buffer.
    if (count > 0) std::memmove(mChars, characters, size_t(count) * sizeof(UniChar));
    mLength = count;
}

void TUnicodeTextStorage::SetString(CFStringRef string)
{
    if (!string) return;
    CFIndex length = CFStringGetLength(string);
    if (length < 0 || uint64_t(length) > UINT32_MAX) return;
    SetText(CFStringGetCharactersPtr(string), uint32_t(length));
}

CFStringRef TUnicodeTextStorage::GetString() const
{
    static const UniChar kNone = 0;
    return CFStringCreateWithCharacters(nullptr, mChars ? mChars : &kNone, CFIndex(mLength));
}

void TUnicodeTextStorage::InsertString(uint32_t offset, CFStringRef string)
{
    if (!string) return;
    CFIndex length = CFStringGetLength(string);
    if (length <= 0 || uint64_t(length) > UINT32_MAX) return;
    InsertText(offset, CFStringGetCharactersPtr(string), uint32_t(length));
}

void TUnicodeTextStorage::InsertText(uint32_t offset, const UniChar* characters, uint32_t count)
{
    if (count == 0 || !characters) return;
    // An offset past the end appends.
    if (offset > mLength) offset = mLength;
    if (uint64_t(mLength) + count > UINT32_MAX) return;
    // Growing may move the buffer away from characters that point into it.
    std::vector<UniChar> copy;
    if (mChars && characters >= mChars && characters < mChars + mCapacity) {
        copy.assign(characters, characters + count);
        characters = copy.data();
    }
    if (!ReserveSpace(mLength + count)) return;
    // Inserting 2 units at 1 in "abcd" first moves 3 units from 1 to 3.
    std::memmove(mChars + offset + count, mChars + offset, size_t(mLength - offset) * sizeof(UniChar));
    std::memcpy(mChars + offset, characters, size_t(count) * sizeof(UniChar));
    mLength += count;
}

void TUnicodeTextStorage::Delete(uint32_t offset, uint32_t count)
{
    if (count == 0 || offset >= mLength) return;
    // Summed in 64 bits so a huge count cannot wrap; a range reaching the end just shortens the
    // text.
    if (uint64_t(offset) + count < mLength) {
        std::memmove(mChars + offset, mChars + offset + count, size_t(mLength - offset - count) * sizeof(UniChar));
        mLength -= count;
    } else {
        mLength = offset;
    }
}
