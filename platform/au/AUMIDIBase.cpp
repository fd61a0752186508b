// MIDI dispatch: one event to its handler.
#include "platform/au/AUMIDIBase.h"

#include "platform/au/AUBase.h"
#include "platform/au/ComponentManager.h"

// Turns component calls carrying MIDI into calls on one handler per kind of message. DispatchMIDI
// checks the parameter count, the unit's initialised state and the value ranges, then splits the
// status byte and passes the event to HandleMidiEvent, which picks the handler. System exclusive
// data goes straight to HandleSysEx. The handlers defined here ignore their event and return
// noErr.
AUMIDIBase::AUMIDIBase(AUBase* inBase) : mAUBaseInstance(inBase) {}
AUMIDIBase::~AUMIDIBase() = default;

OSStatus AUMIDIBase::HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 inStartFrame)
{
    if (status < 0x80 || channel > 15 || data1 > 127 || data2 > 127) return paramErr;
    const int ch = channel;
    const long frame = long(inStartFrame);
    // Only the high four bits choose the message, as the channel arrives separately.
    switch (status & 0xF0) {
    case 0x80:
        HandleNoteOff(ch, data1, data2, frame);
        break;
    case 0x90:
        // MIDI treats a note-on with velocity 0 as a note-off, so note-on handlers never receive
        // velocity 0 from here.
        if (data2 == 0)
            HandleNoteOff(ch, data1, 0, frame);
        else
            HandleNoteOn(ch, data1, data2, frame);
        break;
    case 0xA0:
        HandlePolyPressure(ch, data1, data2, frame);
        break;
    case 0xB0:
        // These three controller numbers are channel mode messages, and their handlers get neither
        // value nor frame. Other numbers, including 122 and 124 to 127, arrive as ordinary control
        // changes.
        switch (data1) {
        case 120: HandleAllSoundOff(ch); break;
        case 121: HandleResetAllControllers(ch); break;
        case 123: HandleAllNotesOff(ch); break;
        default: HandleControlChange(ch, data1, data2, frame); break;
        }
        break;
    case 0xC0:
        // Program change and channel pressure use one data byte, yet data2 must still pass the
        // range check above.
        HandleProgramChange(ch, data1);
        break;
    case 0xD0:
        HandleChannelPressure(ch, data1, frame);
        break;
    case 0xE0:
        // The two 7-bit halves are passed on uncombined, low half first. The centre position,
        // 8192, arrives as 0 and 64.
        HandlePitchWheel(ch, data1, data2, frame);
        break;
    default:  // system messages: nothing to do
        break;
    }
    // Handler results are not passed on, so noErr means the event was well formed, not that
    // anything acted on it.
    return noErr;
}

OSStatus AUMIDIBase::HandleNoteOn(int, UInt8, UInt8, long) { return noErr; }
OSStatus AUMIDIBase::HandleNoteOff(int, UInt8, UInt8, long) { return noErr; }
OSStatus AUMIDIBase::HandleControlChange(int, UInt8, UInt8, long) { return noErr; }
OSStatus AUMIDIBase::HandleAllSoundOff(int) { return noErr; }
OSStatus AUMIDIBase::HandleResetAllControllers(int) { return noErr; }
OSStatus AUMIDIBase::HandleAllNotesOff(int) { return noErr; }
OSStatus AUMIDIBase::HandlePitchWheel(int, UInt8, UInt8, long) { return noErr; }
OSStatus AUMIDIBase::HandleProgramChange(int, UInt8) { return noErr; }
OSStatus AUMIDIBase::HandlePolyPressure(int, UInt8, UInt8, long) { return noErr; }
OSStatus AUMIDIBase::HandleChannelPressure(int, UInt8, long) { return noErr; }
OSStatus AUMIDIBase::HandleSysEx(const UInt8*, UInt32) { return noErr; }

OSStatus AUMIDIBase::DispatchMIDI(ComponentParameters* params)
{
    const unsigned n = KComponentParamCount(params);
    auto w = [params](unsigned i) { return uintptr_t(KComponentParamWord(params, i)); };
    switch (params->what) {
    case kMusicDeviceMIDIEventSelect: {
        if (n < 5) return paramErr;
        if (!mAUBaseInstance->IsInitialized()) return kAudioUnitErr_Uninitialized;
        const uintptr_t status = w(1), data1 = w(2), data2 = w(3);
        // Tested at full width before narrowing, since 0x190 cut to a byte would pass for 0x90.
        if (status < 0x80 || status > 0xFF || data1 > 127 || data2 > 127) return paramErr;
        // Status 0x93 becomes message 0x90 on channel 3.
        return HandleMidiEvent(UInt8(status & 0xF0), UInt8(status & 0x0F), UInt8(data1), UInt8(data2),
                               UInt32(w(4)));
    }
    case kMusicDeviceSysExSelect: {
        if (n < 3) return paramErr;
        if (!mAUBaseInstance->IsInitialized()) return kAudioUnitErr_Uninitialized;
        const auto* data = reinterpret_cast<const UInt8*>(w(1));
        const UInt32 length = UInt32(w(2));
        // A null pointer with length 0 is let through, so HandleSysEx must not read data without
        // checking length.
        if (!data && length) return paramErr;
        HandleSysEx(data, length);
        return noErr;
    }
    default:
        return badComponentSelector;
    }
}
