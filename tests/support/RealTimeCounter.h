// Counts, on the calling thread, the calls a real-time path must never make: the C library's allocation
// functions (C++ new ends in them) and pthread_mutex_lock. A test program links kordel_test_realtime_counter,
// whose definitions stand in front of the C library's for every shared object the program loads.
#pragma once

namespace kordel_test {

// Counting runs while a RealTimeCounter exists on the calling thread.
class RealTimeCounter {
public:
    RealTimeCounter();
    ~RealTimeCounter();
    RealTimeCounter(const RealTimeCounter&) = delete;
    RealTimeCounter& operator=(const RealTimeCounter&) = delete;

    long Allocations() const;  // malloc, calloc, realloc, posix_memalign, aligned_alloc, free of a non-null pointer
    long Locks() const;        // pthread_mutex_lock

    // False in a sanitizer build, which has no stand-ins: there a counter marks its test skipped and counts nothing.
    static bool Counts();

    // Pauses or resumes counting without ending the scope (for a callback that brackets only part of a call).
    static void SetCounting(bool counting);
};

}  // namespace kordel_test
