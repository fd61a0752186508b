// Fuzz target: the Standard MIDI File reader on arbitrary bytes. A damaged file must end in a MidiFileError;
// a file that is read must give events in time order with finite times.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "hosts/cli/midifile/MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const MidiFile file = ParseMidiFile(data, size, "fuzz.mid");
        double last = 0.0;
        for (const MidiEvent& e : file.events) {
            if (!std::isfinite(e.seconds) || e.seconds < last || e.status < 0x80 || e.status >= 0xF0) std::abort();
            last = e.seconds;
        }
    } catch (const MidiFileError&) {
    }
    return 0;
}
