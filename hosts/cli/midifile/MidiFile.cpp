// Standard MIDI File parsing. Every read is checked against the end of its chunk before it is made, so a short or
// damaged file ends in a MidiFileError and never in a read past the buffer.
#include "hosts/cli/midifile/MidiFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/core/FileContents.h"

namespace {

// Turns the bytes of a format 0 or 1 file into one list of channel messages timed in seconds.
// ReadMidiFile loads the bytes and hands them to ParseMidiFile, which runs a Parser made for that
// one call. Parse checks the header, walks the chunks and has ParseTrack append to two shared
// lists, mEvents and mTempos, both still in ticks. Timeline turns ticks into seconds only after
// the last track, because a tempo in a later track may time events of an earlier one.
// MidiSecondsToFrame stands apart and maps a time to a sample frame.
constexpr uint32_t kDefaultMicrosPerQuarter = 500000;
// What a file may cost: its bytes, and its channel and tempo events at 16 bytes each, twice over while they are
// timed, so that no file can take more than about 200 MB however it is made.
constexpr std::size_t kMaxFileBytes = std::size_t(64) << 20;
constexpr std::size_t kMaxEvents = std::size_t(1) << 22;

struct RawEvent {
    uint64_t tick;
    uint8_t status, data1, data2;
};

struct TempoChange {
    uint64_t tick;
    uint32_t microsPerQuarter;
};

std::string Hex(unsigned byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte & 0xFFu);
    return text;
}

// Good for one Parse, since the lists and mEndTick are not cleared between runs. The bytes and the
// name are held by pointer and by reference, so both must outlive the parser.
class Parser {
public:
    Parser(const uint8_t* bytes, std::size_t size, const std::string& name) : mBytes(bytes), mSize(size), mName(name)
    {
    }

    MidiFile Parse()
    {
        MidiFile file;
        // The size is tested first so that memcmp is not given fewer than four bytes. A null
        // buffer arrives here with size 0 and ends in this error too.
        if (mSize < 4 || std::memcmp(mBytes, "MThd", 4) != 0) Fail("not a Standard MIDI File (no MThd header)", 0);
        if (mSize < 8) Fail("truncated header chunk", 0);
        const uint32_t headerLength = Be32(4);
        // A length above 6 is accepted: the fields are read from the first six bytes and the rest
        // is stepped over when the first chunk is looked for at 8 + headerLength.
        if (headerLength < 6) Fail("bad header chunk length " + std::to_string(headerLength), 4);
        if (headerLength > mSize - 8) Fail("truncated header chunk", 0);
        file.format = Be16(8);
        file.tracks = Be16(10);
        file.division = Be16(12);
        if (file.format == 2) Fail("format 2 (independent sequences) is not supported", 8);
        if (file.format > 2) Fail("unknown format " + std::to_string(file.format), 8);
        ReadDivision(file.division);

        std::size_t at = 8 + std::size_t(headerLength);
        // The loop has no increment of its own because only an MTrk chunk counts as a track. It
        // stops at the number of tracks the header gives, so bytes after the last of them are not
        // looked at.
        for (uint16_t track = 0; track < file.tracks;) {
            if (at == mSize)
                Fail("file ends after " + std::to_string(track) + " of " + std::to_string(file.tracks) + " tracks",
                     at);
            // `at` stays within mSize, so this subtraction cannot wrap. Passing the test also
            // keeps mSize - at - 8 below from wrapping.
            if (mSize - at < 8) Fail("truncated chunk header", at);
            const bool isTrack = std::memcmp(mBytes + at, "MTrk", 4) == 0;
            // A chunk of another type is skipped if its four type bytes are printable ASCII.
            // Anything else means the walk has landed on something that is not a chunk, and its
            // length could not be relied on.
            if (!isTrack && !std::all_of(mBytes + at, mBytes + at + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; }))
                Fail("not a chunk (expected MTrk)", at);
            const uint32_t length = Be32(at + 4);
            if (length > mSize - at - 8)
                Fail(isTrack ? "truncated track chunk"
                             : "truncated chunk \"" + std::string(reinterpret_cast<const char*>(mBytes + at), 4) + "\"",
                     at);
            if (isTrack) {
                ParseTrack(at + 8, at + 8 + length);
                ++track;
            }
            at += 8 + std::size_t(length);
        }

        // Tracks were appended one after another, so a stable sort by tick alone leaves equal
        // ticks in track order and then in stored order. An unstable sort could swap a note-off
        // and a note-on of the same tick.
        std::stable_sort(mEvents.begin(), mEvents.end(),
                         [](const RawEvent& a, const RawEvent& b) { return a.tick < b.tick; });
        std::stable_sort(mTempos.begin(), mTempos.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        Timeline timeline(*this);
        file.events.reserve(mEvents.size());
        for (const RawEvent& e : mEvents) file.events.push_back({timeline.Seconds(e.tick), e.status, e.data1, e.data2});
        file.endSeconds = Timeline(*this).Seconds(mEndTick);
        return file;
    }

private:
    // Converts ticks to seconds for ticks given in rising order.
    class Timeline {
    public:
        explicit Timeline(const Parser& p) : mParser(p) {}
        // Moves through the tempo list once, adding up the time of each finished stretch. With 480
        // ticks per quarter and a tempo of 250000 at tick 480, tick 960 gives 480 ticks at the
        // default 500000 (0.5 s) plus 480 at 250000 (0.25 s), so 0.75 s. Of several tempos at one
        // tick the last in the list holds, as the stretches between them are 0 ticks long. A tick
        // lower than an earlier one would make tick - mTick wrap.
        double Seconds(uint64_t tick)
        {
            if (mParser.mSecondsPerTickSmpte > 0.0) return double(tick) * mParser.mSecondsPerTickSmpte;
            const auto& tempos = mParser.mTempos;
            while (mNext < tempos.size() && tempos[mNext].tick <= tick) {
                mSeconds += Span(tempos[mNext].tick - mTick);
                mTick = tempos[mNext].tick;
                mMicros = tempos[mNext].microsPerQuarter;
                ++mNext;
            }
            return mSeconds + Span(tick - mTick);
        }

    private:
        double Span(uint64_t ticks) const
        {
            return double(ticks) * double(mMicros) / (1e6 * double(mParser.mTicksPerQuarter));
        }
        const Parser& mParser;
        std::size_t mNext = 0;
        uint64_t mTick = 0;
        double mSeconds = 0.0;
        uint32_t mMicros = kDefaultMicrosPerQuarter;
    };

    [[noreturn]] void Fail(const std::string& what, std::size_t at) const
    {
        throw MidiFileError(mName + ": " + what + " at byte " + std::to_string(at), at);
    }

    // Runs before each push_back, so the two lists together stop at 4194304 entries. Sysex and the
    // other meta events store nothing and do not count.
    void Budget(std::size_t at) const
    {
        if (mEvents.size() + mTempos.size() >= kMaxEvents)
            Fail("more than " + std::to_string(kMaxEvents) + " events, the most a file may hold", at);
    }

    // Big-endian, as the format stores its numbers. There is no bounds check here: the caller must
    // have made sure that four bytes remain.
    uint32_t Be32(std::size_t at) const
    {
        return uint32_t(mBytes[at]) << 24 | uint32_t(mBytes[at + 1]) << 16 | uint32_t(mBytes[at + 2]) << 8 |
               uint32_t(mBytes[at + 3]);
    }
    uint16_t Be16(std::size_t at) const { return uint16_t(mBytes[at] << 8 | mBytes[at + 1]); }

    void ReadDivision(uint16_t division)
    {
        // The top bit marks SMPTE time: the high byte is the negated frame rate, the low byte the
        // ticks per frame. 0xE728 has the high byte 0xE7, which is -25, so 25 frames of 40 ticks
        // make 1000 ticks a second and one tick is 1 ms.
        if (division & 0x8000) {
            const int frameRate = -int(int8_t(division >> 8));
            const unsigned ticksPerFrame = division & 0xFF;
            double framesPerSecond = 0.0;
            switch (frameRate) {
            case 24: framesPerSecond = 24.0; break;
            case 25: framesPerSecond = 25.0; break;
            case 29: framesPerSecond = 30000.0 / 1001.0; break;
            case 30: framesPerSecond = 30.0; break;
            default: Fail("bad SMPTE frame rate " + std::to_string(frameRate), 12);
            }
            if (ticksPerFrame == 0) Fail("SMPTE division of 0 ticks per frame", 12);
            // A value above 0 is also the sign by which Timeline knows to leave the tempo list
            // alone.
            mSecondsPerTickSmpte = 1.0 / (framesPerSecond * ticksPerFrame);
        } else {
            if (division == 0) Fail("division of 0 ticks per quarter note", 12);
            mTicksPerQuarter = division;
        }
    }

    // Seven bits a byte, high bits first, with the top bit set on all but the last byte: 0x81 0x48
    // gives 1 * 128 + 72 = 200. It moves `at` past what it read. A quantity cut off by the chunk's
    // end is reported at the event's start, an overlong one at its own first byte.
    uint32_t ReadQuantity(std::size_t& at, std::size_t end, std::size_t eventStart) const
    {
        const std::size_t start = at;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at >= end) Fail("event runs past the end of its track chunk", eventStart);
            const uint8_t c = mBytes[at++];
            value = value << 7 | (c & 0x7Fu);
            if (!(c & 0x80)) return value;
        }
        Fail("variable-length quantity longer than 4 bytes", start);
    }

    // Running status is the last channel status of the track; meta and sysex events leave it as it was.
    void ParseTrack(std::size_t at, std::size_t end)
    {
        uint64_t tick = 0;
        uint8_t running = 0;
        while (at < end) {
            const std::size_t eventStart = at;
            tick += ReadQuantity(at, end, eventStart);
            if (at >= end) Fail("event runs past the end of its track chunk", eventStart);
            uint8_t status = mBytes[at];
            // A byte below 0x80 is already the first data byte, so it is not consumed here and is
            // read again as data below.
            if (status < 0x80) {
                if (!running) Fail("running status with no previous status", at);
                status = running;
            } else {
                ++at;
            }
            if (status < 0xF0) {
                running = status;
                // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
                // channel messages two.
                const std::size_t count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                if (end - at < count) Fail("event runs past the end of its track chunk", eventStart);
                uint8_t data[2] = {0, 0};
                for (std::size_t i = 0; i < count; ++i) {
                    data[i] = mBytes[at + i];
                    if (data[i] >= 0x80) Fail("data byte " + Hex(data[i]) + " out of range", at + i);
                }
                at += count;
                Budget(eventStart);
                mEvents.push_back({tick, status, data[0], data[1]});
            } else if (status == 0xFF) {
                if (at >= end) Fail("event runs past the end of its track chunk", eventStart);
                const uint8_t type = mBytes[at++];
                const uint32_t length = ReadQuantity(at, end, eventStart);
                if (length > end - at) Fail("event runs past the end of its track chunk", eventStart);
                if (type == 0x51) {
                    if (length != 3) Fail("tempo event of " + std::to_string(length) + " bytes (not 3)", eventStart);
                    const uint32_t micros = uint32_t(mBytes[at]) << 16 | uint32_t(mBytes[at + 1]) << 8 | mBytes[at + 2];
                    if (micros == 0) Fail("tempo of 0 microseconds per quarter note", eventStart);
                    Budget(eventStart);
                    mTempos.push_back({tick, micros});
                }
                at += length;
                // End of track ends the loop even if bytes remain in the chunk. Parse steps on by
                // the chunk's length, so they do no harm to the next one.
                if (type == 0x2F) break;
            } else if (status == 0xF0 || status == 0xF7) {
                const uint32_t length = ReadQuantity(at, end, eventStart);
                if (length > end - at) Fail("event runs past the end of its track chunk", eventStart);
                at += length;
            } else {
                // A running status is below 0xF0, so this byte was read from the file and `at` is
                // already one past it.
                Fail("unexpected status byte " + Hex(status), at - 1);
            }
        }
        mEndTick = std::max(mEndTick, tick);
    }

    const uint8_t* mBytes;
    std::size_t mSize;
    const std::string& mName;
    std::vector<RawEvent> mEvents;
    std::vector<TempoChange> mTempos;
    uint64_t mEndTick = 0;
    unsigned mTicksPerQuarter = 0;
    double mSecondsPerTickSmpte = 0.0;
};

}  // namespace

MidiFile ParseMidiFile(const uint8_t* bytes, std::size_t size, const std::string& name)
{
    if (!bytes) size = 0;
    return Parser(bytes, size, name).Parse();
}

MidiFile ReadMidiFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (int e = KFileReadContents(path.c_str(), kMaxFileBytes, bytes))
        throw MidiFileError(path + ": cannot be read (" + KFileErrorText(e, kMaxFileBytes) + ")", 0);
    return ParseMidiFile(bytes.data(), bytes.size(), path);
}

int64_t MidiSecondsToFrame(double seconds, double sampleRate)
{
    if (!std::isfinite(seconds) || !std::isfinite(sampleRate) || seconds <= 0.0 || sampleRate <= 0.0) return 0;
    const double x = seconds * sampleRate;
    // The bound lies below 2^63 (about 9.22e18), so the conversions to int64_t further down stay
    // in range. An infinite product ends here too.
    if (x >= 9.0e18) return std::numeric_limits<int64_t>::max();
    const double nearest = std::nearbyint(x);
    // Rounding in the product can leave a frame's start just short of its number. 440.9999999999
    // is 1e-10 away from 441, within the allowed 4.41e-7, and gives 441 where floor alone would
    // give 440. 440.6 is too far off and falls to 440.
    if (std::fabs(x - nearest) <= 1e-9 * std::max(1.0, x)) return int64_t(nearest);
    return int64_t(std::floor(x));
}
