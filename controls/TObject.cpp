// The object layer's root and the class handler that makes, initialises and deletes the C++ objects.
#include "controls/TObject.h"

#include <cstdio>
#include <new>

#include "controls/TView.h"

// Ties the life of a C++ object to the platform object it serves. The construct event carries the
// class's construct procedure as user data; the handler runs it and writes the new pointer back
// into the event. The later events carry that pointer instead: initialize sets a view's features
// and then calls the object's own Initialize, and destruct deletes it.
const EventTypeSpec TObject::kObjectEvents[4] = {
    {kEventClassHIObject, kEventHIObjectConstruct},
    {kEventClassHIObject, kEventHIObjectInitialize},
    {kEventClassHIObject, kEventHIObjectDestruct},
    {kEventClassHIObject, kEventHIObjectPrintDebugInfo},
};

// The reference is stored without a retain and the destructor releases nothing, so this object
// does not keep its view alive.
TObject::TObject(HIObjectRef inObject) : mObjectRef(inObject) {}

TObject::~TObject() = default;

OSStatus TObject::Initialize(TCarbonEvent&) { return noErr; }

void TObject::PrintDebugInfoSelf() { std::printf("TObject %p on view %p\n", static_cast<void*>(this), static_cast<void*>(mObjectRef)); }

void TObject::PrintDebugInfo() { PrintDebugInfoSelf(); }

OSStatus TObject::ObjectEventHandler(EventHandlerCallRef, EventRef inEvent, void* inUserData)
{
    if (GetEventClass(inEvent) != kEventClassHIObject) return eventNotHandledErr;
    switch (GetEventKind(inEvent)) {
    case kEventHIObjectConstruct: {
        auto construct = reinterpret_cast<TObjectConstructProc>(inUserData);
        HIObjectRef base = nullptr;
        OSStatus err = GetEventParameter(inEvent, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof base,
                                         nullptr, &base);
        if (err != noErr) return err;
        if (!construct) return paramErr;
        TObject* object = nullptr;
        // Exceptions end here as status codes, since the caller is the platform's event dispatch;
        // a thrown OSStatus is returned unchanged.
        try {
            err = construct(base, &object);
        } catch (const std::bad_alloc&) {
            return memFullErr;
        } catch (OSStatus status) {
            return status;
        } catch (...) {
            return kGenericFailure;
        }
        if (err != noErr) return err;
        // Converted from TObject*, not from a derived pointer, because the later events cast the
        // void* straight back to TObject*.
        void* instance = object;
        return SetEventParameter(inEvent, kEventParamHIObjectInstance, typeVoidPtr, sizeof instance, &instance);
    }
    case kEventHIObjectInitialize: {
        auto* object = static_cast<TObject*>(inUserData);
        if (!object) return paramErr;
        // The object is complete by now, so the virtual GetBehaviors reaches the most derived
        // override.
        if (auto* view = dynamic_cast<TView*>(object))
            HIViewChangeFeatures(view->GetViewRef(), view->GetBehaviors(), 0);
        TCarbonEvent event(inEvent);
        return object->Initialize(event);
    }
    case kEventHIObjectDestruct:
        delete static_cast<TObject*>(inUserData);
        return noErr;
    case kEventHIObjectPrintDebugInfo:
        if (inUserData) static_cast<TObject*>(inUserData)->PrintDebugInfoSelf();
        return noErr;
    default:
        return eventNotHandledErr;
    }
}
