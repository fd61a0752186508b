// The host side of the kit: host calls as request records, and the parameter-listener registry.
//
// The registry. Registrations live in an immutable snapshot (an array of pointers) published through one
// atomic pointer. Markers (AUParameterSet and the notify calls, on any thread) count themselves in a reader
// counter, load the snapshot, set the matching registrations' pending bits, and count themselves out: no
// lock, no allocation. Writers (add, remove, dispose) serialise on a mutex, publish a new snapshot and
// retire the old one with any removed registrations; retired memory is freed by a writer or by a listener's
// timer on its run loop once the counter is seen at zero after the retirement, when no marker can still
// hold it. The counter and the snapshot pointer use sequentially consistent order for that proof; the
// pending bits are released after the value they carry and acquired by the delivering timer.
#include "platform/au/AudioUnitHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

// ---------------------------------------------------------------------------------------------------------
// Calls on a unit.

namespace {

// Turns one argument into a request word. A pointer keeps its address, while other types are
// converted by value, which suits integers such as IDs, scopes and frame counts but drops the
// fraction of a floating-point number.
template <typename T>
intptr_t W(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<intptr_t>(value);
    else
        return intptr_t(value);
}

// Builds a record with the unit in word 0 and the arguments behind it in the order given, then
// returns the dispatcher's status. The order at each call site is therefore the layout the unit's
// entry reads for that selector: swapping two arguments there still compiles but changes the
// request.
template <typename... Args>
OSStatus Call(int16_t selector, AudioUnit unit, Args... args)
{
    KComponentRequest<1 + sizeof...(Args)> request;
    request.what = selector;
    intptr_t words[] = {W(unit), W(args)...};
    std::memcpy(request.params, words, sizeof words);
    return CallComponentDispatch(request.Record());
}

}  // namespace

OSStatus AudioUnitInitialize(AudioUnit unit) { return Call(kAudioUnitInitializeSelect, unit); }
OSStatus AudioUnitUninitialize(AudioUnit unit) { return Call(kAudioUnitUninitializeSelect, unit); }

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable)
{
    return Call(kAudioUnitGetPropertyInfoSelect, unit, id, scope, element, outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize)
{
    return Call(kAudioUnitGetPropertySelect, unit, id, scope, element, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize)
{
    return Call(kAudioUnitSetPropertySelect, unit, id, scope, element, inData, inDataSize);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue)
{
    return Call(kAudioUnitGetParameterSelect, unit, id, scope, element, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset)
{
    // Filled by hand rather than through Call because of the float in word 4: W would convert 0.75
    // to the integer 0, whereas KComponentWordFromFloat makes the word for it.
    KComponentRequest<6> request;
    request.what = kAudioUnitSetParameterSelect;
    request.params[0] = W(unit);
    request.params[1] = W(id);
    request.params[2] = W(scope);
    request.params[3] = W(element);
    request.params[4] = KComponentWordFromFloat(value);
    request.params[5] = W(bufferOffset);
    return CallComponentDispatch(request.Record());
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element)
{
    return Call(kAudioUnitResetSelect, unit, scope, element);
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                         UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData)
{
    return Call(kAudioUnitRenderSelect, unit, ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames, ioData);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      void* refCon)
{
    return Call(kAudioUnitAddPropertyListenerSelect, unit, id, reinterpret_cast<void*>(proc), refCon);
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* refCon)
{
    return Call(kAudioUnitRemovePropertyListenerSelect, unit, id, reinterpret_cast<void*>(proc), refCon);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback proc, void* refCon)
{
    return Call(kAudioUnitAddRenderNotifySelect, unit, reinterpret_cast<void*>(proc), refCon);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback proc, void* refCon)
{
    return Call(kAudioUnitRemoveRenderNotifySelect, unit, reinterpret_cast<void*>(proc), refCon);
}

OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                              UInt32 inOffsetSampleFrame)
{
    return Call(kMusicDeviceMIDIEventSelect, unit, inStatus, inData1, inData2, inOffsetSampleFrame);
}

OSStatus MusicDeviceSysEx(AudioUnit unit, const UInt8* inData, UInt32 inLength)
{
    return Call(kMusicDeviceSysExSelect, unit, inData, inLength);
}

// ---------------------------------------------------------------------------------------------------------
// Listener registry.

namespace {

constexpr uint32_t kValueBit = 1u << kAudioUnitEvent_ParameterValueChange;
constexpr uint32_t kBeginBit = 1u << kAudioUnitEvent_BeginParameterChangeGesture;
constexpr uint32_t kEndBit = 1u << kAudioUnitEvent_EndParameterChangeGesture;
// The three kinds occupy bits 0, 1 and 2, so the masks are 1, 2 and 4 and this one is 7.
constexpr uint32_t kAllEventBits = kValueBit | kBeginBit | kEndBit;

// One listener's interest in one parameter on behalf of one object. The first three fields are set
// before the registration is published and stay unchanged afterwards, so markers read them without
// a lock; the atomics are what changes while it is shared. The listener's list and the snapshots
// both point at the same instance, so a change of mask is seen without a new snapshot.
struct Registration {
    AUListenerBase* listener;
    void* object;
    AudioUnitParameter parameter;
    std::atomic<uint32_t> mask{0};     // event kinds wanted
    std::atomic<uint32_t> pending{0};  // event kinds marked since the last delivery
    std::atomic<float> value{0.0f};    // the latest marked value
};

// Holds plain pointers: deleting a snapshot leaves its registrations alone, and they are freed
// separately through retiredRegistrations.
struct Snapshot {
    std::vector<Registration*> registrations;
};

bool SameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b)
{
    return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID && a.mScope == b.mScope &&
           a.mElement == b.mElement;
}

}  // namespace

// What both kinds of listener handle point to. The two creation functions set exactly one of
// parameterProc and eventProc, and Deliver tells the kinds apart by testing parameterProc.
struct AUListenerBase {
    AUParameterListenerProc parameterProc = nullptr;
    AUEventListenerProc eventProc = nullptr;
    void* refCon = nullptr;
    KRunLoopRef runLoop = nullptr;
    KRunLoopTimerRef timer = nullptr;
    std::vector<Registration*> mine;  // under the registry mutex
    // Set by AUListenerDispose and read by Deliver between calls, so that a delivery already under
    // way stops early.
    std::atomic<bool> disposed{false};

    // A copy of what one call needs. Deliver makes it under the mutex because the registration
    // itself may be retired and freed once the mutex is released.
    struct Delivery {
        void* object;
        AudioUnitParameter parameter;
        uint32_t bits;
        float value;
    };
    std::vector<Delivery> scratch;  // the timer's, reused between ticks
};

namespace {

struct Registry {
    std::mutex mutex;  // writers and deliverers; never markers
    // Null until the first registration is published, which is why Mark tests it.
    std::atomic<Snapshot*> current{nullptr};
    std::atomic<int> readers{0};
    std::vector<Snapshot*> retiredSnapshots;
    std::vector<Registration*> retiredRegistrations;
    std::vector<AUListenerBase*> listeners;
};

// Constant-initialised, so that the first mark (perhaps on a render thread) runs no initialisation.
constinit Registry gRegistry;

Registry& TheRegistry() { return gRegistry; }

// Under the mutex.
void ReclaimLocked(Registry& r)
{
    if (r.retiredSnapshots.empty() && r.retiredRegistrations.empty()) return;
    // A marker is inside, so everything retired stays queued for a later attempt by a writer or a
    // timer tick. The test proves something only for memory already unpublished: anything put in
    // these lists must be out of the current snapshot before this runs.
    if (r.readers.load(std::memory_order_seq_cst) != 0) return;
    for (Snapshot* s : r.retiredSnapshots) delete s;
    for (Registration* g : r.retiredRegistrations) delete g;
    r.retiredSnapshots.clear();
    r.retiredRegistrations.clear();
}

// Under the mutex: publishes the registrations of every listener as the new snapshot.
void PublishLocked(Registry& r, Registration* removed = nullptr)
{
    auto* next = new Snapshot();
    // The snapshot is rebuilt from the listeners' own lists, so callers change those lists first
    // and publish afterwards.
    for (AUListenerBase* l : r.listeners)
        next->registrations.insert(next->registrations.end(), l->mine.begin(), l->mine.end());
    // The exchange comes before the retirement and the reader check. A marker that counts itself
    // in after the counter was seen at zero can then load only the new snapshot.
    Snapshot* old = r.current.exchange(next, std::memory_order_seq_cst);
    if (old) r.retiredSnapshots.push_back(old);
    if (removed) r.retiredRegistrations.push_back(removed);
    ReclaimLocked(r);
}

void Mark(AUListenerBase* sendingListener, void* sendingObject, const AudioUnitParameter& parameter, uint32_t bit,
          float value)
{
    Registry& r = TheRegistry();
    // Counting in must precede the load. In the opposite order a writer could see zero readers and
    // free the snapshot between the load and the count.
    r.readers.fetch_add(1, std::memory_order_seq_cst);
    if (Snapshot* s = r.current.load(std::memory_order_seq_cst)) {
        for (Registration* g : s->registrations) {
            if (!SameParameter(g->parameter, parameter)) continue;
            if (!(g->mask.load(std::memory_order_relaxed) & bit)) continue;
            // Skips the sender's own registration. If listener A sends for object X, (A, X) is
            // left out while (A, Y) and (B, X) are marked; with a null object all of A's
            // registrations are left out. The listener pointer is compared and not dereferenced,
            // so an old snapshot may still name a listener that has been deleted.
            if (sendingListener && g->listener == sendingListener && (!sendingObject || g->object == sendingObject))
                continue;
            // The value goes in before the bit is released, so a timer that sees the bit also sees
            // this value or a later one. Marks between two ticks coalesce: 0.2, 0.5 and 0.9 in one
            // interval leave one value bit and 0.9.
            g->value.store(value, std::memory_order_relaxed);
            g->pending.fetch_or(bit, std::memory_order_release);
        }
    }
    // Leaves only after the last use of a registration; from here on a writer may free the
    // snapshot and what it points to.
    r.readers.fetch_sub(1, std::memory_order_release);
}

// The timer's procedure, in two phases: under the mutex it collects and clears what is pending for
// this listener, then with the mutex released it calls the listener's procedure from the copies.
void Deliver(KRunLoopTimerRef, void* userData)
{
    auto* listener = static_cast<AUListenerBase*>(userData);
    Registry& r = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        listener->scratch.clear();
        for (Registration* g : listener->mine) {
            // Reading and clearing are one step, so a bit set just afterwards waits for the next
            // tick instead of being lost. The value read next may already belong to that later
            // mark, in which case the same value is delivered twice.
            uint32_t bits = g->pending.exchange(0, std::memory_order_acquire);
            if (bits) listener->scratch.push_back({g->object, g->parameter, bits, g->value.load(std::memory_order_relaxed)});
        }
        ReclaimLocked(r);
    }
    // Unlocked: a listener's procedure may add or remove parameters and dispose listeners, itself included.
    const uint64_t now = uint64_t(KRunLoopNow() * 1e9);
    for (const auto& d : listener->scratch) {
        // Tested before each entry, since the previous call may have disposed this listener. The
        // object can still be read then, because its deletion is posted to the loop and not done
        // on the spot.
        if (listener->disposed.load(std::memory_order_relaxed)) break;
        if (listener->parameterProc) {
            if (d.bits & kValueBit) listener->parameterProc(listener->refCon, d.object, &d.parameter, d.value);
            continue;
        }
        AudioUnitEvent event;
        event.mArgument.mParameter = d.parameter;
        // The order is fixed whatever order the marks came in. With bits 7 the listener gets
        // begin, value change and end, all three with the same value and time, so a whole gesture
        // within one interval still arrives properly nested.
        for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture,
                                        kAudioUnitEvent_ParameterValueChange,
                                        kAudioUnitEvent_EndParameterChangeGesture}) {
            if (!(d.bits & (1u << type))) continue;
            event.mEventType = type;
            listener->eventProc(listener->refCon, d.object, &event, now, d.value);
        }
    }
}

// Shared by both kinds of listener. The output is nulled before any later failure can return, and
// a listener whose timer could not be made is deleted without having entered the registry.
OSStatus CreateListener(AUParameterListenerProc parameterProc, AUEventListenerProc eventProc, void* refCon,
                        KRunLoopRef runLoop, Float32 interval, AUListenerBase** outListener)
{
    if (!outListener) return paramErr;
    *outListener = nullptr;
    if (!parameterProc && !eventProc) return paramErr;
    auto* listener = new AUListenerBase();
    listener->parameterProc = parameterProc;
    listener->eventProc = eventProc;
    listener->refCon = refCon;
    listener->runLoop = runLoop ? runLoop : KRunLoopGetCurrent();
    // Zero, negative, infinite and NaN intervals all become one millisecond; 0.05 stays 50 ms and
    // serves as both the first delay and the period.
    const double seconds = std::isfinite(interval) && interval > 0 ? double(interval) : 0.001;
    listener->timer = KRunLoopAddTimer(listener->runLoop, seconds, seconds, Deliver, listener);
    if (!listener->timer) {
        delete listener;
        return kGenericFailure;
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Nothing is published here: a listener without registrations adds nothing to a snapshot. A
    // tick that comes this early finds an empty list.
    r.listeners.push_back(listener);
    *outListener = listener;
    return noErr;
}

bool KnownListenerLocked(Registry& r, AUListenerBase* listener)
{
    // The handle is looked up by address and not dereferenced, so null or a handle absent from the
    // list leads the callers to paramErr.
    return listener && std::find(r.listeners.begin(), r.listeners.end(), listener) != r.listeners.end();
}

OSStatus AddEvents(AUListenerBase* listener, void* object, const AudioUnitParameter* parameter, uint32_t bits)
{
    if (!parameter) return paramErr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!KnownListenerLocked(r, listener)) return paramErr;
    for (Registration* g : listener->mine)
        if (g->object == object && SameParameter(g->parameter, *parameter)) {
            // The published snapshot already points at this registration, so widening its mask
            // takes effect for markers at once, with no new snapshot and no second entry.
            g->mask.fetch_or(bits, std::memory_order_relaxed);
            return noErr;
        }
    auto* g = new Registration();
    g->listener = listener;
    g->object = object;
    g->parameter = *parameter;
    // The mask is complete before PublishLocked makes the registration reachable by markers.
    g->mask.store(bits, std::memory_order_relaxed);
    listener->mine.push_back(g);
    PublishLocked(r);
    return noErr;
}

OSStatus RemoveEvents(AUListenerBase* listener, void* object, const AudioUnitParameter* parameter, uint32_t bits)
{
    if (!parameter) return paramErr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!KnownListenerLocked(r, listener)) return paramErr;
    auto& mine = listener->mine;
    for (auto it = mine.begin(); it != mine.end(); ++it) {
        Registration* g = *it;
        if (g->object != object || !SameParameter(g->parameter, *parameter)) continue;
        // fetch_and returns the mask as it was, so the bits are cleared again to get what remains:
        // from 7, removing the value bit 1 leaves 6, and the registration stays.
        uint32_t left = g->mask.fetch_and(~bits, std::memory_order_relaxed) & ~bits;
        if (left == 0) {
            // Erased first so that the new snapshot omits it, then handed over for retirement
            // rather than deleted, because a marker may still be using it through the old
            // snapshot. The iterator is invalid after this, hence the return.
            mine.erase(it);
            PublishLocked(r, g);
        }
        return noErr;
    }
    // Removing something that was not registered counts as success.
    return noErr;
}

uint32_t EventBit(const AudioUnitEvent* event)
{
    // The range check precedes the shift, and 0 can stand for an invalid event because each valid
    // type gives a nonzero bit.
    if (!event || event->mEventType > kAudioUnitEvent_EndParameterChangeGesture) return 0;
    return 1u << event->mEventType;
}

}  // namespace

OSStatus AUListenerCreate(AUParameterListenerProc proc, void* refCon, KRunLoopRef runLoop, CFStringRef,
                          Float32 notificationInterval, AUParameterListenerRef* outListener)
{
    if (!proc) return paramErr;
    return CreateListener(proc, nullptr, refCon, runLoop, notificationInterval, outListener);
}

OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* userData, KRunLoopRef runLoop, CFStringRef,
                               Float32 notificationInterval, Float32, AUEventListenerRef* outListener)
{
    if (!proc) return paramErr;
    return CreateListener(nullptr, proc, userData, runLoop, notificationInterval, outListener);
}

// Takes the listener out of the registry first, so that no new snapshot names it, then stops its
// timer, and frees it last.
OSStatus AUListenerDispose(AUParameterListenerRef listener)
{
    Registry& r = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!KnownListenerLocked(r, listener)) return paramErr;
        r.listeners.erase(std::find(r.listeners.begin(), r.listeners.end(), listener));
        std::vector<Registration*> gone;
        // The registrations are set aside until the snapshot without them is published. Only then
        // do they join the retired list, and the second reclaim gives them a chance to go at once.
        gone.swap(listener->mine);
        PublishLocked(r);
        r.retiredRegistrations.insert(r.retiredRegistrations.end(), gone.begin(), gone.end());
        ReclaimLocked(r);
    }
    listener->disposed.store(true, std::memory_order_relaxed);
    // The timer carries the bare listener pointer as its user data, so it has to go before the
    // listener is deleted.
    KRunLoopRemoveTimer(listener->runLoop, listener->timer);
    // A delivery may be under way on the loop (this very call may come from one): the loop frees the
    // listener at its next turn, after that delivery has returned.
    if (KRunLoopIsRunning(listener->runLoop))
        KRunLoopPost(listener->runLoop, [listener] { delete listener; });
    else
        delete listener;
    return noErr;
}

void KAUListenersForgetUnit(AudioUnit unit)
{
    if (!unit) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    bool changed = false;
    for (AUListenerBase* l : r.listeners) {
        auto& mine = l->mine;
        for (auto it = mine.begin(); it != mine.end();) {
            if ((*it)->parameter.mAudioUnit == unit) {
                // Retired ahead of the publication, which is in order here: the mutex is held
                // throughout and the next reclaim is the one inside PublishLocked, after the
                // exchange.
                r.retiredRegistrations.push_back(*it);
                it = mine.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
    }
    // One publication covers all removals, and none is made if no registration named the unit.
    if (changed) PublishLocked(r);
}

OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object, const AudioUnitParameter* parameter)
{
    // A parameter listener asks for value changes only; gesture marks pass it by. Removal clears
    // all three kinds, so the registration goes entirely.
    return AddEvents(listener, object, parameter, kValueBit);
}

OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                   const AudioUnitParameter* parameter)
{
    return RemoveEvents(listener, object, parameter, kAllEventBits);
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event)
{
    uint32_t bit = EventBit(event);
    // EventBit answers 0 for a null event too, so this test also guards the dereference below.
    if (!bit) return paramErr;
    return AddEvents(listener, object, &event->mArgument.mParameter, bit);
}

OSStatus AUEventListenerRemoveEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event)
{
    uint32_t bit = EventBit(event);
    if (!bit) return paramErr;
    return RemoveEvents(listener, object, &event->mArgument.mParameter, bit);
}

OSStatus AUParameterSet(AUParameterListenerRef sendingListener, void* sendingObject,
                        const AudioUnitParameter* parameter, AudioUnitParameterValue value, UInt32 bufferOffset)
{
    if (!parameter) return paramErr;
    OSStatus s = AudioUnitSetParameter(parameter->mAudioUnit, parameter->mParameterID, parameter->mScope,
                                       parameter->mElement, value, bufferOffset);
    // Listeners are marked only once the unit has accepted the value; a refused one leaves them
    // undisturbed and its status goes back to the caller.
    if (s != noErr) return s;
    Mark(sendingListener, sendingObject, *parameter, kValueBit, value);
    return noErr;
}

OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* sendingObject,
                                   const AudioUnitParameter* parameter)
{
    if (!parameter) return paramErr;
    AudioUnitParameterValue value = 0;
    OSStatus s = AudioUnitGetParameter(parameter->mAudioUnit, parameter->mParameterID, parameter->mScope,
                                       parameter->mElement, &value);
    if (s != noErr) return s;
    // The value delivered is the one just read from the unit, as the caller supplies none.
    Mark(sendingListener, sendingObject, *parameter, kValueBit, value);
    return noErr;
}

OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject, const AudioUnitEvent* event)
{
    uint32_t bit = EventBit(event);
    if (!bit) return paramErr;
    const AudioUnitParameter& p = event->mArgument.mParameter;
    AudioUnitParameterValue value = 0;
    // Gestures read the value as well, because Mark stores it in the registration along with the
    // bit, for a begin or end as for a change.
    OSStatus s = AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement, &value);
    if (s != noErr) return s;
    Mark(sendingListener, sendingObject, p, bit, value);
    return noErr;
}

// ---------------------------------------------------------------------------------------------------------
// Mapping and formatting.

namespace {

// Reads the limits from the parameter's info, asking with the parameter ID in the element
// argument. False means that no usable range exists: no parameter, a refused request, or a limit
// that is not finite.
bool ParameterRange(const AudioUnitParameter* parameter, float& min, float& max)
{
    if (!parameter) return false;
    AudioUnitParameterInfo info;
    UInt32 size = sizeof info;
    if (AudioUnitGetProperty(parameter->mAudioUnit, kAudioUnitProperty_ParameterInfo, parameter->mScope,
                             parameter->mParameterID, &info, &size) != noErr)
        return false;
    min = info.minValue;
    max = info.maxValue;
    return std::isfinite(min) && std::isfinite(max);
}

}  // namespace

Float32 AUParameterValueToLinear(AudioUnitParameterValue value, const AudioUnitParameter* parameter)
{
    float min, max;
    // Written as !(max > min) to turn away equal and reversed limits alike, which keeps the
    // division below from having a zero divisor.
    if (!ParameterRange(parameter, min, max) || !(max > min) || std::isnan(value)) return 0.0f;
    // Doubles keep the differences from overflowing when the limits lie near the ends of the float
    // range. With limits -60 and 0, a value of -12 gives 48 / 60 = 0.8.
    double linear = (double(value) - double(min)) / (double(max) - double(min));
    return Float32(std::clamp(linear, 0.0, 1.0));
}

AudioUnitParameterValue AUParameterValueFromLinear(Float32 linearValue, const AudioUnitParameter* parameter)
{
    float min, max;
    if (!ParameterRange(parameter, min, max)) return 0.0f;
    // Without a span, or with a NaN position, the minimum is the answer. Otherwise 0.8 over -60 to
    // 0 gives -60 + 0.8 * 60 = -12, the inverse of the function above.
    if (!(max > min) || std::isnan(linearValue)) return min;
    double linear = std::clamp(double(linearValue), 0.0, 1.0);
    return AudioUnitParameterValue(double(min) + linear * (double(max) - double(min)));
}

char* AUParameterFormatValue(Float64 value, const AudioUnitParameter*, char* textBuffer, UInt32 digits)
{
    if (!textBuffer) return nullptr;
    const int significant = int(std::clamp<UInt32>(digits, 1, 15));
    if (!std::isfinite(value)) {
        std::snprintf(textBuffer, 32, "%s", std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf");
        return textBuffer;
    }
    if (value == 0) value = 0;  // no "-0"
    const double magnitude = std::fabs(value);
    // Zero is kept out of this branch, since it would pass as smaller than 1e-6. The limits also
    // bound the plain notation below: even 15 digits at 1e-6 need 20 decimals, which fits the 32
    // bytes.
    if (magnitude != 0 && (magnitude >= 1e15 || magnitude < 1e-6)) {
        std::snprintf(textBuffer, 32, "%.*g", significant, value);
        return textBuffer;
    }
    // The decade of the leading digit: 440 gives 2, 1.5 gives 0 and 0.25 gives -1. With 3 digits
    // the next step yields 0, 2 and 3 decimals, hence "440", "1.50" and "0.250". Zero has no
    // logarithm and is given exponent 0. Whole digits are not rounded away: 123456 with 3 digits
    // stays "123456".
    int exponent = magnitude == 0 ? 0 : int(std::floor(std::log10(magnitude)));
    // Rounding may carry into the next decade (9.996 with 3 digits is 10.0).
    int decimals = std::max(0, significant - 1 - exponent);
    char probe[64];
    std::snprintf(probe, sizeof probe, "%.*f", decimals, value);
    double rounded = std::fabs(std::strtod(probe, nullptr));
    // The trial text shows whether rounding reached the next decade; one decimal fewer then keeps
    // the digit count. For 9.996 the trial is "10.00", so 2 decimals become 1.
    if (rounded != 0 && int(std::floor(std::log10(rounded))) > exponent) decimals = std::max(0, decimals - 1);
    std::snprintf(textBuffer, 32, "%.*f", decimals, value);
    // Text made up solely of minus, zeros and point is a zero, so its sign is dropped. The move
    // takes strlen bytes from the second character on, which includes the terminator.
    if (std::strcmp(textBuffer, "-0") == 0 || std::strspn(textBuffer, "-0.") == std::strlen(textBuffer)) {
        if (textBuffer[0] == '-') std::memmove(textBuffer, textBuffer + 1, std::strlen(textBuffer));
    }
    return textBuffer;
}
