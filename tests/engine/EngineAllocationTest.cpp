// The render path allocates nothing: every allocation entry point of the C library is wrapped in this test
// program and counted while the engine renders many blocks, with centre separation, a pitch shift, a host
// tempo that changes (so that blocks publish parameters) and blocks of many sizes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/FakeEngineHost.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void Count()
{
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(size_t n)
{
    Count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    Count();
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n)
{
    Count();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n)
{
    Count();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n)
{
    Count();
    *out = __libc_memalign(alignment, n);
    return *out ? 0 : 12;
}
void free(void* p) { __libc_free(p); }
}

namespace {

TEST(EngineRealTime, RenderAllocatesNothingFromTheFirstBlockOn)
{
    auto e = FakeEngineHost::Make();
    e->params[kKordelParShift] = 7.0f;
    e->params[kKordelParCenterSeparation] = 1.0f;
    e->params[kKordelParPlaybackSpeed] = 1.5f;
    e->hasTempoCallback = true;
    const size_t n = 44100 * 4;
    const auto inL = engine_test::Noise(n, 1), inR = engine_test::Noise(n, 2);
    std::vector<float> outL(n), outR(n);
    const size_t cuts[] = {512, 1, 333, 4096, 64, 0, 1000};

    gAllocations = 0;
    gCounting = true;
    size_t pos = 0, block = 0;
    while (pos < n) {
        e->hostTempo = 100.0 + double(block % 7);  // a publication of Tempo in most blocks
        size_t len = cuts[block % 7];
        if (len > n - pos) len = n - pos;
        e->Render(&inL[pos], &inR[pos], &outL[pos], &outR[pos], UInt32(len));
        pos += len;
        ++block;
    }
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_GT(e->publications.size(), 100u);
    EXPECT_EQ(e->droppedPublications, 0u);
    EXPECT_GT(engine_test::Rms(outL, n / 2, n / 2), 0.01);
}

TEST(EngineRealTime, TheCounterSeesAllocations)
{
    gAllocations = 0;
    gCounting = true;
    std::vector<int>* v = new std::vector<int>(100);
    gCounting = false;
    delete v;
    EXPECT_GE(gAllocations.load(), 2);
}

}  // namespace
