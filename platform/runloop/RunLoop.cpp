// The run loop: posted work and timers of one thread, waiting on an eventfd (woken by Post and Stop from
// other threads) and, optionally, on one external file descriptor.
#include "platform/runloop/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

// Work goes through turns of KRunLoopRunOnce: a turn runs the posted functions and due timers,
// hands on external input, and sleeps in ppoll only while nothing has run. Functions that add work
// store it under the loop's mutex and then write to the eventfd, so a sleeping turn wakes and
// works out its wait anew. Callbacks run with the mutex released and may call back into the loop.
// A timer removed during a turn is only marked, and freed when the outermost turn ends.
// KRunLoopGetCurrent makes a thread's loop at first use, and that loop becomes the main one if
// none is set.
struct KRunLoopTimer {
    KRunLoop* loop;
    // In seconds on the clock of KRunLoopNow, which is steady, so setting the system time moves no
    // timer.
    double deadline;
    // 0 makes a one-shot timer.
    double interval;
    KRunLoopTimerProc proc;
    void* userData;
    // False once a one-shot has fired; the timer stays in the list, so KRunLoopTimerSetNextFire
    // can arm it again until it is removed.
    bool armed;
    bool removed;
    uint64_t order;  // ties between equal deadlines go to the older timer
};

struct KRunLoop {
    // Non-blocking, so that Drain's last read fails instead of hanging and Wake cannot stall on a
    // full counter.
    KRunLoop() : wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~KRunLoop()
    {
        if (wakeFd >= 0) close(wakeFd);
    }

    void Wake()
    {
        if (wakeFd < 0) return;
        uint64_t one = 1;
        ssize_t written = write(wakeFd, &one, sizeof one);
        (void)written;  // a full counter already means "awake"
    }

    void Drain()
    {
        uint64_t value;
        // One read resets the counter however many wakes it holds; the next fails and ends the
        // loop.
        while (read(wakeFd, &value, sizeof value) > 0) {
        }
    }

    std::mutex mutex;  // guards posted, timers, waitFd, onReadable and readAhead
    int wakeFd;
    std::vector<std::function<void()>> posted;
    std::vector<std::unique_ptr<KRunLoopTimer>> timers;
    uint64_t nextOrder = 0;
    int depth = 0;  // nesting of RunOnce on this loop: removed timers are freed at depth 0
    std::atomic<bool> stopRequested{false};
    int waitFd = -1;
    std::function<void()> onReadable;
    // Tells whether the source holds input already taken off waitFd, which ppoll would no longer
    // report.
    std::function<bool()> readAhead;
};

namespace {

std::atomic<KRunLoop*> gMainLoop{nullptr};

struct ThreadLoop {
    KRunLoop* loop = nullptr;
    ~ThreadLoop()
    {
        // The main loop may be used by others after its thread's end (process teardown): keep it.
        if (loop && loop != gMainLoop.load()) delete loop;
    }
};
thread_local ThreadLoop tThreadLoop;

// Takes the mutex itself, which is not recursive, so callers release it first.
void FreeRemovedTimers(KRunLoop* loop)
{
    std::lock_guard<std::mutex> lock(loop->mutex);
    auto& t = loop->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [](const std::unique_ptr<KRunLoopTimer>& x) { return x->removed; }),
            t.end());
}

}  // namespace

double KRunLoopNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

KRunLoopRef KRunLoopCreate() { return new KRunLoop(); }

// Gives up the main role only if this loop holds it. Only the calling thread's slot is cleared, so
// a loop from KRunLoopGetCurrent has to be destroyed on its own thread.
void KRunLoopDestroy(KRunLoopRef loop)
{
    if (!loop) return;
    KRunLoop* expected = loop;
    gMainLoop.compare_exchange_strong(expected, nullptr);
    if (tThreadLoop.loop == loop) tThreadLoop.loop = nullptr;
    delete loop;
}

KRunLoopRef KRunLoopGetCurrent()
{
    if (!tThreadLoop.loop) {
        tThreadLoop.loop = new KRunLoop();
        KRunLoop* expected = nullptr;
        // Succeeds only while no main loop is set, so later threads leave the first one in place.
        gMainLoop.compare_exchange_strong(expected, tThreadLoop.loop);
    }
    return tThreadLoop.loop;
}

KRunLoopRef KRunLoopGetMain()
{
    KRunLoop* main = gMainLoop.load();
    return main ? main : KRunLoopGetCurrent();
}

void KRunLoopSetMain(KRunLoopRef loop) { gMainLoop.store(loop); }

KRunLoopTimerRef KRunLoopAddTimer(KRunLoopRef loop, double delaySeconds, double intervalSeconds,
                                  KRunLoopTimerProc proc, void* userData)
{
    // Negative times pass and count as 0: a delay of -1 is due at once.
    if (!loop || !proc || !std::isfinite(delaySeconds) || !std::isfinite(intervalSeconds)) return nullptr;
    auto timer = std::make_unique<KRunLoopTimer>();
    timer->loop = loop;
    timer->deadline = KRunLoopNow() + std::max(0.0, delaySeconds);
    timer->interval = std::max(0.0, intervalSeconds);
    timer->proc = proc;
    timer->userData = userData;
    timer->armed = true;
    timer->removed = false;
    KRunLoopTimer* ref = timer.get();
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        timer->order = loop->nextOrder++;
        loop->timers.push_back(std::move(timer));
    }
    loop->Wake();
    return ref;
}

void KRunLoopRemoveTimer(KRunLoopRef loop, KRunLoopTimerRef timer)
{
    if (!loop || !timer) return;
    bool freeNow = false;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        auto& t = loop->timers;
        auto it = std::find_if(t.begin(), t.end(), [timer](const std::unique_ptr<KRunLoopTimer>& x) {
            return x.get() == timer;
        });
        // The pointer has only been compared so far, so a timer no longer in the list is ignored.
        if (it == t.end()) return;
        (*it)->removed = true;
        (*it)->armed = false;
        // Inside a turn, RunDue may still hold this pointer in its list of due timers, so freeing
        // waits for depth 0.
        freeNow = loop->depth == 0;
    }
    if (freeNow) FreeRemovedTimers(loop);
}

void KRunLoopTimerSetNextFire(KRunLoopTimerRef timer, double delaySeconds)
{
    if (!timer || !std::isfinite(delaySeconds)) return;
    KRunLoop* loop = timer->loop;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        if (timer->removed) return;
        timer->deadline = KRunLoopNow() + std::max(0.0, delaySeconds);
        timer->armed = true;
    }
    loop->Wake();
}

void KRunLoopPost(KRunLoopRef loop, std::function<void()> work)
{
    if (!loop || !work) return;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        loop->posted.push_back(std::move(work));
    }
    loop->Wake();
}

void KRunLoopSetWaitFd(KRunLoopRef loop, int fd, std::function<void()> onReadable, std::function<bool()> readAhead)
{
    if (!loop) return;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        loop->waitFd = fd;
        // A negative fd drops both callbacks, and with them whatever they captured.
        loop->onReadable = fd >= 0 ? std::move(onReadable) : std::function<void()>();
        loop->readAhead = fd >= 0 ? std::move(readAhead) : std::function<bool()>();
    }
    // A ppoll under way still watches the old descriptor; the wake makes the turn pick up the new
    // one.
    loop->Wake();
}

namespace {

// Runs the posted work and the timers due now; returns how many ran.
int RunDue(KRunLoop* loop)
{
    int ran = 0;
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        // Swapping the list out lets work post more work without deadlock; what it posts waits for
        // the next RunDue.
        work.swap(loop->posted);
    }
    for (auto& w : work) {
        w();
        ++ran;
    }

    // Each timer due at the start fires at most once per turn, in deadline order.
    const double now = KRunLoopNow();
    std::vector<KRunLoopTimer*> due;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        for (auto& t : loop->timers)
            if (t->armed && !t->removed && t->deadline <= now) due.push_back(t.get());
    }
    std::sort(due.begin(), due.end(), [](const KRunLoopTimer* a, const KRunLoopTimer* b) {
        // With equal deadlines, order 3 fires before order 7.
        return a->deadline != b->deadline ? a->deadline < b->deadline : a->order < b->order;
    });
    for (KRunLoopTimer* t : due) {
        KRunLoopTimerProc proc;
        void* userData;
        {
            std::lock_guard<std::mutex> lock(loop->mutex);
            // An earlier callback may have removed or postponed this timer, or fired it in a
            // nested turn, since the list was gathered.
            if (!t->armed || t->removed || t->deadline > now) continue;
            proc = t->proc;
            userData = t->userData;
            if (t->interval > 0) {
                t->deadline += t->interval;
                // With interval 1 and deadline 10, firing at 10.3 gives 11; firing at 13.5 also
                // gives 11, already past, so the next is 14.5.
                if (t->deadline <= now) t->deadline = now + t->interval;  // fell behind: skip the missed fires
            } else {
                t->armed = false;
            }
        }
        // The next deadline is set before the call, so the callback can override it with
        // KRunLoopTimerSetNextFire.
        proc(t, userData);
        ++ran;
    }
    return ran;
}

// Hands on what the external source read ahead (the work just run may have made it read); true when it did.
bool TakeReadAhead(KRunLoop* loop)
{
    std::function<void()> onReadable;
    std::function<bool()> readAhead;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        onReadable = loop->onReadable;
        readAhead = loop->readAhead;
    }
    if (!onReadable || !readAhead || !readAhead()) return false;
    onReadable();
    return true;
}

// Seconds until the earliest armed timer, or `limit`.
double TimeToNextTimer(KRunLoop* loop, double limit)
{
    std::lock_guard<std::mutex> lock(loop->mutex);
    // Posted work makes the wait 0, yet ppoll still looks at the descriptors.
    if (!loop->posted.empty()) return 0;
    double next = limit;
    const double now = KRunLoopNow();
    for (auto& t : loop->timers)
        if (t->armed && !t->removed) next = std::min(next, std::max(0.0, t->deadline - now));
    return next;
}

}  // namespace

int KRunLoopRunOnce(KRunLoopRef loop, double maxWaitSeconds)
{
    if (!loop) return 0;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        ++loop->depth;
    }
    int ran = RunDue(loop);
    ran += TakeReadAhead(loop);
    // Wake-ups that bring nothing due (a timer added, a stale wake) go back to waiting until the limit.
    const double limit = std::isfinite(maxWaitSeconds) ? std::min(maxWaitSeconds, 3600.0) : 3600.0;
    // Fixed before the loop, so idle wake-ups do not lengthen the total wait.
    const double end = KRunLoopNow() + limit;
    // With a maximum wait of 0 or less, ppoll is never reached and the external descriptor is not
    // checked.
    while (ran == 0 && maxWaitSeconds > 0 && !loop->stopRequested.load()) {
        const double left = end - KRunLoopNow();
        if (left <= 0) break;
        double wait = TimeToNextTimer(loop, left);
        int externalFd;
        std::function<void()> onReadable;
        {
            std::lock_guard<std::mutex> lock(loop->mutex);
            externalFd = loop->waitFd;
            onReadable = loop->onReadable;
        }
        pollfd fds[2] = {{loop->wakeFd, POLLIN, 0}, {externalFd, POLLIN, 0}};
        timespec ts;
        ts.tv_sec = time_t(wait);
        // A wait of 2.25 becomes 2 s and 250000000 ns.
        ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
        int n = ppoll(fds, externalFd >= 0 ? 2 : 1, &ts, nullptr);
        if (n > 0) {
            // Drained before RunDue looks at the lists: a post arriving later leaves the eventfd
            // readable, and the next ppoll returns at once.
            if (fds[0].revents) loop->Drain();
            // Hang-ups and errors count as readable, so the callback gets to notice them.
            if (externalFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && onReadable) {
                onReadable();
                ++ran;
            }
        }
        ran += RunDue(loop);
        ran += TakeReadAhead(loop);
    }
    bool freeRemoved;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        freeRemoved = --loop->depth == 0;
    }
    if (freeRemoved) FreeRemovedTimers(loop);
    return ran;
}

bool KRunLoopIsRunning(KRunLoopRef loop)
{
    if (!loop) return false;
    std::lock_guard<std::mutex> lock(loop->mutex);
    return loop->depth > 0;
}

// The flag is cleared only on leaving, so a stop requested beforehand makes this return at once,
// and one stop ends one run: the innermost when nested.
void KRunLoopRun(KRunLoopRef loop)
{
    if (!loop) return;
    while (!loop->stopRequested.load()) KRunLoopRunOnce(loop, 3600.0);
    loop->stopRequested.store(false);
}

void KRunLoopStop(KRunLoopRef loop)
{
    if (!loop) return;
    // Set before the wake, so the woken turn finds it.
    loop->stopRequested.store(true);
    loop->Wake();
}
