// Keeps the engine's changes off a block that renders, with no lock on the render thread: one word says
// whether the engine is idle, rendering a block, or being changed (reset, prepared). The render thread only
// tries to take it and never waits; when it cannot, that block is silent. A thread that changes the engine
// waits, off the render thread, until the block in progress has ended.
//
// A change asked for from within a block, on the render thread itself (a host's callback during the
// render), cannot wait for the block it is part of: EnterChange then refuses at once, and the caller hands
// the change to the next block.
//
// Contract: taking the word acquires and leaving it releases, so what a change writes into the engine is
// seen whole by the next block, and what a block writes by the next change.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <thread>

class CKordelRenderGuard {
public:
    // Render thread: true when this block may render (then LeaveRender after it).
    bool EnterRender()
    {
        int expected = kIdle;
        if (!m_nState.compare_exchange_strong(expected, kRendering, std::memory_order_acquire,
                                              std::memory_order_relaxed))
            return false;
        m_uRenderThread.store(Self(), std::memory_order_relaxed);
        return true;
    }
    void LeaveRender()
    {
        m_uRenderThread.store(0, std::memory_order_relaxed);
        m_nState.store(kIdle, std::memory_order_release);
    }

    // Any other thread: waits for the block in progress, if any, and keeps blocks out until LeaveChange.
    // False, without waiting, when this thread is the one rendering that block.
    bool EnterChange()
    {
        int expected = kIdle;
        while (!m_nState.compare_exchange_weak(expected, kChanging, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
            if (expected == kRendering && m_uRenderThread.load(std::memory_order_relaxed) == Self()) return false;
            expected = kIdle;
            std::this_thread::yield();
        }
        return true;
    }
    void LeaveChange() { m_nState.store(kIdle, std::memory_order_release); }

private:
    static uintptr_t Self() { return uintptr_t(pthread_self()); }

    enum : int { kIdle, kRendering, kChanging };
    std::atomic<int> m_nState{kIdle};
    std::atomic<uintptr_t> m_uRenderThread{0};  // the thread rendering the block in progress; 0 when none
    static_assert(std::atomic<int>::is_always_lock_free, "the render thread must never block on the word");
};
