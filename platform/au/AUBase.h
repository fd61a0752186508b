// The base of every unit: scopes and elements, the parameter store, stream formats, the standard
// properties, initialise and uninitialise, saved state, property listeners, render notifications, the
// host's callbacks, and the dispatch of request records from the component entry.
//
// A component's entry creates its object with `new` on the open selector (KAUOpenInstance does it) and
// hands every other request to ComponentEntryDispatch, which deletes the object on the close selector.
// Whatever an override throws (a 32- or 16-bit status, std::bad_alloc, anything else) is returned by the
// dispatch as a status.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "platform/au/AUElement.h"
#include "platform/au/AudioUnitTypes.h"
#include "platform/au/CAStreamBasicDescription.h"
#include "platform/au/ComponentManager.h"

class AUBase {
public:
    AUBase(ComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements);
    virtual ~AUBase();
    AUBase(const AUBase&) = delete;
    AUBase& operator=(const AUBase&) = delete;

    // Creates the input and output elements (the global element exists from construction on).
    virtual void PostConstructor();
    virtual void PreDestructor();

    virtual OSStatus Initialize();
    virtual void Cleanup();
    virtual OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement);

    // The standard properties. An override answers its own IDs and passes the rest to its base.
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     UInt32& outDataSize, Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 void* outData);
    // inData holds at least the size GetPropertyInfo reported (the dispatch checks it).
    virtual OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 const void* inData, UInt32 inDataSize);
    virtual OSStatus RemovePropertyValue(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement);

    virtual OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      AudioUnitParameterInfo& outParameterInfo);
    // outStrings may be null: then only whether the parameter has value strings is answered.
    virtual OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                              CFArrayRef* outStrings);

    // The saved state (docs/saved-state.md): a new dictionary the caller releases.
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    // Validates the whole state before applying any of it; a bad one answers
    // kAudioUnitErr_InvalidPropertyValue and changes nothing.
    virtual OSStatus RestoreState(CFPropertyListRef inData);

    virtual int GetNumCustomUIComponents();
    virtual void GetUIComponentDescs(ComponentDescription* inDescArray);
    virtual Float64 GetLatency();
    virtual Float64 GetTailTime();
    // Entries of -1 mean "any count" (-1/-1: as many outputs as inputs). 0 entries: inputs equal outputs.
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo);
    // Called with a format the kit accepts; the base stores it on the element.
    virtual OSStatus ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                        const CAStreamBasicDescription& inPrevFormat,
                                        const CAStreamBasicDescription& inNewFormat);
    virtual bool StreamFormatWritable(AudioUnitScope inScope, AudioUnitElement inElement);
    virtual UInt32 Version();  // major (16 bits), minor (8), revision (8)
    virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                            UInt32 inNumberFrames);
    virtual bool CanScheduleParameters() const { return false; }

    // Kit-side wrappers: the initialised state around Initialize/Cleanup, the checks around Render.
    OSStatus DoInitialize();
    void DoCleanup();
    OSStatus DoReset(AudioUnitScope inScope, AudioUnitElement inElement);
    OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                      UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData);
    // The property calls as the entry makes them: size checks, removal for empty data, listeners.
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     UInt32* outDataSize, Boolean* outWritable);
    OSStatus DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 void* outData, UInt32* ioDataSize);
    OSStatus DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 const void* inData, UInt32 inDataSize);
    // Existing parameters only (kAudioUnitErr_InvalidParameter otherwise); real-time safe. A NaN or infinite
    // value is refused with paramErr and changes nothing.
    OSStatus GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                          Float32& outValue);
    OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                          Float32 inValue, UInt32 inBufferOffset);

    Float64 GetSampleRate();  // output element 0's format (44100 before the elements exist)
    UInt32 GetMaxFramesPerSlice() const { return mMaxFramesPerSlice.load(std::memory_order_relaxed); }
    bool IsInitialized() const { return mInitialized.load(std::memory_order_acquire); }
    AUElement* Globals() { return mGlobal.GetElement(0); }
    AUScope* GetScope(AudioUnitScope inScope);  // null when absent
    AUElement* GetElement(AudioUnitScope inScope, AudioUnitElement inElement);
    AUElement* GetInput(AudioUnitElement inElement) { return mInput.GetElement(inElement); }
    AUElement* GetOutput(AudioUnitElement inElement) { return mOutput.GetElement(inElement); }
    // A zeroed format for an absent element.
    const CAStreamBasicDescription& GetStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement);

    // Calls the host's beat-and-tempo callback; kAudioUnitErr_PropertyNotInUse (-10850) when it has none.
    // Real-time safe.
    OSStatus CallHostBeatAndTempo(Float64* outCurrentBeat, Float64* outCurrentTempo);
    bool HasBeatAndTempoCallback() const;
    ComponentInstance GetComponentInstance() const { return mComponentInstance; }

    // Tells the property listeners (on the calling thread; never call it from render).
    void PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement);
    OSStatus AddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc, void* inRefCon);
    OSStatus RemovePropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc, void* inRefCon);
    // At most kMaxRenderNotifies at once. A removal may race a render on another thread, which then calls the
    // removed procedure once more.
    OSStatus AddRenderNotify(AURenderCallback inProc, void* inRefCon);
    OSStatus RemoveRenderNotify(AURenderCallback inProc, void* inRefCon);
    static constexpr unsigned kMaxRenderNotifies = 16;

    // Every selector but open; a null This answers paramErr.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUBase* This);
    // Turns the exception in flight into a status (for entries that catch themselves).
    static OSStatus StatusFromCurrentException();

    static constexpr UInt32 kDefaultMaxFramesPerSlice = 4096;
    static constexpr UInt32 kMaxFramesPerSliceLimit = 1u << 20;
    static constexpr Float64 kDefaultSampleRate = 44100.0;

protected:
    // Makes the render buffers; called by DoInitialize after a successful Initialize.
    virtual void ReallocateBuffers();

private:
    OSStatus DispatchSelector(ComponentParameters* params);
    OSStatus ValidateScopeElement(AudioUnitScope inScope, AudioUnitElement inElement, bool globalOnly);
    OSStatus SetStreamFormatProperty(AudioUnitScope inScope, AudioUnitElement inElement,
                                     const AudioStreamBasicDescription& format);
    OSStatus ParameterStringFromValue(AudioUnitScope inScope, AudioUnitParameterStringFromValue& io);
    OSStatus ParameterValueFromString(AudioUnitScope inScope, AudioUnitParameterValueFromString& io);
    void CallRenderNotifies(AudioUnitRenderActionFlags flags, const AudioTimeStamp& inTimeStamp,
                            UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData);

    ComponentInstance mComponentInstance;
    UInt32 mNumInputElements;
    UInt32 mNumOutputElements;
    AUScope mGlobal;
    AUScope mInput;
    AUScope mOutput;
    std::atomic<bool> mInitialized{false};
    std::atomic<UInt32> mMaxFramesPerSlice{kDefaultMaxFramesPerSlice};  // read by render, set while uninitialised
    bool mElementsCreated = false;

    // Each field of the host's callbacks is its own word, read by the render thread.
    std::atomic<void*> mHostUserData{nullptr};
    std::atomic<HostCallback_GetBeatAndTempo> mBeatAndTempoProc{nullptr};
    std::atomic<HostCallback_GetMusicalTimeLocation> mMusicalTimeLocationProc{nullptr};
    std::atomic<HostCallback_GetTransportState> mTransportStateProc{nullptr};

    struct PropertyListener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };
    std::mutex mPropertyListenersMutex;  // never taken on the render thread
    std::vector<PropertyListener> mPropertyListeners;

    // refCon is published before proc (release); render reads proc (acquire), then refCon.
    struct RenderNotifySlot {
        std::atomic<AURenderCallback> proc{nullptr};
        std::atomic<void*> refCon{nullptr};
        bool used = false;  // under mRenderNotifyMutex
    };
    std::array<RenderNotifySlot, kMaxRenderNotifies> mRenderNotifies;
    std::mutex mRenderNotifyMutex;  // serialises adders and removers only
};

// The open selector for a component whose object is T(ComponentInstance): reads the instance from word 0,
// creates the object, calls PostConstructor and stores it as the instance's storage. A throw from the
// constructor or PostConstructor frees the object and answers its status.
template <class T>
OSStatus KAUOpenInstance(ComponentParameters* params)
{
    if (KComponentParamCount(params) < 1) return paramErr;
    ComponentInstance instance = reinterpret_cast<ComponentInstance>(KComponentParamWord(params, 0));
    if (!instance) return paramErr;
    T* object = nullptr;
    try {
        object = new T(instance);
        object->PostConstructor();
    } catch (...) {
        delete object;
        return AUBase::StatusFromCurrentException();
    }
    SetComponentInstanceStorage(instance, object);
    return noErr;
}
