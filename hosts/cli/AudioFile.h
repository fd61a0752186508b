// Audio files for the command line, on libsndfile, read and written a block at a time through buffers of
// kAudioFileChunk frames, so that a render makes a system call per 8192 frames rather than one per block
// (libsndfile passes each read and write of an uncompressed file straight to the system). An output is written
// to a temporary file in its folder and renamed over its name only once it is complete, so a failed or
// interrupted render leaves the old file, or nothing, under that name. Its format follows its extension
// (or --format), and integer formats clip at full scale and count what they clipped.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

constexpr size_t kAudioFileChunk = 8192;

// An input file; mono feeds both channels.
class AudioReader {
public:
    // Null with a one-line reason ("in.wav: is a directory") on failure.
    static std::unique_ptr<AudioReader> Open(const std::string& path, std::string& error);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    double SampleRate() const { return mSampleRate; }
    uint64_t Frames() const { return mFrames; }
    // Up to frames frames into left and right; fewer at the end; false with a reason on a read error.
    bool Read(float* left, float* right, size_t frames, size_t& got, std::string& error);

private:
    AudioReader() = default;
    std::string mPath;
    SNDFILE* mFile = nullptr;
    int mChannels = 0;
    double mSampleRate = 0;
    uint64_t mFrames = 0;
    // 16-bit files are read as they lie, straight into mShorts (libsndfile's own conversion passes them through
    // a buffer of 8 KB, a system call each), and scaled by 2^-15 as they are handed out, as libsndfile scales them.
    bool mShortSamples = false;
    float mInterleaved[2 * kAudioFileChunk];
    int16_t mShorts[2 * kAudioFileChunk];
    size_t mBuffered = 0, mTaken = 0;  // frames in mInterleaved (or mShorts), and how many were handed out
    bool mEnded = false;
};

// A file format libsndfile writes, as chosen from an extension or a --format name and --bits.
struct OutputFormat {
    std::string name;   // the extension it is known by
    int sndfile = 0;    // libsndfile's major format and subtype
    bool integer = false;
};

// The format for path (or for name when it is not empty; "-" needs a name) with bits "" (the format's
// default), "16", "24", "32" or "float"; false with a reason when the name is unknown, the bits do not apply,
// or libsndfile cannot write it at that rate.
bool ChooseOutputFormat(const std::string& path, const std::string& name, const std::string& bits, double sampleRate,
                        OutputFormat& format, std::string& error);
// The extensions the command line writes, with what each is, one per line for --help.
std::string OutputFormatHelp();

class AudioWriter {
public:
    // Creates the temporary file beside path ("-": standard output, for formats that can be piped).
    static std::unique_ptr<AudioWriter> Create(const std::string& path, const OutputFormat& format, double sampleRate,
                                               std::string& error);
    // Removes the temporary file unless Commit succeeded.
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    bool Write(const float* left, const float* right, size_t frames, std::string& error);
    // Writes what is buffered, closes the file and renames it over the target.
    bool Commit(std::string& error);
    // Samples (per channel) an integer format clipped at full scale.
    uint64_t Clipped() const { return mClipped; }
    const std::string& Path() const { return mPath; }

private:
    AudioWriter() = default;
    std::string mPath, mTemporary;
    SNDFILE* mFile = nullptr;
    bool mInteger = false;
    uint64_t mClipped = 0;
    float mInterleaved[2 * kAudioFileChunk];
    size_t mBuffered = 0;  // frames in mInterleaved not yet written

    bool Flush(std::string& error);
};
