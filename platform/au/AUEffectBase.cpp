// The effect base: channel-table check, input and output buffers, and the per-slice render.
#include "platform/au/AUEffectBase.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies as many channels as both lists have and silences the rest of the output.
void CopyBufferList(const AudioBufferList& in, AudioBufferList& out, UInt32 frames)
{
    // Bytes per channel, with one Float32 per frame: 512 frames come to 2048 bytes. This is right
    // only for non-interleaved lists, where each buffer carries a single channel.
    const size_t bytes = size_t(frames) * sizeof(Float32);
    for (UInt32 c = 0; c < out.mNumberBuffers; ++c) {
        void* dst = out.mBuffers[c].mData;
        // An output buffer without memory is skipped, and the remaining channels are still
        // handled.
        if (!dst) continue;
        if (c < in.mNumberBuffers && in.mBuffers[c].mData) {
            // Both lists may point at the same memory, as when an effect works in place or a
            // callback hands back the output's own buffers. Equal pointers need no copy, and
            // memmove keeps partly overlapping ranges correct.
            if (in.mBuffers[c].mData != dst) std::memmove(dst, in.mBuffers[c].mData, bytes);
        } else {
            // With one input buffer and two outputs, channel 0 is copied and channel 1 is zeroed,
            // so stale samples are not played.
            std::memset(dst, 0, bytes);
        }
    }
}

bool ChannelsMatch(const AUChannelInfo& entry, int in, int out)
{
    const int wantIn = entry.inChannels, wantOut = entry.outChannels;
    // A pair of -1 entries accepts any count as long as both sides agree: 2 in and 2 out passes, 1
    // in and 2 out fails. This has to come before the wildcard tests below, which would accept
    // both.
    if (wantIn == -1 && wantOut == -1) return in == out;
    // Outside that pair, a negative entry matches any count on its own side. An entry of 1 and -1
    // takes one input channel with any number of outputs.
    const bool inOK = wantIn < 0 || wantIn == in;
    const bool outOK = wantOut < 0 || wantOut == out;
    return inOK && outOK;
}

}  // namespace

// The in-place choice is only a starting value, since SetProperty can change it later. Bypass
// starts off.
AUEffectBase::AUEffectBase(ComponentInstance inInstance, bool inProcessesInPlace)
    : AUBase(inInstance, 1, 1), mProcessesInPlace(inProcessesInPlace)
{
}

AUEffectBase::~AUEffectBase() = default;

OSStatus AUEffectBase::Initialize()
{
    AUElement* input = GetInput(0);
    AUElement* output = GetOutput(0);
    if (!input || !output) return kAudioUnitErr_InvalidElement;
    const int in = int(input->NumberChannels()), out = int(output->NumberChannels());
    const AUChannelInfo* table = nullptr;
    const UInt32 entries = SupportedNumChannels(&table);
    // A unit that publishes no channel table is held to equal input and output counts.
    if (entries == 0 || !table) return in == out ? OSStatus(noErr) : OSStatus(kAudioUnitErr_FormatNotSupported);
    for (UInt32 i = 0; i < entries; ++i)
        if (ChannelsMatch(table[i], in, out)) return noErr;
    return kAudioUnitErr_FormatNotSupported;
}

void AUEffectBase::Cleanup() {}

OSStatus AUEffectBase::Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

void AUEffectBase::ReallocateBuffers()
{
    AUBase::ReallocateBuffers();
    // Sizes the input buffers for the longest permitted slice. PullInput refuses a slice longer
    // than this allocation, so the input must be reallocated whenever the maximum changes.
    if (AUElement* input = GetInput(0)) input->AllocateBuffers(GetMaxFramesPerSlice());
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                       UInt32& outDataSize, Boolean& outWritable)
{
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
        if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        if (inElement != 0) return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    }
    return AUBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                   void* outData)
{
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
        // The flag widens to a UInt32 of 0 or 1, matching the size GetPropertyInfo reports, and
        // memcpy places no alignment demand on outData.
        UInt32 v = inID == kAudioUnitProperty_BypassEffect ? IsBypassEffect() : ProcessesInPlace();
        std::memcpy(outData, &v, sizeof v);
        return noErr;
    }
    return AUBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                   const void* inData, UInt32 inDataSize)
{
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
        UInt32 v;
        std::memcpy(&v, inData, sizeof v);
        // Any nonzero value switches the flag on. The flags are atomics that Render loads for
        // itself, so a change takes effect without reinitialising.
        if (inID == kAudioUnitProperty_BypassEffect)
            SetBypassEffect(v != 0);
        else
            SetProcessesInPlace(v != 0);
        return noErr;
    }
    return AUBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
}

OSStatus AUEffectBase::ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                          const CAStreamBasicDescription& inPrevFormat,
                                          const CAStreamBasicDescription& inNewFormat)
{
    return AUBase::ChangeStreamFormat(inScope, inElement, inPrevFormat, inNewFormat);
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                              UInt32 inNumberFrames)
{
    AUElement* input = GetInput(0);
    AUElement* output = GetOutput(0);
    // The output needs a render list before anything is pulled, because every path below writes
    // through it.
    if (!input || !output || !output->GetRenderList()) return kAudioUnitErr_InvalidElement;
    // The pull comes before the bypass test, so the source is still asked for each slice while the
    // effect is bypassed. A failed pull ends the render before the output list is written.
    if (OSStatus s = input->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames)) return s;
    const AudioBufferList& inList = input->GetBufferList();
    AudioBufferList& outList = *output->GetRenderList();
    if (IsBypassEffect()) {
        CopyBufferList(inList, outList, inNumberFrames);
        return noErr;
    }
    if (ProcessesInPlace()) {
        // The input is copied first because the same list then serves as source and destination.
        // Output channels beyond the input's count therefore reach ProcessBufferLists as silence.
        CopyBufferList(inList, outList, inNumberFrames);
        return ProcessBufferLists(ioActionFlags, outList, outList, inNumberFrames);
    }
    return ProcessBufferLists(ioActionFlags, inList, outList, inNumberFrames);
}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& inBuffer,
                                          AudioBufferList& outBuffer, UInt32 inFramesToProcess)
{
    // When Render passes the output list as both arguments, the pointers match and no samples
    // move.
    CopyBufferList(inBuffer, outBuffer, inFramesToProcess);
    return noErr;
}
