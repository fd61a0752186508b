// Bindings between a control and a parameter, in both directions, with the host told of gestures.
#include "platform/auview/AUCarbonViewControl.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Where a bound control keeps a pointer to its binding, for the slider action and the key filter.
constexpr OSType kBindingCreator = FourCC("AUvc");
// The creator and tag together address one control property, so Bind, FromControl and the
// destructor must all use the same pair.
constexpr OSType kBindingTag = FourCC("bind");

constexpr SInt16 kReturnChar = 13, kEnterChar = 3;
constexpr SInt16 kKeyFilterPass = 1;
// Has the signature of TextKeyFilter; Bind needs a variable of this type because SetControlData
// takes the address of the data, not the data.
typedef SInt16 (*KeyFilterProc)(ControlRef, SInt16*, SInt16*, UInt16*);

// Each kind listed here needs its case in HandleEvent; a kind missing from this table is not
// delivered to the handler.
const EventTypeSpec kControlEvents[] = {
    {kEventClassControl, kEventControlValueFieldChanged},
    {kEventClassControl, kEventControlClick},
    {kEventClassControl, kEventControlHit},
};

}  // namespace

// Only stores its arguments. Nothing is registered until Bind, so a derived class is fully built
// before its overrides can be called.
AUCarbonViewControl::AUCarbonViewControl(AUCarbonViewBase* inOwnerView, AUParameterListenerRef inListener,
                                         ControlType inType, const CAAUParameter& inParameter, ControlRef inControl)
    : mOwnerView(inOwnerView), mListener(inListener), mType(inType), mParam(inParameter), mControl(inControl)
{
}

// Undoes Bind, so that neither the listener nor the control keeps a pointer to this object.
AUCarbonViewControl::~AUCarbonViewControl()
{
    // The event must carry the same type and parameter as in Bind, since the registration is
    // removed by matching listener, object and event.
    if (mBound && mListener) {
        AudioUnitEvent event{};
        event.mEventType = kAudioUnitEvent_ParameterValueChange;
        event.mArgument.mParameter = mParam;
        AUEventListenerRemoveEventType(mListener, this, &event);
    }
    // The control can be gone before its binding. Its handler and property are touched only while
    // it is still alive.
    if (mControl && KHIViewIsAlive(mControl)) {
        if (mHandler) RemoveEventHandler(mHandler);
        AUCarbonViewControl* stored = nullptr;
        ByteCount size = 0;
        // The property is removed only if it still points here; another binding made later for the
        // same control may have replaced it.
        if (GetControlProperty(mControl, kBindingCreator, kBindingTag, sizeof stored, &size, &stored) == noErr &&
            stored == this)
            RemoveControlProperty(mControl, kBindingCreator, kBindingTag);
    }
}

AUCarbonViewControl* AUCarbonViewControl::FromControl(ControlRef inControl)
{
    AUCarbonViewControl* stored = nullptr;
    ByteCount size = 0;
    if (!inControl ||
        GetControlProperty(inControl, kBindingCreator, kBindingTag, sizeof stored, &size, &stored) != noErr)
        return nullptr;
    return stored;
}

// Can be called again: mHandler and mBound keep the handler and the listener registration from
// being installed twice, while the property and the shown value are refreshed.
void AUCarbonViewControl::Bind()
{
    if (!mControl) return;
    AUCarbonViewControl* self = this;
    SetControlProperty(mControl, kBindingCreator, kBindingTag, sizeof self, &self);
    if (!mHandler)
        InstallControlEventHandler(mControl, TheEventHandler, sizeof kControlEvents / sizeof kControlEvents[0],
                                   kControlEvents, this, &mHandler);
    if (mType == kTypeText) {
        KeyFilterProc filter = TextKeyFilter;
        SetControlData(mControl, 0, kControlEditTextKeyFilterTag, sizeof filter, &filter);
    }
    if (mListener && !mBound) {
        AudioUnitEvent event{};
        event.mEventType = kAudioUnitEvent_ParameterValueChange;
        event.mArgument.mParameter = mParam;
        AUEventListenerAddEventType(mListener, this, &event);
    }
    // Set even without a listener, which is why the destructor tests both mBound and mListener.
    mBound = true;
    // Comes last, so the control starts out showing the unit's value. The value-changed event this
    // may cause is dropped in ControlToParameter.
    ParameterToControl(mParam.GetValue());
}

// True for a parameter with value names shown in one of two control kinds. Their values are item
// numbers counted from 1, so both directions of conversion shift by the parameter's minimum.
bool AUCarbonViewControl::IsMenuPopup() const
{
    if (!mParam.ValuesHaveStrings()) return false;
    ControlKind kind{0, 0};
    GetControlKind(mControl, &kind);
    return kind.kind == FourCC("popb") || kind.kind == FourCC("parr");
}

// Shows a value without sending it back. The raised counter makes ControlToParameter return early
// while the setters below run; being a counter and not a flag, it also stays raised through nested
// calls.
void AUCarbonViewControl::ParameterToControl(Float32 inNewValue)
{
    ++mInControlInitialization;
    switch (mType) {
    case kTypeContinuous:
        SetValueFract(AUParameterValueToLinear(inNewValue, &mParam));
        break;
    case kTypeDiscrete: {
        long value = long(inNewValue);
        // Item 1 stands for the minimum: with a minimum of 10, the value 12 selects item 3.
        // ControlToParameter reverses this.
        if (IsMenuPopup()) value = long(inNewValue - mParam.GetMinValue()) + 1;
        SetValue(value);
        break;
    }
    case kTypeText: {
        char text[64];
        CFStringRef string = nullptr;
        if (mParam.ValuesHaveStrings()) {
            // Adding a half before truncating picks the nearest name: with a minimum of 0, the
            // value 1.6 becomes 2.1 and so index 2.
            if (CFStringRef name = mParam.GetParamName(int(std::trunc(inNewValue - mParam.GetMinValue() + 0.5f)))) {
                // The name is borrowed from the parameter. Retaining it lets the single release
                // below serve both this string and a newly formatted one.
                CFRetain(name);
                string = name;
            }
        }
        // Reached when the parameter has no value names or the value falls outside them; the
        // number itself is shown instead.
        if (!string) {
            AUParameterFormatValue(inNewValue, &mParam, text, 4);
            string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII);
        }
        SetTextValue(string);
        if (string) CFRelease(string);
        break;
    }
    }
    --mInControlInitialization;
}

// Maps 0..1 onto the control's integer range. With a range of 0 to 1000, 0.2508 gives 250.8, then
// 251.3 with the half added, and so 251. The subtraction is done in double because a full 32-bit
// range would overflow SInt32.
void AUCarbonViewControl::SetValueFract(double inValue)
{
    const SInt32 minimum = GetControl32BitMinimum(mControl), maximum = GetControl32BitMaximum(mControl);
    SetValue(long(double(minimum) + inValue * (double(maximum) - double(minimum)) + 0.5));
}

double AUCarbonViewControl::GetValueFract()
{
    const SInt32 minimum = GetControl32BitMinimum(mControl), maximum = GetControl32BitMaximum(mControl);
    // A control with an empty range has no position; returning 0 avoids dividing by zero.
    if (maximum == minimum) return 0;
    return (double(GetValue()) - double(minimum)) / (double(maximum) - double(minimum));
}

void AUCarbonViewControl::SetTextValue(CFStringRef inString)
{
    SetControlData(mControl, 0, kControlEditTextCFStringTag, sizeof inString, &inString);
}

CFStringRef AUCarbonViewControl::GetTextValue()
{
    CFStringRef string = nullptr;
    if (GetControlData(mControl, 0, kControlEditTextCFStringTag, sizeof string, &string, nullptr) != noErr)
        return nullptr;
    return string;
}

void AUCarbonViewControl::SetValue(long inValue) { SetControl32BitValue(mControl, SInt32(inValue)); }

long AUCarbonViewControl::GetValue() { return GetControl32BitValue(mControl); }

// The way from control to parameter, used by the value-changed event and by live tracking. It
// passes this object as the sender, so that its own listener registration is not notified of the
// change.
void AUCarbonViewControl::ControlToParameter()
{
    if (mInControlInitialization) return;
    Float32 value = 0;
    switch (mType) {
    case kTypeContinuous:
        value = AUParameterValueFromLinear(Float32(GetValueFract()), &mParam);
        break;
    case kTypeDiscrete:
        value = Float32(GetValue());
        // With a minimum of 10, item 3 gives 2 + 10 = 12, the value that ParameterToControl shows
        // as item 3.
        if (IsMenuPopup()) value = Float32(GetValue() - 1) + mParam.GetMinValue();
        break;
    case kTypeText:
        // Text can be refused, so TextToParameter sets the parameter itself and the common
        // SetValue below is skipped.
        TextToParameter();
        return;
    }
    mParam.SetValue(mListener, this, value);
}

bool AUCarbonViewControl::TextToParameter()
{
    CFStringRef text = GetTextValue();
    std::string s = text ? KCFStringToUTF8(text) : std::string();
    bool set = false;
    Float32 value = 0;
    if (text) {
        // Names are tried before numbers, so a value name that looks like a number wins over the
        // number. The text is compared untrimmed here.
        int index = mParam.IndexOfName(text);
        if (index >= 0) {
            value = Float32(index) + mParam.GetMinValue();
            set = true;
        }
    }
    if (!set) {
        size_t first = s.find_first_not_of(" \t"), last = s.find_last_not_of(" \t");
        if (first != std::string::npos) {
            std::string trimmed = s.substr(first, last - first + 1);
            char* end = nullptr;
            double v = std::strtod(trimmed.c_str(), &end);
            // The whole trimmed text must be a finite number: "12" is taken, while "12 dB" stops
            // at the space and "inf" fails the finite test.
            if (end && *end == '\0' && std::isfinite(v)) {
                value = Float32(v);
                set = true;
            }
        }
    }
    if (text) CFRelease(text);
    if (set) mParam.SetValue(mListener, this, value);
    // SetValue leaves this binding out of the notification, so the control is refreshed here. It
    // shows the clamped value that was sent, or the current one when the text was refused.
    ParameterToControl(set ? mParam.Clamp(value) : mParam.GetValue());
    return set;
}

// Commits the text on Return or Enter. The key is passed on in every case, so the control still
// handles it.
SInt16 AUCarbonViewControl::TextKeyFilter(ControlRef inControl, SInt16*, SInt16* ioCharCode, UInt16*)
{
    if (ioCharCode && (*ioCharCode == kReturnChar || *ioCharCode == kEnterChar))
        if (AUCarbonViewControl* binding = FromControl(inControl)) binding->TextToParameter();
    return kKeyFilterPass;
}

void AUCarbonViewControl::Notify(AudioUnitEventType inType)
{
    mOwnerView->TellListener(mParam,
                             inType == kAudioUnitEvent_BeginParameterChangeGesture ? kAudioUnitCarbonViewEvent_MouseDownInControl
                                                                                   : kAudioUnitCarbonViewEvent_MouseUpInControl,
                             nullptr);
}

// Returns false for each event, so TheEventHandler answers eventNotHandledErr and the control's
// standard handling goes on. An override that returns true ends the handling there.
bool AUCarbonViewControl::HandleEvent(EventHandlerCallRef, EventRef inEvent)
{
    if (GetEventClass(inEvent) != kEventClassControl) return false;
    switch (GetEventKind(inEvent)) {
    case kEventControlValueFieldChanged:
        ControlToParameter();
        return false;
    case kEventControlClick:
        Notify(kAudioUnitEvent_BeginParameterChangeGesture);
        return false;
    case kEventControlHit:
        Notify(kAudioUnitEvent_EndParameterChangeGesture);
        return false;
    default:
        return false;
    }
}

OSStatus AUCarbonViewControl::TheEventHandler(EventHandlerCallRef inCall, EventRef inEvent, void* inUserData)
{
    return static_cast<AUCarbonViewControl*>(inUserData)->HandleEvent(inCall, inEvent) ? noErr
                                                                                       : OSStatus(eventNotHandledErr);
}

// A plain callback without user data, so the binding is found through the control's property; a
// control without one is ignored.
void AUCarbonViewControl::SliderTrackProc(ControlRef inControl, ControlPartCode)
{
    if (AUCarbonViewControl* binding = FromControl(inControl)) binding->ControlToParameter();
}
