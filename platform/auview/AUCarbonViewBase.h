// The kit's editor side: the base of an editor component (a view that fills a pane of its own in the host's
// window and owns the controls it binds), the component entry's selectors for editors, and the host's call
// that makes the view.
//
// Selectors of an editor component (request records as in docs/component-manager.md):
//   0x0201 create: edited unit, host window, parent control, const Float32Point* location (window
//          coordinates in a non-composited window, the parent's in a composited one), const Float32Point*
//          size (0 × 0: fit the controls), ControlRef* out pane.
//   0x0202 set event listener: AudioUnitCarbonViewEventListener, user data.
// Everything here runs on the host's main (event-loop) thread.
#pragma once

#include <new>
#include <vector>

#include "platform/au/AudioUnitHost.h"
#include "platform/au/ComponentManager.h"
#include "platform/views/HIToolbox.h"

class AUCarbonViewControl;
class CAAUParameter;

struct Float32Point {
    Float32 x;
    Float32 y;
};


typedef UInt32 AudioUnitCarbonViewEventID;
enum : AudioUnitCarbonViewEventID {
    kAudioUnitCarbonViewEvent_MouseDownInControl = 0,
    kAudioUnitCarbonViewEvent_MouseUpInControl = 1,
};
typedef void (*AudioUnitCarbonViewEventListener)(void* inUserData, ComponentInstance inView,
                                                 const AudioUnitParameter* inParameter,
                                                 AudioUnitCarbonViewEventID inEvent, const void* inEventParam);

// The host's calls to an editor instance.
OSStatus AudioUnitCarbonViewCreate(ComponentInstance inView, AudioUnit inAudioUnit, WindowRef inWindow,
                                   ControlRef inParentControl, const Float32Point* inLocation,
                                   const Float32Point* inSize, ControlRef* outControl);
OSStatus AudioUnitCarbonViewSetEventListener(ComponentInstance inView, AudioUnitCarbonViewEventListener inCallback,
                                             void* inUserData);

// Runs a component call and returns its status, or the status of whatever it throws: out of memory -108, a
// 32-bit status as it is, a 16-bit one widened with its sign, anything else -1.
template <class Call>
OSStatus KCallReturningStatus(Call&& inCall) noexcept
{
    try {
        return inCall();
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (OSStatus s) {
        return s;
    } catch (SInt16 s) {
        return OSStatus(s);
    } catch (...) {
        return -1;
    }
}

class AUCarbonViewBase {
public:
    explicit AUCarbonViewBase(ComponentInstance inInstance, Float32 inNotificationInterval = 0.1f);
    virtual ~AUCarbonViewBase();

    // Makes the host pane in inWindow inside inParentControl, calls CreateUI with the offsets (0, 0 in a
    // composited window, else the pane's position) and, for an empty size, fits the pane to the controls.
    OSStatus CreateCarbonView(AudioUnit inAudioUnit, WindowRef inWindow, ControlRef inParentControl,
                              const Float32Point& inLocation, const Float32Point& inSize, ControlRef& outParentControl);
    virtual OSStatus CreateUI(Float32 inXOffset, Float32 inYOffset);
    // Events registered on the host pane or window reach here; true when handled.
    virtual bool HandleEvent(EventRef inEvent);

    // Places a control in the host pane and counts its extent for the pane's size.
    void EmbedControl(ControlRef inControl);
    // Takes ownership of a bound control.
    void AddControl(AUCarbonViewControl* inControl);
    void RemoveControl(AUCarbonViewControl* inControl);
    void ClearControls();
    const std::vector<AUCarbonViewControl*>& GetControls() const { return mControlList; }

    // Registers more event kinds for HandleEvent on a view (the host pane) or a window (the host window).
    OSStatus WantEventTypes(ControlRef inView, UInt32 inNumTypes, const EventTypeSpec* inList);
    OSStatus WantEventTypes(WindowRef inWindow, UInt32 inNumTypes, const EventTypeSpec* inList);

    void TellListener(const CAAUParameter& inParameter, AudioUnitCarbonViewEventID inEvent, void* inEventParam);

    AudioUnit GetEditAudioUnit() const { return mEditAudioUnit; }
    WindowRef GetCarbonWindow() const { return mCarbonWindow; }
    ControlRef GetCarbonPane() const { return mCarbonPane; }
    AUParameterListenerRef GetParameterListener() const { return mParameterListener; }
    ComponentInstance GetComponentInstance() const { return mCompInstance; }
    Float32 GetNotificationInterval() const { return mNotificationInterval; }

    void PostConstructor() {}
    void PreDestructor() {}
    // Every selector but open: create, set event listener, close, can do, version.
    static OSStatus ComponentEntryDispatch(ComponentParameters* inParams, AUCarbonViewBase* inThis);

protected:
    ComponentInstance mCompInstance;
    AudioUnit mEditAudioUnit = nullptr;
    AUParameterListenerRef mParameterListener = nullptr;
    Float32 mNotificationInterval;
    WindowRef mCarbonWindow = nullptr;
    ControlRef mCarbonPane = nullptr;
    Float32Point mBottomRight{0, 0};
    AudioUnitCarbonViewEventListener mEventListener = nullptr;
    void* mEventListenerUserData = nullptr;

private:
    static OSStatus TheEventHandler(EventHandlerCallRef inCall, EventRef inEvent, void* inUserData);
    static void ParameterListener(void* inUserData, void* inObject, const AudioUnitEvent* inEvent, uint64_t inHostTime,
                                  AudioUnitParameterValue inValue);

    std::vector<AUCarbonViewControl*> mControlList;
    struct Handler {
        EventHandlerRef handler;
        ControlRef view;
        WindowRef window;
    };
    std::vector<Handler> mHandlers;
};
