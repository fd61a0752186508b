// The command line's reader hands out what libsndfile's own float conversion gives, bit for bit, whatever
// path it takes to it: 16-bit files read as they lie and scaled, others through libsndfile, in any container
// and byte order, mono or stereo, across its buffer's edges and in blocks of any size; its writer puts every
// sample of a float file where libsndfile reads it back, bit for bit.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hosts/cli/AudioFile.h"
#include "tests/hosts/cli/CommandLineSupport.h"

namespace {

// Every 16-bit value once, then again the other way round, in each channel offset from the other.
std::vector<short> EveryShort(int channels)
{
    // One full cycle of 131072 values plus 77 frames, 131149 in all, so the length is no multiple
    // of 1000 and a read in blocks of 1000 ends on a short one.
    const size_t frames = 2 * 65536 + 77;
    std::vector<short> x(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            // k runs 0 to 131071 and wraps. k = 0 gives -32768 and 65535 gives 32767; 65536 gives
            // 32767 again and 131071 is back at -32768, so the ramp has no jump where it wraps.
            // Channel 1 starts at k = 1000, which is -31768, so swapped channels would show.
            const size_t k = (i + size_t(ch) * 1000) % 131072;
            x[i * size_t(channels) + size_t(ch)] = short(k < 65536 ? int(k) - 32768 : 32767 - int(k - 65536));
        }
    return x;
}

// The raw bytes of the samples. Comparing these tells -0.0 from 0.0, which a float == would call
// equal.
std::string Bits(const std::vector<float>& x)
{
    return std::string(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(float));
}

}  // namespace

TEST(AudioReader, GivesLibsndfilesFloatsInEveryFormatAndBlockSize)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, and dir is
    // copied from it only after the call.
    char pattern[] = "/tmp/kordel-audio-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    struct Case {
        const char* name;
        // AIFF holds its 16-bit samples high byte first and WAV low byte first, so these cases
        // cover both byte orders.
        int format, channels;
    } cases[] = {{"stereo16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2}, {"mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
                 {"stereo16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2}, {"stereo24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
                 {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2}, {"monofloat.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1}};
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        const std::vector<short> samples = EveryShort(c.channels);
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = c.channels;
        info.format = c.format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << c.name;
        sf_writef_short(f, samples.data(), sf_count_t(samples.size() / size_t(c.channels)));
        sf_close(f);

        // The reference comes from sf_readf_float on the finished file, so it must be read after
        // sf_close has completed the header.
        const std::vector<float> expected = cli_test::ReadSamples(path);
        std::vector<float> left, right;
        for (size_t i = 0; i * size_t(c.channels) < expected.size(); ++i) {
            left.push_back(expected[i * size_t(c.channels)]);
            // The last channel of the frame: index 2i + 1 in stereo, but i in mono, where the
            // reader must therefore give the same samples on both sides.
            right.push_back(expected[i * size_t(c.channels) + size_t(c.channels) - 1]);
        }
        // A request of the chunk size plus 3 is longer than one chunk, so a single Read has to
        // carry on past a chunk's edge.
        for (const size_t block : {size_t(1000), kAudioFileChunk, kAudioFileChunk + 3}) {
            std::string error;
            auto reader = AudioReader::Open(path, error);
            ASSERT_TRUE(reader) << c.name << ": " << error;
            std::vector<float> gotLeft, gotRight, l(block), r(block);
            size_t got = 0;
            // A count below the block size marks the end of the file. In blocks of 1000 the 132nd
            // read gives the last 149 frames and ends the loop.
            do {
                ASSERT_TRUE(reader->Read(l.data(), r.data(), block, got, error)) << error;
                gotLeft.insert(gotLeft.end(), l.begin(), l.begin() + std::ptrdiff_t(got));
                gotRight.insert(gotRight.end(), r.begin(), r.begin() + std::ptrdiff_t(got));
            } while (got == block);
            EXPECT_EQ(gotLeft.size(), left.size()) << c.name << " in blocks of " << block;
            // EXPECT_TRUE on the comparison keeps a failure to its label; EXPECT_EQ would print
            // both byte strings.
            EXPECT_TRUE(Bits(gotLeft) == Bits(left)) << c.name << " in blocks of " << block << ": left";
            EXPECT_TRUE(Bits(gotRight) == Bits(right)) << c.name << " in blocks of " << block << ": right";
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(AudioWriter, WritesEveryFloatSampleAsItCameInBlocksOfAnySize)
{
    char pattern[] = "/tmp/kordel-audio-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const size_t frames = 3 * kAudioFileChunk + 13;
    std::mt19937 rng(5);
    // Values up to 2 in size go past full scale, so a writer that clipped to 1 would fail.
    std::uniform_real_distribution<float> dist(-2, 2);
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) left[i] = dist(rng), right[i] = dist(rng);
    // Cases that random values hardly reach: a negative zero, a denormal that flushing to zero
    // would lose, and values far above full scale in the very last frame, which falls in a short
    // block.
    left[1] = -0.0f, right[2] = 1e-40f, left[frames - 1] = 3.5f, right[frames - 1] = -1e30f;
    for (const size_t block : {size_t(1000), size_t(7), kAudioFileChunk + 3}) {
        const std::string path = dir + "/out" + std::to_string(block) + ".wav";
        OutputFormat format;
        std::string error;
        ASSERT_TRUE(ChooseOutputFormat(path, "", "", 44100, format, error)) << error;
        auto writer = AudioWriter::Create(path, format, 44100, error);
        ASSERT_TRUE(writer) << error;
        // frames is seldom a multiple of the block, so std::min cuts the last write to what is
        // left and keeps it inside the vectors.
        for (size_t at = 0; at < frames; at += block)
            ASSERT_TRUE(writer->Write(left.data() + at, right.data() + at, std::min(block, frames - at), error)) << error;
        // Commit comes before the file is read back, and its result is checked like that of a
        // write.
        ASSERT_TRUE(writer->Commit(error)) << error;
        int channels = 0;
        const std::vector<float> back = cli_test::ReadSamples(path, &channels);
        ASSERT_EQ(channels, 2);
        ASSERT_EQ(back.size(), 2 * frames) << "blocks of " << block;
        std::vector<float> backLeft(frames), backRight(frames);
        for (size_t i = 0; i < frames; ++i) backLeft[i] = back[2 * i], backRight[i] = back[2 * i + 1];
        EXPECT_TRUE(Bits(backLeft) == Bits(left)) << "blocks of " << block << ": left";
        EXPECT_TRUE(Bits(backRight) == Bits(right)) << "blocks of " << block << ": right";
    }
    std::filesystem::remove_all(dir);
}
