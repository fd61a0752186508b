// The engine's speed: realtime factor of the block path (stereo, 44.1 kHz, blocks of 512) in five settings,
// the cost of one frame and of its stages, the frame's floor (both channels' transforms, paired into one
// complex transform each way as the frame does, and one arctangent, one reciprocal square root and one
// resynthesis per bin and source) measured on the same buffers and plans,
// and, in the same run, the same +7 semitone shift through Rubber Band's real-time mode and SoundTouch.
// Counters: "xRT" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <chrono>
#include <cstring>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/FakeEngineHost.h"

namespace {

// With kSeconds at 4 a channel holds 176400 samples. That is 344 blocks of 512, and the last 272
// samples are not rendered.
constexpr double kSr = 44100.0;
constexpr size_t kBlock = 512;
constexpr size_t kSeconds = 4;

// The channels carry different sines but the same noise, half as strong on the right, so they are
// neither identical nor unrelated.
struct Audio {
    Audio()
    {
        const size_t n = size_t(kSr) * kSeconds;
        l = engine_test::Sine(220.0, n, kSr, 0.3);
        r = engine_test::Sine(330.0, n, kSr, 0.3);
        const auto noise = engine_test::Noise(n, 11, 0.1f);
        for (size_t i = 0; i < n; ++i) l[i] += noise[i], r[i] += 0.5f * noise[i];
    }
    std::vector<float> l, r;
};

// Built on the first call and shared by the benchmarks after that. Callers fetch it before their
// timed loop, so generating the signals is not counted.
const Audio& TestAudio()
{
    static const Audio audio;
    return audio;
}

// The transforms are prepared for order 12 (4096 points) before the engine is constructed, and
// callers set their own parameters afterwards.
std::unique_ptr<FakeEngineHost> MakeEngine()
{
    VdspPrepareTransforms(12);
    auto e = std::make_unique<FakeEngineHost>();
    e->params[kKordelParSync] = 0;
    return e;
}

// The library multiplies this value by the iteration count and divides by the measured time. An
// iteration of 176128 samples is 3.99 s of audio, so at 20 ms each it shows about 200.
void SetRealtimeFactor(benchmark::State& state, size_t framesPerIteration)
{
    state.counters["xRT"] = benchmark::Counter(double(framesPerIteration) / kSr,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

// One engine serves all iterations, so its state carries over from the end of the audio to the
// start of the next pass.
void BM_EngineBlocks(benchmark::State& state, uint32_t id, float value)
{
    auto e = MakeEngine();
    // Ids from 32 up set nothing. Defaults passes 99 and so leaves the parameters as MakeEngine
    // made them.
    if (id < 32) e->params[id] = value;
    const Audio& a = TestAudio();
    const size_t n = a.l.size();
    std::vector<float> outL(kBlock), outR(kBlock);
    for (auto _ : state) {
        for (size_t pos = 0; pos + kBlock <= n; pos += kBlock)
            e->Render(&a.l[pos], &a.r[pos], outL.data(), outR.data(), uint32_t(kBlock));
        benchmark::DoNotOptimize(outL.data());
    }
    // Integer division drops the partial block: 176400 / 512 is 344, times 512 is 176128, the
    // count the loop above renders.
    SetRealtimeFactor(state, n / kBlock * kBlock);
}
BENCHMARK_CAPTURE(BM_EngineBlocks, Defaults, 99u, 0.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineBlocks, ShiftPlus7, kKordelParShift, 7.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineBlocks, Speed0_5, kKordelParPlaybackSpeed, 0.5f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineBlocks, Speed2, kKordelParPlaybackSpeed, 2.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineBlocks, CenterSeparation, kKordelParCenterSeparation, 1.0f)->Unit(benchmark::kMillisecond);

// An engine that has rendered a second of the test audio, at Shift +7 or the defaults.
std::unique_ptr<FakeEngineHost> WarmedEngine(bool shifted, bool separation)
{
    auto e = MakeEngine();
    if (shifted) e->params[kKordelParShift] = 7.0f;
    e->params[kKordelParCenterSeparation] = separation ? 1.0f : 0.0f;
    const Audio& a = TestAudio();
    std::vector<float> outL(kBlock), outR(kBlock);
    // Runs 86 whole blocks, 44032 samples, so the frames timed later work on real signal instead
    // of an empty input buffer.
    for (size_t pos = 0; pos + kBlock <= 44100; pos += kBlock)
        e->Render(&a.l[pos], &a.r[pos], outL.data(), outR.data(), uint32_t(kBlock));
    return e;
}

// One frame on a warmed engine, whole and stage by stage (the other stages run untimed around the one
// timed, so that every stage sees the data it would see).
enum Stage { kWhole, kTransforms, kPerBin, kWindowAndOverlapAdd };

// Calls the five stages directly, in the order they depend on, with no new audio fed between
// iterations. Shift is +7 in all cases.
void BM_Frame(benchmark::State& state, Stage stage, bool separation)
{
    auto e = WarmedEngine(true, separation);
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // The clock is read between all stages whichever one is reported, so kWhole also includes
        // the four inner reads.
        const auto t0 = clock::now();
        e->engine->FrameLoad();
        const auto t1 = clock::now();
        e->engine->FrameForward();
        const auto t2 = clock::now();
        e->engine->FrameSpectral();
        const auto t3 = clock::now();
        e->engine->FrameInverse();
        const auto t4 = clock::now();
        e->engine->FrameOverlapAdd();
        const auto t5 = clock::now();
        std::chrono::duration<double> d{};
        switch (stage) {
        case kWhole: d = t5 - t0; break;
        // Forward and inverse together. Within one iteration this, kPerBin and
        // kWindowAndOverlapAdd add up exactly to kWhole, but the printed figures come from
        // separate runs and match only roughly.
        case kTransforms: d = (t2 - t1) + (t4 - t3); break;
        case kPerBin: d = t3 - t2; break;
        case kWindowAndOverlapAdd: d = (t1 - t0) + (t5 - t4); break;
        }
        state.SetIterationTime(d.count());
    }
}
// UseManualTime makes the library report the value given to SetIterationTime. Without it, every
// stage would show the cost of the whole loop body.
BENCHMARK_CAPTURE(BM_Frame, Whole, kWhole, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, Transforms, kTransforms, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, PerBinStages, kPerBin, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, WindowAndOverlapAdd, kWindowAndOverlapAdd, false)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, WholeWithSeparation, kWhole, true)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, PerBinStagesWithSeparation, kPerBin, true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The floor of a frame: what no implementation of it can skip, with the frame's own paired transforms.
struct Floor {
    // Works through the engine's own buffers, so the engine has to outlive this object. Both users
    // declare it first.
    explicit Floor(FakeEngineHost& engine) : e(engine.Probe()), setup(vDSP_create_fftsetup(12, kFFTRadix2))
    {
        // The mask keeps the index within 0..4095: k = 111 gives 4107, which wraps to 11. The step
        // of 37 scatters the sine and cosine lookups instead of reading the tables in order.
        for (int k = 0; k < bins; ++k) e.WorkPhaseIdx()[k] = (k * 37) & 4095;
    }

    void Run(int sources)
    {
        // The input is reloaded on each run because the steps below overwrite it in place. In the
        // packed real layout the imaginary half holds the odd samples, so zeros there make 2048
        // samples a 4096-point signal with every second sample zero.
        for (int ch = 0; ch < 2; ++ch) {
            std::memcpy(e.Real()[ch], e.InFifo()[ch], sizeof(float) * 2048);
            std::memset(e.Imag()[ch], 0, sizeof(float) * 2048);
        }
        VdspFftZripForwardEvenPair(setup, &e.Split(0), &e.Split(1), 12, e.FftScratch());
        for (int s = 0; s < sources; ++s) {
            float* re = e.Real()[s];
            float* im = e.Imag()[s];
            // The phases are not read again here; only the cost of computing them matters.
            vvatan2f(e.WorkPhi(), im, re, &bins);
            vvrsqrtef(e.WorkRsqrt(), re, &bins);
            for (int k = 0; k < bins; ++k) {
                const float sm = e.WorkRsqrt()[k];
                const int32_t ix = e.WorkPhaseIdx()[k];
                // Adds to the bin instead of replacing it, so each bin costs a load, two table
                // lookups and a store per part.
                im[k] = sm * e.Sin()[ix] + im[k];
                re[k] = sm * e.Cos()[ix] + re[k];
            }
        }
        // The forward transform filled all 2048 bins, but only the lower 1024 were resynthesised.
        // The upper half is cleared before going back.
        for (int ch = 0; ch < 2; ++ch) {
            std::memset(e.Real()[ch] + 1024, 0, sizeof(float) * 1024);
            std::memset(e.Imag()[ch] + 1024, 0, sizeof(float) * 1024);
        }
        VdspFftZripInverseEvenPair(setup, &e.Split(0), &e.Split(1), 12, e.FftScratch());
        benchmark::DoNotOptimize(e.Real()[0][5]);
    }

    CKordelEngineProbe e;
    FFTSetup setup;
    // Initialised before the constructor body, which already loops over it. The vector calls take
    // their length by pointer, hence a variable.
    int bins = 1024;
};

void BM_FrameFloor(benchmark::State& state, int sources)
{
    auto e = WarmedEngine(false, false);
    Floor floor(*e);
    for (auto _ : state) floor.Run(sources);
}
BENCHMARK_CAPTURE(BM_FrameFloor, TwoSources, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrameFloor, ThreeSources, 3)->Unit(benchmark::kMicrosecond);

// The whole frame at Shift +7 and its floor taken in turns, each on its own warmed engine, so that both
// see the same state of a shared machine; "ratio" is the frame's total time over the floor's.
void BM_FrameAgainstFloor(benchmark::State& state, bool separation)
{
    // Two engines, because Floor::Run overwrites the spectral buffers of the one it is given.
    auto frame = WarmedEngine(true, separation);
    auto floorEngine = WarmedEngine(false, false);
    Floor floor(*floorEngine);
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double> frameTime{}, floorTime{};
    for (auto _ : state) {
        const auto t0 = clock::now();
        frame->engine->FrameLoad();
        frame->engine->FrameForward();
        frame->engine->FrameSpectral();
        frame->engine->FrameInverse();
        frame->engine->FrameOverlapAdd();
        const auto t1 = clock::now();
        // The source count follows the separation setting, so the floor does the per-bin work for
        // as many sources as the frame it is compared with.
        floor.Run(separation ? 3 : 2);
        const auto t2 = clock::now();
        frameTime += t1 - t0;
        floorTime += t2 - t1;
        // The time column therefore shows frame and floor together; the counters below split them.
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double n = double(state.iterations());
    state.counters["frame_us"] = frameTime.count() * 1e6 / n;
    state.counters["floor_us"] = floorTime.count() * 1e6 / n;
    // A ratio of totals, not a mean of ratios: 30 over 10 us and then 90 over 20 us gives 120 / 30
    // = 4, not 3.75.
    state.counters["ratio"] = frameTime.count() / floorTime.count();
}
BENCHMARK_CAPTURE(BM_FrameAgainstFloor, TwoSources, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrameAgainstFloor, SeparationThreeSources, true)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RubberBand(benchmark::State& state, RubberBand::RubberBandStretcher::Options options)
{
    const Audio& a = TestAudio();
    const size_t n = a.l.size();
    // OptionThreadingNever keeps the work on the calling thread, where it is timed.
    RubberBand::RubberBandStretcher rb(size_t(kSr), 2, RubberBand::RubberBandStretcher::OptionProcessRealTime |
                                                          RubberBand::RubberBandStretcher::OptionThreadingNever |
                                                          options);
    // Takes a frequency ratio, not semitones: 2^(7/12) is about 1.498.
    rb.setPitchScale(std::exp2(7.0 / 12.0));
    std::vector<float> outL(8192), outR(8192);
    float* outs[2] = {outL.data(), outR.data()};
    for (auto _ : state) {
        for (size_t pos = 0; pos + kBlock <= n; pos += kBlock) {
            const float* ins[2] = {&a.l[pos], &a.r[pos]};
            // False means more input follows, as the stream runs on across iterations. Output is
            // drained after each block, at most 8192 frames at a time to fit the buffers.
            rb.process(ins, kBlock, false);
            while (rb.available() > 0) rb.retrieve(outs, std::min<size_t>(size_t(rb.available()), 8192));
        }
        benchmark::DoNotOptimize(outL.data());
    }
    SetRealtimeFactor(state, n / kBlock * kBlock);
}
BENCHMARK_CAPTURE(BM_RubberBand, Fastest,
                  RubberBand::RubberBandStretcher::OptionEngineFaster |
                      RubberBand::RubberBandStretcher::OptionWindowShort |
                      RubberBand::RubberBandStretcher::OptionTransientsSmooth |
                      RubberBand::RubberBandStretcher::OptionPhaseIndependent |
                      RubberBand::RubberBandStretcher::OptionPitchHighSpeed)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RubberBand, Default, RubberBand::RubberBandStretcher::DefaultOptions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RubberBand, Finer, RubberBand::RubberBandStretcher::OptionEngineFiner)
    ->Unit(benchmark::kMillisecond);

void BM_SoundTouch(benchmark::State& state)
{
    const Audio& a = TestAudio();
    const size_t n = a.l.size();
    soundtouch::SoundTouch st;
    st.setSampleRate(unsigned(kSr));
    st.setChannels(2);
    st.setPitchSemiTones(7.0);
    std::vector<float> inter(2 * kBlock), out(2 * 8192);
    for (auto _ : state) {
        for (size_t pos = 0; pos + kBlock <= n; pos += kBlock) {
            // SoundTouch takes interleaved stereo, so this copying is part of its measured time.
            for (size_t i = 0; i < kBlock; ++i) inter[2 * i] = a.l[pos + i], inter[2 * i + 1] = a.r[pos + i];
            // Counts are in frames, not floats: 512 here stands for the 1024 values in inter, and
            // 8192 below for the 16384 in out.
            st.putSamples(inter.data(), kBlock);
            while (st.receiveSamples(out.data(), 8192) > 0) {
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetRealtimeFactor(state, n / kBlock * kBlock);
}
BENCHMARK(BM_SoundTouch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
