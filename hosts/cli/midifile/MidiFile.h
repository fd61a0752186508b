// Standard MIDI File reader for the command line: formats 0 and 1, merged into one time-ordered list of channel
// events timed in seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

// One channel message. Messages with one data byte (program change, channel pressure) have data2 = 0. A note-on
// of velocity 0 is kept as it is in the file.
struct MidiEvent {
    double seconds;
    uint8_t status, data1, data2;
};

struct MidiFile {
    uint16_t format = 0;
    uint16_t tracks = 0;
    uint16_t division = 0;  // as stored: ticks per quarter note, or SMPTE frames and ticks per frame
    // Every channel message of every track, by time; at equal times by track, then as stored in its track.
    std::vector<MidiEvent> events;
    // The latest end of track (or last event) of any track.
    double endSeconds = 0.0;
};

// Thrown for a file that cannot be read or is not a well-formed format 0 or 1 file. `message` reads
// "<name>: <what is wrong> at byte <offset>"; `offset` is the byte where the fault was found.
struct MidiFileError : std::exception {
    std::string message;
    std::size_t offset = 0;

    MidiFileError(std::string text, std::size_t at) : message(std::move(text)), offset(at) {}
    const char* what() const noexcept override { return message.c_str(); }
};

// `name` is used only in error messages. Tempo meta events of every track time every track, as format 1 has it;
// with an SMPTE division the tempo events are ignored.
MidiFile ParseMidiFile(const uint8_t* bytes, std::size_t size, const std::string& name);
MidiFile ReadMidiFile(const std::string& path);

// The frame that holds the instant `seconds` at `sampleRate` (an instant within a rounding error of a frame's start
// belongs to that frame); 0 for negative or non-finite input.
int64_t MidiSecondsToFrame(double seconds, double sampleRate);
