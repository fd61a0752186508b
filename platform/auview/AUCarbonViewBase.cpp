// The editor base: the host pane, the owned bindings, the parameter listener and the editor selectors.
#include "platform/auview/AUCarbonViewBase.h"

#include <algorithm>

#include "platform/auview/AUCarbonViewControl.h"

// Runs an editor's pane inside a host window and keeps its bound controls in step with an audio
// unit's parameters. Requests enter through ComponentEntryDispatch; the create request makes the
// pane, its click handler and the parameter listener, then calls CreateUI, where a subclass builds
// its controls. From then on parameter changes travel through ParameterListener to the matching
// control, gestures leave through TellListener, and window or pane events reach HandleEvent. The
// object owns the controls in its list, and the destructor undoes the setup.
AUCarbonViewBase::AUCarbonViewBase(ComponentInstance inInstance, Float32 inNotificationInterval)
    : mCompInstance(inInstance), mNotificationInterval(inNotificationInterval)
{
}

AUCarbonViewBase::~AUCarbonViewBase()
{
    // Bound controls are deleted while the listener and pane still exist. The handlers come off
    // next because they carry this object as user data, and the host's window can outlive it.
    ClearControls();
    // A handler goes with its target: only those of live targets are removed here.
    for (const Handler& h : mHandlers)
        if (h.view ? KHIViewIsAlive(h.view) : KWindowIsAlive(h.window)) RemoveEventHandler(h.handler);
    mHandlers.clear();
    if (mParameterListener) AUListenerDispose(mParameterListener);
    mParameterListener = nullptr;
    // The pane may already have gone with its window, in which case it must not be disposed again.
    if (mCarbonPane && KHIViewIsAlive(mCarbonPane)) DisposeControl(mCarbonPane);
    mCarbonPane = nullptr;
}

OSStatus AUCarbonViewBase::CreateCarbonView(AudioUnit inAudioUnit, WindowRef inWindow, ControlRef inParentControl,
                                            const Float32Point& inLocation, const Float32Point& inSize,
                                            ControlRef& outParentControl)
{
    outParentControl = nullptr;
    // One instance makes one pane. If a later step fails, the pane stays until the destructor, so
    // a second call answers paramErr.
    if (!inAudioUnit || !inWindow || !KWindowIsAlive(inWindow) || mCarbonPane) return paramErr;
    mEditAudioUnit = inAudioUnit;
    mCarbonWindow = inWindow;

    WindowAttributes attributes = 0;
    GetWindowAttributes(inWindow, &attributes);
    const bool compositing = (attributes & kWindowCompositingAttribute) != 0;

    // Edges drop their fractions after the sum, not before: x 10.6 with width 20.6 gives left 10
    // and right 31, a pane 21 wide.
    Rect area;
    area.left = SInt16(inLocation.x);
    area.top = SInt16(inLocation.y);
    area.right = SInt16(inLocation.x + inSize.x);
    area.bottom = SInt16(inLocation.y + inSize.y);
    OSStatus err = CreateUserPaneControl(inWindow, &area, kControlSupportsEmbedding, &mCarbonPane);
    if (err != noErr) return err;
    if (inParentControl) {
        ::EmbedControl(mCarbonPane, inParentControl);
        // A non-composited window keeps the frame in window coordinates; give the location again so it is
        // read the same way in both kinds.
        SetControlBounds(mCarbonPane, &area);
    }

    const EventTypeSpec paneEvents[] = {{kEventClassControl, kEventControlClick}};
    WantEventTypes(mCarbonPane, 1, paneEvents);

    // Must exist before CreateUI, so that controls built there can get it from
    // GetParameterListener.
    err = AUEventListenerCreate(ParameterListener, this, nullptr, nullptr, mNotificationInterval, mNotificationInterval,
                                &mParameterListener);
    if (err != noErr) return err;

    Rect bounds;
    GetControlBounds(mCarbonPane, &bounds);
    // Controls in a non-composited window are placed in window coordinates, so a pane at (40, 60)
    // passes 40 and 60; in a composited window they start from the pane's own corner.
    const Float32 xOffset = compositing ? 0 : Float32(bounds.left);
    const Float32 yOffset = compositing ? 0 : Float32(bounds.top);
    // Starting at the origin of the controls' coordinates makes an editor that embeds nothing fit
    // to an empty pane.
    mBottomRight = {xOffset, yOffset};
    err = CreateUI(xOffset, yOffset);
    if (err != noErr) return err;

    // Only a size of 0 in both directions is fitted. With the pane's left at 40, a control ending
    // 200 inside it reports a right edge of 200 when composited, giving 40 + 200 = 240; otherwise
    // it reports 240, which is used as it is.
    if (inSize.x == 0 && inSize.y == 0) {
        bounds.right = SInt16(compositing ? bounds.left + mBottomRight.x : mBottomRight.x);
        bounds.bottom = SInt16(compositing ? bounds.top + mBottomRight.y : mBottomRight.y);
        SetControlBounds(mCarbonPane, &bounds);
    }
    outParentControl = mCarbonPane;
    return noErr;
}

OSStatus AUCarbonViewBase::CreateUI(Float32, Float32) { return noErr; }

bool AUCarbonViewBase::HandleEvent(EventRef inEvent)
{
    if (GetEventClass(inEvent) == kEventClassControl && GetEventKind(inEvent) == kEventControlClick) {
        ControlRef control = nullptr;
        GetEventParameter(inEvent, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr, &control);
        // A click on the pane's own background takes the keyboard focus from whichever control has
        // it. An override of HandleEvent loses this unless it calls the base version.
        if (control == mCarbonPane) {
            ClearKeyboardFocus(mCarbonWindow);
            return true;
        }
    }
    return false;
}

void AUCarbonViewBase::EmbedControl(ControlRef inControl)
{
    if (!inControl || !mCarbonPane) return;
    ::EmbedControl(inControl, mCarbonPane);
    Rect r;
    // The extent is read once, so a control needs its final bounds before it is embedded. Later
    // moves and removals don't change the total, and CreateCarbonView uses it right after CreateUI
    // returns.
    GetControlBounds(inControl, &r);
    mBottomRight.x = std::max(mBottomRight.x, Float32(r.right));
    mBottomRight.y = std::max(mBottomRight.y, Float32(r.bottom));
}

void AUCarbonViewBase::AddControl(AUCarbonViewControl* inControl)
{
    if (!inControl) return;
    // A pointer listed twice would be deleted twice by ClearControls.
    if (std::find(mControlList.begin(), mControlList.end(), inControl) == mControlList.end())
        mControlList.push_back(inControl);
}

void AUCarbonViewBase::RemoveControl(AUCarbonViewControl* inControl)
{
    auto it = std::find(mControlList.begin(), mControlList.end(), inControl);
    // A control that isn't in the list is left alone, not deleted.
    if (it == mControlList.end()) return;
    mControlList.erase(it);
    delete inControl;
}

void AUCarbonViewBase::ClearControls()
{
    std::vector<AUCarbonViewControl*> controls;
    // The member list is already empty while the destructors run, so a call back into
    // RemoveControl finds nothing and can't disturb the loop.
    controls.swap(mControlList);
    for (AUCarbonViewControl* c : controls) delete c;
}

OSStatus AUCarbonViewBase::WantEventTypes(ControlRef inView, UInt32 inNumTypes, const EventTypeSpec* inList)
{
    EventHandlerRef handler = nullptr;
    OSStatus err = InstallControlEventHandler(inView, TheEventHandler, inNumTypes, inList, this, &handler);
    // Exactly one of view and window is set, which tells the destructor which kind of target to
    // test for life.
    if (err == noErr) mHandlers.push_back({handler, inView, nullptr});
    return err;
}

OSStatus AUCarbonViewBase::WantEventTypes(WindowRef inWindow, UInt32 inNumTypes, const EventTypeSpec* inList)
{
    EventHandlerRef handler = nullptr;
    OSStatus err = InstallWindowEventHandler(inWindow, TheEventHandler, inNumTypes, inList, this, &handler);
    if (err == noErr) mHandlers.push_back({handler, nullptr, inWindow});
    return err;
}

OSStatus AUCarbonViewBase::TheEventHandler(EventHandlerCallRef, EventRef inEvent, void* inUserData)
{
    // The not-handled status lets the event go on to the next handler.
    return static_cast<AUCarbonViewBase*>(inUserData)->HandleEvent(inEvent) ? noErr : OSStatus(eventNotHandledErr);
}

void AUCarbonViewBase::TellListener(const CAAUParameter& inParameter, AudioUnitCarbonViewEventID inEvent,
                                    void* inEventParam)
{
    if (mEventListener)
        mEventListener(mEventListenerUserData, mCompInstance, &inParameter, inEvent, inEventParam);
    AudioUnitEvent event{};
    // Every event other than mouse down is sent as the end of a gesture.
    event.mEventType = inEvent == kAudioUnitCarbonViewEvent_MouseDownInControl ? kAudioUnitEvent_BeginParameterChangeGesture
                                                                               : kAudioUnitEvent_EndParameterChangeGesture;
    event.mArgument.mParameter = inParameter;
    AUEventListenerNotify(mParameterListener, nullptr, &event);
}

void AUCarbonViewBase::ParameterListener(void* inUserData, void* inObject, const AudioUnitEvent* inEvent, uint64_t,
                                         AudioUnitParameterValue inValue)
{
    auto* view = static_cast<AUCarbonViewBase*>(inUserData);
    if (!inEvent || inEvent->mEventType != kAudioUnitEvent_ParameterValueChange) return;
    auto* control = static_cast<AUCarbonViewControl*>(inObject);
    // The object pointer is only compared until it is found in the list, so a notification for a
    // control already deleted is dropped without touching its memory.
    for (AUCarbonViewControl* c : view->mControlList)
        if (c == control) {
            c->ParameterToControl(inValue);
            return;
        }
}

OSStatus AudioUnitCarbonViewCreate(ComponentInstance inView, AudioUnit inAudioUnit, WindowRef inWindow,
                                   ControlRef inParentControl, const Float32Point* inLocation,
                                   const Float32Point* inSize, ControlRef* outControl)
{
    // The word order must match the indexes read in ComponentEntryDispatch. Location and size
    // travel as pointers, not copies. With 8-byte words the record declares 7 × 8 = 56 bytes.
    KComponentRequest<7> request;
    request.what = kAudioUnitCarbonViewCreateSelect;
    request.params[0] = intptr_t(inView);
    request.params[1] = intptr_t(inAudioUnit);
    request.params[2] = intptr_t(inWindow);
    request.params[3] = intptr_t(inParentControl);
    request.params[4] = intptr_t(inLocation);
    request.params[5] = intptr_t(inSize);
    request.params[6] = intptr_t(outControl);
    return CallComponentDispatch(request.Record());
}

OSStatus AudioUnitCarbonViewSetEventListener(ComponentInstance inView, AudioUnitCarbonViewEventListener inCallback,
                                             void* inUserData)
{
    KComponentRequest<3> request;
    request.what = kAudioUnitCarbonViewSetEventListenerSelect;
    request.params[0] = intptr_t(inView);
    request.params[1] = intptr_t(inCallback);
    request.params[2] = intptr_t(inUserData);
    return CallComponentDispatch(request.Record());
}

OSStatus AUCarbonViewBase::ComponentEntryDispatch(ComponentParameters* inParams, AUCarbonViewBase* inThis)
{
    if (!inParams || !inThis) return paramErr;
    const unsigned words = KComponentParamCount(inParams);
    // Exceptions, including those from a subclass's CreateUI, become a status here instead of
    // crossing the component boundary.
    return KCallReturningStatus([&]() -> OSStatus {
        switch (inParams->what) {
        case kComponentCloseSelect:
            // PreDestructor isn't virtual, so this runs the base version even for a subclass; the
            // delete does reach the subclass's destructor. The object is gone afterwards.
            inThis->PreDestructor();
            delete inThis;
            return noErr;
        case kComponentCanDoSelect: {
            if (words < 2) return paramErr;
            const auto selector = SInt16(KComponentParamWord(inParams, 1));
            // Open is reported as supported although this switch has no case for it, since the
            // dispatch needs an existing object.
            return selector == kComponentOpenSelect || selector == kComponentCloseSelect ||
                           selector == kComponentCanDoSelect || selector == kComponentVersionSelect ||
                           selector == kAudioUnitCarbonViewCreateSelect ||
                           selector == kAudioUnitCarbonViewSetEventListenerSelect
                       ? 1
                       : 0;
        }
        case kComponentVersionSelect:
            return 0x00010000;
        case kAudioUnitCarbonViewCreateSelect: {
            // KComponentParamWord doesn't check its index, so a short record has to be refused
            // before any word is read.
            if (words < 7) return paramErr;
            auto unit = reinterpret_cast<AudioUnit>(KComponentParamWord(inParams, 1));
            auto window = reinterpret_cast<WindowRef>(KComponentParamWord(inParams, 2));
            auto parent = reinterpret_cast<ControlRef>(KComponentParamWord(inParams, 3));
            auto location = reinterpret_cast<const Float32Point*>(KComponentParamWord(inParams, 4));
            auto size = reinterpret_cast<const Float32Point*>(KComponentParamWord(inParams, 5));
            auto out = reinterpret_cast<ControlRef*>(KComponentParamWord(inParams, 6));
            // These three are dereferenced in the call below. A null unit or window is refused by
            // CreateCarbonView, while a null parent is allowed.
            if (!location || !size || !out) return paramErr;
            return inThis->CreateCarbonView(unit, window, parent, *location, *size, *out);
        }
        case kAudioUnitCarbonViewSetEventListenerSelect:
            if (words < 3) return paramErr;
            // There is one listener: a new one replaces the last, and null stops the callbacks, as
            // TellListener tests for it.
            inThis->mEventListener = reinterpret_cast<AudioUnitCarbonViewEventListener>(KComponentParamWord(inParams, 1));
            inThis->mEventListenerUserData = reinterpret_cast<void*>(KComponentParamWord(inParams, 2));
            return noErr;
        default:
            return badComponentSelector;
        }
    });
}
