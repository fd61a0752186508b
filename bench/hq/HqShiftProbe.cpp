// Where Kordel HQ's faults on hq_sound_figures' vibrato and chord measures lie.
// Vibrato (ten partials on 220 Hz at 1/k, 5.5 Hz, +-50 cents), shifted: each output partial's level followed
// through 2048-sample Hann windows every 128 samples by demodulating it against the ideal shifted tone's own
// phase; prints the whole tone's wobble as hq_sound_figures measures it and each partial's.
// Chord (A, C, E, G, four partials each) at +7: where the energy away from the shifted partials lies, in
// bands of 10 Hz.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/hq/HqRender.h"
#include "tests/engine/EngineTestSignals.h"

namespace {

using namespace hq_bench;

double Deviation(const std::vector<double>& v)
{
    double mean = 0, var = 0;
    for (double x : v) mean += x;
    mean /= double(v.size());
    for (double x : v) var += (x - mean) * (x - mean);
    return std::sqrt(var / double(v.size()));
}

void Chord()
{
    const size_t n = size_t(kSr * 3);
    std::vector<double> partials;
    std::vector<float> x(n, 0.0f);
    const double ratio = std::exp2(7.0 / 12.0);
    for (double f : {220.0, 261.63, 329.63, 392.0})
        for (int k = 1; k <= 4; ++k) {
            partials.push_back(f * k * ratio);
            const auto s = engine_test::Sine(f * k, n, kSr, 0.08 / k);
            for (size_t i = 0; i < n; ++i) x[i] += s[i];
        }
    const Stereo out = Render(Engine::kHq, {x, x}, 7);
    const size_t len = 8192;
    std::vector<double> off(300, 0.0);
    double total = 0;
    for (size_t w = 22050; w + len <= n - 4096; w += len / 2)
        for (size_t k = 1; double(k) * kSr / double(len) < 3000.0; ++k) {
            const double f = double(k) * kSr / double(len);
            const double p = std::pow(engine_test::SpectrumAt(out.l, w, len, f, kSr), 2);
            total += p;
            bool near = false;
            for (double q : partials) near = near || std::fabs(f - q) <= 12.0;
            if (!near) off[size_t(f / 10.0)] += p;
        }
    double all = 0;
    for (double o : off) all += o;
    std::printf("off-partial energy %.1f dB; the bands of 10 Hz with 2 %% of it or more:\n", 10.0 * std::log10(all / total));
    for (size_t b = 0; b < off.size(); ++b)
        if (off[b] >= 0.02 * all) std::printf("%4zu Hz %5.1f %%\n", b * 10, 100.0 * off[b] / all);
}

// The cost measure's signal (4 s of two sines and noise, stereo, +7 in blocks of 512) rendered `times`
// times: the median milliseconds, so that two builds can be timed in turns.
void Cost(int times)
{
    const size_t n = size_t(kSr * 4);
    Stereo in{engine_test::Noise(n, 41, 0.1f), engine_test::Noise(n, 42, 0.1f)};
    const auto a = engine_test::Sine(440.0, n, kSr, 0.3), b = engine_test::Sine(660.0, n, kSr, 0.3);
    for (size_t i = 0; i < n; ++i) in.l[i] += a[i], in.r[i] += b[i];
    std::vector<float> outL(kBlock), outR(kBlock);
    std::vector<double> ms;
    for (int t = 0; t < times; ++t) {
        HqTestHost host(kSr);
        host[kKordelParShift] = 7.0f;
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t pos = 0; pos + kBlock <= n; pos += kBlock)
            host.Render(&in.l[pos], &in.r[pos], outL.data(), outR.data(), kBlock);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f ms per 4 s, the median of %d (fastest %.2f)\n", ms[ms.size() / 2], times, ms[0]);
}

}  // namespace

// Arguments: "cost" [times], "chord", or shifts in semitones (default +7 -5 +12); KORDEL_PROBE_SERIES=k prints partial k's
// levels, KORDEL_PROBE_IDEAL measures the ideal shifted tone in place of the output.
int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "cost") {
        Cost(argc > 2 ? std::atoi(argv[2]) : 21);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "chord") {
        Chord();
        return 0;
    }
    std::vector<double> shifts;
    for (int i = 1; i < argc; ++i) shifts.push_back(std::atof(argv[i]));
    if (shifts.empty()) shifts = {7, -5, 12};
    const int series = std::getenv("KORDEL_PROBE_SERIES") ? std::atoi(std::getenv("KORDEL_PROBE_SERIES")) : 0;
    const size_t n = size_t(kSr * 2.5), used = n - 4096;
    const std::vector<float> x = VibratoTone(VibratoPhase(1.0, n));
    const VibratoPartials partials;
    std::printf("| shift | whole tone | partials 1 .. 10 (dB, standard deviation of each window's level) |\n|---|---|---|\n");
    for (double shift : shifts) {
        const std::vector<double> ideal = VibratoPhase(std::exp2(shift / 12.0), n);
        Stereo out = Render(Engine::kHq, {x, x}, shift);
        if (std::getenv("KORDEL_PROBE_IDEAL")) out.l = VibratoTone(ideal);
        std::vector<double> whole;
        std::vector<std::vector<double>> partial(10);
        for (size_t start = 0; start + 2048 <= used; start += 128) {
            double e = 0;
            for (size_t i = 0; i < 2048; ++i) e += double(out.l[start + i]) * out.l[start + i];
            whole.push_back(10.0 * std::log10(e / 2048.0 + 1e-30));
            const auto ratio = partials.At(out.l, start, ideal, start);
            for (size_t k = 0; k < ratio.size(); ++k) partial[k].push_back(20.0 * std::log10(ratio[k] + 1e-30));
        }
        const auto trim = [](const std::vector<double>& v) { return std::vector<double>(v.begin() + 40, v.end() - 40); };
        std::printf("| %+g | %.3f |", shift, Deviation(trim(whole)));
        for (const auto& p : partial) std::printf(" %.3f", Deviation(trim(p)));
        std::printf(" |\n");
        if (series > 0)
            for (size_t i = 40; i + 40 < whole.size(); ++i)
                std::printf("%zu %.4f %.4f\n", i, whole[i], partial[size_t(series - 1)][i]);
    }
    return 0;
}
