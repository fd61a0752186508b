// One event of the view system held by reference.
#include "controls/TCarbonEvent.h"

// Holds one reference to an event, gained by creating the event or by retaining a given one, and
// gives it up in the destructor. The other methods pass that reference to the view system's event
// functions, and those that return a status hand it back unchanged. Retain and Release act on the
// event's own count, so calls to them have to balance beside the reference the destructor
// releases.
TCarbonEvent::TCarbonEvent(EventClass inClass, EventKind inKind) : mEventRef(nullptr)
{
    CreateEvent(nullptr, inClass, inKind, GetCurrentEventTime(), kEventAttributeNone, &mEventRef);
}

TCarbonEvent::TCarbonEvent(EventRef inEvent) : mEventRef(RetainEvent(inEvent)) {}

TCarbonEvent::~TCarbonEvent()
{
    if (mEventRef) ReleaseEvent(mEventRef);
}

EventClass TCarbonEvent::GetClass() const { return GetEventClass(mEventRef); }
EventKind TCarbonEvent::GetKind() const { return GetEventKind(mEventRef); }
EventTime TCarbonEvent::GetTime() const { return GetEventTime(mEventRef); }
void TCarbonEvent::SetTime(EventTime inTime) { SetEventTime(mEventRef, inTime); }
void TCarbonEvent::Retain() { RetainEvent(mEventRef); }
void TCarbonEvent::Release() { ReleaseEvent(mEventRef); }

OSStatus TCarbonEvent::SetParameter(EventParamName inName, EventParamType inType, UInt32 inSize, const void* inData)
{
    return SetEventParameter(mEventRef, inName, inType, inSize, inData);
}

OSStatus TCarbonEvent::GetParameter(EventParamName inName, EventParamType inType, UInt32 inBufferSize, void* outData)
{
    // The actual type and size are not asked for; a caller with data of varying length can get the
    // size from GetParameterSize first.
    return GetEventParameter(mEventRef, inName, inType, nullptr, inBufferSize, nullptr, outData);
}

OSStatus TCarbonEvent::GetParameterSize(EventParamName inName, UInt32* outSize)
{
    ByteCount size = 0;
    // The wildcard accepts whatever type is stored, and the empty buffer means only the size is
    // wanted. If the call stores none, the caller gets 0.
    OSStatus err = GetEventParameter(mEventRef, inName, typeWildCard, nullptr, 0, &size, nullptr);
    if (outSize) *outSize = UInt32(size);
    return err;
}

OSStatus TCarbonEvent::PostToQueue(EventQueueRef inQueue, EventPriority inPriority)
{
    return PostEventToQueue(inQueue, mEventRef, inPriority);
}

OSStatus TCarbonEvent::SendToTarget(EventTargetRef inTarget, OptionBits inOptions)
{
    return SendEventToEventTargetWithOptions(mEventRef, inTarget, inOptions);
}
