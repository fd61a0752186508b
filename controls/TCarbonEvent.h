// One event of the view system, held by reference: its class, kind and time, typed parameters by name,
// posting to a queue and sending to a target.
#pragma once

#include "platform/views/Events.h"

class TCarbonEvent {
public:
    TCarbonEvent(EventClass inClass, EventKind inKind);
    explicit TCarbonEvent(EventRef inEvent);  // retains it
    virtual ~TCarbonEvent();
    TCarbonEvent(const TCarbonEvent&) = delete;
    TCarbonEvent& operator=(const TCarbonEvent&) = delete;

    EventClass GetClass() const;
    EventKind GetKind() const;
    EventTime GetTime() const;
    void SetTime(EventTime inTime);
    void Retain();
    void Release();

    OSStatus SetParameter(EventParamName inName, EventParamType inType, UInt32 inSize, const void* inData);
    OSStatus GetParameter(EventParamName inName, EventParamType inType, UInt32 inBufferSize, void* outData);
    // Reads a parameter of exactly sizeof(T) bytes.
    template <typename T>
    OSStatus GetParameter(EventParamName inName, EventParamType inType, T* outData)
    {
        return GetParameter(inName, inType, UInt32(sizeof(T)), outData);
    }
    template <typename T>
    OSStatus SetParameter(EventParamName inName, EventParamType inType, const T& inData)
    {
        return SetParameter(inName, inType, UInt32(sizeof(T)), &inData);
    }
    OSStatus GetParameterSize(EventParamName inName, UInt32* outSize);

    OSStatus PostToQueue(EventQueueRef inQueue, EventPriority inPriority = kEventPriorityStandard);
    OSStatus SendToTarget(EventTargetRef inTarget, OptionBits inOptions = 0);

    EventRef GetEventRef() const { return mEventRef; }
    operator EventRef() const { return mEventRef; }

private:
    EventRef mEventRef;
};
