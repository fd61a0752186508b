// Bringing a large buffer's pages in at once: huge pages for its whole 2 MiB stretches, then every page
// populated for writing in one request; emptying one by giving its pages back.
#include "engine/KordelResidentMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

uintptr_t RoundUp(uintptr_t a, uintptr_t to) { return (a + to - 1) & ~(to - 1); }
uintptr_t RoundDown(uintptr_t a, uintptr_t to) { return a & ~(to - 1); }

}  // namespace

void KordelBringIn(void* start, size_t bytes)
{
    constexpr uintptr_t kPage = 4096, kHugePage = uintptr_t(2) << 20;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start), end = begin + bytes;
    const uintptr_t hugeBegin = RoundUp(begin, kHugePage), hugeEnd = RoundDown(end, kHugePage);
    if (hugeEnd > hugeBegin) madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    const uintptr_t pageBegin = RoundUp(begin, kPage), pageEnd = RoundDown(end, kPage);
    if (pageEnd > pageBegin) madvise(reinterpret_cast<void*>(pageBegin), pageEnd - pageBegin, MADV_POPULATE_WRITE);
#endif
}

void KordelDiscard(void* start, size_t bytes)
{
    constexpr uintptr_t kPage = 4096;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start), end = begin + bytes;
    const uintptr_t pageBegin = RoundUp(begin, kPage), pageEnd = RoundDown(end, kPage);
    if (pageEnd <= pageBegin || madvise(reinterpret_cast<void*>(pageBegin), pageEnd - pageBegin, MADV_DONTNEED) != 0) {
        std::memset(start, 0, bytes);
        return;
    }
    std::memset(start, 0, pageBegin - begin);
    std::memset(reinterpret_cast<void*>(pageEnd), 0, end - pageEnd);
}
