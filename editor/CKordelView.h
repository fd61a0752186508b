// The effect's editor: the nib-driven view with the effect's own resources, the XY pad bound to Playback
// Speed (horizontal) and Shift (vertical), and the SYNC and PHAS commands turned into the effect's request
// properties. Its text fields show values in their units; it marks the control that waits for a MIDI
// controller, the controls a controller is bound to, and the centre source's controls while the separation
// that makes that source is off.
#pragma once

#include <array>

#include "editor/CAUCarbonViewNib.h"

class CKordelView : public CAUCarbonViewNib {
public:
    explicit CKordelView(ComponentInstance inInstance) : CAUCarbonViewNib(inInstance) {}

    CFStringRef GetBundleID() override;
    CFStringRef GetBackgroundFilename() override { return CFSTR("AUBackground.jpg"); }
    CFStringRef GetTextBackgroundFilename() override { return CFSTR("backText.png"); }
    bool PatchEraseRect() override { return false; }
    void InitWindow(CFBundleRef inBundle) override;
    void FinishWindow(CFBundleRef inBundle) override;
    bool HandleCommand(EventRef inEvent, HICommandExtended& ioCommand) override;
    CFStringRef GetFontname() override { return CFSTR("DejaVu Sans"); }
    int GetFontsize() override { return 10; }
    RGBColor GetTextColor() override { return RGBColor{0xEE00, 0xF1F1, 0xF5F5}; }
    std::string FormatParameterValue(const CAAUParameter& inParameter, Float32 inValue, int inDigits) override;
    TextReading ReadParameterText(const CAAUParameter& inParameter, const std::string& inText,
                                  Float32& outValue) override;
    bool IsLogarithmic(const CAAUParameter& inParameter) override;
    // Brings the marks up to date with the effect's learn state and separation switch.
    void Idle() override;

    static constexpr OSType kXYPadSignature = FourCC("XYpn");
    // A text field of the layout that shows the name of the effect being edited (which engine it runs).
    static constexpr OSType kEffectNameSignature = FourCC("name");
    static constexpr OSType kSyncCommand = FourCC("SYNC");
    static constexpr OSType kPhaseCommand = FourCC("PHAS");

private:
    void ShowEffectName();

    // What the marks show now, so that only changes redraw: the waiting parameter, each parameter's bound
    // controller (-1: none), and whether the centre controls look inactive.
    SInt32 mShownWaiting = -2;
    std::array<SInt32, 32> mShownController{};
    bool mControllersShown = false;
    int mShownCentreInactive = -1;
};

// The editor component's entry.
extern "C" OSStatus CKordelViewEntry(ComponentParameters* inParams, CKordelView* inObject);
