// The test effect's parameter table, processing and MIDI record.
#include "tests/platform/au/ToyEffect.h"

#include <cstring>

namespace {

// Writes each output sample as input times gain plus offset, and keeps a record of what reached
// the effect. The constructor sets the parameters' starting values, while GetParameterInfo
// publishes their ranges and defaults. Processing leaves its call count, frames and flags in
// public fields, and each MIDI handler adds one line of text to midiLog for tests to compare. The
// entry function creates the instance on open and passes other selectors to the base dispatcher.
const AUChannelInfo kChannels[] = {{2, 2}};

void Fill(AudioUnitParameterInfo& info, const char* name, AudioUnitParameterUnit unit, float min, float max, float def)
{
    // Clearing first also ends the name: strncpy copies at most one byte less than the field, so
    // its last byte stays zero.
    std::memset(&info, 0, sizeof info);
    std::strncpy(info.name, name, sizeof info.name - 1);
    info.unit = unit;
    info.minValue = min;
    info.maxValue = max;
    info.defaultValue = def;
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
}

}  // namespace

ToyEffect::ToyEffect(ComponentInstance instance) : AUMIDIEffectBase(instance, false)
{
    // These must match the defaults given in GetParameterInfo: 1, 0 and 0.
    Globals()->SetParameter(kToyGain, 1.0f);
    Globals()->SetParameter(kToyMode, 0.0f);
    Globals()->SetParameter(kToyOffset, 0.0f);
}

OSStatus ToyEffect::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info)
{
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidParameter;
    switch (id) {
    case kToyGain: Fill(info, "Gain", kAudioUnitParameterUnit_LinearGain, 0, 2, 1); return noErr;
    // The range 0 to 2 has to match the three strings in GetParameterValueStrings, where index 1
    // is "Half".
    case kToyMode: Fill(info, "Mode", kAudioUnitParameterUnit_Indexed, 0, 2, 0); return noErr;
    case kToyOffset: Fill(info, "Offset", kAudioUnitParameterUnit_Generic, -1, 1, 0); return noErr;
    default: return kAudioUnitErr_InvalidParameter;
    }
}

OSStatus ToyEffect::GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id, CFArrayRef* strings)
{
    if (scope != kAudioUnitScope_Global || id != kToyMode) return kAudioUnitErr_InvalidProperty;
    // A null pointer only asks whether the strings exist. Otherwise the caller receives a newly
    // created array and must release it.
    if (strings) {
        const void* values[] = {CFSTR("Off"), CFSTR("Half"), CFSTR("Full")};
        *strings = CFArrayCreate(nullptr, values, 3, &kCFTypeArrayCallBacks);
    }
    return noErr;
}

UInt32 ToyEffect::SupportedNumChannels(const AUChannelInfo** info)
{
    // Hands out a pointer to the static table, which the caller must not free; the return value is
    // its number of entries.
    if (info) *info = kChannels;
    return 1;
}

void ToyEffect::GetUIComponentDescs(ComponentDescription* descs)
{
    // Writes one entry, in step with GetNumCustomUIComponents, so descs needs room for one.
    descs[0] = {kAudioUnitCarbonViewComponentType, FourCC("Toyv"), FourCC("Test"), 0, 0};
}

OSStatus ToyEffect::ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& in,
                                       AudioBufferList& out, UInt32 frames)
{
    ++processCalls;
    lastFrames = frames;
    lastFlags = flags;
    // Read once per call, so a change made during the buffer takes effect in the next one.
    const float gain = Globals()->GetParameter(kToyGain);
    const float offset = Globals()->GetParameter(kToyOffset);
    // Stops at the shorter list; output buffers beyond the input's count are left as they were.
    for (UInt32 c = 0; c < out.mNumberBuffers && c < in.mNumberBuffers; ++c) {
        const auto* src = static_cast<const float*>(in.mBuffers[c].mData);
        auto* dst = static_cast<float*>(out.mBuffers[c].mData);
        // With gain 2 and offset -0.25, an input of 0.5 becomes 0.75.
        for (UInt32 i = 0; i < frames; ++i) dst[i] = src[i] * gain + offset;
    }
    return noErr;
}

OSStatus ToyEffect::HandleNoteOn(int channel, UInt8 note, UInt8 velocity, long)
{
    // Building the string and growing the log can allocate, so MIDI must stay out of a realtime
    // section.
    midiLog.push_back("on " + std::to_string(channel) + " " + std::to_string(note) + " " + std::to_string(velocity));
    return noErr;
}

OSStatus ToyEffect::HandleNoteOff(int channel, UInt8 note, UInt8 velocity, long)
{
    midiLog.push_back("off " + std::to_string(channel) + " " + std::to_string(note) + " " + std::to_string(velocity));
    return noErr;
}

OSStatus ToyEffect::HandleControlChange(int channel, UInt8 controller, UInt8 value, long)
{
    midiLog.push_back("cc " + std::to_string(channel) + " " + std::to_string(controller) + " " + std::to_string(value));
    return -1;  // the dispatcher ignores handler results
}

OSStatus ToyEffect::HandleAllSoundOff(int channel)
{
    midiLog.push_back("sound-off " + std::to_string(channel));
    return noErr;
}

OSStatus ToyEffect::HandleResetAllControllers(int channel)
{
    midiLog.push_back("reset-controllers " + std::to_string(channel));
    return noErr;
}

OSStatus ToyEffect::HandleAllNotesOff(int channel)
{
    midiLog.push_back("notes-off " + std::to_string(channel));
    return noErr;
}

extern "C" __attribute__((visibility("default"))) OSStatus ToyEffectEntry(ComponentParameters* params, void* storage)
{
    // Storage is ignored on open, since the instance does not exist yet.
    if (params && params->what == kComponentOpenSelect) return KAUOpenInstance<ToyEffect>(params);
    return AUMIDIEffectBase::ComponentEntryDispatch(params, static_cast<ToyEffect*>(storage));
}
