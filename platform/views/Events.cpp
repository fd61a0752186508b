// Events, targets, handlers, dispatch along the containment chain, queues and event-loop timers.
#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/views/ViewInternal.h"

namespace {

// Routes events to handler procedures and brings posted events and timers into that same delivery
// path. A send fixes its chain of targets first, then walks it target by target, running a
// snapshot of each one's matching handlers. A posted event becomes a work item on the queue's run
// loop and ends in an ordinary send. The depth counter is shared by sends and timer callbacks:
// while it is above zero, removed handlers and timers are only unlinked or marked, and their
// memory is released when the outermost scope closes. Events are reference counted and hold their
// parameters as raw bytes.
int gDispatchDepth = 0;
std::vector<std::function<void()>>& Deferred()
{
    static std::vector<std::function<void()>> deferred;
    return deferred;
}

KEventTarget& ApplicationTarget()
{
    static KEventTarget target;
    return target;
}

}  // namespace

namespace kview {

DispatchScope::DispatchScope() { ++gDispatchDepth; }
// The depth is already zero when the work runs, so a Defer made by a work item executes at once,
// and an item that sends events opens a fresh scope that drains its own additions.
DispatchScope::~DispatchScope()
{
    if (--gDispatchDepth == 0) {
        while (!Deferred().empty()) {
            // The batch is moved out before it runs, because a work item can add to the shared
            // list and would otherwise change the vector being iterated.
            auto work = std::move(Deferred());
            Deferred().clear();
            for (auto& w : work) w();
        }
    }
}

// With no dispatch active, fn has already run by the time this returns, so a caller must be
// finished with whatever fn frees.
void Defer(std::function<void()> fn)
{
    if (gDispatchDepth == 0)
        fn();
    else
        Deferred().push_back(std::move(fn));
}

void SetParam(EventRef e, EventParamName n, EventParamType t, const void* data, size_t size)
{
    SetEventParameter(e, n, t, size, data);
}

// The caller owns the one reference of the returned event and must release it.
EventRef NewControlEvent(EventKind kind, KView* view)
{
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassControl, kind, 0, 0, &e);
    ControlRef c = view;
    Set(e, kEventParamDirectObject, typeControlRef, c);
    return e;
}

// The view must not be null, since the address of its target is taken before any check. A view
// that is no longer alive yields eventNotHandledErr from the send.
OSStatus SendToView(KView* view, EventRef event, OptionBits options)
{
    return SendEventToEventTargetWithOptions(event, &view->target, options);
}

// An empty fill is allowed and leaves just the direct object in the event. The send's result is
// dropped, so a handler cannot refuse the change through its return value.
void Notify(KView* view, EventKind kind, const std::function<void(EventRef)>& fill)
{
    if (!ViewAlive(view)) return;
    EventRef e = NewControlEvent(kind, view);
    if (fill) fill(e);
    SendEventToEventTargetWithOptions(e, &view->target, kEventTargetDontPropagate | kEventTargetSendToAllHandlers);
    ReleaseEvent(e);
}

void DestroyTarget(KEventTarget* target)
{
    // Marking each handler as removed makes a walk that already holds it in a snapshot skip it.
    // Deleting it here directly would leave that snapshot with a dangling pointer.
    for (KEventHandler* h : target->handlers) {
        h->removed = true;
        Defer([h] { delete h; });
    }
    target->handlers.clear();
}

}  // namespace kview

using namespace kview;

// ---------------------------------------------------------------------------------------------------------
// Events.

OSStatus CreateEvent(CFAllocatorRef, EventClass inClass, EventKind inKind, EventTime inWhen, EventAttributes,
                     EventRef* outEvent)
{
    if (!outEvent) return paramErr;
    auto* e = new KEvent;
    e->eventClass = inClass;
    e->eventKind = inKind;
    // Zero and negative times both mean now.
    e->time = inWhen > 0 ? inWhen : KRunLoopNow();
    *outEvent = e;
    return noErr;
}

EventRef CopyEvent(EventRef event)
{
    if (!event) return nullptr;
    auto* e = new KEvent(*event);
    // The copy constructor also copies the source's count. Without this reset, a copy of an event
    // with three references would need three releases.
    e->refs = 1;
    return e;
}
EventRef RetainEvent(EventRef event)
{
    if (event) ++event->refs;
    return event;
}
void ReleaseEvent(EventRef event)
{
    if (event && --event->refs == 0) delete event;
}
UInt32 GetEventRetainCount(EventRef event) { return event ? UInt32(event->refs) : 0; }
EventClass GetEventClass(EventRef event) { return event ? event->eventClass : 0; }
EventKind GetEventKind(EventRef event) { return event ? event->eventKind : 0; }
EventTime GetEventTime(EventRef event) { return event ? event->time : 0; }
OSStatus SetEventTime(EventRef event, EventTime when)
{
    if (!event) return paramErr;
    event->time = when;
    return noErr;
}
EventTime GetCurrentEventTime() { return KRunLoopNow(); }
// 30 ticks of a sixtieth of a second make half a second.
UInt32 GetDblTime() { return 30; }

OSStatus SetEventParameter(EventRef event, EventParamName name, EventParamType type, ByteCount size, const void* data)
{
    if (!event || (size && !data)) return paramErr;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Replacing in place, type included, keeps each name at most once in the list, so reading and
    // removing can stop at the first match.
    for (auto& p : event->params)
        if (p.name == name) {
            p.type = type;
            p.data.assign(bytes, bytes + size);
            return noErr;
        }
    event->params.push_back(KEventParam{name, type, std::vector<uint8_t>(bytes, bytes + size)});
    return noErr;
}

OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType, EventParamType* actualType,
                           ByteCount bufferSize, ByteCount* actualSize, void* data)
{
    if (!event) return paramErr;
    for (const auto& p : event->params) {
        if (p.name != name) continue;
        // A name can be stored under different types: '----' carries a view in control events and
        // a command in command events. The type check keeps one from being read as the other.
        if (desiredType != typeWildCard && desiredType != p.type) return errAEWrongDataType;
        if (actualType) *actualType = p.type;
        // This is the full stored size, even when the copy below is cut short: with 8 bytes stored
        // and a 4-byte buffer, 4 are copied and 8 reported. A null data pointer therefore serves
        // to ask for the size first.
        if (actualSize) *actualSize = p.data.size();
        if (data && bufferSize) std::memcpy(data, p.data.data(), std::min<size_t>(bufferSize, p.data.size()));
        return noErr;
    }
    return eventParameterNotFoundErr;
}

OSStatus RemoveEventParameter(EventRef event, EventParamName name)
{
    if (!event) return paramErr;
    auto it = std::find_if(event->params.begin(), event->params.end(), [name](const KEventParam& p) { return p.name == name; });
    if (it == event->params.end()) return eventParameterNotFoundErr;
    event->params.erase(it);
    return noErr;
}

// ---------------------------------------------------------------------------------------------------------
// Targets and handlers.

EventTargetRef GetApplicationEventTarget() { return &ApplicationTarget(); }
// A null window gives a null target, which installing and sending both answer with paramErr.
EventTargetRef GetWindowEventTarget(WindowRef window) { return window ? &window->target : nullptr; }
EventTargetRef GetControlEventTarget(ControlRef control) { return control ? &control->target : nullptr; }

// The record belongs to the target's list and lives until RemoveEventHandler or DestroyTarget.
// Appending puts the newest last, which Snapshot relies on for its order.
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount numTypes, const EventTypeSpec* list,
                             void* userData, EventHandlerRef* outRef)
{
    if (!target || !handler || (numTypes && !list)) return paramErr;
    auto* h = new KEventHandler;
    h->target = target;
    h->proc = handler;
    h->userData = userData;
    h->types.assign(list, list + numTypes);
    target->handlers.push_back(h);
    if (outRef) *outRef = h;
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef handler)
{
    // During a dispatch the record outlives its removal, so a second removal gets paramErr.
    // Outside one it is freed at once, and the reference must not be used again.
    if (!handler || handler->removed) return paramErr;
    handler->removed = true;
    auto& hs = handler->target->handlers;
    hs.erase(std::remove(hs.begin(), hs.end(), handler), hs.end());
    Defer([handler] { delete handler; });
    return noErr;
}

OSStatus AddEventTypesToHandler(EventHandlerRef handler, ItemCount numTypes, const EventTypeSpec* list)
{
    if (!handler || handler->removed || (numTypes && !list)) return paramErr;
    // Types the handler already wants are skipped, so repeating a call does not lengthen the list.
    for (ItemCount i = 0; i < numTypes; ++i)
        if (!handler->Wants(list[i].eventClass, list[i].eventKind)) handler->types.push_back(list[i]);
    return noErr;
}

OSStatus RemoveEventTypesFromHandler(EventHandlerRef handler, ItemCount numTypes, const EventTypeSpec* list)
{
    if (!handler || handler->removed || (numTypes && !list)) return paramErr;
    auto& t = handler->types;
    for (ItemCount i = 0; i < numTypes; ++i)
        t.erase(std::remove_if(t.begin(), t.end(),
                               [&](const EventTypeSpec& s) {
                                   return s.eventClass == list[i].eventClass && s.eventKind == list[i].eventKind;
                               }),
                t.end());
    return noErr;
}

namespace {

// Targets that are neither a view nor a window, such as the application's, always count as alive.
bool TargetAlive(KEventTarget* t)
{
    if (t->kind == KEventTarget::kView) return t->view && t->view->alive;
    if (t->kind == KEventTarget::kWindow) return t->window && t->window->alive;
    return true;
}

// The route is fixed before any handler runs, so reparenting a view midway does not change it. A
// view inside one superview gives view, superview, window, application; a view without a window
// skips that step.
std::vector<KEventTarget*> ChainFrom(KEventTarget* target, OptionBits options)
{
    std::vector<KEventTarget*> chain{target};
    if (options & kEventTargetDontPropagate) return chain;
    if (target->kind == KEventTarget::kView) {
        KView* v = target->view;
        for (KView* p = v->parent; p; p = p->parent) chain.push_back(&p->target);
        if (v->window) chain.push_back(&v->window->target);
        chain.push_back(&ApplicationTarget());
    } else if (target->kind == KEventTarget::kWindow || target->kind == KEventTarget::kMenu) {
        chain.push_back(&ApplicationTarget());
    }
    return chain;
}

// Iterates backwards so the newest handler comes first. Handlers installed, or types changed,
// after the snapshot do not affect the walk on this target, but do count for targets reached
// later.
std::vector<KEventHandler*> Snapshot(KEventTarget* t, EventRef e)
{
    std::vector<KEventHandler*> s;
    for (auto it = t->handlers.rbegin(); it != t->handlers.rend(); ++it)
        if ((*it)->Wants(e->eventClass, e->eventKind)) s.push_back(*it);
    return s;
}

// Runs the handlers from the call's current position on; the result of the first that handles it, or
// eventNotHandledErr. With kEventTargetSendToAllHandlers every handler runs.
OSStatus Continue(KEventHandlerCall& call, EventRef event)
{
    OSStatus result = eventNotHandledErr;
    bool all = (call.options & kEventTargetSendToAllHandlers) != 0;
    while (call.targetIndex < call.chain.size()) {
        KEventTarget* t = call.chain[call.targetIndex];
        // A target that died during the walk is passed over, and the event still goes on to the
        // rest of the chain.
        if (TargetAlive(t)) {
            while (call.handlerIndex < call.snapshot.size()) {
                // The index advances before the handler is called, so a CallNextEventHandler made
                // inside it starts at the next handler instead of calling the same one again.
                KEventHandler* h = call.snapshot[call.handlerIndex++];
                // The handler may have been removed since the snapshot; its memory is still valid
                // because deletion waits for the dispatch scope.
                if (h->removed) continue;
                OSStatus r = h->proc(&call, event, h->userData);
                if (r != eventNotHandledErr) {
                    if (!all) return r;
                    // The first answer is kept unless a later handler succeeds. Answers of
                    // paramErr, noErr, paramErr give paramErr, then noErr, and stay noErr.
                    if (result == eventNotHandledErr || r == noErr) result = r;
                }
            }
        }
        // A nested walk may have moved this index to the end already, hence the test for less
        // than. The next target's snapshot is taken on arrival, so it reflects what earlier
        // handlers changed.
        if (++call.targetIndex < call.chain.size()) {
            call.snapshot = Snapshot(call.chain[call.targetIndex], event);
            call.handlerIndex = 0;
        }
    }
    return result;
}

}  // namespace

// The call record lives on the stack of the send in progress, so it is valid only until that send
// returns. The send's options apply to the nested walk as well.
OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef event)
{
    if (!call || !event) return paramErr;
    // A nested walk over the rest of the chain; the outer walk then stops where the nested one ended.
    OSStatus r = Continue(*call, event);
    return r;
}

OSStatus SendEventToEventTargetWithOptions(EventRef event, EventTargetRef target, OptionBits options)
{
    if (!event || !target) return paramErr;
    if (!TargetAlive(target)) return eventNotHandledErr;
    // Declared before the call record, so it is destroyed after it: deferred deletions run once
    // the snapshot is gone and the event has been released.
    DispatchScope scope;
    // Keeps the event alive for the whole walk even if a handler releases the sender's reference.
    RetainEvent(event);
    KEventHandlerCall call;
    call.chain = ChainFrom(target, options);
    call.options = options;
    call.snapshot = Snapshot(call.chain[0], event);
    OSStatus r = Continue(call, event);
    ReleaseEvent(event);
    return r;
}

OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target)
{
    return SendEventToEventTargetWithOptions(event, target, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Queues.

struct KEventQueue {
    KRunLoopRef loop = nullptr;
    UInt32 pending = 0;
};

namespace {
std::map<KRunLoopRef, KEventQueue*>& Queues()
{
    static auto& queues = *new std::map<KRunLoopRef, KEventQueue*>;  // lives as long as the process
    return queues;
}
// Creates the queue on first request for a loop. Queues are never deleted, so posted work can hold
// a plain pointer to one.
EventQueueRef QueueFor(KRunLoopRef loop)
{
    auto& q = Queues()[loop];
    if (!q) {
        q = new KEventQueue;
        q->loop = loop;
    }
    return q;
}
}  // namespace

EventQueueRef GetCurrentEventQueue() { return QueueFor(KRunLoopGetCurrent()); }
EventQueueRef GetMainEventQueue() { return QueueFor(KRunLoopGetMain()); }
UInt32 KEventQueueGetPendingCount(EventQueueRef queue) { return queue ? queue->pending : 0; }

OSStatus PostEventToQueue(EventQueueRef queue, EventRef event, EventPriority)
{
    if (!queue || !event) return paramErr;
    // This reference belongs to the posted work, and each way out of it releases once. The poster
    // may release its own reference right after posting.
    RetainEvent(event);
    ++queue->pending;
    KRunLoopPost(queue->loop, [queue, event] {
        // Counted down before delivery, so a handler asking for the pending count does not see the
        // event it is handling.
        --queue->pending;
        EventTargetRef target = nullptr;
        ControlRef control = nullptr;
        if (GetEventParameter(event, kEventParamPostTarget, typeEventTargetRef, nullptr, sizeof target, nullptr,
                              &target) != noErr) {
            target = nullptr;
            // A direct object of another type, such as a command, fails this read and the event
            // goes to the application.
            if (GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr,
                                  &control) == noErr) {
                // The view may have been destroyed between posting and delivery, so it is checked
                // before its target is used.
                target = KHIViewIsAlive(control) ? &control->target : nullptr;
                if (!target) {
                    ReleaseEvent(event);
                    return;
                }
            }
        }
        SendEventToEventTarget(event, target ? target : &ApplicationTarget());
        ReleaseEvent(event);
    });
    return noErr;
}

// ---------------------------------------------------------------------------------------------------------
// Loops and timers.

struct KEventLoopTimer {
    KRunLoopRef loop = nullptr;
    KRunLoopTimerRef timer = nullptr;
    EventLoopTimerUPP proc = nullptr;
    void* userData = nullptr;
};

EventLoopRef GetCurrentEventLoop() { return KRunLoopGetCurrent(); }
EventLoopRef GetMainEventLoop() { return KRunLoopGetMain(); }

OSStatus RunCurrentEventLoop(EventTimeout timeout)
{
    KRunLoopRef loop = KRunLoopGetCurrent();
    double end = KRunLoopNow() + (timeout > 0 ? timeout : 0);
    // The body runs before the test, so a zero timeout still gives the loop one pass.
    do {
        double left = end - KRunLoopNow();
        KRunLoopRunOnce(loop, left > 0 ? left : 0);
    } while (KRunLoopNow() < end);
    return noErr;
}

void QuitEventLoop(EventLoopRef loop) { KRunLoopStop(loop); }

namespace {
// The scope keeps the timer record allocated until proc has returned, which lets proc remove its
// own timer.
void TimerTrampoline(KRunLoopTimerRef, void* data)
{
    auto* t = static_cast<KEventLoopTimer*>(data);
    EventLoopTimerUPP proc = t->proc;
    void* user = t->userData;
    DispatchScope scope;
    proc(t, user);
}
}  // namespace

// The record is freed only through RemoveEventLoopTimer, so a timer that fires once still has to
// be removed afterwards.
OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fireDelay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* outTimer)
{
    if (!loop || !proc || fireDelay < 0 || interval < 0) return paramErr;
    auto* t = new KEventLoopTimer;
    t->loop = loop;
    t->proc = proc;
    t->userData = userData;
    t->timer = KRunLoopAddTimer(loop, fireDelay, interval, TimerTrampoline, t);
    if (!t->timer) {
        delete t;
        return memFullErr;
    }
    if (outTimer) *outTimer = t;
    return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer)
{
    if (!timer) return paramErr;
    // Must come before the Defer, which outside a dispatch deletes the record at once, while this
    // call still reads it.
    KRunLoopRemoveTimer(timer->loop, timer->timer);
    Defer([timer] { delete timer; });
    return noErr;
}

OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef timer, EventTimerInterval nextFire)
{
    if (!timer || nextFire < 0) return paramErr;
    KRunLoopTimerSetNextFire(timer->timer, nextFire);
    return noErr;
}
