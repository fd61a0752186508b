// A stream format with the helpers the kit and the effect ask of it. The kit accepts only native-endian
// 32-bit float linear PCM, non-interleaved (or one channel, where interleaving means nothing).
#pragma once

#include "platform/au/AudioUnitTypes.h"

class CAStreamBasicDescription : public AudioStreamBasicDescription {
public:
    constexpr CAStreamBasicDescription() : AudioStreamBasicDescription{} {}  // all zero
    CAStreamBasicDescription(const AudioStreamBasicDescription& desc);
    // The kit's canonical format: 32-bit float, non-interleaved.
    CAStreamBasicDescription(Float64 sampleRate, UInt32 numChannels);
    CAStreamBasicDescription(Float64 sampleRate, UInt32 formatID, UInt32 bytesPerPacket, UInt32 framesPerPacket,
                             UInt32 bytesPerFrame, UInt32 channelsPerFrame, UInt32 bitsPerChannel,
                             UInt32 formatFlags);

    bool IsPCM() const { return mFormatID == kAudioFormatLinearPCM; }
    bool IsInterleaved() const { return !IsPCM() || !(mFormatFlags & kAudioFormatFlagIsNonInterleaved); }
    UInt32 NumberChannels() const { return mChannelsPerFrame; }
    // Channels in each buffer, and buffers per buffer list.
    UInt32 NumberInterleavedChannels() const { return IsInterleaved() ? mChannelsPerFrame : 1; }
    UInt32 NumberChannelStreams() const { return IsInterleaved() ? 1 : mChannelsPerFrame; }
    void SetCanonical(UInt32 numChannels);  // keeps the sample rate

    // From 8 kHz to 768 kHz: the rates the effect's recording lengths and transforms are made for; a rate outside
    // them (a damaged file's header, a host's mistake) is refused rather than rendered.
    bool HasValidSampleRate() const;
    static constexpr Float64 kMinSampleRate = 8000.0, kMaxSampleRate = 768000.0;
    // What the kit renders: valid rate, 1..kMaxChannels channels, 32-bit native float, non-interleaved or mono.
    bool IsKitFormat() const;
    static constexpr UInt32 kMaxChannels = 64;

    bool operator==(const AudioStreamBasicDescription& other) const;
    bool operator!=(const AudioStreamBasicDescription& other) const { return !(*this == other); }
};
