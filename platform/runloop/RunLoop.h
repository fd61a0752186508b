// A small run loop of ours: timers and posted work, run on one thread (a host's main thread, the editor's
// thread). The parameter listeners' notifications and the view system's event loop run on it.
//
// Post(), Stop() and adding a timer may be called from any thread except a real-time one (they allocate and
// take a lock); everything else belongs to the loop's own thread. Timers fire in deadline order; a timer's procedure may add or
// remove timers, its own included.
#pragma once

#include <cstdint>
#include <functional>

typedef struct KRunLoop* KRunLoopRef;
typedef struct KRunLoopTimer* KRunLoopTimerRef;
typedef void (*KRunLoopTimerProc)(KRunLoopTimerRef timer, void* userData);

// The loop of the calling thread, created on first use.
KRunLoopRef KRunLoopGetCurrent();
// The loop of the process's main thread (the first thread that asked for a loop, or the one set here).
KRunLoopRef KRunLoopGetMain();
void KRunLoopSetMain(KRunLoopRef loop);
// A loop of one's own (a test's, a helper thread's), run by whichever thread calls its Run functions.
KRunLoopRef KRunLoopCreate();
void KRunLoopDestroy(KRunLoopRef loop);

// Adds a timer that first fires after `delaySeconds` and then every `intervalSeconds` (0: once).
KRunLoopTimerRef KRunLoopAddTimer(KRunLoopRef loop, double delaySeconds, double intervalSeconds,
                                  KRunLoopTimerProc proc, void* userData);
void KRunLoopRemoveTimer(KRunLoopRef loop, KRunLoopTimerRef timer);
void KRunLoopTimerSetNextFire(KRunLoopTimerRef timer, double delaySeconds);

// Queues work to run on the loop's thread at its next turn.
void KRunLoopPost(KRunLoopRef loop, std::function<void()> work);

// Runs due timers and posted work, waiting at most `maxWaitSeconds` for something to become due (0: do
// what is due and return). Returns the number of timers, works and external source's turns run. An
// external event source (the X11 connection) can be waited on as well: see KRunLoopSetWaitFd.
int KRunLoopRunOnce(KRunLoopRef loop, double maxWaitSeconds);
// True while some thread is inside KRunLoopRunOnce (or KRunLoopRun) of this loop.
bool KRunLoopIsRunning(KRunLoopRef loop);
// Runs until KRunLoopStop is called (from the loop's thread or, through Post, from another one).
void KRunLoopRun(KRunLoopRef loop);
void KRunLoopStop(KRunLoopRef loop);
// While waiting, also wake when this file descriptor becomes readable (-1: none) and call `onReadable`.
// `readAhead`, when given, says whether the source already holds input it read from the descriptor on its
// own (Xlib reads events into its queue while it waits for a reply): no poll announces that input, so each
// turn calls `onReadable` for it first.
void KRunLoopSetWaitFd(KRunLoopRef loop, int fd, std::function<void()> onReadable,
                       std::function<bool()> readAhead = {});

// Seconds on a monotonic clock.
double KRunLoopNow();
