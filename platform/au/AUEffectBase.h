// The base of an effect: checks the channel table at initialise, allocates the input (and output)
// buffers then, and per render slice pulls the input through the host's render callback into them and
// calls ProcessBufferLists once. An in-place effect gets the input copied to the output and processes the
// output list in place. Also answers bypass and in-place processing.
#pragma once

#include <atomic>

#include "platform/au/AUBase.h"

class AUEffectBase : public AUBase {
public:
    explicit AUEffectBase(ComponentInstance inInstance, bool inProcessesInPlace = true);
    ~AUEffectBase() override;

    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         const void* inData, UInt32 inDataSize) override;
    OSStatus ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                const CAStreamBasicDescription& inPrevFormat,
                                const CAStreamBasicDescription& inNewFormat) override;
    OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                    UInt32 inNumberFrames) override;

    // The default copies the input to the output.
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                        AudioBufferList& outBuffer, UInt32 inFramesToProcess);

    bool ProcessesInPlace() const { return mProcessesInPlace.load(std::memory_order_relaxed); }
    void SetProcessesInPlace(bool inPlace) { mProcessesInPlace.store(inPlace, std::memory_order_relaxed); }
    bool IsBypassEffect() const { return mBypass.load(std::memory_order_relaxed); }
    void SetBypassEffect(bool bypass) { mBypass.store(bypass, std::memory_order_relaxed); }

protected:
    void ReallocateBuffers() override;

private:
    std::atomic<bool> mProcessesInPlace;
    std::atomic<bool> mBypass{false};
};
