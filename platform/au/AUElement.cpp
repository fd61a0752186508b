// Elements and scopes: the parameter store, stream formats, render buffers and the input connection.
#include "platform/au/AUElement.h"

#include <algorithm>
#include <cstring>

#include "platform/au/AUBase.h"

// Holds the parameters, stream format, sample buffers and input callback of one element, and
// AUScope owns a row of such elements. Parameter calls go through IndexOf, which turns an ID into
// a slot shared by the ID and value arrays. For audio, AllocateBuffers must run before PullInput,
// which points the buffer list at the element's memory, lets the callback fill or redirect it, and
// checks the result. The unit pointer is kept but not owned.
AUElement::AUElement(AUBase* audioUnit)
    : mAudioUnit(audioUnit),
      mStreamFormat(AUBase::kDefaultSampleRate, 2),
      mBufferListStorage(AudioBufferListSize(1), 0)
{
    // The storage has room for one buffer but reports none, so GetBufferList is valid before
    // allocation and GetChannelData answers null.
    GetBufferList().mNumberBuffers = 0;
}

AUElement::~AUElement() = default;

std::ptrdiff_t AUElement::IndexOf(AudioUnitParameterID id) const
{
    // While IDs run 0, 1, 2 and so on, the ID is the slot and lookup takes constant time.
    // Otherwise the list is searched.
    if (mParamIDsDense) return id < mParamIDs.size() ? std::ptrdiff_t(id) : -1;
    for (size_t i = 0; i < mParamIDs.size(); ++i)
        if (mParamIDs[i] == id) return std::ptrdiff_t(i);
    return -1;
}

bool AUElement::HasParameter(AudioUnitParameterID id) const { return IndexOf(id) >= 0; }

Float32 AUElement::GetParameter(AudioUnitParameterID id) const
{
    std::ptrdiff_t i = IndexOf(id);
    return i < 0 ? 0.0f : mParamValues[size_t(i)].load(std::memory_order_relaxed);
}

bool AUElement::SetExistingParameter(AudioUnitParameterID id, Float32 value)
{
    std::ptrdiff_t i = IndexOf(id);
    if (i < 0) return false;
    mParamValues[size_t(i)].store(value, std::memory_order_relaxed);
    return true;
}

void AUElement::SetParameter(AudioUnitParameterID id, Float32 value)
{
    if (SetExistingParameter(id, value)) return;
    if (mParamIDs.size() == mParamCapacity) {
        // Capacity starts at 32 and doubles, so the 33rd parameter moves the values into a block
        // of 64. Atomics can't be copied as a block, hence the loop. The old block is freed, so no
        // other thread may be reading it.
        size_t capacity = std::max<size_t>(32, mParamCapacity * 2);
        std::unique_ptr<std::atomic<float>[]> values(new std::atomic<float>[capacity]);
        for (size_t i = 0; i < mParamIDs.size(); ++i)
            values[i].store(mParamValues[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
        mParamValues = std::move(values);
        mParamCapacity = capacity;
    }
    mParamValues[mParamIDs.size()].store(value, std::memory_order_relaxed);
    // The size is still the new slot's index here, so this test must precede push_back. Adding ID
    // 5 after 0, 1 and 2 compares 5 with 3 and switches lookup to searching from then on.
    if (id != mParamIDs.size()) mParamIDsDense = false;
    mParamIDs.push_back(id);
}

void AUElement::GetParameterList(AudioUnitParameterID* outList) const
{
    if (outList) std::copy(mParamIDs.begin(), mParamIDs.end(), outList);
}

void AUElement::SetStreamFormat(const CAStreamBasicDescription& format) { mStreamFormat = format; }

void AUElement::AllocateBuffers(UInt32 maxFrames)
{
    const UInt32 channels = std::max<UInt32>(1, NumberChannels());
    // All channels share one zeroed block: 2 channels of 512 frames take 1024 samples, and channel
    // 1 starts at sample 512.
    mBufferMemory.assign(size_t(channels) * maxFrames, 0.0f);
    mAllocatedFrames = maxFrames;
    mBufferListStorage.assign(AudioBufferListSize(channels), 0);
    // Both vectors may have moved, so the list is pointed at the new memory. This needs the frame
    // count and list storage set above.
    PrepareBuffer(0);
}

void AUElement::DeallocateBuffers()
{
    mBufferMemory.clear();
    mBufferMemory.shrink_to_fit();
    mAllocatedFrames = 0;
    mBufferListStorage.assign(AudioBufferListSize(1), 0);
    GetBufferList().mNumberBuffers = 0;
    // Drops the pointer to a list that may no longer exist. An effect's Render then fails until a
    // list is set again.
    mRenderList = nullptr;
}

AudioBufferList& AUElement::PrepareBuffer(UInt32 nFrames)
{
    AudioBufferList& list = GetBufferList();
    // The count comes from the allocated memory and not the stream format, so a format changed
    // since allocation can't push the loop past the storage.
    const UInt32 channels = mAllocatedFrames ? UInt32(mBufferMemory.size() / mAllocatedFrames) : 0;
    nFrames = std::min(nFrames, mAllocatedFrames);
    list.mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c) {
        list.mBuffers[c].mNumberChannels = 1;
        list.mBuffers[c].mDataByteSize = nFrames * UInt32(sizeof(Float32));
        // Pointers are rewritten on every call, which undoes any redirection by the callback in an
        // earlier slice. The stride is the allocated length, even for a shorter slice.
        list.mBuffers[c].mData = mBufferMemory.data() + size_t(c) * mAllocatedFrames;
    }
    // This replaces a list given earlier through SetRenderList.
    mRenderList = &list;
    return list;
}

Float32* AUElement::GetChannelData(UInt32 channel)
{
    AudioBufferList* list = mRenderList ? mRenderList : &GetBufferList();
    if (channel >= list->mNumberBuffers) return nullptr;
    return static_cast<Float32*>(list->mBuffers[channel].mData);
}

void AUElement::SetRenderCallback(const AURenderCallbackStruct& callback)
{
    mInputProc.store(nullptr, std::memory_order_release);
    mInputRefCon.store(callback.inputProcRefCon, std::memory_order_relaxed);
    mInputProc.store(callback.inputProc, std::memory_order_release);
}

AURenderCallbackStruct AUElement::GetRenderCallback() const
{
    AURenderCallbackStruct callback;
    callback.inputProc = mInputProc.load(std::memory_order_acquire);
    callback.inputProcRefCon = mInputRefCon.load(std::memory_order_relaxed);
    return callback;
}

OSStatus AUElement::PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                              AudioUnitElement inElement, UInt32 nFrames)
{
    AURenderCallbackStruct callback = GetRenderCallback();
    if (!callback.inputProc) return kAudioUnitErr_NoConnection;
    if (nFrames > mAllocatedFrames) return kAudioUnitErr_TooManyFramesToProcess;
    AudioBufferList& list = PrepareBuffer(nFrames);
    const UInt32 buffers = list.mNumberBuffers;
    OSStatus status = callback.inputProc(callback.inputProcRefCon, &ioActionFlags, &inTimeStamp, inElement, nFrames,
                                         &list);
    if (status != noErr) return status;
    // The callback may point the buffers at its own memory, but must hand back a whole list.
    if (list.mNumberBuffers != buffers) return kAudioUnitErr_InvalidPropertyValue;
    for (UInt32 c = 0; c < buffers; ++c)
        if (!list.mBuffers[c].mData || list.mBuffers[c].mDataByteSize < nFrames * sizeof(Float32))
            return kAudioUnitErr_InvalidPropertyValue;
    return noErr;
}

void AUScope::Initialize(AUBase* audioUnit, AudioUnitScope scope, UInt32 numElements)
{
    mScope = scope;
    // Destroys the existing elements, so pointers obtained from GetElement before this call become
    // invalid.
    mElements.clear();
    for (UInt32 i = 0; i < numElements; ++i) mElements.push_back(std::make_unique<AUElement>(audioUnit));
}

AUElement* AUScope::GetElement(AudioUnitElement element) const
{
    return element < mElements.size() ? mElements[element].get() : nullptr;
}
