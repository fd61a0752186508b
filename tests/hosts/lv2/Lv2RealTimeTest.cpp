// run() allocates nothing and takes no lock: this program puts its own malloc family and mutex lock in
// front of the C library's for every shared object it loads (the plug-in, the kit, the effect), and counts
// the calls made on the thread inside run().
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "engine/CKordelParameters.h"
#include "tests/hosts/lv2/Lv2TestHost.h"
#include "tests/support/TempConfigHome.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

thread_local bool tInRun = false;
thread_local int tAllocations = 0;
thread_local int tLocks = 0;
using MutexLock = int (*)(pthread_mutex_t*);
const MutexLock gRealLock = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));

}  // namespace

extern "C" {
void* malloc(size_t size)
{
    if (tInRun) ++tAllocations;
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size)
{
    if (tInRun) ++tAllocations;
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size)
{
    if (tInRun) ++tAllocations;
    return __libc_realloc(p, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (tInRun) ++tAllocations;
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
void* aligned_alloc(size_t alignment, size_t size)
{
    if (tInRun) ++tAllocations;
    return __libc_memalign(alignment, size);
}
void free(void* p)
{
    if (tInRun && p) ++tAllocations;
    __libc_free(p);
}
int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (tInRun) ++tLocks;
    return gRealLock(mutex);
}
}

namespace {

void CountInsideRun(bool entering) { tInRun = entering; }

}  // namespace

TEST(Lv2RealTime, RunAllocatesNothingAndTakesNoLock)
{
    TempConfigHome config;
    Lv2TestHost host(true, 512);
    ASSERT_TRUE(host.Ok());
    std::vector<float> inL(2048, 0.25f), inR(2048, -0.25f), outL(2048), outR(2048);
    // The first frame after a reset sets up the transforms (the engine's one allowed allocation).
    host.Run(inL.data(), inR.data(), outL.data(), outR.data(), 2048);

    host.controls[kKordelParKeyboardPitch] = 1;
    host.controls[kKordelParBufferLength] = 8;
    host.controls[kKordelParLoopLength] = 20;
    host.AddPosition(3, 100.0f);
    host.AddMidi(100, {0x90, 64, 90});
    host.AddMidi(700, {0xB0, 7, 100});
    host.AddRequest(900, KORDEL_LV2__Realign);
    host.AddRequest(901, KORDEL_LV2__MidiLearn, 3);
    host.runHook = &CountInsideRun;
    tAllocations = tLocks = 0;
    host.Run(inL.data(), inR.data(), outL.data(), outR.data(), 2048);
    host.Run(inL.data(), inR.data(), outL.data(), outR.data(), 64);
    host.runHook = nullptr;
    EXPECT_EQ(tAllocations, 0);
    EXPECT_EQ(tLocks, 0);
    const auto notes = host.TakeNotifications();
    EXPECT_GE(notes.size(), 3u) << "the run reported the engine's and the MIDI's changes";
}
