// Synthesis of the demo loop: a small additive and filtered-noise synthesiser playing a fixed arrangement.
#include "tools/demoloop/DemoLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Checks the options, renders the arrangement into two float channels and scales them so that the
// full mix hits the fixed peak. Drums, Bass, Pad and Lead walk the bars and hand Renderer::Place
// one callable per note, which Place calls once per sample in time order and adds into the
// channels. Those callables own their oscillator phases, noise generators and filters, so notes
// share no state and depend on being called in sequence. A subset of instruments is rendered after
// the full mix, into the same buffers, because the gain comes from the full mix.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// 2^25 = 33554432 frames, about 12.7 minutes at 44100 Hz, or 256 MiB for the two float channels.
constexpr std::size_t kMaxFrames = std::size_t(1) << 25;
// One step is a sixteenth note; the arrangement tables count in these.
constexpr int kStepsPerBar = 16;

// Equal temperament from note 69 = 440 Hz: note 57 is twelve semitones lower, 440 * 2^-1 = 220 Hz.
double NoteHz(int midiNote)
{
    return 440.0 * std::exp2((midiNote - 69) / 12.0);
}

// splitmix64-seeded xorshift64*: the same seed gives the same noise on every machine.
class Noise {
public:
    explicit Noise(uint64_t seed)
    {
        uint64_t z = seed + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        // Setting the lowest bit keeps the state from being zero, a value xorshift could never
        // leave.
        mState = (z ^ (z >> 31)) | 1u;
    }
    double Next()
    {
        mState ^= mState >> 12;
        mState ^= mState << 25;
        mState ^= mState >> 27;
        const uint64_t r = mState * 2685821657736338717ull;
        // The top 53 bits fit a double exactly; scaling by 2 / 2^53 and subtracting 1 gives values
        // from -1 up to but not including 1.
        return double(r >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    uint64_t mState;
};

// A second-order section in the usual cookbook forms; the cutoff is held below Nyquist at low rates.
class Biquad {
public:
    static Biquad HighPass(double hz, double q, double rate) { return Biquad(hz, q, rate, false); }
    static Biquad BandPass(double hz, double q, double rate) { return Biquad(hz, q, rate, true); }
    // Keeps the last two inputs and outputs, so one instance serves one signal and needs its
    // samples in order. Copying an instance copies that history too.
    double Run(double x)
    {
        const double y = mB0 * x + mB1 * mX1 + mB2 * mX2 - mA1 * mY1 - mA2 * mY2;
        mX2 = mX1;
        mX1 = x;
        mY2 = mY1;
        mY1 = y;
        return y;
    }

private:
    Biquad(double hz, double q, double rate, bool bandPass)
    {
        // At a rate of 8000 Hz the hats' 7000 Hz cutoff becomes 3600 Hz.
        const double w = kTwoPi * std::min(hz, 0.45 * rate) / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        if (bandPass) {
            mB0 = alpha / a0;
            mB1 = 0.0;
            mB2 = -alpha / a0;
        } else {
            mB0 = (1.0 + c) / 2.0 / a0;
            mB1 = -(1.0 + c) / a0;
            mB2 = mB0;
        }
        mA1 = -2.0 * c / a0;
        mA2 = (1.0 - alpha) / a0;
    }
    // Already divided by a0, so Run needs no division.
    double mB0, mB1, mB2, mA1, mA2;
    double mX1 = 0, mX2 = 0, mY1 = 0, mY2 = 0;
};

// Raised-cosine attack (no step at the start), exponential fall to a sustain level, raised-cosine release that
// reaches exactly zero `release` seconds after the gate closes.
struct Envelope {
    double attack, decay, sustain, release;

    double Held(double t) const
    {
        // Rises from 0 at t = 0 to 1 at the end of the attack, which is where the exponential
        // below starts, so the two pieces join without a step.
        if (t < attack) return 0.5 - 0.5 * std::cos(kPi * t / attack);
        return sustain + (1.0 - sustain) * std::exp(-(t - attack) / decay);
    }
    double At(double t, double gate) const
    {
        if (t < gate) return Held(t);
        const double r = t - gate;
        if (r >= release) return 0.0;
        // Starts from the level held when the gate closed, so a note released before it has
        // settled still falls without a jump.
        return Held(gate) * (0.5 + 0.5 * std::cos(kPi * r / release));
    }
};

// A percussive envelope: raised-cosine attack, exponential decay, and a cosine fade to zero by `length`.
double Hit(double t, double attack, double decay, double length, double fade)
{
    const double rise = t < attack ? 0.5 - 0.5 * std::cos(kPi * t / attack) : 1.0;
    // Beyond `length` the cosine would climb again, so callers give Place the same length and t
    // stays below it. The kick, with length 0.5 and fade 0.05, starts fading at 0.45 s.
    const double tail = t > length - fade ? 0.5 + 0.5 * std::cos(kPi * (t - (length - fade)) / fade) : 1.0;
    return rise * std::exp(-t / decay) * tail;
}

// Harmonic amplitudes of a note, cut where a partial would reach 0.45 of the rate so nothing aliases.
struct Partials {
    double amplitude[16];
    int count = 0;
};

// `headroom` is the largest factor by which the caller will raise the pitch, so the limit holds at
// the highest point of a detune or vibrato. A 392 Hz pad tone at a rate of 8000 Hz keeps 9
// partials: 9 * 393.1 = 3538 is below 3600, while the tenth would be 3931.
template <class Shape>
Partials MakePartials(double hz, double headroom, double rate, int most, Shape shape)
{
    Partials p;
    for (int n = 1; n <= most && n <= 16 && n * hz * headroom < 0.45 * rate; ++n) p.amplitude[p.count++] = shape(n);
    return p;
}

// Sum of a_n sin(n theta) by the Chebyshev recurrence: one sine and one cosine per sample whatever the count.
double Additive(double theta, const Partials& p)
{
    const double twoCos = 2.0 * std::cos(theta);
    // Starts from sin(0) = 0 and sin(theta); each pass then yields the sine of the next multiple
    // as 2 cos(theta) times the current one minus the previous one.
    double previous = 0.0, current = std::sin(theta), sum = 0.0;
    for (int n = 0; n < p.count; ++n) {
        sum += p.amplitude[n] * current;
        const double next = twoCos * current - previous;
        previous = current;
        current = next;
    }
    return sum;
}

// One subtraction is enough because a phase advances by less than a full turn per sample. Keeping
// it small also preserves its precision over long notes.
double Wrap(double theta)
{
    return theta >= kTwoPi ? theta - kTwoPi : theta;
}

// Pitches are MIDI notes. The position in `tones` decides the side a tone is panned to, so
// reordering a voicing changes the stereo image.
struct Chord {
    int root;      // bass root
    int tones[4];  // pad voicing, low to high
};

// i - VI - III - VII in A minor.
const Chord kProgression[4] = {
    {45, {57, 60, 64, 67}},  // Am7
    {41, {53, 57, 60, 64}},  // Fmaj7
    {48, {55, 60, 64, 67}},  // C
    {43, {55, 59, 62, 67}},  // G
};

// `step` and `length` are in sixteenths, with `step` counted from the start of the bar; `pitch` is
// a MIDI note.
struct Note {
    int step, length, pitch;
};

// Eight bars of melody: a phrase and its answer. Each bar ends with a terminator of length 0.
const Note kMelody[8][8] = {
    {{0, 2, 69}, {2, 2, 72}, {4, 4, 76}, {8, 2, 74}, {10, 2, 72}, {12, 4, 76}, {0, 0, 0}},
    {{0, 4, 77}, {4, 2, 76}, {6, 2, 72}, {8, 6, 69}, {14, 2, 72}, {0, 0, 0}},
    {{0, 3, 79}, {3, 3, 76}, {6, 2, 72}, {8, 2, 74}, {10, 2, 76}, {12, 4, 79}, {0, 0, 0}},
    {{0, 4, 74}, {4, 2, 71}, {6, 2, 67}, {8, 4, 71}, {12, 4, 74}, {0, 0, 0}},
    {{0, 2, 76}, {2, 2, 79}, {4, 4, 81}, {8, 2, 79}, {10, 2, 76}, {12, 4, 72}, {0, 0, 0}},
    {{0, 2, 77}, {2, 2, 76}, {4, 2, 74}, {6, 2, 72}, {8, 8, 69}, {0, 0, 0}},
    {{0, 4, 72}, {4, 2, 74}, {6, 2, 76}, {8, 4, 79}, {12, 2, 76}, {14, 2, 74}, {0, 0, 0}},
    {{0, 4, 74}, {4, 4, 71}, {8, 8, 67}, {0, 0, 0}},
};

// Semitones above the root for the bass's eight eighth notes; the last bar walks up to the next root.
const int kBassLine[8] = {0, 0, 12, 0, 7, 0, 12, 7};
const int kBassWalk[8] = {0, 0, 12, 0, 7, 0, 2, 4};

struct Sample {
    double left, right;
};

// Refers to the caller's two channel vectors without owning them, so they must outlive it.
class Renderer {
public:
    Renderer(double rate, double tempo, std::size_t frames, std::vector<float>& left, std::vector<float>& right)
        : mRate(rate), mStep(60.0 / tempo / 4.0), mFrames(frames), mLeft(left), mRight(right)
    {
        // Clears as well as resizes, which lets a second render reuse the vectors of the first
        // without its sound remaining.
        mLeft.assign(frames, 0.0f);
        mRight.assign(frames, 0.0f);
    }

    double StepSeconds() const { return mStep; }
    double Rate() const { return mRate; }

    // Adds a voice of natural length `seconds` starting at a step; one that would outlast the loop is cut short
    // with a 10 ms fade, so nothing spills past the last sample and nothing stops abruptly.
    template <class Voice>
    void Place(long step, double seconds, Voice&& voice)
    {
        // Computed from the step number and not by adding up rounded steps, so errors don't build
        // up. At 120 BPM and 44100 Hz a step is 5512.5 frames: step 1 starts at 5513 and step 2 at
        // 11025.
        const std::size_t start = std::size_t(std::llround(double(step) * mStep * mRate));
        // Also keeps the unsigned subtraction below from wrapping.
        if (start >= mFrames) return;
        const std::size_t natural = std::size_t(std::llround(seconds * mRate));
        const std::size_t length = std::min(natural, mFrames - start);
        // A voice that fits gets no extra fade and ends by its own envelope; for a very short
        // remainder the fade takes at most half of it.
        const std::size_t fade = length < natural ? std::min<std::size_t>(std::llround(0.01 * mRate), length / 2) : 0;
        for (std::size_t i = 0; i < length; ++i) {
            // Called exactly once per sample with t rising by 1 / rate; the voices advance their
            // phases and filters on that assumption.
            Sample s = voice(double(i) / mRate);
            if (i + fade >= length && fade > 0) {
                // Reaches exactly 0 on the last sample, where length - 1 - i is 0.
                const double g = 0.5 - 0.5 * std::cos(kPi * double(length - 1 - i) / double(fade));
                s.left *= g;
                s.right *= g;
            }
            mLeft[start + i] += float(s.left);
            mRight[start + i] += float(s.right);
        }
    }

private:
    double mRate, mStep;
    std::size_t mFrames;
    std::vector<float>& mLeft;
    std::vector<float>& mRight;
};

void Drums(Renderer& r, int bars)
{
    const double rate = r.Rate();
    for (int bar = 0; bar < bars; ++bar) {
        const long base = long(bar) * kStepsPerBar;
        // The last bar of each group of four gets an extra kick, an extra light snare and, in
        // Bass, a different line.
        const bool turnaround = bar % 4 == 3;
        for (int step : {0, 8, 10, 14}) {
            if (step == 14 && !turnaround) continue;
            r.Place(base + step, 0.5, [](double t) {
                // The integral of a frequency that falls from 170 Hz to 48 Hz with a time constant
                // of 35 ms. Multiplying the momentary frequency by t instead would give a wrong
                // sweep.
                const double phase = kTwoPi * (48.0 * t + 122.0 * 0.035 * (1.0 - std::exp(-t / 0.035)));
                const double v = 0.75 * std::sin(phase) * Hit(t, 0.0008, 0.28, 0.5, 0.05);
                return Sample{v, v};
            });
        }
        for (int step : {4, 12, 15}) {
            if (step == 15 && !turnaround) continue;
            const double level = step == 15 ? 0.2 : 0.45;
            // Steps are two seeds apart and the right channel takes the odd one, so no two streams
            // share a seed. With 64 bars the highest snare seed is 3047, below the hats' 5000.
            const uint64_t seed = uint64_t(1000 + 2 * (bar * kStepsPerBar + step));
            Noise noiseL(seed), noiseR(seed + 1);
            Biquad bandL = Biquad::BandPass(2500.0, 0.8, rate), bandR = bandL;
            // Captures by value and is mutable, so this hit has its own generators and filters,
            // which move on with each call.
            r.Place(base + step, 0.32, [=](double t) mutable {
                // The huge decay time switches off Hit's own decay, since body and rattle each
                // fall at their own speed below.
                const double env = level * Hit(t, 0.0005, 1e9, 0.32, 0.04);
                const double tone = 0.6 * std::sin(kTwoPi * 185.0 * t) * std::exp(-t / 0.05);
                const double hiss = 1.4 * std::exp(-t / 0.11);
                return Sample{env * (tone + hiss * bandL.Run(noiseL.Next())), env * (tone + hiss * bandR.Run(noiseR.Next()))};
            });
        }
        for (int step = 0; step < kStepsPerBar; ++step) {
            const bool offbeat = step % 4 == 2;
            if (step % 2 != 0 && step != 7 && step != 15) continue;
            // Offbeats are loudest, beats softer, and the odd steps 7 and 15 are faint ghost
            // notes.
            const double level = step % 2 != 0 ? 0.045 : offbeat ? 0.12 : 0.075;
            const uint64_t seed = uint64_t(5000 + 2 * (bar * kStepsPerBar + step));
            Noise noiseL(seed), noiseR(seed + 1);
            // Two sections in series per channel double the slope of the cutoff; the copies are
            // made before any sample has run, so they start with empty history.
            Biquad hpL1 = Biquad::HighPass(7000.0, 0.7, rate), hpL2 = hpL1, hpR1 = hpL1, hpR2 = hpL1;
            r.Place(base + step, 0.1, [=](double t) mutable {
                const double env = level * Hit(t, 0.0003, 0.028, 0.1, 0.03);
                return Sample{env * hpL2.Run(hpL1.Run(noiseL.Next())), env * hpR2.Run(hpR1.Run(noiseR.Next()))};
            });
        }
    }
}

void Bass(Renderer& r, int bars)
{
    const double rate = r.Rate();
    const Envelope env{0.004, 0.15, 0.5, 0.03};
    const double eighth = 2.0 * r.StepSeconds();
    for (int bar = 0; bar < bars; ++bar) {
        const Chord& chord = kProgression[bar % 4];
        const int* line = bar % 4 == 3 ? kBassWalk : kBassLine;
        for (int i = 0; i < 8; ++i) {
            const double hz = NoteHz(chord.root + line[i]);
            const Partials partials = MakePartials(hz, 1.0, rate, 10, [](int n) { return std::exp(-(n - 1) * 0.45) / n; });
            // Gate and release together fill 80 percent of the eighth: at 120 BPM 0.2 s, a gate of
            // 0.17 s plus 0.03 s. The lower bound keeps the gate from closing before the attack
            // ends.
            const double gate = std::max(0.8 * eighth - env.release, env.attack);
            const double level = i % 2 == 0 ? 0.35 : 0.28;
            double theta = 0.0;
            r.Place(long(bar) * kStepsPerBar + 2 * i, gate + env.release, [=](double t) mutable {
                const double v = level * env.At(t, gate) * Additive(theta, partials);
                // Advanced after use, so the first sample has phase 0 and the note starts at a
                // zero crossing.
                theta = Wrap(theta + kTwoPi * hz / rate);
                return Sample{v, v};
            });
        }
    }
}

void Pad(Renderer& r, int bars)
{
    const double rate = r.Rate();
    const Envelope env{0.06, 0.8, 0.7, 0.12};
    // Five cents, a ratio of about 1.0029. One oscillator is raised and the other lowered by it,
    // which makes the tone beat slowly.
    const double detune = std::exp2(5.0 / 1200.0);
    for (int bar = 0; bar < bars; ++bar) {
        const Chord& chord = kProgression[bar % 4];
        // The two chord hits take 10 and 6 steps and so fill the bar's 16.
        for (auto [step, length] : {std::pair{0, 10}, std::pair{10, 6}}) {
            // The release ends exactly where the next chord starts. The tightest case, 6 steps at
            // 240 BPM, leaves a gate of 0.255 s, well past the attack.
            const double gate = length * r.StepSeconds() - env.release;
            for (int v = 0; v < 4; ++v) {
                const double hz = NoteHz(chord.tones[v]);
                const Partials partials = MakePartials(hz, detune, rate, 12,
                                                       [hz](int n) { return 1.0 / (n * (1.0 + std::pow(n * hz / 1200.0, 2))); });
                const bool onLeft = v % 2 == 0;
                double sharp = 0.0, flat = 0.0;
                r.Place(long(bar) * kStepsPerBar + step, gate + env.release, [=](double t) mutable {
                    // Both oscillators go to one channel, so the beating never reaches the other
                    // side.
                    const double s = 0.09 * env.At(t, gate) * (Additive(sharp, partials) + Additive(flat, partials));
                    sharp = Wrap(sharp + kTwoPi * hz * detune / rate);
                    flat = Wrap(flat + kTwoPi * hz / detune / rate);
                    return onLeft ? Sample{s, 0.0} : Sample{0.0, s};
                });
            }
        }
    }
}

void Lead(Renderer& r, int bars)
{
    const double rate = r.Rate();
    const Envelope env{0.008, 0.25, 0.55, 0.05};
    constexpr double kVibrato = 0.004;
    for (int bar = 0; bar < bars; ++bar) {
        // The terminator is recognised by its length, since step 0 is a valid start. Melody bars
        // repeat after 8, chords after 4.
        for (const Note* note = kMelody[bar % 8]; note->length > 0; ++note) {
            const double hz = NoteHz(note->pitch);
            const Partials partials = MakePartials(hz, 1.0 + kVibrato, rate, 6, [](int n) {
                static const double shape[6] = {1.0, 0.45, 0.28, 0.12, 0.07, 0.03};
                // The limit of 6 partials passed above keeps this index inside the table.
                return shape[n - 1];
            });
            const double gate = note->length * r.StepSeconds() - env.release;
            double theta = 0.0;
            r.Place(long(bar) * kStepsPerBar + note->step, gate + env.release, [=](double t) mutable {
                const double v = 0.32 * env.At(t, gate) * Additive(theta, partials);
                // Vibrato is absent for the first 0.12 s and grows to its full 0.4 percent at 0.37
                // s.
                const double depth = kVibrato * std::clamp((t - 0.12) / 0.25, 0.0, 1.0);
                // The phase is accumulated sample by sample because the frequency varies within
                // the note.
                theta = Wrap(theta + kTwoPi * hz * (1.0 + depth * std::sin(kTwoPi * 5.5 * t)) / rate);
                return Sample{v, v};
            });
        }
    }
}

// Takes the instruments from `parts` and ignores o.parts, so that the full mix can be rendered for
// a request for fewer.
void Render(const DemoLoopOptions& o, unsigned parts, std::size_t frames, std::vector<float>& left,
            std::vector<float>& right)
{
    Renderer r(o.sampleRate, o.tempoBpm, frames, left, right);
    if (parts & kDemoLoopDrums) Drums(r, o.bars);
    if (parts & kDemoLoopBass) Bass(r, o.bars);
    if (parts & kDemoLoopPad) Pad(r, o.bars);
    if (parts & kDemoLoopLead) Lead(r, o.bars);
}

float Peak(const std::vector<float>& left, const std::vector<float>& right)
{
    float peak = 0.0f;
    for (float v : left) peak = std::max(peak, std::fabs(v));
    for (float v : right) peak = std::max(peak, std::fabs(v));
    return peak;
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Callers build the message before the call, whether or not the check passes.
void Check(bool ok, const std::string& what)
{
    if (!ok) throw std::invalid_argument("demo loop: " + what);
}

}  // namespace

std::size_t KordelDemoLoopFrames(double sampleRate, double tempoBpm, int bars)
{
    const double frames = double(bars) * 4.0 * 60.0 / tempoBpm * sampleRate;
    if (!std::isfinite(frames) || frames <= 0.0) return 0;
    // llround has no valid result beyond the range of long long; saturating instead makes the
    // caller's length check refuse the value.
    return frames < 9.0e18 ? std::size_t(std::llround(frames)) : std::numeric_limits<std::size_t>::max();
}

DemoLoop KordelSynthesiseDemoLoop(const DemoLoopOptions& o)
{
    // The single values are checked first, so the frame count below is computed from sane numbers
    // only.
    Check(std::isfinite(o.sampleRate) && o.sampleRate >= 8000.0 && o.sampleRate <= 192000.0,
          "sample rate " + Number(o.sampleRate) + " Hz is outside 8000 to 192000");
    Check(o.bars >= 1 && o.bars <= 64, std::to_string(o.bars) + " bars is outside 1 to 64");
    Check(std::isfinite(o.tempoBpm) && o.tempoBpm >= 40.0 && o.tempoBpm <= 240.0,
          "tempo " + Number(o.tempoBpm) + " BPM is outside 40 to 240");
    // Refuses an empty set as well as bits that belong to no instrument.
    Check(o.parts != 0 && (o.parts & ~unsigned(kDemoLoopAll)) == 0, "no such instruments");
    const std::size_t frames = KordelDemoLoopFrames(o.sampleRate, o.tempoBpm, o.bars);
    Check(frames <= kMaxFrames, std::to_string(frames) + " frames is longer than the " + std::to_string(kMaxFrames) +
                                    " a demo loop may have");

    DemoLoop loop{o.sampleRate, {}, {}, o.tempoBpm, o.bars};
    Render(o, kDemoLoopAll, frames, loop.left, loop.right);
    const float peak = Peak(loop.left, loop.right);
    // A silent mix keeps a gain of 1, which avoids dividing by zero.
    const float gain = peak > 0.0f ? kDemoLoopPeak / peak : 1.0f;
    // Replaces the full mix in the same vectors; only the gain is kept from it. A subset therefore
    // costs a second render.
    if (o.parts != kDemoLoopAll) Render(o, o.parts, frames, loop.left, loop.right);
    for (float& v : loop.left) v *= gain;
    for (float& v : loop.right) v *= gain;
    return loop;
}

DemoLoop KordelSynthesiseDemoLoop(double sampleRate, int bars)
{
    DemoLoopOptions options;
    options.sampleRate = sampleRate;
    options.bars = bars;
    return KordelSynthesiseDemoLoop(options);
}
