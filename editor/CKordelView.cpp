// The effect's editor and its component entry.
#include "editor/CKordelView.h"

#include <cstdio>
#include <new>
#include <string>

#include "controls/TTransparentEditText.h"
#include "controls/TViewNoCompositingCompatible.h"
#include "controls/TXYControl.h"
#include "editor/AUCarbonViewEnhancedControl.h"
#include "engine/KordelIdentifiers.h"
#include "engine/KordelValueText.h"

CFStringRef CKordelView::GetBundleID() { return CFSTR(kKordelBundleIdentifier); }

// Registers the pad's control class under this editor's bundle ID. FinishWindow later drives the
// pad through TXYControl's own data tags, so the control it finds there has to be of this class.
void CKordelView::InitWindow(CFBundleRef)
{
    TViewNoCompositingCompatible::RegisterClassForBundleID<TXYControl>(mBundleID);
}

// Works back from the edited audio unit to its registered component and shows that component's
// name. Each early return comes before the first write to the label, which then keeps what the
// layout gave it.
void CKordelView::ShowEffectName()
{
    HIViewRef label = nullptr;
    if (!mRootPane || HIViewFindByID(mRootPane, HIViewID{kEffectNameSignature, 0}, &label) != noErr || !label) return;
    ComponentDescription description{};
    CFStringRef name = nullptr;
    if (KComponentInstanceGetDescription(mEditAudioUnit, &description) != noErr) return;
    // A null first argument starts the search at the beginning of the registry, so this takes the
    // first component that matches the description.
    Component effect = FindNextComponent(nullptr, &description);
    if (!effect || GetComponentInfo(effect, nullptr, &name, nullptr) != noErr || !name) return;
    // Components are named "Maker: Name"; the maker is the same for every engine.
    std::string text = KCFStringToUTF8(name);
    CFRelease(name);
    // With "Maker: Name" the separator is found at 5, so seven characters go and "Name" remains.
    // Only the first separator counts, and a name without one is shown whole.
    if (const size_t colon = text.find(": "); colon != std::string::npos) text.erase(0, colon + 2);
    const uint8_t locked = 1;
    SetControlData(label, 0, TTransparentEditText::kLockTag, sizeof locked, &locked);
    ControlFontStyleRec style{};
    // The flags say which fields of the style count; the fields left at zero are ignored.
    style.flags = kControlUseFontMask | kControlUseSizeMask | kControlUseForeColorMask;
    style.font = FMGetFontFamilyFromName("DejaVu Sans");
    style.size = 10;
    style.foreColor = RGBColor{0xB400, 0xBCBC, 0xC8C8};
    SetControlData(label, 0, kControlFontStyleTag, sizeof style, &style);
    KCFHolder<CFStringRef> string(KCFStringCreateWithUTF8(text));
    CFStringRef value = string;
    SetControlData(label, 0, TTransparentEditText::kTextTag, sizeof value, &value);
}

// The name comes first so that a layout without a pad still shows it. The pad is bound by hand
// because one control carries two parameters here.
void CKordelView::FinishWindow(CFBundleRef)
{
    ShowEffectName();
    CAAUParameter shift(mEditAudioUnit, kKordelParShift, kAudioUnitScope_Global, 0);
    CAAUParameter speed(mEditAudioUnit, kKordelParPlaybackSpeed, kAudioUnitScope_Global, 0);
    HIViewRef pad = nullptr;
    if (!mRootPane || HIViewFindByID(mRootPane, HIViewID{kXYPadSignature, 0}, &pad) != noErr || !pad) {
        std::fputs("Where is my xy ???\n", stdout);
        std::fflush(stdout);
        return;
    }
    // Both bindings hold the same control and differ in their data tag, which picks the axis. Idle
    // recognises them by these tags as well.
    auto* horizontal = new AUCarbonViewEnhancedControl(this, mParameterListener, AUCarbonViewControl::kTypeContinuous,
                                                       speed, pad, 0, TXYControl::kHorizontalTag, 3);
    horizontal->Bind();
    // Puts the parameter's present value on the pad at once, so the pad does not start from a
    // position of its own.
    horizontal->ParameterToControl(speed.GetValue());
    AddControl(horizontal);
    auto* vertical = new AUCarbonViewEnhancedControl(this, mParameterListener, AUCarbonViewControl::kTypeContinuous,
                                                     shift, pad, 0, TXYControl::kVerticalTag, 3);
    vertical->Bind();
    vertical->ParameterToControl(shift.GetValue());
    AddControl(vertical);
}

// IDs below kKordelParLast get the effect's own text, and inDigits matters only in the fallback.
// ReadParameterText splits the IDs at the same bound, so shown text and typed text follow the same
// rules.
std::string CKordelView::FormatParameterValue(const CAAUParameter& inParameter, Float32 inValue, int inDigits)
{
    if (inParameter.mParameterID >= kKordelParLast) return CAUCarbonViewNib::FormatParameterValue(inParameter, inValue, inDigits);
    return KordelValueText(inParameter.mParameterID, inValue);
}

CAUCarbonViewNib::TextReading CKordelView::ReadParameterText(const CAAUParameter& inParameter, const std::string& inText,
                                                             Float32& outValue)
{
    if (inParameter.mParameterID >= kKordelParLast) return CAUCarbonViewNib::ReadParameterText(inParameter, inText, outValue);
    switch (KordelValueFromText(inParameter.mParameterID, inText, outValue)) {
    case KordelTextStatus::kOk: return TextReading::kTaken;
    case KordelTextStatus::kOutOfRange: return TextReading::kClamped;
    default: return TextReading::kRefused;
    }
}

bool CKordelView::IsLogarithmic(const CAAUParameter& inParameter)
{
    // The bound is tested first because the ID is then used as an index into the table.
    return inParameter.mParameterID < kKordelParLast && kKordelParameters[inParameter.mParameterID].logarithmic;
}

namespace {
// The parameters of the centre source, which does nothing while Center Separation is off.
bool IsCentreParameter(AudioUnitParameterID inID)
{
    switch (inID) {
    case kKordelParCenter: case kKordelParPanCenter: case kKordelParGateCenter: case kKordelParMinFreqCenter:
    case kKordelParMaxFreqCenter: case kKordelParShiftCenter: case kKordelParPosCenter:
        return true;
    default:
        return false;
    }
}

void SetMark(ControlRef inControl, OSType inTag, Size inSize, const void* inData)
{
    SetControlData(inControl, 0, inTag, inSize, inData);
}
}  // namespace

// Polls the effect's state, compares it with what the marks show and sends only the differences to
// the controls.
void CKordelView::Idle()
{
    if (!mEditAudioUnit) return;
    SInt32 waiting = -1;
    UInt32 size = sizeof waiting;
    if (AudioUnitGetProperty(mEditAudioUnit, kProperty_MidiLearn, kAudioUnitScope_Global, 0, &waiting, &size) != noErr)
        waiting = -1;
    std::array<SInt32, 32> controller;
    controller.fill(-1);
    SInt16 table[128];
    // The property call takes the size in and writes it back, so it is set again for the table.
    size = sizeof table;
    // The table maps controller number to parameter. Walking down from 127 lets the lowest
    // controller win: if 74 and 20 both point to parameter 5, 74 is stored first and 20 replaces
    // it. A failed or short read leaves every entry at -1.
    if (AudioUnitGetProperty(mEditAudioUnit, kProperty_MidiLearnTable, kAudioUnitScope_Global, 0, table, &size) == noErr &&
        size == sizeof table)
        for (int cc = 127; cc >= 0; --cc)
            if (table[cc] >= 0 && table[cc] < 32) controller[size_t(table[cc])] = cc;
    // Stays 0 if the read below fails, which counts as separation off.
    Float32 separation = 0;
    AudioUnitGetParameter(mEditAudioUnit, kKordelParCenterSeparation, kAudioUnitScope_Global, 0, &separation);
    const int centreInactive = separation == 0 ? 1 : 0;

    // mControllersShown is needed because mShownController starts out as zeros, which would read
    // as controller 0 already shown.
    if (waiting == mShownWaiting && mControllersShown && controller == mShownController &&
        centreInactive == mShownCentreInactive)
        return;
    for (AUCarbonViewControl* binding : GetControls()) {
        const AudioUnitParameterID id = binding->GetParameter().mParameterID;
        ControlRef control = binding->GetCarbonControl();
        const auto* enhanced = dynamic_cast<AUCarbonViewEnhancedControl*>(binding);
        // The pad carries two parameters and takes no learn click: it gets no marks.
        if (id >= 32 || !control || !enhanced || enhanced->GetDataTag() == TXYControl::kHorizontalTag ||
            enhanced->GetDataTag() == TXYControl::kVerticalTag)
            continue;
        // A value field keeps its text clear; the control beside it carries the learn marks.
        if (binding->GetType() != AUCarbonViewControl::kTypeText) {
            const uint8_t isWaiting = SInt32(id) == waiting ? 1 : 0;
            // When the wait moves from parameter 3 to 7, this pass clears the mark on 3 and sets
            // it on 7. The initial -2 differs from -1, so the first pass sends the mark even when
            // nothing waits.
            if (waiting != mShownWaiting) SetMark(control, TViewNoCompositingCompatible::kLearnWaitingTag, 1, &isWaiting);
            if (!mControllersShown || controller[id] != mShownController[id])
                SetMark(control, TViewNoCompositingCompatible::kLearnControllerTag, sizeof(SInt32), &controller[id]);
        }
        // Outside the type test above, so the centre source's value fields dim along with their
        // controls.
        if (centreInactive != mShownCentreInactive && IsCentreParameter(id)) {
            const uint8_t dim = uint8_t(centreInactive);
            SetMark(control, TViewNoCompositingCompatible::kInactiveLookTag, 1, &dim);
        }
    }
    // Stored only after the loop, which still compares against the old values.
    mShownWaiting = waiting;
    mShownController = controller;
    mControllersShown = true;
    mShownCentreInactive = centreInactive;
}

bool CKordelView::HandleCommand(EventRef, HICommandExtended& ioCommand)
{
    UInt32 property = 0;
    if (ioCommand.commandID == kPhaseCommand)
        property = kProperty_Phase;
    else if (ioCommand.commandID == kSyncCommand)
        property = kProperty_Sync;
    else
        return false;
    const UInt32 zero = 0;
    AudioUnitSetProperty(mEditAudioUnit, property, kAudioUnitScope_Global, 0, &zero, sizeof zero);
    return true;
}

// Open builds the view and stores it with the instance; the other selectors go to the base's
// dispatch with that stored object.
extern "C" __attribute__((visibility("default"))) OSStatus CKordelViewEntry(ComponentParameters* inParams,
                                                                             CKordelView* inObject)
{
    if (!inParams) return paramErr;
    return KCallReturningStatus([&]() -> OSStatus {
        if (inParams->what == kComponentOpenSelect) {
            if (KComponentParamCount(inParams) < 1) return paramErr;
            auto instance = reinterpret_cast<ComponentInstance>(KComponentParamWord(inParams, 0));
            void* memory = ::operator new(sizeof(CKordelView));
            CKordelView* view = nullptr;
            try {
                view = new (memory) CKordelView(instance);
            } catch (...) {
                ::operator delete(memory);
                // The raw memory is given back before the exception travels on to the surrounding
                // wrapper.
                throw;
            }
            // Runs once the object is complete, so virtual calls made from it reach CKordelView's
            // overrides.
            view->PostConstructor();
            SetComponentInstanceStorage(instance, view);
            return noErr;
        }
        return AUCarbonViewBase::ComponentEntryDispatch(inParams, inObject);
    });
}
