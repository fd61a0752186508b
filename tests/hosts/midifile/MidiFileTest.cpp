// Tests of the Standard MIDI File reader on files built byte by byte: timing through tempo maps and SMPTE
// divisions, running status, merging of tracks, every error with its offset, and damaged files of every kind.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

#include "hosts/cli/midifile/MidiFile.h"
#include "tests/platform/core/InChildProcess.h"

namespace {

// Builds small MIDI files in memory, runs them through the reader and compares the events, times
// and errors that come back. A Track collects event bytes, Chunk puts an id and length before
// them, and Smf joins the header and track chunks into one file. Tests may then patch, cut or
// extend those bytes before Parse hands them over, so the expected error offsets depend on this
// exact layout. Further tests read from disk, fill a file up to the event limit and convert
// seconds to frames.
typedef std::vector<uint8_t> Bytes;

// Splits the value into 7-bit groups, lowest first, then writes them highest first with 0x80 set
// on all but the last. 129 gives the groups 1 and 1 and so the bytes 81 01. The do loop makes 0 a
// single zero byte, and the limit of four groups drops bits above the 28th.
void AppendQuantity(Bytes& out, uint32_t value)
{
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value && n < 4);
    while (n-- > 0) out.push_back(groups[n] | (n > 0 ? 0x80 : 0));
}

// Writes the lowest `bytes` bytes of the value, most significant first, as chunk lengths and
// header fields need: 480 in two bytes becomes 01 E0. Higher bits are dropped silently.
void AppendBe(Bytes& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// A track body written event by event: a delta time, then the event's bytes as they stand.
struct Track {
    // Holds the event bytes only; the MTrk id and length are added by Chunk when Smf assembles the
    // file.
    Bytes body;

    // Nothing is checked here, so a test can leave out the status byte to get running status, or
    // write an event that is invalid on purpose. Returning the track lets calls be chained in file
    // order.
    Track& At(uint32_t delta, std::initializer_list<uint8_t> event)
    {
        AppendQuantity(body, delta);
        body.insert(body.end(), event);
        return *this;
    }
    // Adds bytes without a delta time, for cases where the delta itself is malformed and
    // AppendQuantity could not produce it.
    Track& Raw(std::initializer_list<uint8_t> bytes)
    {
        body.insert(body.end(), bytes);
        return *this;
    }
    // The tempo is stored in three bytes: 600000 becomes 09 27 C0. Bits above the 24th are lost.
    Track& Tempo(uint32_t delta, uint32_t microsPerQuarter)
    {
        return At(delta, {0xFF, 0x51, 0x03, uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8),
                          uint8_t(microsPerQuarter)});
    }
    // Ends the track for the reader but does not close the builder: events can still be added
    // after it.
    Track& End(uint32_t delta = 0) { return At(delta, {0xFF, 0x2F, 0x00}); }
};

// The length counts the body alone, not the eight bytes of id and length before it. No padding
// follows a body of odd size. The id must have at least four characters.
Bytes Chunk(const char* id, const Bytes& body)
{
    Bytes out(id, id + 4);
    AppendBe(out, uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The header chunk takes 14 bytes, so the first track chunk starts at byte 14, its length field at
// 18 and its body at 22. The track count comes from the vector; a test that needs a wrong count
// patches the finished bytes.
Bytes Smf(uint16_t format, uint16_t division, const std::vector<Track>& tracks)
{
    Bytes header;
    AppendBe(header, format, 2);
    AppendBe(header, uint16_t(tracks.size()), 2);
    AppendBe(header, division, 2);
    Bytes out = Chunk("MThd", header);
    for (const Track& t : tracks) {
        const Bytes chunk = Chunk("MTrk", t.body);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// Parses from a heap copy of exactly the file's size, so that a read past the end is caught by the sanitizers.
MidiFile Parse(const Bytes& file)
{
    // A vector may own more memory than its size, which would hide a short overrun. An empty file
    // still gets one allocated byte.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size() ? file.size() : 1]);
    std::copy(file.begin(), file.end(), copy.get());
    // The name given here is the prefix that the error tests expect in the message.
    return ParseMidiFile(copy.get(), file.size(), "song.mid");
}

// For messages with a single data byte, such as program change, data2 is expected to be 0.
struct Expected {
    double seconds;
    uint8_t status, data1, data2;
};

void ExpectEvents(const MidiFile& file, const std::vector<Expected>& expected)
{
    // A different count leaves this helper at once, before the loop could index past the shorter
    // list. It does not stop the calling test.
    ASSERT_EQ(expected.size(), file.events.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "event " << i);
        EXPECT_NEAR(expected[i].seconds, file.events[i].seconds, 1e-9);
        EXPECT_EQ(expected[i].status, file.events[i].status);
        EXPECT_EQ(expected[i].data1, file.events[i].data1);
        EXPECT_EQ(expected[i].data2, file.events[i].data2);
    }
}

// Format 1, three tracks, with every kind of event the reader skips or keeps.
Bytes RichFile()
{
    Track conductor;
    // The second tempo falls on tick 480, in the middle of the notes of the other tracks, so their
    // times depend on a change made in this track.
    conductor.At(0, {0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'}).Tempo(0, 600000).Tempo(480, 400000).End(0);
    Track melody;
    // The events after the sysex and the text give their status byte again instead of relying on
    // running status across them. The end of track at tick 600 is the latest of the three tracks.
    melody.At(0, {0xC0, 0x05})
        .At(0, {0x90, 0x3C, 0x64})
        .At(240, {0x3E, 0x64})
        .At(0, {0xF0, 0x03, 0x43, 0x12, 0xF7})
        .At(240, {0x80, 0x3C, 0x00})
        .At(0, {0x3E, 0x00})
        .At(100, {0xFF, 0x01, 0x02, 'h', 'i'})
        .At(0, {0xB0, 0x07, 0x50})
        .End(20);
    Track bass;
    // The delta 0x81 is 129 ticks and needs two bytes in the file. It belongs to a skipped F7
    // event, so the pitch bend after it is timed correctly only if the deltas of skipped events
    // are counted too.
    bass.At(120, {0x91, 0x24, 0x70}).At(0x81, {0xF7, 0x02, 0x01, 0x02}).At(0, {0xE1, 0x00, 0x40}).End();
    return Smf(1, 480, {conductor, melody, bass});
}

}  // namespace

TEST(MidiFile, FormatZeroWithRunningStatus)
{
    Track t;
    t.At(0, {0x90, 0x3C, 0x64})
        .At(96, {0x3E, 0x64})  // running status
        .At(96, {0x80, 0x3C, 0x00})
        .At(0, {0x3E, 0x00})
        .At(0, {0xC3, 0x05})  // one data byte
        .At(48, {0x06})       // and running status on it
        .At(0, {0xB0, 0x07, 0x64})
        .End(24)
        .At(0, {0x90, 0x40, 0x40});  // after the end of track: ignored
    const MidiFile file = Parse(Smf(0, 96, {t}));
    EXPECT_EQ(0, file.format);
    EXPECT_EQ(1, file.tracks);
    EXPECT_EQ(96, file.division);
    // No tempo event: 120 BPM, 96 ticks = 0.5 s.
    ExpectEvents(file, {{0.0, 0x90, 0x3C, 0x64},
                        {0.5, 0x90, 0x3E, 0x64},
                        {1.0, 0x80, 0x3C, 0x00},
                        {1.0, 0x80, 0x3E, 0x00},
                        {1.0, 0xC3, 0x05, 0x00},
                        {1.25, 0xC3, 0x06, 0x00},
                        {1.25, 0xB0, 0x07, 0x64}});
    // The end is that of the end-of-track event at tick 264, later than the last channel event:
    // 264 / 96 * 0.5 = 1.375.
    EXPECT_NEAR(1.375, file.endSeconds, 1e-12);
}

TEST(MidiFile, TempoChangesFromAnyTrackTimeEveryTrack)
{
    Track conductor;
    conductor.Tempo(480, 250000).End();  // 240 BPM from beat 2
    Track notes;
    // The deltas add up to the ticks listed below. At tick 720 half a beat of the faster tempo has
    // passed: 0.5 + 240 / 480 * 0.25 = 0.625.
    for (uint32_t delta : {0u, 480u, 240u, 240u, 480u, 480u}) notes.At(delta, {0x90, 0x40, 0x50});
    notes.End();
    Track late;
    late.Tempo(960, 1000000).End();  // 60 BPM from beat 3, set in the last track
    const MidiFile file = Parse(Smf(1, 480, {conductor, notes, late}));
    // Ticks 0, 480, 720, 960, 1440, 1920.
    ExpectEvents(file, {{0.0, 0x90, 0x40, 0x50},
                        {0.5, 0x90, 0x40, 0x50},
                        {0.625, 0x90, 0x40, 0x50},
                        {0.75, 0x90, 0x40, 0x50},
                        {1.75, 0x90, 0x40, 0x50},
                        {2.75, 0x90, 0x40, 0x50}});
    EXPECT_NEAR(2.75, file.endSeconds, 1e-12);
}

TEST(MidiFile, TracksMergeByTimeThenTrackThenFileOrder)
{
    // The first data byte is a distinct label for each event, so the merged order can be read from
    // it. At tick 10 all three tracks have events: 1 and 2 from a, 5 and 6 from b, then 7 from c.
    Track a, b, c;
    a.At(10, {0x90, 1, 1}).At(0, {0x90, 2, 1}).At(10, {0x90, 3, 1}).End();
    b.At(0, {0x91, 4, 1}).At(10, {0x91, 5, 1}).At(0, {0x91, 6, 1}).End();
    c.At(10, {0x92, 7, 1}).At(10, {0x92, 8, 1}).End();
    const MidiFile file = Parse(Smf(1, 100, {a, b, c}));
    std::vector<int> order;
    for (const MidiEvent& e : file.events) order.push_back(e.data1);
    EXPECT_EQ((std::vector<int>{4, 1, 2, 5, 6, 7, 3, 8}), order);
    for (std::size_t i = 1; i < file.events.size(); ++i) EXPECT_LE(file.events[i - 1].seconds, file.events[i].seconds);
}

TEST(MidiFile, SmpteDivisionIgnoresTempo)
{
    struct Case {
        uint16_t division;
        double secondsPerTick;
    };
    // The high byte is the negative frame rate in two's complement and the low byte the ticks per
    // frame: 0xE7 is -25 and 0x28 is 40, so 1000 ticks a second. 0xE3, or -29, stands for
    // 30000/1001 frames a second.
    const Case cases[] = {
        {0xE728, 1.0 / 1000.0},                 // 25 frames of 40 ticks
        {0xE250, 1.0 / 2400.0},                 // 30 frames of 80 ticks
        {0xE304, 1.0 / (4 * 30000.0 / 1001.0)}, // 29.97 frames of 4 ticks
        {0xE801, 1.0 / 24.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.division);
        Track t;
        // One tempo comes before the first note and a different one between the two, so following
        // either would shift an expected time.
        t.Tempo(0, 1000000).At(500, {0x90, 60, 100}).Tempo(0, 100000).At(250, {0x80, 60, 0}).End();
        const MidiFile file = Parse(Smf(0, c.division, {t}));
        ExpectEvents(file, {{500 * c.secondsPerTick, 0x90, 60, 100}, {750 * c.secondsPerTick, 0x80, 60, 0}});
    }
}

TEST(MidiFile, SkipsMetaSysexUnknownChunksAndTrailingBytes)
{
    const Bytes rich = RichFile();
    // An unknown chunk between the header and the first track, and bytes after the last track.
    Bytes file(rich.begin(), rich.begin() + 14);
    // Its length is odd and the next chunk follows directly, so a reader that rounded up to an
    // even size would miss the first MTrk.
    const Bytes alien = Chunk("XFIH", {1, 2, 3, 4, 5});
    file.insert(file.end(), alien.begin(), alien.end());
    file.insert(file.end(), rich.begin() + 14, rich.end());
    // These bytes are too few for a chunk header, but all three declared tracks have been read by
    // then.
    file.insert(file.end(), {0x00, 0x00, 0x12});

    const MidiFile parsed = Parse(file);
    EXPECT_EQ(1, parsed.format);
    EXPECT_EQ(3, parsed.tracks);
    // 100 BPM (0.6 s a beat) until tick 480, then 150 BPM (0.4 s a beat).
    ExpectEvents(parsed, {{0.0, 0xC0, 0x05, 0x00},
                          {0.0, 0x90, 0x3C, 0x64},
                          {0.15, 0x91, 0x24, 0x70},
                          {0.3, 0x90, 0x3E, 0x64},
                          {0.15 + 129 * 0.6 / 480, 0xE1, 0x00, 0x40},
                          {0.6, 0x80, 0x3C, 0x00},
                          {0.6, 0x80, 0x3E, 0x00},
                          {0.6 + 100 * 0.4 / 480, 0xB0, 0x07, 0x50}});
    EXPECT_NEAR(0.6 + 120 * 0.4 / 480, parsed.endSeconds, 1e-12);
}

TEST(MidiFile, ErrorsNameTheFileAndTheByte)
{
    // The file has 30 bytes: the header up to 13, the track chunk's id and length from 14 to 21
    // and the events from 22 to 29. The offsets in the cases are counted from this.
    const Bytes good = Smf(0, 96, {Track().At(0, {0x90, 60, 100}).End()});
    // Overwrites bytes in a copy without changing its size, so the bytes must fit within the 30.
    auto with = [&](std::size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + at);
        return b;
    };
    auto track = [](Track t) { return Smf(1, 96, {t}); };
    Bytes twoDeclared = good;
    // The low byte of the track count, which is stored in bytes 10 and 11.
    twoDeclared[11] = 2;
    Bytes garbageChunk = twoDeclared;
    // Eight bytes make a complete chunk header of length 0, so the id is what gets refused and not
    // a truncated header.
    garbageChunk.insert(garbageChunk.end(), {0x00, 0x01, 0x02, 0x03, 0, 0, 0, 0});

    struct Case {
        const char* name;
        Bytes file;
        const char* says;
        // Where the error must point. An event that is too long or has a bad tempo is reported at
        // its delta time, as in 26 for the cut note; a wrong status or data byte at that byte
        // itself; an overlong quantity at its first byte.
        std::size_t offset;
    };
    const Case cases[] = {
        {"empty", {}, "not a Standard MIDI File (no MThd header)", 0},
        {"a WAV file", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a Standard MIDI File (no MThd header)", 0},
        {"header cut short", Bytes(good.begin(), good.begin() + 6), "truncated header chunk", 0},
        {"header length 4", with(4, {0, 0, 0, 4}), "bad header chunk length 4", 4},
        {"format 2", with(8, {0, 2}), "format 2 (independent sequences) is not supported", 8},
        {"format 7", with(8, {0, 7}), "unknown format 7", 8},
        {"division 0", with(12, {0, 0}), "division of 0 ticks per quarter note", 12},
        {"SMPTE -20", with(12, {0xEC, 0x04}), "bad SMPTE frame rate 20", 12},
        {"SMPTE 0 ticks", with(12, {0xE7, 0x00}), "SMPTE division of 0 ticks per frame", 12},
        {"track longer than the file", with(18, {0, 0, 1, 0}), "truncated track chunk", 14},
        {"track chunk header cut", Bytes(good.begin(), good.begin() + 18), "truncated chunk header", 14},
        {"fewer tracks than declared", twoDeclared, "file ends after 1 of 2 tracks", twoDeclared.size()},
        {"garbage where a track should be", garbageChunk, "not a chunk (expected MTrk)", good.size()},
        {"running status first", track(Track().At(0, {0x3C, 0x64}).End()), "running status with no previous status", 23},
        {"running status after a meta only", track(Track().At(0, {0xFF, 0x01, 0x00}).At(0, {0x3C, 0x64})),
         "running status with no previous status", 27},
        {"five-byte delta", track(Track().At(0, {0x90, 60, 1}).Raw({0x81, 0x81, 0x81, 0x81, 0x01, 0x3C, 0x00})),
         "variable-length quantity longer than 4 bytes", 26},
        {"five-byte meta length", track(Track().At(0, {0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00})),
         "variable-length quantity longer than 4 bytes", 25},
        {"note cut by the chunk's end", track(Track().At(0, {0x90, 60, 1}).At(5, {0x90, 61})),
         "event runs past the end of its track chunk", 26},
        {"meta longer than the chunk", track(Track().At(0, {0xFF, 0x01, 0x09, 'a'})),
         "event runs past the end of its track chunk", 22},
        {"sysex longer than the chunk", track(Track().At(0, {0x90, 60, 1}).At(0, {0xF0, 0x05, 0x01})),
         "event runs past the end of its track chunk", 26},
        {"system common status", track(Track().At(0, {0xF4}).End()), "unexpected status byte 0xF4", 23},
        {"status where data belongs", track(Track().At(0, {0x90, 0x3C, 0x90}).End()), "data byte 0x90 out of range", 25},
        {"tempo of 2 bytes", track(Track().At(0, {0xFF, 0x51, 0x02, 0x07, 0xA1}).End()),
         "tempo event of 2 bytes (not 3)", 22},
        {"tempo of 0", track(Track().Tempo(0, 0).End()), "tempo of 0 microseconds per quarter note", 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Parse(c.file);
            ADD_FAILURE() << "no error";
        } catch (const MidiFileError& e) {
            EXPECT_EQ(std::string("song.mid: ") + c.says + " at byte " + std::to_string(c.offset), e.message);
            EXPECT_EQ(c.offset, e.offset);
            EXPECT_STREQ(e.message.c_str(), e.what());
        }
    }
}

TEST(MidiFile, EveryTruncationIsAnErrorWithinTheBytesGiven)
{
    const Bytes file = RichFile();
    // The whole file must parse first, so that each error below comes from the cut alone. Its last
    // byte belongs to the last declared track, which is why no shorter length is complete.
    ASSERT_NO_THROW(Parse(file));
    for (std::size_t length = 0; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        try {
            Parse(Bytes(file.begin(), file.begin() + length));
            ADD_FAILURE() << "a file cut short parsed";
        } catch (const MidiFileError& e) {
            // The offset may equal the length, since an error can point at the end of the data.
            EXPECT_LE(e.offset, length);
        }
    }
}

TEST(MidiFile, DamagedFilesGiveAnErrorOrOrderedFiniteEvents)
{
    const Bytes original = RichFile();
    // The fixed seed gives the same damaged files on each run, so a failing round can be repeated.
    std::mt19937 random(20261218);
    int parsed = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes file = original;
        const int changes = 1 + int(random() % 4);
        // Changes can hit the same byte twice or write the value already there, so a round may
        // leave the file intact.
        for (int i = 0; i < changes; ++i) file[random() % file.size()] = uint8_t(random());
        try {
            const MidiFile result = Parse(file);
            for (std::size_t i = 0; i < result.events.size(); ++i) {
                ASSERT_TRUE(std::isfinite(result.events[i].seconds));
                if (i > 0) {
                    ASSERT_LE(result.events[i - 1].seconds, result.events[i].seconds);
                }
            }
            ++parsed;
        } catch (const MidiFileError& e) {
            ASSERT_LE(e.offset, file.size());
            ++refused;
        }
    }
    // Both outcomes have to occur, or one half of the checks above would have passed without
    // running.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(refused, 0);
}

TEST(MidiFile, ReadsFromDiskAndNamesThePathInErrors)
{
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char folder[] = "/tmp/kordel-midifile-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/song.mid";
    const Bytes file = RichFile();
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, out);
    // The three bytes FF 2F 00 are missing while the chunk's length still counts them, so the
    // error is about the chunk and not about an event.
    std::fwrite(file.data(), 1, file.size() - 3, out);  // the last end of track cut off
    std::fclose(out);
    try {
        ReadMidiFile(path);
        ADD_FAILURE() << "a truncated file was read";
    } catch (const MidiFileError& e) {
        EXPECT_EQ(path + ": truncated track chunk at byte " + std::to_string(e.offset), e.message);
    }
    out = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    EXPECT_EQ(8u, ReadMidiFile(path).events.size());
    unlink(path.c_str());

    try {
        ReadMidiFile(path);
        ADD_FAILURE() << "a missing file was read";
    } catch (const MidiFileError& e) {
        // An error in opening the file has no byte position in its message.
        EXPECT_EQ(path + ": cannot be read (No such file or directory)", e.message);
    }
    try {
        ReadMidiFile(folder);
        ADD_FAILURE() << "a folder was read";
    } catch (const MidiFileError& e) {
        // Only the path at the start of the message is checked here, not the reason that follows.
        EXPECT_EQ(0u, e.message.rfind(folder, 0));
    }
    // The name is free again because the song was unlinked above. Opening a FIFO for reading
    // normally blocks until a writer appears, so the reader has to find out the file type without
    // such an open.
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    // The result is 1 only for exactly this message; another message or no error gives 0.
    EXPECT_EQ(1, InChildProcess([&] {
        try {
            ReadMidiFile(path);
        } catch (const MidiFileError& e) {
            return int32_t(e.message == path + ": cannot be read (not a regular file (a FIFO, device or socket))");
        }
        return int32_t(0);
    })) << "a FIFO is refused at once, not waited on";
    // rmdir removes only an empty folder, so the FIFO has to go first.
    unlink(path.c_str());
    rmdir(folder);
}

TEST(MidiFile, WhatAFileMayCostIsBounded)
{
    // 2^22 events is the most a file may hold; one more ends the reading at that event.
    constexpr std::size_t kMost = std::size_t(1) << 22;
    Track t;
    t.At(0, {0xB0, 7, 1});
    t.body.reserve(3 * kMost + 16);
    // Each event is three bytes: a delta of 0 and two data bytes under the running status B0. With
    // the first event this makes kMost - 1 channel events.
    for (std::size_t i = 1; i < kMost - 1; ++i) t.body.insert(t.body.end(), {0, 7, uint8_t(i & 0x7F)});
    // The tempo brings the count to exactly kMost. It counts towards the limit although it does
    // not appear among the returned events, and the end of track in the copy below does not count.
    t.Tempo(0, 400000);
    Track full = t;
    full.End();
    EXPECT_EQ(kMost - 1, Parse(Smf(0, 96, {full})).events.size());
    // Added to the track without the end event, which only the copy received. The status is
    // written out again because a meta event comes before it.
    t.At(0, {0xB0, 7, 2}).End();
    const Bytes over = Smf(0, 96, {t});
    try {
        Parse(over);
        ADD_FAILURE() << "a file past the bound was read";
    } catch (const MidiFileError& e) {
        EXPECT_NE(std::string::npos, e.message.find("more than 4194304 events, the most a file may hold")) << e.message;
        // The last event and the end of track take four bytes each, so this is the delta time of
        // the event that exceeds the limit.
        EXPECT_EQ(over.size() - 4 - 4, e.offset);
    }
}

TEST(MidiFile, SecondsToFrames)
{
    struct Case {
        double seconds, rate;
        int64_t frame;
    };
    // Times are rounded down to the frame they fall in, so 12345.99 stays 12345, but a product
    // that misses a whole frame only by floating-point error counts as that frame. Negative or NaN
    // seconds and rates that are zero, negative or infinite give frame 0.
    const Case cases[] = {
        {0.0, 44100.0, 0},
        {0.5, 44100.0, 22050},
        {0.1, 44100.0, 4410},             // 4410.000000000001 or just under: the same frame
        {1.0 / 3.0, 48000.0, 16000},
        {12345.0 / 44100.0, 44100.0, 12345},
        {12345.5 / 44100.0, 44100.0, 12345},
        {12345.99 / 44100.0, 44100.0, 12345},
        {0.00002, 44100.0, 0},
        {3600.0, 192000.0, 691200000},
        {-1.0, 44100.0, 0},
        {std::nan(""), 44100.0, 0},
        {1.0, 0.0, 0},
        {1.0, -44100.0, 0},
        {1.0, std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.frame, MidiSecondsToFrame(c.seconds, c.rate)) << c.seconds << " s at " << c.rate;
}
