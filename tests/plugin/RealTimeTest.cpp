// The render call allocates nothing after the first frame that follows a reset — also in blocks that publish a
// parameter to an installed listener — and a host's odd tempo answers leave the effect working.
#include <cmath>

#include "tests/plugin/KordelFixture.h"
#include "tests/support/RealTimeCounter.h"

namespace {

struct HostTempo {
    double bpm = 120;
    static OSStatus Answer(void* self, Float64* beat, Float64* tempo)
    {
        if (beat) *beat = 0;
        if (tempo) *tempo = static_cast<HostTempo*>(self)->bpm;
        return noErr;
    }
};

void CountChange(void* refCon, void*, const AudioUnitParameter*, AudioUnitParameterValue)
{
    ++*static_cast<int*>(refCon);
}

}  // namespace

class RealTime : public KordelFixture {
protected:
    void SetUp() override
    {
        KordelFixture::SetUp();
        Initialize();
        SetBeatAndTempo(&host, &HostTempo::Answer);
    }
    HostTempo host;
};

TEST_F(RealTime, RenderAllocatesNothingAfterTheFirstFrameEvenWhenPublishing)
{
    AUParameterListenerRef listener = nullptr;
    int changes = 0;
    ASSERT_EQ(AUListenerCreate(&CountChange, &changes, KRunLoopGetCurrent(), nullptr, 0.01f, &listener), noErr);
    const AudioUnitParameter tempo = {unit, 24, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUListenerAddParameter(listener, nullptr, &tempo), noErr);

    std::vector<float> in(512), outL(512), outR(512);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.3f * std::sin(0.05f * float(i));
    ASSERT_EQ(Render(in, in, outL, outR), noErr);  // the first frame picks the transform set-ups up

    // Pre-size the output vectors so that Render's assign() reuses them.
    std::vector<unsigned char> list(AudioBufferListSize(2));
    auto* abl = reinterpret_cast<AudioBufferList*>(list.data());
    long allocations = 0;
    for (int block = 0; block < 200; ++block) {
        host.bpm = block % 2 ? 100.0 : 133.25;  // Sync 1: every block publishes Tempo
        abl->mNumberBuffers = 2;
        abl->mBuffers[0] = {1, 512 * 4, outL.data()};
        abl->mBuffers[1] = {1, 512 * 4, outR.data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp ts{};
        ts.mSampleTime = 512.0 * (block + 1);
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        OSStatus s;
        {
            kordel_test::RealTimeCounter counter;
            s = AudioUnitRender(unit, &flags, &ts, 0, 512, abl);
            allocations += counter.Allocations();
        }
        ASSERT_EQ(s, noErr);
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(Get(24), 100.0f);
    KRunLoopRunOnce(KRunLoopGetCurrent(), 0.05);
    EXPECT_GT(changes, 0) << "the listener hears the engine's publications on its own loop";
    AUListenerDispose(listener);
}

TEST_F(RealTime, OddHostTemposAndStoredValuesLeaveTheEffectWorking)
{
    std::vector<float> in(512), outL, outR;
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.3f * std::sin(0.05f * float(i));
    for (double bpm : {0.0, -60.0, double(NAN), double(INFINITY), 1e-30, 1e30}) {
        host.bpm = bpm;
        ASSERT_EQ(Render(in, in, outL, outR), noErr);
        EXPECT_TRUE(std::isfinite(Get(24))) << bpm;
    }
    host.bpm = 120;
    for (auto [id, value] : {std::pair{23u, 0.0f}, {23u, -3.0f}, {23u, float(NAN)}, {23u, 1e30f}, {26u, 0.0f},
                             {25u, float(INFINITY)}, {0u, float(NAN)}, {3u, float(INFINITY)}}) {
        EXPECT_EQ(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0),
                  std::isfinite(value) ? OSStatus(noErr) : OSStatus(paramErr))
            << id << " " << value << ": the kit stores no NaN or infinity";
        ASSERT_EQ(Render(in, in, outL, outR), noErr);
        Set(id, kordel->s_asParInfo[id].defaultValue);
    }
    // Back in range, the effect plays again once what the odd values left in the overlap-add has gone out.
    bool sound = false;
    for (int block = 0; block < 40; ++block) {
        ASSERT_EQ(Render(in, in, outL, outR), noErr);
        if (block < 8) continue;
        for (float x : outL) {
            ASSERT_TRUE(std::isfinite(x)) << block;
            sound = sound || std::fabs(x) > 1e-3f;
        }
    }
    EXPECT_TRUE(sound);
}
