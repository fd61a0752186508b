// Elements and scopes of a unit. Every element has a parameter store; input and output elements also carry
// a stream format, the buffers the kit renders into, and (inputs) the host's render callback.
//
// Parameter values are std::atomic<float> words read and written relaxed, so a set from any thread during
// a render is well-defined. A parameter is created by the first SetParameter of its ID; creation resizes
// the store and belongs to construction (or other times when no other thread touches the element).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/au/AudioUnitTypes.h"
#include "platform/au/CAStreamBasicDescription.h"

class AUBase;

class AUElement {
public:
    explicit AUElement(AUBase* audioUnit);
    virtual ~AUElement();
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    AUBase* GetAudioUnit() const { return mAudioUnit; }

    // Parameters. GetParameter of an absent ID answers 0.
    bool HasParameter(AudioUnitParameterID id) const;
    Float32 GetParameter(AudioUnitParameterID id) const;
    void SetParameter(AudioUnitParameterID id, Float32 value);
    // Sets an existing parameter only; false (nothing changed) when absent. Real-time safe.
    bool SetExistingParameter(AudioUnitParameterID id, Float32 value);
    UInt32 GetNumberOfParameters() const { return UInt32(mParamIDs.size()); }
    // In creation order; outList holds GetNumberOfParameters() entries.
    void GetParameterList(AudioUnitParameterID* outList) const;

    // Stream format (input and output elements).
    const CAStreamBasicDescription& GetStreamFormat() const { return mStreamFormat; }
    virtual void SetStreamFormat(const CAStreamBasicDescription& format);
    UInt32 NumberChannels() const { return mStreamFormat.NumberChannels(); }

    // Buffers: one non-interleaved buffer per channel of maxFrames samples, allocated outside render.
    void AllocateBuffers(UInt32 maxFrames);
    void DeallocateBuffers();
    UInt32 GetAllocatedFrames() const { return mAllocatedFrames; }
    // Points the element's buffer list at its own buffers for nFrames (at most the allocated frames).
    AudioBufferList& PrepareBuffer(UInt32 nFrames);
    AudioBufferList& GetBufferList() { return *reinterpret_cast<AudioBufferList*>(mBufferListStorage.data()); }
    // Channel `channel` of the current buffer list; null when out of range.
    Float32* GetChannelData(UInt32 channel);
    // The list the current render writes to: the element's own or the host's.
    AudioBufferList* GetRenderList() const { return mRenderList; }
    void SetRenderList(AudioBufferList* list) { mRenderList = list; }

    // Input connection: the host's render callback. The procedure and its refCon are published as two words:
    // the refCon first, then the procedure (release); the render thread reads them in the other order.
    void SetRenderCallback(const AURenderCallbackStruct& callback);
    bool HasRenderCallback() const { return mInputProc.load(std::memory_order_acquire) != nullptr; }
    AURenderCallbackStruct GetRenderCallback() const;
    // Calls the render callback to fill the element's buffers. kAudioUnitErr_NoConnection without one.
    OSStatus PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                       AudioUnitElement inElement, UInt32 nFrames);

private:
    std::ptrdiff_t IndexOf(AudioUnitParameterID id) const;

    AUBase* mAudioUnit;
    std::vector<AudioUnitParameterID> mParamIDs;
    std::unique_ptr<std::atomic<float>[]> mParamValues;
    size_t mParamCapacity = 0;
    bool mParamIDsDense = true;  // mParamIDs[i] == i for every i: direct indexing

    CAStreamBasicDescription mStreamFormat;
    std::vector<Float32> mBufferMemory;
    UInt32 mAllocatedFrames = 0;
    std::vector<unsigned char> mBufferListStorage;
    AudioBufferList* mRenderList = nullptr;

    std::atomic<AURenderCallback> mInputProc{nullptr};
    std::atomic<void*> mInputRefCon{nullptr};
};

class AUScope {
public:
    AUScope() = default;
    void Initialize(AUBase* audioUnit, AudioUnitScope scope, UInt32 numElements);
    AudioUnitScope GetScope() const { return mScope; }
    UInt32 GetNumberOfElements() const { return UInt32(mElements.size()); }
    AUElement* GetElement(AudioUnitElement element) const;  // null when absent

private:
    AudioUnitScope mScope = kAudioUnitScope_Global;
    std::vector<std::unique_ptr<AUElement>> mElements;
};
