// Kordel HQ's transients beside Rubber Band R3 (real-time and offline) in one run: a click train (impulses
// every 0.25 s) and kick and snare hits with 1 ms attacks, shifted by +7, -5 and +12 semitones. Read from a
// 1 ms RMS envelope of each aligned output around each hit: the pre-echo (how long before the hit the
// envelope first exceeds its peak -30 dB), the copies of a click above -20 dB (the click itself counted),
// and the attack of a drum hit (its rise from -30 dB to -6 dB below its peak).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/hq/HqRender.h"
#include "tests/engine/EngineTestSignals.h"
#include "tests/engine/hq/HqHitFigures.h"

using namespace hq_bench;
using hq_hits::HitFigures;

namespace {

constexpr size_t kSpacing = size_t(kSr / 4);
constexpr size_t kHits = 16;
constexpr size_t kFirst = 8192;  // the first hit, after the engine has filled its frames
constexpr size_t kLength = kFirst + kHits * kSpacing;
constexpr double kShifts[] = {7, -5, 12};

Stereo ClickTrain(size_t spacing = kSpacing, size_t hits = kHits, size_t length = kLength)
{
    Stereo s{std::vector<float>(length, 0.0f), std::vector<float>(length, 0.0f)};
    for (size_t h = 0; h < hits; ++h) s.l[kFirst + h * spacing] = s.r[kFirst + h * spacing] = 0.8f;
    return s;
}

// Kick (a falling sine) and snare (a tone and noise) in turn, each with a 1 ms linear attack, over by 0.12 s.
Stereo Drums(size_t spacing = kSpacing, size_t hits = kHits, size_t length = kLength)
{
    const std::vector<float> d = hq_hits::Drums(kSr, kFirst, spacing, hits, length);
    return {d, d};
}

HitFigures Measure(const Stereo& s) { return hq_hits::Measure(s.l, s.r, {kSr, kFirst, kSpacing, kHits}); }

// At Playback Speed s (Rubber Band at the time ratio 1/s) the hits go in s x 0.25 s apart (0.25 s below 1x)
// so that they come out at least 0.25 s apart; each is read 100 ms either side of where it is heard.
constexpr double kSpeeds[] = {0.5, 0.75, 1.5, 2, 4};
constexpr size_t kSpeedHits = 12;

struct SpeedRow {
    int hits = 0, cut = 0, events = 0;
    double level = 0, worstLevel = 0, spread = 0, worstSpread = 0, drumLevel = 0, worstDrumLevel = 0,
           attack = 0;
};

SpeedRow MeasureAtSpeed(Engine e, double speed, double shift)
{
    const size_t spacing = size_t(double(kSpacing) * std::max(speed, 1.0));
    const size_t span = kFirst + kSpeedHits * spacing;
    const size_t length = size_t(double(span) / std::min(speed, 1.0)) + size_t(kSr);
    const Stereo clicks = ClickTrain(spacing, kSpeedHits, length), drums = Drums(spacing, kSpeedHits, length);
    // The first and the last hit are left out, as at 1x.
    std::vector<size_t> in;
    for (size_t h = 1; h + 1 < kSpeedHits; ++h) in.push_back(kFirst + h * spacing);
    hq_hits::Heard heard;
    if (e == Engine::kHq)
        heard = hq_hits::HeadPasses(speed, kSr, length, in);
    else
        for (size_t h = 0; h < in.size(); ++h) heard.at.push_back({size_t(std::lround(double(in[h]) / speed)), h});
    const size_t reach = size_t(0.1 * kSr);
    const auto clickIn = hq_hits::Envelope(clicks.l, clicks.r, kSr), drumIn = hq_hits::Envelope(drums.l, drums.r, kSr);
    const Stereo c = Render(e, clicks, shift, speed), d = Render(e, drums, shift, speed);
    const auto clickOut = hq_hits::Envelope(c.l, c.r, kSr), drumOut = hq_hits::Envelope(d.l, d.r, kSr);
    SpeedRow row;
    for (const hq_hits::Heard::Pass& pass :
         hq_hits::Readable(heard, std::min(clickOut.size(), drumOut.size()), reach, row.cut)) {
        const size_t source = in[pass.hit];
        const hq_hits::Hit hc = hq_hits::MeasureHit(clickOut, pass.at, reach, kSr);
        const hq_hits::Hit hd = hq_hits::MeasureHit(drumOut, pass.at, reach, kSr);
        const double level = hc.peakDb - hq_hits::MeasureHit(clickIn, source, reach, kSr).peakDb;
        const double drumLevel = hd.peakDb - hq_hits::MeasureHit(drumIn, source, reach, kSr).peakDb;
        row.worstLevel = row.hits == 0 ? level : std::min(row.worstLevel, level);
        row.worstDrumLevel = row.hits == 0 ? drumLevel : std::min(row.worstDrumLevel, drumLevel);
        row.worstSpread = row.hits == 0 ? hc.spread : std::max(row.worstSpread, hc.spread);
        row.level += level;
        row.drumLevel += drumLevel;
        row.spread += hc.spread;
        row.attack += hd.attack;
        row.events = std::max(row.events, hc.events);
        ++row.hits;
    }
    if (row.hits > 0) row.level /= row.hits, row.spread /= row.hits, row.drumLevel /= row.hits, row.attack /= row.hits;
    return row;
}

void SpeedFigures()
{
    std::printf("\n| speed, shift | engine | hits read (cut by a jump) | most events a click above its peak -20 dB | "
                "click level against the input, mean (worst) dB | click onset to peak, mean (worst) ms | "
                "drum level against the input, mean (worst) dB | drum attack (ms) |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    const Engine engines[] = {Engine::kHq, Engine::kR3Realtime, Engine::kR3Offline};
    for (double speed : kSpeeds)
        for (double shift : {0.0, 7.0})
            for (Engine e : engines) {
                const SpeedRow r = MeasureAtSpeed(e, speed, shift);
                std::printf("| %gx, %+g | %s | %d (%d) | %d | %.1f (%.1f) | %.1f (%.1f) | %.1f (%.1f) | %.1f |\n", speed,
                            shift, Name(e), r.hits, r.cut, r.events, r.level, r.worstLevel, r.spread, r.worstSpread,
                            r.drumLevel, r.worstDrumLevel, r.attack);
            }
}


void ShiftFigures()
{
    const Engine engines[] = {Engine::kHq, Engine::kR3Realtime, Engine::kR3Offline};
    const Stereo clicks = ClickTrain(), drums = Drums();
    std::printf("| at +7 / -5 / +12 | click pre-echo, mean (worst) ms | copies of a click above -20 dB | click level against the input (dB) | drum pre-echo (ms) | drum attack (ms) |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const HitFigures input = Measure(drums), clickInput = Measure(clicks);
    for (Engine e : engines) {
        HitFigures c[3], d[3];
        for (int s = 0; s < 3; ++s) {
            c[s] = Measure(Render(e, clicks, kShifts[s]));
            d[s] = Measure(Render(e, drums, kShifts[s]));
        }
        std::printf("| %s | %.1f (%.1f) / %.1f (%.1f) / %.1f (%.1f) | %d / %d / %d | %.1f / %.1f / %.1f | %.1f / %.1f / %.1f | "
                    "%.1f / %.1f / %.1f |\n",
                    Name(e), c[0].preEcho, c[0].worstPreEcho, c[1].preEcho, c[1].worstPreEcho, c[2].preEcho,
                    c[2].worstPreEcho, c[0].copies, c[1].copies, c[2].copies, c[0].peakDb - clickInput.peakDb,
                    c[1].peakDb - clickInput.peakDb, c[2].peakDb - clickInput.peakDb, d[0].preEcho, d[1].preEcho,
                    d[2].preEcho, d[0].attack, d[1].attack, d[2].attack);
    }
    std::printf("\nThe drums' input: pre-echo %.1f ms, attack %.1f ms.\n", input.preEcho, input.attack);
}

// Clicks over a steady tone whose RMS is 35 dB under a click's 1 ms RMS: the tone's bins hold part of each
// click and do not rise; whatever of the click they shift comes before it.
void ToneFigures()
{
    const double toneShifts[] = {7, -5, 12, -12, 0.5};
    struct Tone {
        const char* name;
        double f1, a1, f2, a2;  // one or two partials and their amplitudes' ratio
    };
    const Tone tones[] = {{"100 Hz", 100, 1, 0, 0}, {"440 Hz and 3001 Hz at a third", 440, 0.3, 3001, 0.1},
                          {"3001 Hz", 3001, 1, 0, 0}};
    std::printf("\n| tone, engine (at +7 / -5 / +12 / -12 / +0.5) | click pre-echo, mean (worst) ms | "
                "copies of a click above -20 dB | click level against the input (dB) |\n|---|---|---|---|\n");
    const double clickRms = std::sqrt(0.8 * 0.8 / std::floor(kSr * 0.001));
    const double toneRms = clickRms * std::pow(10.0, -35.0 / 20);
    const Engine engines[] = {Engine::kHq, Engine::kR3Realtime, Engine::kR3Offline};
    for (const Tone& t : tones)
    for (Engine e : engines) {
        Stereo in = ClickTrain();
        const double scale = toneRms * std::sqrt(2.0) / std::hypot(t.a1, t.a2);
        const auto a = engine_test::Sine(t.f1, kLength, kSr, scale * t.a1);
        const auto b = engine_test::Sine(t.f2 > 0 ? t.f2 : t.f1, kLength, kSr, scale * t.a2);
        for (size_t i = 0; i < kLength; ++i) in.l[i] += a[i] + b[i], in.r[i] = in.l[i];
        const HitFigures input = Measure(in);
        std::printf("| %s, %s |", t.name, Name(e));
        HitFigures f[5];
        for (int s = 0; s < 5; ++s) f[s] = Measure(Render(e, in, toneShifts[s]));
        for (int s = 0; s < 5; ++s) std::printf("%s %.1f (%.1f)", s ? " /" : "", f[s].preEcho, f[s].worstPreEcho);
        std::printf(" |");
        for (int s = 0; s < 5; ++s) std::printf("%s %d", s ? " /" : "", f[s].copies);
        std::printf(" |");
        for (int s = 0; s < 5; ++s) std::printf("%s %.1f", s ? " /" : "", f[s].peakDb - input.peakDb);
        std::printf(" |\n");
    }
}

}  // namespace

// With an argument, only the named table: "shifts" (at 1x), "tone" (clicks over a tone) or "speeds".
int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "shifts") == 0) ShiftFigures();
    if (argc < 2 || std::strcmp(argv[1], "tone") == 0) ToneFigures();
    if (argc < 2 || std::strcmp(argv[1], "speeds") == 0) SpeedFigures();
    return 0;
}
