// Costs of an effect instance's lifecycle through the component manager: open, initialise, reset, close;
// and the memory one instance holds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/au/AudioUnitHost.h"
#include "platform/au/ComponentManager.h"
#include "engine/CKordelEngine.h"
#include "plugin/CKordel.h"

namespace {

// Times an effect instance being opened, initialised, reset and closed, and reads how much heap
// one takes. Each benchmark gets its unit from OpenUnit, which registers the linked-in entry point
// on first use; all but BM_OpenClose then hand it to InitializeUnit, and BM_Initialize times that
// call itself. A failed open or initialise aborts the process instead of leaving a figure behind.
// main tries to point the configuration directory at a fresh temporary one before the benchmarks
// run.
Component KordelComponent()
{
    // The static's initialiser runs once, so the component is registered a single time however
    // many units are opened.
    static Component component = [] {
        const ComponentDescription desc = {kAudioUnitType_MusicEffect, FourCC("Kord"), FourCC("Vemo"), 0, 0};
        return KComponentRegister(&desc, reinterpret_cast<ComponentEntryProc>(&CKordelEntry), "Kordel (linked)");
    }();
    return component;
}

AudioUnit OpenUnit()
{
    AudioUnit unit = nullptr;
    if (OpenAComponent(KordelComponent(), &unit) != noErr) std::abort();
    return unit;
}

void InitializeUnit(AudioUnit unit)
{
    AudioStreamBasicDescription f{};
    f.mSampleRate = 44100;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    // Non-interleaved channels each have their own buffer, so a frame counts one 4-byte float, not
    // 8 bytes for the pair.
    f.mBytesPerPacket = f.mBytesPerFrame = 4;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 32;
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f);
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
    if (AudioUnitInitialize(unit) != noErr) std::abort();
}

void BM_OpenClose(benchmark::State& state)
{
    for (auto _ : state) CloseComponent(OpenUnit());
}
BENCHMARK(BM_OpenClose)->Unit(benchmark::kMicrosecond);

void BM_Initialize(benchmark::State& state)
{
    AudioUnit unit = OpenUnit();
    for (auto _ : state) {
        InitializeUnit(unit);
        // Uninitialising stays off the clock, but it has to happen so that the next pass starts
        // from an uninitialised unit again.
        state.PauseTiming();
        AudioUnitUninitialize(unit);
        state.ResumeTiming();
    }
    CloseComponent(unit);
}
BENCHMARK(BM_Initialize)->Unit(benchmark::kMicrosecond);

void BM_Reset(benchmark::State& state)
{
    AudioUnit unit = OpenUnit();
    InitializeUnit(unit);
    for (auto _ : state) AudioUnitReset(unit, kAudioUnitScope_Global, 0);
    CloseComponent(unit);
}
BENCHMARK(BM_Reset)->Unit(benchmark::kMicrosecond);

void BM_InstanceMemory(benchmark::State& state)
{
    for (auto _ : state) {
        // uordblks counts the bytes in use within the arenas and hblkhd those in blocks malloc
        // maps directly, so large buffers are counted as well.
        const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
        AudioUnit unit = OpenUnit();
        InitializeUnit(unit);
        const size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
        state.counters["object_bytes"] = double(sizeof(CKordel) + sizeof(CKordelEngine));
        state.counters["heap_bytes"] = double(after - before);
        CloseComponent(unit);
    }
}
// One pass is enough, as the result is a difference of heap totals and not a time to be averaged.
BENCHMARK(BM_InstanceMemory)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    char dir[] = "/tmp/kordel-bench-XXXXXX";
    if (mkdtemp(dir)) setenv("XDG_CONFIG_HOME", dir, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
