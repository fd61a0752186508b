// Keeps the engine's changes off a block that renders, with no lock on the render thread: one word says
// whether the engine is idle, rendering a block, or being changed (reset, prepared). The render thread only
// tries to take it and never waits; when it cannot, that block is silent. A thread that changes the engine
// waits, off the render thread, until the block in progress has ended.
//
// Contract: taking the word acquires and leaving it releases, so what a change writes into the engine is
// seen whole by the next block, and what a block writes by the next change.
#pragma once

#include <atomic>
#include <thread>

class CKordelRenderGuard {
public:
    // Render thread: true when this block may render (then LeaveRender after it).
    bool EnterRender()
    {
        int expected = kIdle;
        return m_nState.compare_exchange_strong(expected, kRendering, std::memory_order_acquire,
                                                std::memory_order_relaxed);
    }
    void LeaveRender() { m_nState.store(kIdle, std::memory_order_release); }

    // Any other thread: waits for the block in progress, if any, and keeps blocks out until LeaveChange.
    void EnterChange()
    {
        int expected = kIdle;
        while (!m_nState.compare_exchange_weak(expected, kChanging, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
            expected = kIdle;
            std::this_thread::yield();
        }
    }
    void LeaveChange() { m_nState.store(kIdle, std::memory_order_release); }

private:
    enum : int { kIdle, kRendering, kChanging };
    std::atomic<int> m_nState{kIdle};
    static_assert(std::atomic<int>::is_always_lock_free, "the render thread must never block on the word");
};
