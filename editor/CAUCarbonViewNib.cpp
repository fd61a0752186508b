// Building the editor from its layout file and images, binding its controls, and its events.
#include "editor/CAUCarbonViewNib.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "controls/AUGUI.h"
#include "controls/TImageButton.h"
#include "controls/TImageCache.h"
#include "controls/TImagePopup.h"
#include "controls/TKnobControl.h"
#include "controls/TMeterControl.h"
#include "controls/TMeterPartialControl.h"
#include "controls/TMultiPane.h"
#include "controls/TPngPictControl.h"
#include "controls/TSliderControl.h"
#include "controls/TTransparentEditText.h"
#include "controls/TValuePictButtonControl.h"
#include "controls/TValuePictControl.h"
#include "controls/TValueTextControl.h"
#include "editor/AUCarbonViewEnhancedControl.h"
#include "engine/KordelIdentifiers.h"
#include "platform/layout/Nib.h"

namespace {

// Builds the editor's control tree from a layout file, binds it to the audio unit's parameters and
// answers its commands. CreateUI registers the view classes, loads a window, moves its root pane
// into the host's pane, and then runs BuildDynamicViews and BindPane. BindPane and BuildMultiPane
// call each other for nested pages; properties left on the controls keep a container from being
// built twice and a numbered control from being bound twice. HandleEvent leads commands to page
// switching and the about picture. The destructor takes down bindings, timers, drawing procedures,
// views and classes in that order.
constexpr SInt32 kContinuousMaximum = 73513440;  // 0x461B9E0: a fine integer scale for continuous controls
constexpr OSType kBuiltTag = FourCC("mpbt");     // a container whose pages are built
constexpr OSType kPaneSignature = FourCC("AUpn");
// Repeats of an identifier are numbered by adding 1000: parameter 7 is looked up as 7, 1007, 2007
// and so on up to 19007. Base identifiers must therefore stay below 1000 to be told apart.
constexpr int kMaxPaneNumber = 20, kMaxRepeat = 20;

// Null stands for both a missing pane and a failed search; callers use it to end a series of
// repeats.
ControlRef FindDescendant(ControlRef inPane, OSType inSignature, SInt32 inID)
{
    HIViewRef found = nullptr;
    if (!inPane || HIViewFindByID(inPane, HIViewID{inSignature, inID}, &found) != noErr) return nullptr;
    return found;
}

HIRect FrameOf(ControlRef inControl)
{
    HIRect r = CGRectZero;
    HIViewGetFrame(inControl, &r);
    return r;
}

void SetRange(ControlRef inControl, SInt32 inMinimum, SInt32 inMaximum)
{
    // The order keeps the minimum from passing the maximum between the two calls. Going from 0..1
    // to 5..9 raises the maximum first; going from 5..9 to 0..1 lowers the minimum first.
    if (inMinimum > GetControl32BitMaximum(inControl)) {
        SetControl32BitMaximum(inControl, inMaximum);
        SetControl32BitMinimum(inControl, inMinimum);
    } else {
        SetControl32BitMinimum(inControl, inMinimum);
        SetControl32BitMaximum(inControl, inMaximum);
    }
}

}  // namespace

CAUCarbonViewNib::CAUCarbonViewNib(ComponentInstance inInstance) : AUCarbonViewBase(inInstance, 0.1f) {}

CAUCarbonViewNib::~CAUCarbonViewNib()
{
    // Bindings first: they unhook from controls that are still alive.
    ClearControls();
    // The timers were given a pointer to this object, so neither may fire after it is gone.
    if (mTimer) RemoveEventLoopTimer(mTimer);
    mTimer = nullptr;
    if (mRemoveTimer) RemoveEventLoopTimer(mRemoveTimer);
    mRemoveTimer = nullptr;
    if (mBackgroundImage) {
        // The port still points at mGrafProcs inside this object, so the saved procedures must go
        // back before its memory does. A window that has already gone needs no restoring.
        if (mPatched && mCarbonWindow && KWindowIsAlive(mCarbonWindow)) {
            SetPortGrafProcs(GetWindowPort(mCarbonWindow), mSavedGrafProcs);
            RemoveWindowProperty(mCarbonWindow, kPropertyCreator, kViewPropertyTag);
        }
        CGImageRelease(mBackgroundImage);
        mBackgroundImage = nullptr;
    }
    // A root inside a background picture goes when that picture is disposed of, and one directly
    // in mCarbonPane is left to that pane. The host may have destroyed the views already, hence
    // the check that the root is alive.
    if (mRootPane && KHIViewIsAlive(mRootPane)) {
        ControlRef parent = HIViewGetSuperview(mRootPane);
        if (!parent)
            DisposeControl(mRootPane);
        else if (parent != mCarbonPane)
            DisposeControl(parent);
    }
    mRootPane = nullptr;
    TViewNoCompositingCompatible::UnRegisterAllClasses();
    TImageCache::Reset();
    if (mBundle) {
        // Deactivation needs the bundle, so it comes before the release, and it runs only if this
        // view's activation succeeded.
        if (mFontsActivated) KFontDeactivateBundleFonts(mBundle);
        CFRelease(mBundle);
        mBundle = nullptr;
    }
}

// No window, or a failed query, counts as no compositing, which selects the plain layout.
bool CAUCarbonViewNib::WindowHasCompositing() const
{
    WindowAttributes attributes = 0;
    if (!mCarbonWindow || GetWindowAttributes(mCarbonWindow, &attributes) != noErr) return false;
    return (attributes & kWindowCompositingAttribute) != 0;
}

void CAUCarbonViewNib::InitWindow(CFBundleRef)
{
    HIViewRef scroll = nullptr;
    // The scroll view is not kept, and a failure to create it stops nothing.
    if (HIScrollViewCreate(kHIScrollViewOptionsVertScroll, &scroll) == noErr && scroll) DisposeControl(scroll);
}

void CAUCarbonViewNib::GetPaneBounds(Rect* outBounds)
{
    if (outBounds) GetControlBounds(mCarbonPane, outBounds);
}

// The caller releases the string.
CFStringRef CAUCarbonViewNib::CopyPictClassID() const
{
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@.%@"), mBundleID, CFSTR("pict"));
}

// The title carries the image's file name. The picture comes back without a parent, and callers
// must place it and handle null.
ControlRef CAUCarbonViewNib::CreatePicture(CFStringRef inTitle, const HIRect& inBounds)
{
    CFStringRef classID = CopyPictClassID();
    ControlRef picture = nullptr;
    TViewNoCompositingCompatible::Create<TPngPictControl>(&picture, &inBounds, nullptr, classID);
    CFRelease(classID);
    if (picture) SetControlTitleWithCFString(picture, inTitle);
    return picture;
}

OSStatus CAUCarbonViewNib::CreateUI(Float32 inXOffset, Float32 inYOffset)
{
    mBundleID = GetBundleID();
    mBundle = mBundleID ? CFBundleGetBundleWithIdentifier(mBundleID) : nullptr;
    if (!mBundle) return fnfErr;
    // The lookup returns a borrowed bundle; this retain balances the release in the destructor.
    CFRetain(mBundle);

    InitWindow(mBundle);

    IBNibRef nib = nullptr;
    OSStatus err = CreateNibReferenceWithCFBundle(mBundle, GetWindowNibName(), &nib);
    if (err != noErr) return err;

    mFontsActivated = KFontActivateBundleFonts(mBundle) == noErr;
    // The pane stays hidden while its contents are assembled, so that no half-built state is
    // drawn; it is shown again at the end.
    HideControl(mCarbonPane);

    // Classes must be registered before a window is made from the nib, because custom views in the
    // layout are created by class identifier.
    TViewNoCompositingCompatible::SetClassBundle(mBundle);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TValuePictControl>(mBundleID);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TPngPictControl>(mBundleID);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TValuePictButtonControl>(mBundleID);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TKnobControl>(mBundleID);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TSliderControl>(mBundleID);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TMeterControl>(mBundleID);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TMeterPartialControl>(mBundleID);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TValueTextControl>(mBundleID);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TImageButton>(mBundleID);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TImagePopup>(mBundleID);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TTransparentEditText>(mBundleID);
    TViewNoCompositingCompatible::RegisterClassForBundleID<TMultiPane>(mBundleID);

    const bool compositing = WindowHasCompositing();
    if (HasBackgroundPict() && !compositing) {
        mBackgroundImage = TImageCache::GetImage(mBundle, GetBackgroundFilename(), nullptr, nullptr);
        if (mBackgroundImage && PatchEraseRect()) {
            // The property stores raw bytes, so the pointer is converted to TEditorView* first;
            // whoever reads it must take it as that same type.
            TEditorView* self = this;
            SetWindowProperty(mCarbonWindow, kPropertyCreator, kViewPropertyTag, sizeof self, &self);
            CGrafPtr port = GetWindowPort(mCarbonWindow);
            mSavedGrafProcs = GetPortGrafProcs(port);
            // Only the rectangle procedure is replaced. The others are copied from the port, or
            // from the standard set when the port has none of its own.
            if (mSavedGrafProcs)
                mGrafProcs = *mSavedGrafProcs;
            else
                SetStdCProcs(&mGrafProcs);
            mGrafProcs.rectProc = NewQDRectUPP(TViewNoCompositingCompatible::BackgroundEraseRectProc);
            // The port keeps this address rather than a copy, so mGrafProcs has to live until the
            // saved procedures are restored.
            SetPortGrafProcs(port, &mGrafProcs);
            mPatched = true;
        }
    }

    // The flag stays false while the layout's views are created and the root is moved, and is true
    // again before binding begins.
    TViewNoCompositingCompatible::sWindowReady = false;
    WindowRef layoutWindow = nullptr;
    if (compositing) err = CreateWindowFromNib(nib, GetWindowCompositingName(), &layoutWindow);
    // The plain layout is also the fallback when the compositing one cannot be loaded.
    if (!compositing || err != noErr) err = CreateWindowFromNib(nib, GetWindowNoCompositingName(), &layoutWindow);

    ControlRef root = layoutWindow ? FindDescendant(HIViewGetRoot(layoutWindow), kBindingSignature, kRootPaneID) : nullptr;
    if (root) {
        // Offsets are cut to whole units, so 10.7 moves the root by 10. The move comes before the
        // picture is made because the picture takes the root's frame.
        HIViewMoveBy(root, std::trunc(inXOffset), std::trunc(inYOffset));
        if (HasBackgroundPict()) {
            ControlRef picture = CreatePicture(GetBackgroundFilename(), FrameOf(root));
            if (picture) {
                EmbedControl(picture);
                // The two calls take their arguments in opposite order: HIViewAddSubview wants the
                // parent first, ::EmbedControl the child first.
                if (compositing)
                    HIViewAddSubview(picture, root);
                else
                    ::EmbedControl(root, picture);
                ShowControl(picture);
            } else {
                EmbedControl(root);
            }
        } else {
            EmbedControl(root);
        }
    }
    TViewNoCompositingCompatible::sWindowReady = true;
    mRootPane = root;

    const EventTypeSpec paneEvents[] = {{kEventClassCommand, kEventCommandProcess}};
    WantEventTypes(mCarbonPane, 1, paneEvents);
    const EventTypeSpec windowEvents[] = {{kEventClassWindow, kEventWindowContextualMenuSelect}};
    WantEventTypes(mCarbonWindow, 1, windowEvents);

    if (mRootPane) {
        // Pages are built and bound first. BindPane then covers the whole tree and passes over
        // numbered controls that already carry a parameter identifier.
        BuildDynamicViews(mRootPane);
        BindPane(mRootPane);
        FinishWindow(mBundle);
    }

    // The window only carried the layout in; its root now belongs to the host's tree.
    if (layoutWindow) ReleaseWindow(layoutWindow);
    DisposeNibReference(nib);

    // The resolution is in milliseconds and the timer takes seconds: 50 becomes 0.05.
    if (HasTimer())
        InstallEventLoopTimer(GetCurrentEventLoop(), 0, TimerResolution() * 0.001, TViewNoCompositingCompatible::TimerProc,
                              static_cast<TEditorView*>(this), &mTimer);
    ShowControl(mCarbonPane);
    return noErr;
}

std::string CAUCarbonViewNib::FormatParameterValue(const CAAUParameter& inParameter, Float32 inValue, int inDigits)
{
    char text[64];
    AUParameterFormatValue(inValue, &inParameter, text, UInt32(inDigits));
    return text;
}

CAUCarbonViewNib::TextReading CAUCarbonViewNib::ReadParameterText(const CAAUParameter& inParameter,
                                                                  const std::string& inText, Float32& outValue)
{
    // Surrounding spaces and tabs are ignored, and blank text is refused. outValue is left
    // untouched on refusal.
    const size_t first = inText.find_first_not_of(" \t");
    if (first == std::string::npos) return TextReading::kRefused;
    const std::string trimmed = inText.substr(first, inText.find_last_not_of(" \t") - first + 1);
    char* end = nullptr;
    const double v = std::strtod(trimmed.c_str(), &end);
    // The whole text must be a number, so "12 Hz" is refused. The finite test is needed because
    // strtod also accepts "inf" and "nan".
    if (!end || *end != '\0' || !std::isfinite(v)) return TextReading::kRefused;
    outValue = inParameter.Clamp(Float32(v));
    // The comparison is made in Float32, because 0.1 as a double would differ from its own stored
    // value. In a range of 0 to 100, 150 yields 100 and kClamped.
    return outValue == Float32(v) ? TextReading::kTaken : TextReading::kClamped;
}

// For each global parameter this looks inside inPane for controls with matching identifiers, sets
// them up by kind and attaches a binding. It can run again over a tree that contains pages it has
// already bound.
void CAUCarbonViewNib::BindPane(ControlRef inPane)
{
    if (!inPane || !mEditAudioUnit) return;
    CGImageRef textBackground = nullptr;
    if (CFStringRef name = GetTextBackgroundFilename())
        textBackground = TImageCache::GetImage(mBundle, name, nullptr, nullptr);

    ControlFontStyleRec fontStyle{};
    bool hasFont = false;
    if (CFStringRef fontName = GetFontname()) {
        char name[255] = {0};
        // A font name that is not ASCII or does not fit the buffer leaves the controls with their
        // own fonts.
        if (CFStringGetCString(fontName, name, sizeof name, kCFStringEncodingASCII)) {
            fontStyle.flags = kControlUseFontMask | kControlUseSizeMask | kControlUseForeColorMask | kControlUseJustMask;
            fontStyle.font = FMGetFontFamilyFromName(name);
            fontStyle.size = SInt16(GetFontsize());
            fontStyle.just = teFlushDefault;
            fontStyle.foreColor = GetTextColor();
            hasFont = true;
        }
    }

    UInt32 size = 0;
    std::vector<AudioUnitParameterID> ids;
    if (AudioUnitGetPropertyInfo(mEditAudioUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size,
                                 nullptr) == noErr &&
        size > 0) {
        // The property size is in bytes: 48 bytes hold 12 identifiers of four bytes each.
        ids.resize(size / sizeof(AudioUnitParameterID));
        size = UInt32(ids.size() * sizeof(AudioUnitParameterID));
        if (AudioUnitGetProperty(mEditAudioUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(),
                                 &size) != noErr)
            ids.clear();
        ids.resize(size / sizeof(AudioUnitParameterID));
    }

    for (AudioUnitParameterID p : ids) {
        CAAUParameter parameter(mEditAudioUnit, p, kAudioUnitScope_Global, 0);
        // The pass with k at -1 looks for a control numbered -1, which is bound once for each
        // parameter because the already-bound test is skipped for it. From 0 on, the first gap
        // ends the series: without 1007, 2007 is not looked for.
        for (int k = -1; k < kMaxRepeat; ++k) {
            ControlRef control =
                FindDescendant(inPane, kBindingSignature, k < 0 ? -1 : SInt32(p) + 1000 * k);
            if (!control) {
                if (k < 0) continue;
                break;
            }
            ByteCount existing = 0;
            if (k >= 0 && GetControlPropertySize(control, kPropertyCreator, kParameterIDTag, &existing) == noErr)
                continue;

            ControlKind kind{0, 0};
            GetControlKind(control, &kind);
            auto type = AUCarbonViewControl::kTypeContinuous;
            int digits = 5;
            const bool indexed = parameter.GetNumIndexedValues() != 0;
            switch (kind.kind) {
            case FourCC("eutx"):
            case FourCC("etxt"):
            case FourCC("stxt"):
                if (kind.signature == kToolkitSignature && textBackground)
                    SetControlData(control, 0, TTransparentEditText::kBackImageTag, sizeof textBackground, &textBackground);
                // An indexed parameter needs only the digits of its largest value: 127 gives log10
                // of about 2.1, cut to 2, plus 1, so 3. The test above zero protects the
                // logarithm.
                if (indexed && parameter.GetMaxValue() > 0)
                    digits = int(std::trunc(std::log10(parameter.GetMaxValue()))) + 1;
                type = AUCarbonViewControl::kTypeText;
                break;
            case FourCC("cbox"):
            case FourCC("rgrp"):
                type = AUCarbonViewControl::kTypeDiscrete;
                break;
            case FourCC("popb"):
            case FourCC("parr"):
                // Menu items count from 1, so name i becomes item i + 1 and the maximum equals the
                // number of names: four names use items 1 to 4.
                if (indexed && parameter.HasNamedParams()) {
                    MenuRef menu = nullptr;
                    if (CreateNewMenu(1, 0, &menu) == noErr && menu) {
                        for (int i = 0; i < parameter.GetNumIndexedValues(); ++i)
                            AppendMenuItemTextWithCFString(menu, parameter.GetParamName(i), 0, 0, nullptr);
                        SetControlData(control, 0, kControlPopupButtonMenuRefTag, sizeof menu, &menu);
                    }
                    SetControl32BitMaximum(control, parameter.GetNumIndexedValues());
                    type = AUCarbonViewControl::kTypeDiscrete;
                }
                break;
            case FourCC("Mpan"):
                // Range and value must be set before BuildMultiPane, which makes one page for each
                // integer in the range and shows the one that matches the current value.
                SetRange(control, SInt32(std::trunc(parameter.GetMinValue())), SInt32(std::trunc(parameter.GetMaxValue())));
                SetControl32BitValue(control, SInt32(std::trunc(parameter.GetDefaultValue())));
                BuildMultiPane(control);
                break;
            default:
                // Indexed parameters move in whole steps over their own range. Others use the fine
                // scale from 0, where a quarter of the way is 18378360.
                if (indexed) {
                    SetRange(control, SInt32(std::trunc(parameter.GetMinValue())), SInt32(std::trunc(parameter.GetMaxValue())));
                    type = AUCarbonViewControl::kTypeDiscrete;
                } else {
                    SetRange(control, 0, kContinuousMaximum);
                }
                // A control action is called repeatedly while the mouse is held, so a standard
                // slider can report during the drag.
                if (kind.kind == kControlKindSlider) SetControlAction(control, AUCarbonViewControl::SliderTrackProc);
                break;
            }
            if (hasFont) SetControlData(control, 0, kControlFontStyleTag, sizeof fontStyle, &fontStyle);

            // Tag 0 means the control's 32-bit value is used, except for text, where the
            // constructor puts in the string tag. AddControl hands the binding to the view, and
            // the destructor starts with ClearControls.
            auto* binding = new AUCarbonViewEnhancedControl(this, mParameterListener, type, parameter, control, 0, 0, digits);
            binding->Bind();
            AddControl(binding);
            const SInt32 id = SInt32(p);
            // This mark is what a later pass tests to avoid a second binding, and where
            // HandleContextualClick finds the parameter.
            SetControlProperty(control, kPropertyCreator, kParameterIDTag, sizeof id, &id);
        }
    }
    if (textBackground) CGImageRelease(textBackground);
}

void CAUCarbonViewNib::BuildDynamicViews(ControlRef inPane)
{
    // Container 3 is looked up as 3, 1003, 2003 and so on until one is missing; the search then
    // goes on with container 4.
    for (int n = 0; n < kMaxPaneNumber; ++n)
        for (int k = 0; k < kMaxRepeat; ++k) {
            ControlRef container = FindDescendant(inPane, kPaneSignature, n + 1000 * k);
            if (!container) break;
            BuildMultiPane(container);
        }
}

// Fills a container with one page for each integer in its range, each from its own nib window and,
// where there is one, its own picture. The page equal to the container's value starts visible.
void CAUCarbonViewNib::BuildMultiPane(ControlRef inContainer)
{
    if (!inContainer) return;
    // A container met again by an enclosing pass keeps the pages it has.
    ByteCount built = 0;
    if (GetControlPropertySize(inContainer, kPropertyCreator, kBuiltTag, &built) == noErr) return;
    // Set before any page is built, so that a nested pass reaching this container returns above.
    // Only the property's presence is tested, not its value.
    const UInt8 mark = 1;
    SetControlProperty(inContainer, kPropertyCreator, kBuiltTag, sizeof mark, &mark);

    // The title names all resources. A container titled "Osc" with page 1 uses the nib "Osc", the
    // pictures "Osc.png" and "Osc1.png", and the window "1Compositing" or "1".
    CFStringRef title = nullptr;
    CopyControlTitleAsCFString(inContainer, &title);
    const SInt32 lo = GetControl32BitMinimum(inContainer), hi = GetControl32BitMaximum(inContainer);
    const SInt32 current = GetControl32BitValue(inContainer);
    const bool compositing = WindowHasCompositing();

    // With compositing a frame is relative to its parent, so the origin becomes zero to fill it;
    // otherwise the parent's own frame is used unchanged.
    auto place = [&](ControlRef picture, ControlRef into) {
        if (compositing) {
            HIRect frame = FrameOf(into);
            frame.origin = CGPoint{0, 0};
            HIViewSetFrame(picture, &frame);
            HIViewAddSubview(into, picture);
        } else {
            HIRect frame = FrameOf(into);
            HIViewSetFrame(picture, &frame);
            ::EmbedControl(picture, into);
        }
    };

    // Pages go into the container itself, or into the shared background picture when there is one.
    ControlRef holder = inContainer;
    CFStringRef backName = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@.png"), title);
    // The image is loaded here only to learn whether it exists; the picture control is given just
    // the name.
    if (CGImageRef image = TImageCache::GetImage(mBundle, backName, nullptr, nullptr)) {
        if (ControlRef picture = CreatePicture(backName, FrameOf(inContainer))) {
            place(picture, inContainer);
            // The shared background gets kCommonPane where a page would get its number.
            const ControlID id{kPageSignature, TMultiPane::kCommonPane};
            SetControlID(picture, &id);
            holder = picture;
        }
        CGImageRelease(image);
    }
    CFRelease(backName);

    IBNibRef nib = nullptr;
    if (CreateNibReferenceWithCFBundle(mBundle, title, &nib) == noErr) {
        for (SInt32 n = lo; n <= hi; ++n) {
            ControlRef pageImage = nullptr;
            CFStringRef pageName = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@%d.png"), title, int(n));
            if (CGImageRef image = TImageCache::GetImage(mBundle, pageName, nullptr, nullptr)) {
                pageImage = CreatePicture(pageName, FrameOf(holder));
                if (pageImage) place(pageImage, holder);
                CGImageRelease(image);
            }
            CFRelease(pageName);
            ControlRef pagePlace = pageImage ? pageImage : holder;

            WindowRef window = nullptr;
            // Starting as a failure makes the plain window name the one tried without compositing,
            // and the fallback with it.
            OSStatus err = -1;
            char name[32];
            if (compositing) {
                std::snprintf(name, sizeof name, "%dCompositing", int(n));
                CFStringRef windowName = CFStringCreateWithCString(nullptr, name, kCFStringEncodingASCII);
                err = CreateWindowFromNib(nib, windowName, &window);
                CFRelease(windowName);
            }
            if (err != noErr) {
                std::snprintf(name, sizeof name, "%d", int(n));
                CFStringRef windowName = CFStringCreateWithCString(nullptr, name, kCFStringEncodingASCII);
                err = CreateWindowFromNib(nib, windowName, &window);
                CFRelease(windowName);
            }
            ControlRef root = window ? FindDescendant(HIViewGetRoot(window), kBindingSignature, kRootPaneID) : nullptr;
            if (root) {
                if (compositing) {
                    HIViewAddSubview(pagePlace, root);
                } else {
                    HIRect frame = FrameOf(pagePlace);
                    HIViewSetFrame(root, &frame);
                    ::EmbedControl(root, pagePlace);
                }
                // The handle is the outermost view of the page, so showing or hiding it takes the
                // rest of the page along.
                ControlRef handle = pageImage ? pageImage : root;
                SetControlVisibility(handle, n == current, false);
                const ControlID id{kPageSignature, n};
                // When the handle is the root itself, the page number replaces its kRootPaneID
                // identity.
                SetControlID(handle, &id);
                // Binding from the handle finds this page's own controls even if another page
                // repeats the same identifiers; a search from higher up could stop at the other
                // page's control.
                BindPane(handle);
                BuildDynamicViews(handle);
            } else if (pageImage) {
                // A page whose window or root is missing is dropped, together with its picture.
                DisposeControl(pageImage);
            }
            if (window) ReleaseWindow(window);
        }
        DisposeNibReference(nib);
    }
    ShowControl(holder);
    if (title) CFRelease(title);
}

int CAUCarbonViewNib::SwitchPane(int inPaneID, int inValue)
{
    if (ControlRef container = FindDescendant(mRootPane, kPaneSignature, inPaneID))
        SetControl32BitValue(container, inValue);
    // The result does not depend on finding a container, so the pane command counts as handled
    // either way.
    return 1;
}

bool CAUCarbonViewNib::ShowAbout()
{
    CGImageRef image = TImageCache::GetImage(mBundle, GetAboutFilename(), nullptr, nullptr);
    if (!image || !mRootPane) {
        if (image) CGImageRelease(image);
        return false;
    }
    const bool compositing = WindowHasCompositing();
    HIRect bounds = FrameOf(mRootPane);
    ControlRef parent = HIViewGetSuperview(mRootPane);
    if (compositing && parent) {
        // The root's frame is in its parent's coordinates, but the about picture will lie in
        // mCarbonPane.
        HIViewConvertRect(&bounds, parent, mCarbonPane);
    }
    ControlRef about = CreatePicture(GetAboutFilename(), bounds);
    CGImageRelease(image);
    if (!about) return false;
    if (compositing) {
        HIViewAddSubview(mCarbonPane, about);
    } else {
        ::EmbedControl(about, mCarbonPane);
        // Without compositing the background picture, with the root inside it, is hidden under the
        // about picture; the kRemoveCommand branch shows it again.
        if (parent && parent != mCarbonPane) HideControl(parent);
    }
    // A click on the picture sends this command, which is how HandleEvent learns that it should
    // go.
    SetControlCommandID(about, kRemoveCommand);
    HIViewSetZOrder(about, kHIViewZOrderAbove, nullptr);
    ShowControl(about);
    return true;
}

void CAUCarbonViewNib::DisposeRemovedAbout(EventLoopTimerRef inTimer, void* inView)
{
    auto* view = static_cast<CAUCarbonViewNib*>(inView);
    // The picture may have been destroyed along with its window before the timer fired.
    if (view->mRemovedAbout && KHIViewIsAlive(view->mRemovedAbout)) DisposeControl(view->mRemovedAbout);
    view->mRemovedAbout = nullptr;
    // Clearing the field lets the next removal install a new timer and keeps the destructor from
    // removing this one again.
    view->mRemoveTimer = nullptr;
    RemoveEventLoopTimer(inTimer);
}

bool CAUCarbonViewNib::HandleContextualClick(EventRef inEvent)
{
    HIPoint global{0, 0};
    if (GetEventParameter(inEvent, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof global, nullptr, &global) != noErr)
        return false;
    // Point holds the vertical coordinate first, hence y before x.
    Point where{SInt16(std::trunc(global.y)), SInt16(std::trunc(global.x))};
    AUGUI::ConvertGlobalToWindowPoint(mCarbonWindow, where);
    ControlPartCode part = 0;
    ControlRef control = FindControlUnderMouse(where, mCarbonWindow, &part);
    if (!control) return false;
    bool handled = false;
    Boolean shown = false;
    // The control's own menu comes first, but the parameter is still reported afterwards, so one
    // click can do both.
    if (HandleControlContextualMenuClick(control, where, &shown) == noErr && shown) handled = true;
    SInt32 parameterID = -1;
    ByteCount size = 0;
    // A control without a bound parameter fails this read. The size and -1 tests keep any other
    // content from reaching the audio unit.
    if (GetControlProperty(control, kPropertyCreator, kParameterIDTag, sizeof parameterID, &size, &parameterID) == noErr &&
        size == sizeof parameterID && parameterID != -1) {
        AudioUnitSetProperty(mEditAudioUnit, kProperty_MidiLearn, kAudioUnitScope_Global, 0, &parameterID,
                             sizeof parameterID);
        handled = true;
    }
    return handled;
}

bool CAUCarbonViewNib::HandleEvent(EventRef inEvent)
{
    const EventClass eventClass = GetEventClass(inEvent);
    const EventKind kind = GetEventKind(inEvent);
    if (eventClass == kEventClassWindow && kind == kEventWindowContextualMenuSelect) return HandleContextualClick(inEvent);

    if (eventClass == kEventClassControl && kind == kEventControlClick) {
        ControlRef control = nullptr;
        GetEventParameter(inEvent, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr, &control);
        // Only a click on the bare root pane counts, not one on a control inside it; it takes the
        // keyboard focus away from a field being edited.
        if (control && control == mRootPane) {
            ClearKeyboardFocus(mCarbonWindow);
            return true;
        }
    }

    if (eventClass == kEventClassCommand && kind == kEventCommandProcess) {
        HICommandExtended command{};
        if (GetEventParameter(inEvent, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                              &command) == noErr) {
            // The command's source is a union, so the control may be read only when the attribute
            // says that a control sent it.
            const bool fromControl = (command.attributes & kHICommandFromControl) && command.source.control;
            switch (command.commandID) {
            case kPaneCommand:
                if (fromControl) {
                    ControlID id{0, 0};
                    GetControlID(command.source.control, &id);
                    // Repeated buttons share a pane: identifiers 3, 1003 and 2003 all switch pane
                    // 3, and the button's value selects the page.
                    if (SwitchPane(id.id % 1000, GetControl32BitValue(command.source.control))) return true;
                }
                break;
            case kAboutCommand:
                if (ShowAbout()) return true;
                break;
            case kRemoveCommand:
                if (fromControl) {
                    // The about box is sending this command from its own hit: hide it now and let it go at the
                    // loop's next turn, once its event is over.
                    HideControl(command.source.control);
                    // One picture at most waits for disposal. An earlier one still waiting is
                    // disposed of at once, since the field is about to be overwritten.
                    if (mRemovedAbout && mRemovedAbout != command.source.control && KHIViewIsAlive(mRemovedAbout))
                        DisposeControl(mRemovedAbout);
                    mRemovedAbout = command.source.control;
                    // A pending timer serves the new picture too, because the callback reads
                    // mRemovedAbout when it fires.
                    if (!mRemoveTimer)
                        InstallEventLoopTimer(GetCurrentEventLoop(), 0, 0, DisposeRemovedAbout, this, &mRemoveTimer);
                    if (mRootPane) {
                        ControlRef parent = HIViewGetSuperview(mRootPane);
                        // Undoes the hiding that ShowAbout did without compositing.
                        if (parent && parent != mCarbonPane) ShowControl(parent);
                    }
                    return true;
                }
                break;
            default:
                // A command refused here, like one refused in the branches above, goes on to the
                // base class.
                if (HandleCommand(inEvent, command)) return true;
                break;
            }
        }
    }
    return AUCarbonViewBase::HandleEvent(inEvent);
}
