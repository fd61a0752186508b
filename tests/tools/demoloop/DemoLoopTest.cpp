// Tests of the demo loop: exact length, level, determinism, a seamless loop point, and the stereo image the
// effect's presets depend on (a lead exactly in the centre, a pad panned hard to the sides).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "tools/demoloop/DemoLoop.h"

namespace {

// Renders the demo loop at several rates, tempos, lengths and instrument sets and judges the
// samples by measurement, with no stored reference audio. Tests that vary the settings get their
// loops from Synthesise, while the determinism and refusal tests call the library directly.
// Goertzel gives the power of a single frequency in one channel, which shows on which side a pad
// tone sits; BandEnergy gives the energy around a frequency, which shows whether the lead survives
// in L + R and cancels in L - R. Comparisons between separately rendered parts rely on each part
// carrying the gain of the full mix.
constexpr double kPi = 3.14159265358979323846;

// The defaults give 4 bars at 120 BPM, which is 8 s or 352800 frames at 44100 Hz, so a test names
// only what it varies.
DemoLoop Synthesise(unsigned parts, double rate = 44100.0, int bars = 4, double tempo = 120.0)
{
    DemoLoopOptions options;
    options.sampleRate = rate;
    options.bars = bars;
    options.tempoBpm = tempo;
    options.parts = parts;
    return KordelSynthesiseDemoLoop(options);
}

// Power of one frequency over [begin, end), Hann-windowed so that neighbouring notes do not leak in.
double Goertzel(const std::vector<float>& x, std::size_t begin, std::size_t end, double hz, double rate)
{
    const double w = 2.0 * kPi * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    const double n = double(end - begin);
    // An empty range leaves both states at zero, so the result is 0.
    for (std::size_t i = begin; i < end; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i - begin) / n);
        const double s0 = window * x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude without division by the length: compare results only between ranges of
    // equal length.
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Energy of a signal after a two-pole band-pass around `hz`.
double BandEnergy(const std::vector<double>& x, double hz, double q, double rate)
{
    const double w = 2.0 * kPi * hz / rate, alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    // The middle feedforward coefficient is zero and the last is -b0, which is why the loop has no
    // x1 term and subtracts b0 * x2. The gain at the centre frequency is 1.
    const double b0 = alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, energy = 0;
    for (double v : x) {
        const double y = b0 * v - b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        // A plain sum of squares grows with the length, so thresholds on it hold for one loop
        // length only.
        energy += y * y;
    }
    return energy;
}

}  // namespace

TEST(DemoLoop, SameOptionsGiveTheSameSamples)
{
    const DemoLoop a = KordelSynthesiseDemoLoop(44100.0, 4);
    const DemoLoop b = KordelSynthesiseDemoLoop(44100.0, 4);
    // Fatal on a mismatch, because memcmp below would read past the end of a shorter buffer.
    ASSERT_EQ(a.left.size(), b.left.size());
    EXPECT_EQ(0, std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)));
}

TEST(DemoLoop, LengthLevelAndLoopPointAcrossRatesAndTempos)
{
    struct Case {
        double rate;
        int bars;
        double tempo;
        std::size_t frames;
    };
    // Frames are bars * 4 * 60 / tempo * rate; the third case is 32 beats at 90 BPM, 21.333 s,
    // times 22050 = 470400.
    const Case cases[] = {
        {44100.0, 4, 120.0, 352800},  // 8 s
        {48000.0, 2, 120.0, 192000},
        {22050.0, 8, 90.0, 470400},
        {44100.0, 1, 130.0, 81415},  // 81415.38 rounds down
        {8000.0, 3, 240.0, 24000},
        {96000.0, 1, 40.0, 576000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.bars << " bars at " << c.tempo << " BPM");
        EXPECT_EQ(c.frames, KordelDemoLoopFrames(c.rate, c.tempo, c.bars));
        const DemoLoop loop = Synthesise(kDemoLoopAll, c.rate, c.bars, c.tempo);
        EXPECT_EQ(c.rate, loop.sampleRate);
        EXPECT_EQ(c.bars, loop.bars);
        EXPECT_EQ(c.tempo, loop.tempoBpm);
        // Fatal, as the sample loop below indexes both channels up to c.frames.
        ASSERT_EQ(c.frames, loop.left.size());
        ASSERT_EQ(c.frames, loop.right.size());
        float peak = 0.0f;
        bool finite = true;
        for (std::size_t i = 0; i < c.frames; ++i) {
            // Tracked apart from the peak because a NaN loses the comparison inside std::max and
            // would leave the peak looking normal.
            finite = finite && std::isfinite(loop.left[i]) && std::isfinite(loop.right[i]);
            peak = std::max({peak, std::fabs(loop.left[i]), std::fabs(loop.right[i])});
        }
        EXPECT_TRUE(finite);
        EXPECT_NEAR(kDemoLoopPeak, peak, 1e-6);  // -3 dBFS, far from clipping
        // Every note starts from silence and has died away by the last sample, so the wrap is continuous.
        for (const std::vector<float>* channel : {&loop.left, &loop.right}) {
            EXPECT_LT(std::fabs(channel->front()), 1e-5f);
            EXPECT_LT(std::fabs(channel->back()), 1e-5f);
        }
    }
}

TEST(DemoLoop, InstrumentsAddUpToTheMix)
{
    const DemoLoop mix = Synthesise(kDemoLoopAll);
    // Each part is scaled by the gain of the full mix and not by its own peak; otherwise the four
    // would not sum to it.
    const DemoLoop parts[] = {Synthesise(kDemoLoopDrums), Synthesise(kDemoLoopBass), Synthesise(kDemoLoopPad),
                              Synthesise(kDemoLoopLead)};
    double worst = 0.0;
    for (std::size_t i = 0; i < mix.left.size(); ++i) {
        double left = 0.0, right = 0.0;
        for (const DemoLoop& p : parts) {
            left += p.left[i];
            right += p.right[i];
        }
        worst = std::max({worst, std::fabs(left - mix.left[i]), std::fabs(right - mix.right[i])});
    }
    // Not zero, since the mix is accumulated in float in another order than the sum here.
    EXPECT_LT(worst, 1e-5);
    for (const DemoLoop& p : parts) {
        float peak = 0.0f;
        // The left channel is enough: the pad puts two of its four tones there and the other parts
        // sound in both channels.
        for (float v : p.left) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.05f) << "every instrument is clearly audible";
    }
}

TEST(DemoLoop, LeadIsExactlyCentred)
{
    const DemoLoop lead = Synthesise(kDemoLoopLead);
    EXPECT_EQ(0, std::memcmp(lead.left.data(), lead.right.data(), lead.left.size() * sizeof(float)));

    // In the mix, the lead adds to L + R in its band and adds nothing at all to L - R.
    const DemoLoop mix = Synthesise(kDemoLoopAll);
    const DemoLoop others = Synthesise(kDemoLoopDrums | kDemoLoopBass | kDemoLoopPad);
    std::vector<double> sum(mix.left.size()), leadInDifference(mix.left.size());
    for (std::size_t i = 0; i < sum.size(); ++i) {
        // Subtracting the render without the lead isolates the lead's share, first of L + R and
        // then of L - R. Widening to double first keeps these sums from adding float rounding of
        // their own.
        sum[i] = double(mix.left[i]) + mix.right[i] - (double(others.left[i]) + others.right[i]);
        leadInDifference[i] = double(mix.left[i]) - mix.right[i] - (double(others.left[i]) - others.right[i]);
    }
    // The lead's notes in these four bars run from 392 to 784 Hz, so a broad band at 560 Hz takes
    // in their fundamentals.
    const double inBand = BandEnergy(sum, 560.0, 1.0, mix.sampleRate);
    EXPECT_GT(inBand, 10.0);
    // Relative to the band's energy, because float rounding in the two renders leaves a tiny
    // residue.
    EXPECT_LT(BandEnergy(leadInDifference, 560.0, 1.0, mix.sampleRate), 1e-8 * inBand);
}

TEST(DemoLoop, PadTonesAreHardPannedAlternately)
{
    const DemoLoop pad = Synthesise(kDemoLoopPad);
    const double rate = pad.sampleRate;
    // First chord (A minor seventh), held from 0.1 s to 1.1 s: A3 and E4 on the left, C4 and G4 on the right.
    const std::size_t begin = std::size_t(0.1 * rate), end = std::size_t(1.1 * rate);
    struct Tone {
        double hz;
        bool left;
    };
    // At 120 BPM the chord's attack is over by 0.06 s and its release starts at 1.13 s, so the
    // measured second is steady. Each tone is two oscillators 5 cents either side of the listed
    // pitch, at most about 1.1 Hz away, which the window's main lobe of 2 Hz each way still
    // covers.
    const Tone tones[] = {{220.0, true}, {261.63, false}, {329.63, true}, {392.0, false}};
    for (const Tone& t : tones) {
        SCOPED_TRACE(t.hz);
        const double own = Goertzel(t.left ? pad.left : pad.right, begin, end, t.hz, rate);
        const double other = Goertzel(t.left ? pad.right : pad.left, begin, end, t.hz, rate);
        // A power ratio of 1e4 is 40 dB of separation.
        EXPECT_GT(own, 1e4 * other);
    }
    double sum = 0.0, difference = 0.0;
    for (std::size_t i = 0; i < pad.left.size(); ++i) {
        sum += std::pow(double(pad.left[i]) + pad.right[i], 2);
        difference += std::pow(double(pad.left[i]) - pad.right[i], 2);
    }
    // Unrelated channels give about equal energy in sum and difference, whereas identical ones
    // would give a difference of 0.
    EXPECT_GT(difference, 0.5 * sum) << "the sides carry different notes";
}

TEST(DemoLoop, OptionsOutOfRangeAreRefused)
{
    const DemoLoopOptions base;
    // Each copy is spoiled in one field only, so a throw can be put down to that field.
    DemoLoopOptions bad[9] = {base, base, base, base, base, base, base, base, base};
    bad[0].sampleRate = 0.0;
    bad[1].sampleRate = -44100.0;
    bad[2].sampleRate = std::nan("");
    bad[3].sampleRate = 1e9;
    bad[4].bars = 0;
    bad[5].bars = 65;
    bad[6].tempoBpm = std::numeric_limits<double>::infinity();
    bad[7].tempoBpm = 0.0;
    bad[8].parts = 0;
    for (const DemoLoopOptions& o : bad)
        EXPECT_THROW(KordelSynthesiseDemoLoop(o), std::invalid_argument)
            << o.sampleRate << " Hz, " << o.bars << " bars, " << o.tempoBpm << " BPM, parts " << o.parts;
    // A tempo of 0 makes the length infinite, a NaN rate makes it NaN and -1 bars makes it
    // negative; each case yields 0.
    EXPECT_EQ(0u, KordelDemoLoopFrames(44100.0, 0.0, 4));
    EXPECT_EQ(0u, KordelDemoLoopFrames(std::nan(""), 120.0, 4));
    EXPECT_EQ(0u, KordelDemoLoopFrames(44100.0, 120.0, -1));
    // Each value is within its own range, but 64 bars at 40 BPM last 384 s, or 73728000 frames at
    // 192000 Hz, above the limit of 33554432.
    DemoLoopOptions tooLong;
    tooLong.sampleRate = 192000.0;
    tooLong.bars = 64;
    tooLong.tempoBpm = 40.0;
    EXPECT_THROW(KordelSynthesiseDemoLoop(tooLong), std::invalid_argument);
}
