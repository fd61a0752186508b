// One thread renders while others reset the effect, restore saved states, set parameters and properties and
// send MIDI, all through the kit's entry points, each a fixed number of times while the render goes on. Built
// with the thread sanitizer it
// shows any unsynchronised access; in any build every block renders, and the output stays finite and comes
// back once the others stop. And a reset asked for from within a block, on the render thread, comes at the next
// block.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "tests/plugin/KordelFixture.h"

namespace {

// A small deterministic sequence for the threads' choices.
struct Pick {
    uint32_t s;
    uint32_t Next(uint32_t n)
    {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    }
};

}  // namespace

using EffectConcurrency = KordelFixture;

TEST_F(EffectConcurrency, RenderWhileOthersResetRestoreSetAndSendMidi)
{
    Initialize();
    Set(kKordelParKeyboardPitch, 1);
    Set(kKordelParCenterSeparation, 1);
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size), noErr);

    // How often each thread acts; the render goes on until all of them are done, so it overlaps every act
    // however the machine schedules the threads.
    constexpr int kResetsAndRestores = 200, kSets = 2000, kMidi = 2000;
    std::atomic<int> resets{0}, restores{0}, sets{0}, midi{0};

    std::thread resetter([&] {
        for (uint32_t i = 0; i < uint32_t(kResetsAndRestores); ++i) {
            if (i % 2) {
                EXPECT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
                ++resets;
            } else {
                EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                               sizeof state),
                          noErr);
                ++restores;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    std::thread setter([&] {
        Pick pick{7};
        for (int i = 0; i < kSets; ++i) {
            const uint32_t id = pick.Next(kKordelParLast);
            const KordelParameterSpec& spec = kKordelParameters[id];
            const float x = float(pick.Next(1001)) / 1000.0f;
            AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, spec.minValue + x * (spec.maxValue - spec.minValue),
                                  0);
            const SInt32 value = SInt32(pick.Next(kKordelParLast));
            const AudioUnitPropertyID properties[] = {kProperty_Sync, kProperty_Phase, kProperty_MidiLearn};
            AudioUnitSetProperty(unit, properties[pick.Next(3)], kAudioUnitScope_Global, 0, &value, sizeof value);
            ++sets;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread player([&] {
        Pick pick{11};
        for (int i = 0; i < kMidi; ++i) {
            if (pick.Next(2))
                MusicDeviceMIDIEvent(unit, 0x90, UInt8(48 + pick.Next(25)), 100, 0);
            else
                MusicDeviceMIDIEvent(unit, 0xB0, UInt8(pick.Next(120)), UInt8(pick.Next(128)), 0);
            ++midi;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    std::vector<float> in(256), outL, outR;
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.3f * std::sin(0.05f * float(i));
    size_t blocks = 0;
    bool finite = true;
    auto othersDone = [&] {
        return resets.load() + restores.load() == kResetsAndRestores && sets.load() == kSets && midi.load() == kMidi;
    };
    while (!othersDone() || blocks < 50) {
        ASSERT_EQ(Render(in, in, outL, outR), noErr);
        for (float x : outL) finite = finite && std::isfinite(x);
        ++blocks;
    }
    resetter.join();
    setter.join();
    player.join();
    CFRelease(state);
    EXPECT_TRUE(finite);

    // Alone again, at the defaults, the effect plays.
    for (uint32_t id = 0; id < kKordelParLast; ++id) Set(id, kKordelParameters[id].defaultValue);
    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    double energy = 0;
    for (int block = 0; block < 40; ++block) {
        ASSERT_EQ(Render(in, in, outL, outR), noErr);
        for (float x : outL) energy += double(x) * x;
    }
    EXPECT_GT(energy, 1.0);
}

// A host that resets the effect from its tempo callback, on the render thread within a block, gets the
// reset at the start of the next block rather than a render that waits for itself.
TEST_F(EffectConcurrency, AResetFromWithinABlockComesAtTheNextBlock)
{
    Initialize();
    struct Host {
        AudioUnit unit = nullptr;
        bool armed = false;
        int resets = 0;
        static OSStatus Answer(void* refCon, Float64*, Float64* tempo)
        {
            auto* self = static_cast<Host*>(refCon);
            if (self->armed) {
                self->armed = false;
                EXPECT_EQ(AudioUnitReset(self->unit, kAudioUnitScope_Global, 0), noErr);
                ++self->resets;
            }
            if (tempo) *tempo = 120;
            return noErr;
        }
    } host;
    host.unit = unit;
    SetBeatAndTempo(&host, &Host::Answer);
    std::vector<float> in(512), outL, outR;
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.3f * std::sin(0.05f * float(i));
    for (int block = 0; block < 4; ++block) ASSERT_EQ(Render(in, in, outL, outR), noErr);
    host.armed = true;
    ASSERT_EQ(Render(in, in, outL, outR), noErr);
    EXPECT_EQ(host.resets, 1);
    EXPECT_NE(outL[10], 0.0f) << "the block that asked plays on";
    ASSERT_EQ(Render(in, in, outL, outR), noErr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(outL[i], 0.0f) << "the next block starts reset, " << i;
    EXPECT_NE(outL[300], 0.0f);
}
