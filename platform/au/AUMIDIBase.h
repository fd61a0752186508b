// MIDI for a unit: one event is split into its handler by status; every channel is taken. A note-on with
// velocity 0 is a note-off; controllers 120 (all sound off), 121 (reset all controllers) and 123 (all
// notes off) have their own handlers, every other controller reaches HandleControlChange.
#pragma once

#include "platform/au/AudioUnitTypes.h"

class AUBase;

class AUMIDIBase {
public:
    explicit AUMIDIBase(AUBase* inBase);
    virtual ~AUMIDIBase();

    // status: the high nibble (0x80..0xF0); channel: 0..15; data bytes 0..127. Handlers' results are
    // ignored: a well-formed event answers noErr, data bytes above 127 or a status below 0x80 answer paramErr.
    virtual OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 inStartFrame);
    virtual OSStatus HandleNoteOn(int channel, UInt8 note, UInt8 velocity, long startFrame);
    virtual OSStatus HandleNoteOff(int channel, UInt8 note, UInt8 velocity, long startFrame);
    virtual OSStatus HandleControlChange(int channel, UInt8 controller, UInt8 value, long startFrame);
    virtual OSStatus HandleAllSoundOff(int channel);
    virtual OSStatus HandleResetAllControllers(int channel);
    virtual OSStatus HandleAllNotesOff(int channel);
    virtual OSStatus HandlePitchWheel(int channel, UInt8 pitchLSB, UInt8 pitchMSB, long startFrame);
    virtual OSStatus HandleProgramChange(int channel, UInt8 program);
    virtual OSStatus HandlePolyPressure(int channel, UInt8 key, UInt8 value, long startFrame);
    virtual OSStatus HandleChannelPressure(int channel, UInt8 value, long startFrame);
    virtual OSStatus HandleSysEx(const UInt8* inData, UInt32 inLength);

    // The MIDI selectors of a request record; -10867 while the unit is uninitialised.
    OSStatus DispatchMIDI(ComponentParameters* params);

protected:
    AUBase* GetAUBase() const { return mAUBaseInstance; }

private:
    AUBase* mAUBaseInstance;
};
