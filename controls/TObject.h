// The object layer's root: one C++ object per platform object (a view), made by the class's construct
// procedure and deleted with the view. Its static ObjectEventHandler is the handler every registered class
// gets for the object events (construct, initialize, destruct, print debug information).
#pragma once

#include "controls/TCarbonEvent.h"
#include "platform/views/Views.h"

class TObject;
// Makes the object for a new platform view; stores it in outObject and returns 0.
typedef OSStatus (*TObjectConstructProc)(HIObjectRef inBaseObject, TObject** outObject);

class TObject {
public:
    virtual ~TObject();
    virtual OSStatus Initialize(TCarbonEvent& inEvent);
    virtual void PrintDebugInfoSelf();

    HIObjectRef GetObjectRef() const { return mObjectRef; }
    void PrintDebugInfo();

    // The class handler: construct, initialize, destruct, print (user data: the construct procedure for
    // construct, the object afterwards).
    static OSStatus ObjectEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent, void* inUserData);
    // The four object events, for HIObjectRegisterSubclass.
    static const EventTypeSpec kObjectEvents[4];

protected:
    explicit TObject(HIObjectRef inObject);

private:
    HIObjectRef mObjectRef;
};
