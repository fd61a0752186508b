// Stand-ins for the C library's allocation functions and pthread_mutex_lock that count their calls per thread.
// A sanitizer build has none: its runtime owns those functions, and every count is left to the plain build.
#include "tests/support/RealTimeCounter.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

thread_local bool tCounting = false;
thread_local long tAllocations = 0;
thread_local long tLocks = 0;

using MutexLock = int (*)(pthread_mutex_t*);

MutexLock RealLock()
{
    static const MutexLock real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}

inline void CountAllocation()
{
    if (tCounting) ++tAllocations;
}

}  // namespace

#ifndef KORDEL_NO_ALLOCATION_STANDINS
extern "C" {
void* malloc(size_t n)
{
    CountAllocation();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    CountAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    CountAllocation();
    return __libc_realloc(p, n);
}
int posix_memalign(void** out, size_t alignment, size_t n)
{
    CountAllocation();
    *out = __libc_memalign(alignment, n);
    return *out ? 0 : ENOMEM;
}
void* aligned_alloc(size_t alignment, size_t n)
{
    CountAllocation();
    return __libc_memalign(alignment, n);
}
void free(void* p)
{
    if (p) CountAllocation();
    __libc_free(p);
}
int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (tCounting) ++tLocks;
    return RealLock()(mutex);
}
}
#endif

namespace {

// Marks the test skipped, so that a count of zero from a build without the stand-ins proves nothing it claims.
void SkipWithoutStandIns()
{
#ifdef KORDEL_NO_ALLOCATION_STANDINS
    GTEST_SKIP() << "allocation and lock counts are taken in the plain build; this one's sanitizer owns malloc";
#endif
}

}  // namespace

namespace kordel_test {

RealTimeCounter::RealTimeCounter()
{
    SkipWithoutStandIns();
    tAllocations = tLocks = 0;
    RealLock();  // resolved before counting starts
    tCounting = true;
}

RealTimeCounter::~RealTimeCounter() { tCounting = false; }

long RealTimeCounter::Allocations() const { return tAllocations; }
long RealTimeCounter::Locks() const { return tLocks; }
void RealTimeCounter::SetCounting(bool counting) { tCounting = counting; }

bool RealTimeCounter::Counts()
{
#ifdef KORDEL_NO_ALLOCATION_STANDINS
    return false;
#else
    return true;
#endif
}

}  // namespace kordel_test
