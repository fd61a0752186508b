// The host side of the audio-unit kit: the calls a host makes on a unit (each one a request record through
// the component manager to the unit's entry), parameter setting with notification, parameter and event
// listeners delivered on a run loop, and the mapping and formatting helpers that editors use.
//
// Threads. AUParameterSet, AUParameterListenerNotify and AUEventListenerNotify may be called from any
// thread, a render thread included: they never block, allocate or call a listener; they mark the change
// and each listener's run-loop timer delivers it at the listener's notification interval, with the latest
// value. Creating, disposing and (un)registering listeners belongs to non-real-time threads; a listener may
// be disposed from any of them, its own procedure included, but before its run loop is destroyed.
#pragma once

#include "platform/au/AudioUnitTypes.h"
#include "platform/au/ComponentManager.h"
#include "platform/runloop/RunLoop.h"

// ---------------------------------------------------------------------------------------------------------
// Calls on a unit. Each answers the unit's status, badComponentInstance for a null or closed unit.

OSStatus AudioUnitInitialize(AudioUnit unit);
OSStatus AudioUnitUninitialize(AudioUnit unit);
// outDataSize and outWritable may each be null.
OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable);
// With outData null, only the size is returned. *ioDataSize is the buffer's size going in and the size
// written coming out; a buffer smaller than the property answers paramErr.
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize);
// A null inData or zero size removes the property's value (RemovePropertyValue). Data shorter than the
// property answers kAudioUnitErr_InvalidPropertyValue and changes nothing.
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize);
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue);
// Sets without notifying listeners (AUParameterSet notifies).
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset);
OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);
// ioData's buffers may have null mData: the unit then points them at its own buffers.
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                         UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData);
// Property listeners are called on the thread that changed the property (never from render).
OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      void* refCon);
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* refCon);
// Render notifications run on the render thread before (PreRender) and after (PostRender) each render.
OSStatus AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback proc, void* refCon);
OSStatus AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback proc, void* refCon);
// inStatus carries the channel in its low nibble; data bytes are 0..127.
OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                              UInt32 inOffsetSampleFrame);
OSStatus MusicDeviceSysEx(AudioUnit unit, const UInt8* inData, UInt32 inLength);

// ---------------------------------------------------------------------------------------------------------
// Listeners.

typedef struct AUListenerBase* AUParameterListenerRef;
typedef AUParameterListenerRef AUEventListenerRef;

typedef void (*AUParameterListenerProc)(void* inRefCon, void* inObject, const AudioUnitParameter* inParameter,
                                        AudioUnitParameterValue inValue);

typedef UInt32 AudioUnitEventType;
enum : AudioUnitEventType {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
};

struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter;
    } mArgument;
};

// inEventHostTime: KRunLoopNow() at delivery, in nanoseconds. inParameterValue: the latest value (value
// changes) or the value when the gesture was marked.
typedef void (*AUEventListenerProc)(void* inCallbackRefCon, void* inObject, const AudioUnitEvent* inEvent,
                                    uint64_t inEventHostTime, AudioUnitParameterValue inParameterValue);

// A null runLoop means the calling thread's loop. The mode is accepted and ignored (one mode). An interval
// of 0 or less delivers at the loop's next turn (a 1 ms timer).
OSStatus AUListenerCreate(AUParameterListenerProc proc, void* refCon, KRunLoopRef runLoop, CFStringRef runLoopMode,
                          Float32 notificationInterval, AUParameterListenerRef* outListener);
OSStatus AUListenerDispose(AUParameterListenerRef listener);
// The same (object, parameter) twice is one registration.
OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object, const AudioUnitParameter* parameter);
OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                   const AudioUnitParameter* parameter);

// An event listener is also an AUParameterListenerRef for AUParameterSet's sendingListener and for
// AUListenerDispose. The granularity is accepted and ignored: changes coalesce at the interval.
OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* userData, KRunLoopRef runLoop, CFStringRef runLoopMode,
                               Float32 notificationInterval, Float32 valueChangeGranularity,
                               AUEventListenerRef* outListener);
OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event);
OSStatus AUEventListenerRemoveEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event);

// Sets the parameter through the unit's entry and marks the change for every listener registered on it,
// except the sending listener's registration for the sending object (any of its objects when
// sendingObject is null). Real-time safe.
OSStatus AUParameterSet(AUParameterListenerRef sendingListener, void* sendingObject,
                        const AudioUnitParameter* parameter, AudioUnitParameterValue value, UInt32 bufferOffset);
// Marks a change (with the unit's current value) without setting anything. Real-time safe.
OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* sendingObject,
                                   const AudioUnitParameter* parameter);
// Marks a value change or a begin/end gesture. Real-time safe.
OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject, const AudioUnitEvent* event);
// Ours: drops every listener registration on the unit and what was pending for it. CloseComponent calls it,
// so that no listener is handed a parameter of a closed unit.
void KAUListenersForgetUnit(AudioUnit unit);

// ---------------------------------------------------------------------------------------------------------
// Mapping and formatting. The position is linear for every unit: the minimum at 0, the maximum at 1, both
// clamped; a parameter whose minimum equals its maximum maps to 0 and back to its minimum. Without the
// parameter's info (bad unit or ID) both answer 0. No allocation: safe on a MIDI thread.

Float32 AUParameterValueToLinear(AudioUnitParameterValue value, const AudioUnitParameter* parameter);
AudioUnitParameterValue AUParameterValueFromLinear(Float32 linearValue, const AudioUnitParameter* parameter);
// Writes the value with `digits` significant digits (1..15; 0 counts as 1) into textBuffer, which holds at
// least 32 bytes, and returns textBuffer. Plain notation ("440", "1.50", "-0.250") unless the magnitude
// needs an exponent.
char* AUParameterFormatValue(Float64 value, const AudioUnitParameter* parameter, char* textBuffer, UInt32 digits);
