// The editor's base view: builds the whole editor from a layout file and images in a resource bundle,
// registers the control classes, lifts the layout's root pane into the host pane over a background picture,
// builds pane containers, binds every control to its parameter by its ID, and handles pane switching, the
// about box, the contextual-click MIDI learn and keyboard focus. A concrete editor answers the hooks.
#pragma once

#include <string>

#include "controls/TEditorView.h"
#include "platform/auview/AUCarbonViewBase.h"
#include "platform/auview/CAAUParameter.h"

class CAUCarbonViewNib : public AUCarbonViewBase, public TEditorView {
public:
    explicit CAUCarbonViewNib(ComponentInstance inInstance);
    ~CAUCarbonViewNib() override;

    OSStatus CreateUI(Float32 inXOffset, Float32 inYOffset) override;
    bool HandleEvent(EventRef inEvent) override;

    virtual CFStringRef GetBundleID() = 0;
    virtual CFStringRef GetWindowNibName() { return CFSTR("window"); }
    virtual CFStringRef GetWindowCompositingName() { return CFSTR("windowCompositing"); }
    virtual CFStringRef GetWindowNoCompositingName() { return CFSTR("window"); }
    virtual bool HasBackgroundPict() { return true; }
    virtual CFStringRef GetBackgroundFilename() { return CFSTR("AUBackground.png"); }
    virtual CFStringRef GetAboutFilename() { return CFSTR("about.png"); }
    virtual CFStringRef GetTextBackgroundFilename() { return nullptr; }
    virtual CFStringRef GetFontname() { return nullptr; }
    virtual int GetFontsize() { return 12; }
    // The colour of the text fields' text, with the font above.
    virtual RGBColor GetTextColor() { return RGBColor{0, 0, 0}; }

    // How a bound text field shows a parameter's value, and how it reads typed text back: the base answers
    // with the kit's number formatting and plain numbers. A parameter shown as logarithmic moves its
    // continuous controls by ratios.
    enum class TextReading { kTaken, kClamped, kRefused };
    virtual std::string FormatParameterValue(const CAAUParameter& inParameter, Float32 inValue, int inDigits);
    virtual TextReading ReadParameterText(const CAAUParameter& inParameter, const std::string& inText,
                                          Float32& outValue);
    virtual bool IsLogarithmic(const CAAUParameter&) { return false; }
    virtual bool PatchEraseRect() { return true; }
    virtual bool HasTimer() { return true; }
    virtual float TimerResolution() { return 50; }
    void Idle() override {}
    virtual void InitWindow(CFBundleRef inBundle);
    virtual void FinishWindow(CFBundleRef) {}
    virtual bool HandleCommand(EventRef, HICommandExtended&) { return false; }
    CGImageRef GetBackgroundImage() override { return mBackgroundImage; }
    void GetPaneBounds(Rect* outBounds) override;
    virtual int SwitchPane(int inPaneID, int inValue);
    virtual void BindPane(ControlRef inPane);
    virtual void BuildMultiPane(ControlRef inContainer);
    virtual void BuildDynamicViews(ControlRef inPane);

    bool WindowHasCompositing() const;
    ControlRef GetRootPane() const { return mRootPane; }
    CFBundleRef GetBundle() const { return mBundle; }
    EventLoopTimerRef GetTimer() const { return mTimer; }

    // Identifiers of the editor's conventions.
    static constexpr OSType kBindingSignature = FourCC("AUid");
    static constexpr SInt32 kRootPaneID = 9999;
    static constexpr OSType kParameterIDTag = FourCC("auid");
    static constexpr OSType kPaneCommand = FourCC("AUpn");
    static constexpr OSType kAboutCommand = FourCC("Abou");
    static constexpr OSType kRemoveCommand = FourCC("Rmve");
    static constexpr OSType kPageSignature = FourCC("subP");

protected:
    CQDProcs mGrafProcs{};
    CQDProcs* mSavedGrafProcs = nullptr;
    bool mPatched = false;
    CGImageRef mBackgroundImage = nullptr;
    CFStringRef mBundleID = nullptr;
    CFBundleRef mBundle = nullptr;
    ControlRef mRootPane = nullptr;
    EventLoopTimerRef mTimer = nullptr;

private:
    CFStringRef CopyPictClassID() const;
    ControlRef CreatePicture(CFStringRef inTitle, const HIRect& inBounds);
    bool ShowAbout();
    bool HandleContextualClick(EventRef inEvent);
    static void DisposeRemovedAbout(EventLoopTimerRef inTimer, void* inView);
    bool mFontsActivated = false;
    // The about box being removed: hidden at once, disposed of at the loop's next turn.
    ControlRef mRemovedAbout = nullptr;
    EventLoopTimerRef mRemoveTimer = nullptr;
};
