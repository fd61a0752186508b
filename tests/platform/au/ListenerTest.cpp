// Parameter and event listeners: changes made on other threads arrive on the listener's run loop,
// coalesced at its interval, without the sender; gestures arrive in order; and marking stays safe while
// listeners come and go.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/platform/au/ToyFixture.h"

namespace {

// Listener callbacks append what they are handed to a Received passed as their reference pointer,
// and the tests read it back after turning a private run loop by hand. Because the tests expect
// delivery only while that loop is being run on the test's own thread, the record has no lock even
// when other threads set parameters. The AUListener fixture adds the loop and a list of listeners
// to dispose to an open effect unit. A typical test registers, sets or notifies, turns the loop
// for longer than the interval and compares. The last tests need no loop: they check linear
// mapping and text formatting.
struct Received {
    std::vector<std::pair<void*, float>> values;
    std::vector<AudioUnitEventType> events;
    std::thread::id thread;
};

// The Received is a local of the test body and is gone before TearDown disposes the listener, so
// the loop must not be turned once the body has returned.
void OnParameter(void* refCon, void* object, const AudioUnitParameter*, AudioUnitParameterValue value)
{
    auto* r = static_cast<Received*>(refCon);
    r->values.push_back({object, value});
    // Overwritten on each call, so it names the thread of the latest delivery.
    r->thread = std::this_thread::get_id();
}

// Every event is logged by type, but only a value change adds to values, so a begin or end gesture
// leaves that list alone.
void OnEvent(void* refCon, void* object, const AudioUnitEvent* event, uint64_t, AudioUnitParameterValue value)
{
    auto* r = static_cast<Received*>(refCon);
    r->events.push_back(event->mEventType);
    if (event->mEventType == kAudioUnitEvent_ParameterValueChange) r->values.push_back({object, value});
}

void Turn(KRunLoopRef loop, double seconds)
{
    // One pass may end before its timeout, so passes repeat with the time that is left until the
    // deadline.
    const double end = KRunLoopNow() + seconds;
    while (KRunLoopNow() < end) KRunLoopRunOnce(loop, end - KRunLoopNow());
}

class AUListener : public ToyFixture {
protected:
    // A fatal failure in the base SetUp returns from the base only, so the loop is still created
    // here and TearDown has one to destroy.
    void SetUp() override
    {
        ToyFixture::SetUp();
        loop = KRunLoopCreate();
    }
    void TearDown() override
    {
        // Listeners go before the loop they are scheduled on, and the unit they watch is closed
        // last.
        for (auto l : listeners) AUListenerDispose(l);
        KRunLoopDestroy(loop);
        ToyFixture::TearDown();
    }
    // The listener is handed to TearDown for disposal, so a test must not dispose it as well. The
    // check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    AUParameterListenerRef Listen(Received& r, Float32 interval)
    {
        AUParameterListenerRef l = nullptr;
        EXPECT_EQ(AUListenerCreate(OnParameter, &r, loop, nullptr, interval, &l), noErr);
        listeners.push_back(l);
        return l;
    }
    KRunLoopRef loop = nullptr;
    // Only listeners that TearDown should dispose belong here; tests that dispose their own keep
    // them out.
    std::vector<AUParameterListenerRef> listeners;
};

// Only the addresses matter, as identities for the registering objects; the values are not read.
int objectA, objectB;

}  // namespace

TEST_F(AUListener, ChangesFromAnotherThreadArriveCoalescedOnTheLoop)
{
    Received r;
    AUParameterListenerRef l = Listen(r, 0.05f);
    const AudioUnitParameter gain = Param(kToyGain);
    ASSERT_EQ(AUListenerAddParameter(l, &objectA, &gain), noErr);

    std::thread setter([&] {
        // Runs from 0.01 to 2.0, which is the top of the gain's range, so the last set is easy to
        // tell from the earlier ones. A failing ASSERT here leaves only the lambda.
        for (int i = 1; i <= 200; ++i) ASSERT_EQ(AUParameterSet(nullptr, nullptr, &gain, float(i) / 100.0f, 0), noErr);
    });
    // Joining first means all 200 sets are done before the record is checked, so both the empty
    // list and the final value of 2.0 are certain.
    setter.join();
    EXPECT_TRUE(r.values.empty());  // nothing is called on the setting thread
    // 0.12 seconds spans two intervals of 0.05, which is where the upper bound of two deliveries
    // comes from.
    Turn(loop, 0.12);
    ASSERT_FALSE(r.values.empty());
    EXPECT_LE(r.values.size(), 2u);  // 200 sets, one or two ticks
    EXPECT_EQ(r.values.back().first, &objectA);
    EXPECT_FLOAT_EQ(r.values.back().second, 2.0f);
    EXPECT_EQ(r.thread, std::this_thread::get_id());
    EXPECT_FLOAT_EQ(Get(kToyGain), 2.0f);

    // Nothing new, nothing delivered; a notify without a set delivers the current value.
    r.values.clear();
    Turn(loop, 0.06);
    EXPECT_TRUE(r.values.empty());
    // This writes to the unit's global element without going through AUParameterSet, so the
    // delivery below is owed to the notify alone.
    toy->Globals()->SetParameter(kToyGain, 0.75f);
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &gain), noErr);
    Turn(loop, 0.06);
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_FLOAT_EQ(r.values[0].second, 0.75f);

    // Other parameters and removed registrations are not delivered.
    r.values.clear();
    const AudioUnitParameter offset = Param(kToyOffset);
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &offset, 0.5f, 0), noErr);
    // The registration is removed before gain is set again, while offset was never registered, so
    // neither set has a taker.
    EXPECT_EQ(AUListenerRemoveParameter(l, &objectA, &gain), noErr);
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &gain, 0.5f, 0), noErr);
    Turn(loop, 0.06);
    EXPECT_TRUE(r.values.empty());

    // A set the unit refuses marks nothing.
    const AudioUnitParameter missing = Param(9);
    // The effect knows ids 0 to 2, so 9 is refused by the unit; a null parameter gets the
    // different code paramErr.
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &missing, 1, 0), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, nullptr, 1, 0), paramErr);

    // Closing a unit drops what was pending for it: no listener is handed a closed unit's parameter.
    ASSERT_EQ(AUListenerAddParameter(l, &objectA, &gain), noErr);
    // The loop is not turned between this set and the close, so the change is still pending when
    // the unit goes away.
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &gain, 0.125f, 0), noErr);
    EXPECT_EQ(CloseComponent(unit), noErr);
    // Cleared so that TearDown does not close the unit a second time.
    unit = nullptr;
    Turn(loop, 0.06);
    EXPECT_TRUE(r.values.empty());
}

TEST_F(AUListener, TheSenderIsNotToldOfItsOwnChange)
{
    Received mine, other;
    AUParameterListenerRef l = Listen(mine, 0.01f);
    AUParameterListenerRef o = Listen(other, 0.01f);
    const AudioUnitParameter mode = Param(kToyMode);
    ASSERT_EQ(AUListenerAddParameter(l, &objectA, &mode), noErr);
    ASSERT_EQ(AUListenerAddParameter(l, &objectB, &mode), noErr);
    ASSERT_EQ(AUListenerAddParameter(o, &objectA, &mode), noErr);

    // Returns the receiving objects in delivery order and empties the record, so each step below
    // starts from nothing.
    auto deliveredTo = [&](Received& r) {
        std::vector<void*> objects;
        for (auto& v : r.values) objects.push_back(v.first);
        r.values.clear();
        return objects;
    };
    // From one of the listener's controls: its other controls follow.
    ASSERT_EQ(AUParameterSet(l, &objectA, &mode, 1, 0), noErr);
    Turn(loop, 0.03);
    EXPECT_EQ(deliveredTo(mine), std::vector<void*>{&objectB});
    EXPECT_EQ(deliveredTo(other), std::vector<void*>{&objectA});
    // From the listener itself: none of its registrations.
    ASSERT_EQ(AUParameterSet(l, nullptr, &mode, 2, 0), noErr);
    Turn(loop, 0.03);
    EXPECT_TRUE(deliveredTo(mine).empty());
    EXPECT_EQ(deliveredTo(other).size(), 1u);
    // From nobody: everyone.
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &mode, 0, 0), noErr);
    Turn(loop, 0.03);
    // Two registrations for one parameter give two calls: changes are merged per registration, not
    // per listener.
    EXPECT_EQ(deliveredTo(mine).size(), 2u);
    EXPECT_EQ(deliveredTo(other).size(), 1u);
}

TEST_F(AUListener, GesturesArriveAroundTheValueChange)
{
    Received r;
    AUEventListenerRef l = nullptr;
    ASSERT_EQ(AUEventListenerCreate(OnEvent, &r, loop, nullptr, 0.02f, 0, &l), noErr);
    // Event listeners share the handle type of parameter listeners, so the same list and the same
    // dispose call serve both.
    listeners.push_back(l);
    AudioUnitEvent event{};
    event.mArgument.mParameter = Param(kToyOffset);
    // Each event type needs its own registration; the one event struct is reused with only its
    // type changed.
    for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_ParameterValueChange,
                                    kAudioUnitEvent_EndParameterChangeGesture}) {
        event.mEventType = type;
        ASSERT_EQ(AUEventListenerAddEventType(l, &objectA, &event), noErr);
    }
    event.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &event), noErr);
    const AudioUnitParameter offset = Param(kToyOffset);
    // No value-change event is sent by hand: the set itself must produce the middle event of the
    // three.
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &offset, -0.25f, 0), noErr);
    event.mEventType = kAudioUnitEvent_EndParameterChangeGesture;
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &event), noErr);
    Turn(loop, 0.05);
    const std::vector<AudioUnitEventType> expected{kAudioUnitEvent_BeginParameterChangeGesture,
                                                   kAudioUnitEvent_ParameterValueChange,
                                                   kAudioUnitEvent_EndParameterChangeGesture};
    // All three were sent before the loop turned, so their order has to be kept within the pending
    // events and cannot come from separate ticks.
    EXPECT_EQ(r.events, expected);
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_FLOAT_EQ(r.values[0].second, -0.25f);

    // A type value that both notifying and registering must turn down.
    event.mEventType = 7;
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &event), paramErr);
    EXPECT_EQ(AUEventListenerAddEventType(l, &objectA, &event), paramErr);
}

TEST_F(AUListener, AListenerMayDisposeItselfFromItsProcedure)
{
    // The procedure has to reach its own handle, so the handle lives beside the call count in the
    // struct passed as the reference pointer.
    struct Self {
        AUParameterListenerRef listener = nullptr;
        int calls = 0;
    } self;
    // Captures nothing, so that it converts to the plain function pointer the listener takes.
    auto proc = [](void* refCon, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
        auto* s = static_cast<Self*>(refCon);
        ++s->calls;
        EXPECT_EQ(AUListenerDispose(s->listener), noErr);
    };
    // Kept out of the fixture's list, because the procedure disposes it and TearDown would do so
    // again.
    ASSERT_EQ(AUListenerCreate(proc, &self, loop, nullptr, 0.005f, &self.listener), noErr);
    const AudioUnitParameter gain = Param(kToyGain), mode = Param(kToyMode);
    ASSERT_EQ(AUListenerAddParameter(self.listener, &objectA, &gain), noErr);
    ASSERT_EQ(AUListenerAddParameter(self.listener, &objectA, &mode), noErr);
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &gain, 0.5f, 0), noErr);
    // Both parameters are set before the loop turns, so two deliveries are pending when the first
    // one disposes the listener.
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &mode, 1.0f, 0), noErr);
    Turn(loop, 0.03);
    EXPECT_EQ(self.calls, 1);  // the second change of the same tick is not delivered after the dispose
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &gain, 0.25f, 0), noErr);
    Turn(loop, 0.02);
    EXPECT_EQ(self.calls, 1);
}

TEST_F(AUListener, MarkingFromManyThreadsWhileListenersComeAndGo)
{
    const AudioUnitParameter params[] = {Param(kToyGain), Param(kToyMode), Param(kToyOffset)};
    std::atomic<bool> stop{false};
    // Counts the sets for the final check and also steers which parameter each thread picks next.
    std::atomic<long> sets{0};
    std::vector<std::thread> setters;
    for (int t = 0; t < 3; ++t)
        setters.emplace_back([&, t] {
            float v = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                // With sets at 4, threads 0, 1 and 2 pick entries 1, 2 and 0, which spreads them
                // over the parameters. Relaxed order is enough, since the count only selects an
                // index.
                const AudioUnitParameter& p = params[(sets.load(std::memory_order_relaxed) + t) % 3];
                ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, v, 0), noErr);
                // Climbs in steps of 0.01 and restarts at 0 once past 0.9, which stays inside the
                // range of all three parameters.
                v = v > 0.9f ? 0.0f : v + 0.01f;
                sets.fetch_add(1, std::memory_order_relaxed);
            }
        });

    Received r;
    std::vector<AUParameterListenerRef> churn;
    const double end = KRunLoopNow() + 0.4;
    int round = 0;
    while (KRunLoopNow() < end) {
        AUParameterListenerRef l = nullptr;
        ASSERT_EQ(AUListenerCreate(OnParameter, &r, loop, nullptr, 0.001f, &l), noErr);
        for (const auto& p : params) ASSERT_EQ(AUListenerAddParameter(l, &objectA, &p), noErr);
        churn.push_back(l);
        // Removes from the oldest listener while the setters may be marking it. In rounds 0 to 4
        // that is the same listener, so rounds 3 and 4 repeat the removals of rounds 0 and 1 and
        // still expect noErr.
        ASSERT_EQ(AUListenerRemoveParameter(churn.front(), &objectA, &params[round % 3]), noErr);
        // The fifth listener pushes out the oldest, so at most four outlive a round and disposal
        // overlaps with marking.
        if (churn.size() > 4) {
            ASSERT_EQ(AUListenerDispose(churn.front()), noErr);
            churn.erase(churn.begin());
        }
        KRunLoopRunOnce(loop, 0.002);
        ++round;
    }
    stop.store(true);
    // The setters hold references to locals of this test, so they must end before it does.
    for (auto& t : setters) t.join();
    // Delivers what the last sets left pending while the remaining listeners still exist.
    Turn(loop, 0.01);
    for (auto l : churn) EXPECT_EQ(AUListenerDispose(l), noErr);
    EXPECT_GT(sets.load(), 1000);
    EXPECT_FALSE(r.values.empty());
    EXPECT_EQ(AUListenerDispose(churn.front()), paramErr);  // already gone
}

// ---------------------------------------------------------------------------------------------------------
// Mapping and formatting.

namespace {

// The test effect with a parameter whose range is a single point.
class FlatToy : public ToyEffect {
public:
    using ToyEffect::ToyEffect;
    // The base fills everything first; only the offset's bounds are then narrowed, and a failure
    // passes through with info untouched.
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override
    {
        OSStatus s = ToyEffect::GetParameterInfo(scope, id, info);
        if (s == noErr && id == kToyOffset) info.minValue = info.maxValue = 0.5f;
        return s;
    }
};

OSStatus FlatToyEntry(ComponentParameters* params, void* storage)
{
    // On open there is no instance yet, so one is created; every other selector works on the
    // storage of an existing one.
    if (params && params->what == kComponentOpenSelect) return KAUOpenInstance<FlatToy>(params);
    return AUMIDIEffectBase::ComponentEntryDispatch(params, static_cast<FlatToy*>(storage));
}

}  // namespace

TEST_F(AUListener, LinearPositionMapsMinimumToZeroAndMaximumToOne)
{
    const AudioUnitParameter offset = Param(kToyOffset);  // -1 .. 1
    const struct {
        // Over -1 to 1 the position is (value + 1) / 2, so 0.5 gives 0.75. The last two cases lie
        // outside the range and are held to its ends.
        float value, linear;
    } cases[] = {{-1, 0}, {1, 1}, {0, 0.5f}, {0.5f, 0.75f}, {-3, 0}, {7, 1}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(AUParameterValueToLinear(c.value, &offset), c.linear) << c.value;
        // A value outside the range was clamped on the way in, so it cannot come back and the
        // return trip is skipped.
        if (c.value >= -1 && c.value <= 1) {
            EXPECT_FLOAT_EQ(AUParameterValueFromLinear(c.linear, &offset), c.value);
        }
    }
    // Unclamped, position 1.5 would give -1 + 1.5 * 2 = 2, and -0.5 would give -2.
    EXPECT_FLOAT_EQ(AUParameterValueFromLinear(1.5f, &offset), 1.0f);
    EXPECT_FLOAT_EQ(AUParameterValueFromLinear(-0.5f, &offset), -1.0f);

    const AudioUnitParameter missing = Param(12);
    // An unknown or null parameter yields 0, which a caller cannot tell from a genuine position or
    // value of 0.
    EXPECT_EQ(AUParameterValueToLinear(1, &missing), 0.0f);
    EXPECT_EQ(AUParameterValueFromLinear(1, &missing), 0.0f);
    EXPECT_EQ(AUParameterValueToLinear(1, nullptr), 0.0f);

    const ComponentDescription flatDesc{kAudioUnitType_MusicEffect, FourCC("Flat"), FourCC("Test"), 0, 0};
    // Static, so that repeating the test in one process does not register the component again.
    static Component flat = KComponentRegister(&flatDesc, FlatToyEntry, "Flat Toy");
    AudioUnit flatUnit = nullptr;
    ASSERT_EQ(OpenAComponent(flat, &flatUnit), noErr);
    const AudioUnitParameter point{flatUnit, kToyOffset, kAudioUnitScope_Global, 0};
    // The range has no width, so dividing by it would be 0 / 0; the position is defined as 0, and
    // each position maps back to 0.5.
    EXPECT_EQ(AUParameterValueToLinear(0.5f, &point), 0.0f);
    EXPECT_EQ(AUParameterValueFromLinear(0.7f, &point), 0.5f);
    EXPECT_EQ(CloseComponent(flatUnit), noErr);
}

TEST(AUParameterFormat, ShowsTheValueWithTheGivenSignificantDigits)
{
    // Digits before the point count too: 1.5 with 3 leaves two decimals, "1.50". Rounding can add
    // a digit, so 9.996 becomes "10.0", not "10.00". Zero loses its minus sign, 0 digits act as
    // one, and very large or very small values switch to an exponent.
    const struct {
        double value;
        UInt32 digits;
        const char* text;
    } cases[] = {
        {440, 3, "440"},          {1.5, 3, "1.50"},       {-0.25, 3, "-0.250"},  {9.996, 3, "10.0"},
        {0, 2, "0.0"},            {-0.0, 3, "0.00"},      {-0.0001, 2, "-0.00010"}, {123.456, 5, "123.46"},
        {99.5, 2, "100"},         {2.6, 0, "3"},          {1e20, 3, "1e+20"},    {-0.0004, 1, "-0.0004"},
        {-0.00004, 1, "-0.00004"}, {3e-7, 2, "3e-07"},
    };
    char text[32];
    for (const auto& c : cases) {
        // Compares pointers: the function must return the caller's buffer.
        EXPECT_EQ(AUParameterFormatValue(c.value, nullptr, text, c.digits), text);
        EXPECT_STREQ(text, c.text) << c.value << " with " << c.digits;
    }
    EXPECT_EQ(AUParameterFormatValue(1, nullptr, nullptr, 3), nullptr);
    // The division overflows to minus infinity, and 30 digits are asked for; the text and its
    // terminator must still fit 32 bytes.
    AUParameterFormatValue(-1.0e300 / 1e-300 * 10, nullptr, text, 30);
    EXPECT_LT(std::strlen(text), 32u);
    // The sign and 15 integer digits take 16 characters, so 40 significant digits would overrun
    // the buffer unless the decimals are cut.
    AUParameterFormatValue(-9.87654321e14, nullptr, text, 40);
    EXPECT_LT(std::strlen(text), 32u);
}
