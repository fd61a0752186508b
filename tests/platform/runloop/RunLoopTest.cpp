// The run loop: timers in deadline order, repetition and removal from inside a timer, posted work from
// other threads, stopping, and an external file descriptor with the input its source read ahead.
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises the run loop through its plain functions, on a loop that the fixture creates and
// destroys for each test; the last test looks at the per-thread loops instead. Callbacks get a
// bare user pointer to a Log, or to a pair holding one, on the test's stack, and record there what
// fired. Those objects must therefore outlive any timer that can still fire.
struct Log {
    std::string text;
    KRunLoopRef loop = nullptr;
    KRunLoopTimerRef self = nullptr;
    int count = 0;
};

// Adds the pair's letter to its log, so the text spells the order of firing.
void Append(KRunLoopTimerRef, void* user)
{
    auto* entry = static_cast<std::pair<Log*, char>*>(user);
    entry->first->text += entry->second;
}

class RunLoop : public ::testing::Test {
protected:
    void SetUp() override { loop = KRunLoopCreate(); }
    void TearDown() override { KRunLoopDestroy(loop); }
    // One RunOnce may return early, after firing something, so it is repeated with the time that
    // remains.
    void Turn(double seconds)
    {
        const double end = KRunLoopNow() + seconds;
        while (KRunLoopNow() < end) KRunLoopRunOnce(loop, end - KRunLoopNow());
    }
    KRunLoopRef loop = nullptr;
};

}  // namespace

TEST_F(RunLoop, TimersFireInDeadlineOrder)
{
    Log log;
    std::pair<Log*, char> a{&log, 'a'}, b{&log, 'b'}, c{&log, 'c'}, d{&log, 'd'};
    // Added as c, a, b, so that "abc" can come only from the deadlines and not from the order of
    // adding.
    KRunLoopAddTimer(loop, 0.120, 0, Append, &c);
    KRunLoopAddTimer(loop, 0.100, 0, Append, &a);
    KRunLoopAddTimer(loop, 0.110, 0, Append, &b);
    KRunLoopTimerRef late = KRunLoopAddTimer(loop, 10, 0, Append, &d);
    EXPECT_EQ(KRunLoopRunOnce(loop, 0), 0);  // nothing due yet
    // 130 ms is past the latest of the three deadlines, 120 ms, so one turn must fire all three.
    std::this_thread::sleep_for(std::chrono::milliseconds(130));
    EXPECT_EQ(KRunLoopRunOnce(loop, 0), 3);
    EXPECT_EQ(log.text, "abc");
    // A one-shot timer can be re-armed, and a far one brought forward.
    KRunLoopTimerSetNextFire(late, 0);
    Turn(0.01);
    EXPECT_EQ(log.text, "abcd");
    KRunLoopRemoveTimer(loop, late);
    EXPECT_EQ(KRunLoopAddTimer(nullptr, 0, 0, Append, &a), nullptr);
    EXPECT_EQ(KRunLoopAddTimer(loop, 0, 0, nullptr, &a), nullptr);
}

TEST_F(RunLoop, ARepeatingTimerMayRemoveItselfAndOthers)
{
    Log log;
    log.loop = loop;
    auto tick = [](KRunLoopTimerRef timer, void* user) {
        auto* l = static_cast<Log*>(user);
        // At a 5 ms period, 60 ms leaves room for about twelve firings; the count stays at 3 only
        // if removal from inside the callback takes effect.
        if (++l->count == 3) KRunLoopRemoveTimer(l->loop, timer);
    };
    KRunLoopAddTimer(loop, 0, 0.005, tick, &log);
    Turn(0.06);
    EXPECT_EQ(log.count, 3);

    // A timer removing another that is due in the same turn: the removed one does not fire.
    Log other;
    std::pair<Log*, char> x{&other, 'x'};
    KRunLoopTimerRef victim = KRunLoopAddTimer(loop, 0.002, 0, Append, &x);
    other.self = victim;
    other.loop = loop;
    // After the 5 ms sleep both timers are due, and the one at 1 ms runs before the victim at 2
    // ms. The loop must not go on to fire a timer removed during the turn.
    KRunLoopAddTimer(loop, 0.001, 0, [](KRunLoopTimerRef, void* user) {
        auto* l = static_cast<Log*>(user);
        KRunLoopRemoveTimer(l->loop, l->self);
    }, &other);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    KRunLoopRunOnce(loop, 0);
    EXPECT_EQ(other.text, "");
}

TEST_F(RunLoop, PostFromAnotherThreadWakesAWaitingLoop)
{
    int ran = 0;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        KRunLoopPost(loop, [&] { ++ran; });
    });
    const double start = KRunLoopNow();
    EXPECT_EQ(KRunLoopRunOnce(loop, 5.0), 1);
    // The wait could last 5 s and the post comes after about 20 ms, so returning within 1 s shows
    // that the post ended the wait.
    EXPECT_LT(KRunLoopNow() - start, 1.0);
    EXPECT_EQ(ran, 1);
    poster.join();

    // Run until a posted Stop.
    std::thread stopper([&] { KRunLoopPost(loop, [this] { KRunLoopStop(loop); }); });
    KRunLoopRun(loop);
    stopper.join();
}

TEST_F(RunLoop, AnExternalDescriptorIsWaitedOn)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int readable = 0;
    // The callback must read the byte, or the descriptor would stay readable.
    KRunLoopSetWaitFd(loop, fds[0], [&] {
        char c;
        if (read(fds[0], &c, 1) == 1) ++readable;
    });
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(write(fds[1], "x", 1), 1);
    });
    KRunLoopRunOnce(loop, 5.0);
    writer.join();
    EXPECT_EQ(readable, 1);
    // Detached before the close, as the callback refers to locals of this test and the descriptor
    // number can be reused.
    KRunLoopSetWaitFd(loop, -1, nullptr);
    close(fds[0]);
    close(fds[1]);
}

// Input a source read ahead on its own (Xlib's queue) never makes its descriptor readable: it is handed on in
// the turn that finds it, whether it was there before the turn or came with the work the turn ran.
TEST_F(RunLoop, InputTheSourceReadAheadIsHandedOnWithoutAPoll)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // never written: only the read-ahead input can end a turn's wait
    int held = 0, handed = 0;
    KRunLoopSetWaitFd(loop, fds[0], [&] { handed += held, held = 0; }, [&] { return held > 0; });
    for (const bool byWork : {false, true}) {
        if (byWork)
            KRunLoopPost(loop, [&] { held = 1; });
        else
            held = 1;
        EXPECT_EQ(KRunLoopRunOnce(loop, 5.0), byWork ? 2 : 1) << (byWork ? "read by the work" : "read before");
        EXPECT_EQ(held, 0);
    }
    EXPECT_EQ(handed, 2);
    KRunLoopSetWaitFd(loop, -1, nullptr);
    close(fds[0]);
    close(fds[1]);
}

TEST(RunLoopThreads, EachThreadHasItsLoopAndTheFirstIsMain)
{
    KRunLoopRef mine = KRunLoopGetCurrent();
    EXPECT_EQ(KRunLoopGetCurrent(), mine);
    EXPECT_NE(KRunLoopGetMain(), nullptr);
    KRunLoopRef other = nullptr;
    // The join comes before "other" is read. Its thread has ended by then, so the pointer is only
    // compared.
    std::thread([&] { other = KRunLoopGetCurrent(); }).join();
    EXPECT_NE(other, mine);
    EXPECT_NE(KRunLoopGetMain(), other);
}
