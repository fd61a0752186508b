// The effect's editor and its component entry.
#include "editor/CKordelView.h"

#include <cstdio>
#include <new>

#include "controls/TXYControl.h"
#include "editor/AUCarbonViewEnhancedControl.h"
#include "engine/KordelIdentifiers.h"

CFStringRef CKordelView::GetBundleID() { return CFSTR(kKordelBundleIdentifier); }

void CKordelView::InitWindow(CFBundleRef)
{
    TViewNoCompositingCompatible::RegisterClassForBundleID<TXYControl>(mBundleID);
}

void CKordelView::FinishWindow(CFBundleRef)
{
    CAAUParameter shift(mEditAudioUnit, kKordelParShift, kAudioUnitScope_Global, 0);
    CAAUParameter speed(mEditAudioUnit, kKordelParPlaybackSpeed, kAudioUnitScope_Global, 0);
    HIViewRef pad = nullptr;
    if (!mRootPane || HIViewFindByID(mRootPane, HIViewID{kXYPadSignature, 0}, &pad) != noErr || !pad) {
        std::fputs("Where is my xy ???\n", stdout);
        std::fflush(stdout);
        return;
    }
    auto* horizontal = new AUCarbonViewEnhancedControl(this, mParameterListener, AUCarbonViewControl::kTypeContinuous,
                                                       speed, pad, 0, TXYControl::kHorizontalTag, 3);
    horizontal->Bind();
    horizontal->ParameterToControl(speed.GetValue());
    AddControl(horizontal);
    auto* vertical = new AUCarbonViewEnhancedControl(this, mParameterListener, AUCarbonViewControl::kTypeContinuous,
                                                     shift, pad, 0, TXYControl::kVerticalTag, 3);
    vertical->Bind();
    vertical->ParameterToControl(shift.GetValue());
    AddControl(vertical);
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
                throw;
            }
            view->PostConstructor();
            SetComponentInstanceStorage(instance, view);
            return noErr;
        }
        return AUCarbonViewBase::ComponentEntryDispatch(inParams, inObject);
    });
}
