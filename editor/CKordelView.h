// The effect's editor: the nib-driven view with the effect's own resources, the XY pad bound to Playback
// Speed (horizontal) and Shift (vertical), and the SYNC and PHAS commands turned into the effect's request
// properties.
#pragma once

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

    static constexpr OSType kXYPadSignature = FourCC("XYpn");
    static constexpr OSType kSyncCommand = FourCC("SYNC");
    static constexpr OSType kPhaseCommand = FourCC("PHAS");
};

// The editor component's entry.
extern "C" OSStatus CKordelViewEntry(ComponentParameters* inParams, CKordelView* inObject);
