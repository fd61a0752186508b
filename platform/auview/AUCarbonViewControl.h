// A control bound to one parameter: the parameter's changes (from the host, automation, MIDI or another
// control) reach the control through the view's listener, and the control's value changes set the parameter
// through the host with notification. Clicks and their hits are told to the host as gestures.
#pragma once

#include "platform/auview/AUCarbonViewBase.h"
#include "platform/auview/CAAUParameter.h"

class AUCarbonViewControl {
public:
    enum ControlType { kTypeContinuous, kTypeDiscrete, kTypeText };

    AUCarbonViewControl(AUCarbonViewBase* inOwnerView, AUParameterListenerRef inListener, ControlType inType,
                        const CAAUParameter& inParameter, ControlRef inControl);
    virtual ~AUCarbonViewControl();

    // Registers with the listener, installs the control's handlers (and, for text, the key filter) and shows
    // the parameter's current value.
    virtual void Bind();
    virtual void ParameterToControl(Float32 inNewValue);
    virtual void SetValueFract(double inValue);
    virtual double GetValueFract();
    virtual void SetTextValue(CFStringRef inString);
    virtual CFStringRef GetTextValue();  // a new string the caller releases, or null
    virtual void SetValue(long inValue);
    virtual long GetValue();
    virtual void ControlToParameter();
    virtual bool HandleEvent(EventHandlerCallRef inCall, EventRef inEvent);

    // Reads the text back and sets the parameter from it: a number or one of its value names. Text that is
    // neither leaves the parameter alone and shows its value again. True when the parameter was set.
    virtual bool TextToParameter();

    // The live-tracking action for standard sliders.
    static void SliderTrackProc(ControlRef inControl, ControlPartCode inPart);
    // The binding of a control, if it has one.
    static AUCarbonViewControl* FromControl(ControlRef inControl);

    ControlRef GetCarbonControl() const { return mControl; }
    const CAAUParameter& GetParameter() const { return mParam; }
    ControlType GetType() const { return mType; }
    AUCarbonViewBase* GetOwnerView() const { return mOwnerView; }

protected:
    AUCarbonViewBase* mOwnerView;
    AUParameterListenerRef mListener;
    ControlType mType;
    CAAUParameter mParam;
    ControlRef mControl;
    // While raised, the control's own value-changed events are not sent back to the parameter.
    int mInControlInitialization = 0;

private:
    static OSStatus TheEventHandler(EventHandlerCallRef inCall, EventRef inEvent, void* inUserData);
    static SInt16 TextKeyFilter(ControlRef inControl, SInt16* ioKeyCode, SInt16* ioCharCode, UInt16* ioModifiers);
    bool IsMenuPopup() const;
    void Notify(AudioUnitEventType inType);

    EventHandlerRef mHandler = nullptr;
    bool mBound = false;
};
