// Stream formats: construction and the kit's acceptance rule.
#include "platform/au/CAStreamBasicDescription.h"

#include <cmath>
#include <cstring>

// Builds stream formats and decides which of them the kit will render. A format is either copied
// from a plain description, made canonical from a rate and a channel count, or set field by field;
// it can then be tested with IsKitFormat or compared with another. Construction does not validate,
// so a format has to pass IsKitFormat before its numbers are used for rendering.
CAStreamBasicDescription::CAStreamBasicDescription(const AudioStreamBasicDescription& desc)
    : AudioStreamBasicDescription(desc)
{
}

// The delegated constructor zeroes the fields first; SetCanonical leaves the rate alone, so the
// two steps below do not disturb each other.
CAStreamBasicDescription::CAStreamBasicDescription(Float64 sampleRate, UInt32 numChannels)
    : CAStreamBasicDescription()
{
    mSampleRate = sampleRate;
    SetCanonical(numChannels);
}

CAStreamBasicDescription::CAStreamBasicDescription(Float64 sampleRate, UInt32 formatID, UInt32 bytesPerPacket,
                                                   UInt32 framesPerPacket, UInt32 bytesPerFrame,
                                                   UInt32 channelsPerFrame, UInt32 bitsPerChannel, UInt32 formatFlags)
    : CAStreamBasicDescription()
{
    mSampleRate = sampleRate;
    mFormatID = formatID;
    mBytesPerPacket = bytesPerPacket;
    mFramesPerPacket = framesPerPacket;
    mBytesPerFrame = bytesPerFrame;
    mChannelsPerFrame = channelsPerFrame;
    mBitsPerChannel = bitsPerChannel;
    mFormatFlags = formatFlags;
}

void CAStreamBasicDescription::SetCanonical(UInt32 numChannels)
{
    mFormatID = kAudioFormatLinearPCM;
    mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    // Sizes are per channel, so they stay at 4 whatever numChannels is.
    mBytesPerPacket = sizeof(Float32);
    mFramesPerPacket = 1;
    mBytesPerFrame = sizeof(Float32);
    mChannelsPerFrame = numChannels;
    mBitsPerChannel = 32;
    mReserved = 0;
}

bool CAStreamBasicDescription::HasValidSampleRate() const
{
    return mSampleRate >= kMinSampleRate && mSampleRate <= kMaxSampleRate;  // false for NaN too
}

bool CAStreamBasicDescription::IsKitFormat() const
{
    // Stereo float at 48000 Hz passes with 4 bytes per frame and the non-interleaved bit set; with
    // that bit clear it fails.
    if (!HasValidSampleRate() || !IsPCM()) return false;
    // The lower bound matters for a zeroed description, which has no channels.
    if (mChannelsPerFrame < 1 || mChannelsPerFrame > kMaxChannels) return false;
    if (!(mFormatFlags & kAudioFormatFlagIsFloat) || (mFormatFlags & kAudioFormatFlagIsBigEndian)) return false;
    if (mBitsPerChannel != 32 || mFramesPerPacket != 1) return false;
    // One sample per buffer frame: non-interleaved, or a single channel.
    if ((mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0 && mChannelsPerFrame != 1) return false;
    return mBytesPerFrame == sizeof(Float32) && mBytesPerPacket == sizeof(Float32);
}

// Compares rates exactly, so a format whose rate is NaN differs even from itself. mReserved is
// left out because it carries no format information.
bool CAStreamBasicDescription::operator==(const AudioStreamBasicDescription& o) const
{
    return mSampleRate == o.mSampleRate && mFormatID == o.mFormatID && mFormatFlags == o.mFormatFlags &&
           mBytesPerPacket == o.mBytesPerPacket && mFramesPerPacket == o.mFramesPerPacket &&
           mBytesPerFrame == o.mBytesPerFrame && mChannelsPerFrame == o.mChannelsPerFrame &&
           mBitsPerChannel == o.mBitsPerChannel;
}
