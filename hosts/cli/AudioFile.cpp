// Audio files on libsndfile, a block at a time.
#include "hosts/cli/AudioFile.h"

#include <emmintrin.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// What the bits choice means for a format family.
enum class Depth { kPcm, kFlac, kNone };

// One row drives lookup, checking and help text alike. The extensions are words separated by
// spaces, matched one by one by HasExtension and turned into a list by OutputFormatHelp. subtype
// must be one that depth allows, since it is used unchecked against depth when no bits are given.
struct FormatEntry {
    const char* extensions;  // the first is the format's name
    int major;
    int subtype;             // the default
    Depth depth;
    bool pipes;              // libsndfile writes it to a pipe
    const char* says;
};

// The order here is the order in which the help and error messages list the formats. Ogg Vorbis
// and Opus share a container and differ in subtype, yet they are separate rows, so
// ChooseOutputFormat treats them as different formats. No extension may appear in two rows, since
// FindFormat returns the first that matches.
const FormatEntry kFormats[] = {
    {"wav wave", SF_FORMAT_WAV, SF_FORMAT_FLOAT, Depth::kPcm, false, "WAV"},
    {"w64", SF_FORMAT_W64, SF_FORMAT_FLOAT, Depth::kPcm, false, "Sonic Foundry Wave64"},
    {"rf64", SF_FORMAT_RF64, SF_FORMAT_FLOAT, Depth::kPcm, false, "RF64 (WAV beyond 4 GB)"},
    {"aiff aif aifc", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, Depth::kPcm, false, "AIFF"},
    {"caf", SF_FORMAT_CAF, SF_FORMAT_FLOAT, Depth::kPcm, false, "Core Audio Format"},
    {"au snd", SF_FORMAT_AU, SF_FORMAT_FLOAT, Depth::kPcm, true, "Sun/NeXT audio"},
    {"raw", SF_FORMAT_RAW, SF_FORMAT_FLOAT, Depth::kPcm, true, "headerless samples in this machine's byte order"},
    {"flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, Depth::kFlac, true, "FLAC, lossless"},
    {"ogg oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, Depth::kNone, true, "Ogg Vorbis"},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, Depth::kNone, true, "Ogg Opus (8, 12, 16, 24 or 48 kHz)"},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, Depth::kNone, true, "MPEG layer III"},
};

// Compares whole words without regard to case: the length test keeps "wa" from matching "wav", and
// "WAVE" matches the second word of "wav wave". An empty extension matches nothing, as no word in
// the table is empty.
bool HasExtension(const FormatEntry& entry, const std::string& extension)
{
    const char* p = entry.extensions;
    while (*p) {
        const char* end = std::strchr(p, ' ');
        const size_t length = end ? size_t(end - p) : std::strlen(p);
        if (length == extension.size() && strncasecmp(p, extension.c_str(), length) == 0) return true;
        p += length;
        while (*p == ' ') ++p;
    }
    return false;
}

std::string FirstName(const FormatEntry& entry)
{
    const char* end = std::strchr(entry.extensions, ' ');
    return end ? std::string(entry.extensions, end) : std::string(entry.extensions);
}

// The result points into the static table, so callers may keep it and compare two results by
// address to tell whether two names mean the same format.
const FormatEntry* FindFormat(const std::string& extension)
{
    for (const FormatEntry& entry : kFormats)
        if (HasExtension(entry, extension)) return &entry;
    return nullptr;
}

// The rate is cut to a whole number just as AudioWriter::Create cuts it, so 44100.5 is checked and
// opened as 44100. Two channels are assumed because the writer always makes stereo.
bool Writable(int format, double sampleRate)
{
    // libsndfile's check passes Opus at any rate, and its encoder then refuses all but these.
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
        const int rate = int(sampleRate);
        if (rate != 8000 && rate != 12000 && rate != 16000 && rate != 24000 && rate != 48000) return false;
    }
    SF_INFO info{};
    info.samplerate = int(sampleRate);
    info.channels = 2;
    info.format = format;
    return sf_format_check(&info) != 0;
}

// Without the dot. The dot must come after the last slash, so "mix.v2/take" has no extension, and
// neither has "take.", which ends in its dot. A name that starts with its only dot, ".wav", gives
// "wav".
std::string Extension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return "";
    return path.substr(dot + 1);
}

std::string FormatNames(bool pipesOnly)
{
    std::string names;
    for (const FormatEntry& entry : kFormats)
        if (!pipesOnly || entry.pipes) names += (names.empty() ? "" : ", ") + FirstName(entry);
    return names;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Mono feeds both channels.
template <typename Sample, typename Convert>
void Deinterleave(const Sample* from, int channels, float* left, float* right, size_t n, Convert convert)
{
    if (channels == 2) {
        for (size_t i = 0; i < n; ++i) {
            left[i] = convert(from[2 * i]);
            right[i] = convert(from[2 * i + 1]);
        }
    } else {
        for (size_t i = 0; i < n; ++i) left[i] = right[i] = convert(from[i]);
    }
}

// 16-bit samples scaled by 2^-15, which is exact, as libsndfile scales them; stereo four frames at a time.
float FromShort(int16_t x) { return float(x) * (1.0f / 32768.0f); }

// The loop leaves up to three stereo frames, and mono skips it altogether with i still 0. The
// scalar call at the end takes whatever remains, so 10 stereo frames go as 8 here and 2 there,
// with the same scaling.
void DeinterleaveShorts(const int16_t* from, int channels, float* left, float* right, size_t n)
{
    size_t i = 0;
    if (channels == 2) {
        const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
        for (; i + 4 <= n; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
            // Unpacking v with itself puts each 16-bit sample in both halves of a 32-bit lane, and
            // the arithmetic shift by 16 then leaves it sign-extended. From L0 R0 L1 R1 L2 R2 L3
            // R3, lo becomes L0 R0 L1 R1 and hi L2 R2 L3 R3; -32768 comes out as -1.0.
            const __m128 lo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), scale);
            const __m128 hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)), scale);
            // Elements 0 and 2 of lo and then of hi are L0 L1 L2 L3; elements 1 and 3 in the next
            // line are the four right samples.
            _mm_storeu_ps(left + i, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(right + i, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
    Deinterleave(from + i * size_t(channels), channels, left + i, right + i, n - i, FromShort);
}

// Four frames at a time, then one at a time: the samples moved as they are.
void Interleave(const float* left, const float* right, float* to, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
        // The low halves give l0 r0 l1 r1, the high halves l2 r2 l3 r3, so four frames fill eight
        // floats in order.
        _mm_storeu_ps(to + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(to + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
    for (; i < n; ++i) {
        to[2 * i] = left[i];
        to[2 * i + 1] = right[i];
    }
}

}  // namespace

// On failure the result is null and error holds a message that starts with the path. Once the file
// is open, the early returns let the reader's destructor close it.
std::unique_ptr<AudioReader> AudioReader::Open(const std::string& path, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    // Opening a directory for reading succeeds, so it has to be caught here to get a plain
    // message. fstat looks at the descriptor and so at the very thing that was opened.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        error = path + ": is a directory";
        return nullptr;
    }
    std::unique_ptr<AudioReader> reader(new AudioReader);
    reader->mPath = path;
    // A zeroed format asks libsndfile to recognise the file from its contents. SF_TRUE below hands
    // it the descriptor, which sf_close then closes.
    SF_INFO info{};
    reader->mFile = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!reader->mFile) {
        error = path + ": not a sound file libsndfile reads (" + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    if (info.channels < 1 || info.channels > 2) {
        error = path + ": " + std::to_string(info.channels) + " channels; Kordel takes mono or stereo";
        return nullptr;
    }
    if (info.samplerate <= 0) {
        error = path + ": no sample rate";
        return nullptr;
    }
    reader->mChannels = info.channels;
    // Selects which of the two buffers Read fills. 16-bit files are read as shorts and scaled
    // here; all others are converted to float by libsndfile.
    reader->mShortSamples = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    reader->mSampleRate = info.samplerate;
    // A count that is not positive becomes 0, since a negative one would turn into a huge unsigned
    // number.
    reader->mFrames = info.frames > 0 ? uint64_t(info.frames) : 0;
    return reader;
}

AudioReader::~AudioReader()
{
    if (mFile) sf_close(mFile);
}

// Frames left in the buffer carry over between calls: a request for 100 with 30 left copies the
// 30, refills, and copies 70 more. The end of the file is no failure; it returns true with got
// below frames. After an error, got still tells how many frames were delivered before it.
bool AudioReader::Read(float* left, float* right, size_t frames, size_t& got, std::string& error)
{
    got = 0;
    while (got < frames) {
        if (mTaken == mBuffered) {
            if (mEnded) break;
            const sf_count_t n = mShortSamples ? sf_readf_short(mFile, mShorts, sf_count_t(kAudioFileChunk))
                                               : sf_readf_float(mFile, mInterleaved, sf_count_t(kAudioFileChunk));
            mBuffered = size_t(std::max<sf_count_t>(n, 0));
            mTaken = 0;
            // A short chunk means either the end or an error, and only sf_error tells them apart.
            // mEnded lets the frames of a last short chunk be handed out first and stops further
            // reads after them.
            if (mBuffered < kAudioFileChunk) {
                if (sf_error(mFile) != SF_ERR_NO_ERROR) {
                    error = mPath + ": " + sf_strerror(mFile);
                    return false;
                }
                mEnded = true;
            }
            // A file whose length is an exact multiple of the chunk shows its end only by this
            // empty read.
            if (mBuffered == 0) break;
        }
        const size_t n = std::min(frames - got, mBuffered - mTaken);
        // mTaken counts frames while the buffers hold samples, so frame 10 of a stereo file starts
        // at sample 20.
        const size_t at = mTaken * size_t(mChannels);
        if (mShortSamples)
            DeinterleaveShorts(mShorts + at, mChannels, left + got, right + got, n);
        else
            Deinterleave(mInterleaved + at, mChannels, left + got, right + got, n, [](float x) { return x; });
        got += n;
        mTaken += n;
    }
    return true;
}

// Settles the format in order: the name or else the extension, then whether it can be piped, then
// the sample depth, then libsndfile's own check. format is written only when all have passed; on
// failure it is left as it was and error says why.
bool ChooseOutputFormat(const std::string& path, const std::string& name, const std::string& bits, double sampleRate,
                        OutputFormat& format, std::string& error)
{
    const bool toStdout = path == "-";
    const std::string extension = toStdout ? "" : Extension(path);
    const FormatEntry* byExtension = extension.empty() ? nullptr : FindFormat(extension);
    const FormatEntry* entry = byExtension;
    if (!name.empty()) {
        entry = FindFormat(name);
        if (!entry) {
            error = "--format " + name + " is not a format kordel writes (" + FormatNames(false) + ")";
            return false;
        }
        // A name may stand in for an unknown extension, so "take.xyz" with flac is accepted, but
        // it may not contradict a known one: "take.ogg" with opus is refused, while "take.wave"
        // with wav finds the same row twice.
        if (byExtension && byExtension != entry) {
            error = path + " names a " + FirstName(*byExtension) + " file, not " + FirstName(*entry);
            return false;
        }
    } else if (toStdout) {
        error = "- (standard output) needs --format, one of " + FormatNames(true);
        return false;
    } else if (!entry) {
        error = path + ": " + (extension.empty() ? "no extension" : "." + extension + " is not a format kordel writes") +
                " (" + FormatNames(false) + "; or --format)";
        return false;
    }
    if (toStdout && !entry->pipes) {
        error = FirstName(*entry) + " cannot be written to standard output; " + FormatNames(true) + " can";
        return false;
    }
    int subtype = entry->subtype;
    if (!bits.empty()) {
        struct Choice {
            const char* bits;
            int subtype;
        } const choices[] = {{"16", SF_FORMAT_PCM_16}, {"24", SF_FORMAT_PCM_24}, {"32", SF_FORMAT_PCM_32},
                             {"float", SF_FORMAT_FLOAT}};
        const Choice* choice = nullptr;
        for (const Choice& c : choices)
            if (bits == c.bits) choice = &c;
        if (!choice) {
            error = "--bits takes 16, 24, 32 or float, not " + bits;
            return false;
        }
        // PCM rows take all four choices, FLAC only 16 and 24, and the lossy rows none, not even
        // one equal to a default.
        const bool fits = entry->depth == Depth::kPcm ||
                          (entry->depth == Depth::kFlac && (choice->subtype == SF_FORMAT_PCM_16 ||
                                                            choice->subtype == SF_FORMAT_PCM_24));
        if (!fits) {
            error = entry->depth == Depth::kNone ? "--bits does not apply to " + FirstName(*entry) + ", a lossy format"
                                                 : "--bits " + bits + " is not a depth " + FirstName(*entry) +
                                                       " stores (16 or 24)";
            return false;
        }
        subtype = choice->subtype;
    }
    if (!Writable(entry->major | subtype, sampleRate)) {
        error = "libsndfile cannot write " + FirstName(*entry) + " at " + std::to_string(int(sampleRate)) + " Hz";
        return false;
    }
    format.name = FirstName(*entry);
    format.sndfile = entry->major | subtype;
    // Tells the writer to limit samples to full scale. FLAC sets it even without a bits choice, as
    // its default is 24-bit; float and the lossy formats leave it false.
    format.integer = subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
    return true;
}

std::string OutputFormatHelp()
{
    std::string help;
    for (const FormatEntry& entry : kFormats) {
        std::string names;
        // Each space becomes ", ." so "aiff aif aifc" reads "aiff, .aif, .aifc" after the leading
        // dot. That is 17 characters, which leaves one space of the 18-character column.
        for (const char* p = entry.extensions; *p; ++p) names += *p == ' ' ? std::string(", .") : std::string(1, *p);
        const char* depth = entry.depth == Depth::kPcm ? "; --bits 16, 24, 32 or float (default)"
                            : entry.depth == Depth::kFlac ? "; --bits 16 or 24 (default)"
                                                          : "";
        help += "  ." + names + std::string(names.size() < 18 ? 18 - names.size() : 1, ' ') + entry.says + depth +
                (entry.pipes ? "; pipes" : "") + "\n";
    }
    return help;
}

// A named file is written under a temporary name and takes its real one only in Commit, so an
// existing file stays whole until the new one is complete. Standard output has no temporary and
// leaves mTemporary empty.
std::unique_ptr<AudioWriter> AudioWriter::Create(const std::string& path, const OutputFormat& format,
                                                 double sampleRate, std::string& error)
{
    std::unique_ptr<AudioWriter> writer(new AudioWriter);
    writer->mPath = path;
    writer->mInteger = format.integer;
    SF_INFO info{};
    info.samplerate = int(sampleRate);
    info.channels = 2;
    info.format = format.sndfile;
    int fd = STDOUT_FILENO;
    if (path == "-" && isatty(STDOUT_FILENO)) {
        error = "- writes the sound to standard output, which is a terminal here; pipe it into a program";
        return nullptr;
    }
    if (path != "-") {
        // Checked before any sound is written, since otherwise the rename in Commit would be the
        // first to fail.
        if (IsDirectory(path)) {
            error = path + ": is a directory";
            return nullptr;
        }
        const size_t slash = path.rfind('/');
        // The temporary goes in the target's own folder because rename cannot move a file between
        // file systems. "out.wav" gives the folder ".", "/out.wav" gives "/".
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string temporary = folder + "/." + base + ".kordel-XXXXXX";
        // mkostemp replaces the X's in the string itself, so the name is known only after the
        // call. From the assignment below on, the destructor removes the file on every early
        // return.
        fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            error = path + ": cannot create a file in " + folder + ": " + std::strerror(errno);
            return nullptr;
        }
        writer->mTemporary = temporary;
        // The file that replaces another keeps its permissions; a new one gets the usual ones.
        struct stat old;
        if (stat(path.c_str(), &old) == 0) {
            fchmod(fd, old.st_mode & 07777);
        } else {
            // The mask can be read only by setting it, so it is put back at once. mkostemp creates
            // files for the owner alone; with a mask of 022 this opens the new one to 0644.
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(fd, 0666 & ~mask);
        }
    }
    // The last argument says whether sf_close also closes the descriptor: yes for a file, no for
    // standard output.
    writer->mFile = sf_open_fd(fd, SFM_WRITE, &info, path != "-");
    if (!writer->mFile) {
        error = path + ": " + sf_strerror(nullptr);
        if (path != "-") close(fd);
        return nullptr;
    }
    // Makes libsndfile saturate instead of wrapping round when it converts floats to integers at
    // full scale.
    if (format.integer) sf_command(writer->mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return writer;
}

// Without a successful Commit the temporary is deleted here and the target stays untouched. After
// one, both members are already cleared and nothing is left to do.
AudioWriter::~AudioWriter()
{
    if (mFile) sf_close(mFile);
    if (!mTemporary.empty()) unlink(mTemporary.c_str());
}

bool AudioWriter::Write(const float* left, const float* right, size_t frames, std::string& error)
{
    for (size_t done = 0; done < frames;) {
        // There is always room for at least one frame, because a full buffer is flushed before the
        // loop goes round again and Flush empties it even when it fails.
        const size_t n = std::min(frames - done, kAudioFileChunk - mBuffered);
        float* to = mInterleaved + 2 * mBuffered;
        Interleave(left + done, right + done, to, n);
        if (mInteger) {
            for (size_t i = 0; i < 2 * n; ++i) {
                float& x = to[i];
                // Written as a negation so that NaN, which compares false, is caught too. NaN
                // becomes 0, 1.5 becomes 1 and minus infinity -1, and each adds one to mClipped,
                // which counts samples rather than frames; exactly 1.0 passes uncounted. Only the
                // copy in the buffer is changed.
                if (!(std::fabs(x) <= 1.0f)) {
                    x = std::isnan(x) ? 0.0f : std::copysign(1.0f, x);
                    ++mClipped;
                }
            }
        }
        mBuffered += n;
        done += n;
        if (mBuffered == kAudioFileChunk && !Flush(error)) return false;
    }
    return true;
}

bool AudioWriter::Flush(std::string& error)
{
    if (mBuffered == 0) return true;
    // Cleared so that a value found after the write comes from it, such as a full disk; if it is
    // still 0, libsndfile's own message is used. It is saved before the message is built, as
    // string work may change it.
    errno = 0;
    const sf_count_t n = sf_count_t(mBuffered);
    // Emptied before the write, so a chunk that fails is not tried again by a later call.
    mBuffered = 0;
    if (sf_writef_float(mFile, mInterleaved, n) != n) {
        const int why = errno;
        error = mPath + ": " + (why ? std::strerror(why) : sf_strerror(mFile));
        return false;
    }
    return true;
}

// The order matters: the last partial chunk is written, closing lets libsndfile complete the file,
// and only then does the rename show it under its real name. A failure at any step leaves the
// temporary for the destructor to remove. It may succeed only once, since the file is closed
// afterwards.
bool AudioWriter::Commit(std::string& error)
{
    if (!Flush(error)) return false;
    errno = 0;
    const int closed = sf_close(mFile);
    // Cleared whether or not the close succeeded, so that the destructor does not close it a
    // second time.
    mFile = nullptr;
    if (closed != 0) {
        error = mPath + ": " + (errno ? std::strerror(errno) : sf_error_number(closed));
        return false;
    }
    if (mTemporary.empty()) return true;
    if (rename(mTemporary.c_str(), mPath.c_str()) != 0) {
        error = mPath + ": cannot replace it: " + std::strerror(errno);
        return false;
    }
    // The temporary name no longer exists, and clearing it keeps the destructor from trying to
    // unlink it.
    mTemporary.clear();
    return true;
}
