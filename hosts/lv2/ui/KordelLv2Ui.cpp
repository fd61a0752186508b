// The LV2 interface (ui:X11UI): the effect's editor component, opened from the bundle the host names, in a
// host window of ours inside the host's parent window, editing a stand-in unit (KordelUiProxy) whose
// values come from port events and the plug-in's notify output and whose sets become port writes, touch
// gestures and messages to the plug-in. The host's idle calls drive the editor's run loop (its timers, the
// listeners' notifications) and the X11 events. A refusal is said through the host's log. Only
// lv2ui_descriptor is exported.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
// After the LV2 headers: Xlib defines Bool, a name the atom forge uses.
#include <X11/Xlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "hosts/lv2/KordelLv2Log.h"
#include "hosts/lv2/KordelLv2Plugins.h"
#include "hosts/lv2/ui/KordelLv2Ui.h"
#include "hosts/lv2/ui/KordelUiProxy.h"
#include "platform/auview/AUCarbonViewBase.h"
#include "platform/layout/Nib.h"
#include "platform/views/HIToolbox.h"

using namespace kordel_lv2;

namespace {

// Map fills these once from the host's URID map. The numbers mean something for that host instance
// alone, so they are compared and sent but never hard-coded.
struct Uris : MessageUrids {
    LV2_URID atomEventTransfer, atomInt, atomFloat, atomVector;

    void Map(LV2_URID_Map* map)
    {
        // The inherited message URIDs are filled here. The four below are the atom types this
        // interface checks on arrival, plus the transfer format for port traffic.
        MapMessages(map);
        auto m = [map](const char* uri) { return map->map(map->handle, uri); };
        atomEventTransfer = m(LV2_ATOM__eventTransfer);
        atomInt = m(LV2_ATOM__Int);
        atomFloat = m(LV2_ATOM__Float);
        atomVector = m(LV2_ATOM__Vector);
    }
};

// X errors raised while our window goes away (its parent may be gone already) are expected, and Xlib's
// default handler would end the host's process over them.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Sits between two sides that call into it. The host arrives through the C functions at the end,
// and the editor arrives through the proxy's Sink calls and the Gesture callback. A handle reaches
// the host only after Open succeeded, so the methods the host calls use mProxy and mWindow without
// null checks.
class Ui final : public KordelUiProxy::Sink {
public:
    // Stores its arguments and nothing more. Work that can fail is left to Open, which can report
    // it, and the destructor copes with whatever Open had built by then.
    Ui(const Lv2PluginRow& plugin, LV2UI_Write_Function write, LV2UI_Controller controller, const Lv2Log& log)
        : mPlugin(plugin), mWrite(write), mController(controller), mLog(log)
    {
    }
    ~Ui();

    // Returns false after logging the reason, and leaves partly built members for the destructor.
    // Must succeed before any other method is called.
    bool Open(const char* bundlePath, const LV2_Feature* const* features, LV2UI_Widget* widget);
    void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    int Idle();
    // ui:showInterface, for hosts that give no parent window: the interface's own window.
    void Show();
    void Hide();

    // The two Sink overrides carry edits made in the editor out to the host. The opposite
    // direction goes through the proxy's HostChanged calls.
    void ParameterSet(AudioUnitParameterID id, Float32 value) override;
    void PropertySet(AudioUnitPropertyID id, SInt32 value) override;

private:
    // Static because the view takes a plain function pointer; the Ui comes back through the first
    // argument.
    static void Gesture(void* ui, ComponentInstance, const AudioUnitParameter* parameter,
                        AudioUnitCarbonViewEventID event, const void*);
    void Notified(const LV2_Atom* atom, uint32_t size);
    void LearnTableNotified(const LV2_Atom* controllers);
    // Writes a message object to the plug-in's control port, with a kordel:parameter when one is given.
    void Send(LV2_URID type, const int32_t* parameter);

    // A reference into kLv2Plugins, not to a copy: Open derives the row's index from its address.
    const Lv2PluginRow& mPlugin;
    LV2UI_Write_Function mWrite;
    LV2UI_Controller mController;
    Lv2Log mLog;
    // Belongs to the host. It is kept past Open because every forge set up later needs it.
    LV2_URID_Map* mMap = nullptr;
    // Optional host feature; it stays null when the host does not offer it, and Gesture then does
    // nothing.
    const LV2UI_Touch* mTouch = nullptr;
    Uris mUris{};
    AudioUnit mUnit = nullptr;
    // The object behind mUnit, not a second thing to release: closing mUnit is all the destructor
    // does for it.
    KordelUiProxy* mProxy = nullptr;
    ComponentInstance mView = nullptr;
    WindowRef mWindow = nullptr;
    ControlRef mPane = nullptr;
    // True when the host passed no parent window. The window then gets a close box and a title,
    // and Hide acts on it.
    bool mOwnWindow = false;
    bool mShown = false;  // shown through ui:showInterface: closing the window then ends the interface
};

namespace {
// The ui:scaleFactor option (a float) among the host's options, when it sends one.
std::optional<double> HostScale(const LV2_Options_Option* options, LV2_URID_Map* map)
{
    // The option array ends at an entry whose key is 0, so a null array has to be caught before
    // the loop.
    if (!options || !map) return std::nullopt;
    const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor), type = map->map(map->handle, LV2_ATOM__Float);
    for (const LV2_Options_Option* o = options; o->key != 0; ++o)
        if (o->key == key && o->type == type && o->size == sizeof(float) && o->value) {
            const float scale = *static_cast<const float*>(o->value);
            // A scale below 1, infinite or NaN is passed over and the search goes on. For example
            // 1.5 is returned, while 0.5 ends in nullopt and the caller takes the desktop's scale.
            if (std::isfinite(scale) && scale >= 1) return double(scale);
        }
    return std::nullopt;
}
}  // namespace

bool Ui::Open(const char* bundlePath, const LV2_Feature* const* features, LV2UI_Widget* widget)
{
    unsigned long parent = 0;
    const LV2UI_Resize* resize = nullptr;
    const LV2_Options_Option* options = nullptr;
    // The feature list is a null-terminated array of pointers, and the array itself may be null.
    // Features not named here are ignored.
    for (int i = 0; features && features[i]; ++i) {
        const char* uri = features[i]->URI;
        if (!std::strcmp(uri, LV2_URID__map)) mMap = static_cast<LV2_URID_Map*>(features[i]->data);
        else if (!std::strcmp(uri, LV2_UI__parent)) parent = reinterpret_cast<uintptr_t>(features[i]->data);
        else if (!std::strcmp(uri, LV2_UI__resize)) resize = static_cast<const LV2UI_Resize*>(features[i]->data);
        else if (!std::strcmp(uri, LV2_UI__touch)) mTouch = static_cast<const LV2UI_Touch*>(features[i]->data);
        else if (!std::strcmp(uri, LV2_OPTIONS__options)) options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
    // Without the map neither the message types nor the atom forge can be set up, so this is the
    // one feature whose absence ends Open.
    if (!mMap) {
        mLog.Error("the host offers no URID map (" LV2_URID__map "), which the interface needs for its messages");
        return false;
    }
    mUris.Map(mMap);
    // The host's scale where it gives one, else the desktop's; the editor draws at it from the start.
    KSetBackingScale(HostScale(options, mMap).value_or(KDesktopBackingScale(nullptr)));

    // The row's distance from the start of the table selects the proxy component: 0 for the first
    // plug-in, 1 for the second.
    Component proxy = KordelUiProxy::Registered(size_t(&mPlugin - kLv2Plugins));
    if (!proxy || OpenAComponent(proxy, &mUnit) != noErr || !(mProxy = KordelUiProxy::FromInstance(mUnit))) {
        mLog.Error(std::string("the edited unit could not be made: ") + KComponentManagerLastError());
        return false;
    }
    // Set before the editor is opened, so that whatever the editor sets on the unit has a
    // receiver.
    mProxy->SetSink(this);

    const ComponentDescription editor{kEditorType, kEditorSubType, kEditorManufacturer, 0, 0};
    Component component = bundlePath ? KComponentFindInBundle(bundlePath, &editor) : nullptr;
    if (!component) {
        mLog.Error(std::string("no editor in the bundle ") + (bundlePath ? bundlePath : "(none given)") + ": " +
            KComponentManagerLastError());
        return false;
    }
    if (OSStatus status = OpenAComponent(component, &mView); status != noErr || !mView) {
        // Cleared so that the destructor does not close an instance that failed to open.
        mView = nullptr;
        mLog.Error("the editor could not be opened (status " + std::to_string(status) + "): " + KComponentManagerLastError());
        return false;
    }

    // Rect lists top, left, bottom, right, so this is 760 wide and 520 high. It is a starting
    // size, replaced below once the pane's own size is known.
    Rect bounds{0, 0, 520, 760};
    mOwnWindow = parent == 0;
    const WindowAttributes attributes =
        WindowAttributes(kWindowCompositingAttribute) | (mOwnWindow ? WindowAttributes(kWindowCloseBoxAttribute) : 0);
    if (CreateNewWindow(kDocumentWindowClass, attributes, &bounds, &mWindow) != noErr) {
        mLog.Error("the host window could not be made");
        return false;
    }
    if (mOwnWindow) {
        KCFHolder<CFStringRef> title(KCFStringCreateWithUTF8(mPlugin.name));
        SetWindowTitleWithCFString(mWindow, title);
    }
    KWindowSetBackgroundColor(mWindow, 0.09f, 0.1f, 0.12f);
    const Float32Point location{0, 0}, fit{0, 0};
    if (OSStatus status =
            AudioUnitCarbonViewCreate(mView, mUnit, mWindow, HIViewGetRoot(mWindow), &location, &fit, &mPane);
        status != noErr) {
        mLog.Error("the editor could not make its view (status " + std::to_string(status) + ")" + KNibFailureDetail(status));
        return false;
    }
    AudioUnitCarbonViewSetEventListener(mView, Gesture, this);
    Rect pane{};
    GetControlBounds(mPane, &pane);
    // The pane is placed at the origin, so its right and bottom edges serve as width and height.
    // An empty pane leaves the starting size in place.
    if (pane.right > 0 && pane.bottom > 0) SizeWindow(mWindow, pane.right, pane.bottom, true);

    // Done after sizing, so the X11 window is attached to a window that already has the editor's
    // size. The widget given to the host is read from it afterwards.
    if (KWindowAttachX11(mWindow, nullptr, parent) != noErr) {
        mLog.Error("no X display to show the editor on (is $DISPLAY set?)");
        return false;
    }
    ShowWindow(mWindow);
    *widget = reinterpret_cast<LV2UI_Widget>(uintptr_t(KWindowGetX11Window(mWindow)));
    Rect content{};
    GetWindowBounds(mWindow, kWindowContentRgn, &content);
    // The host sizes its frame in device pixels.
    const double scale = KWindowGetBackingScale(mWindow);
    // The bounds are multiplied by the backing scale: a 760 by 520 content at scale 1.5 asks the
    // host for 1140 by 780.
    if (resize)
        resize->ui_resize(resize->handle, int(std::lround((content.right - content.left) * scale)),
                          int(std::lround((content.bottom - content.top) * scale)));
    // The ports the host shows may be older than what the effect set itself (a learned controller, a
    // published tempo): the plug-in answers with every value.
    Send(mUris.refresh, nullptr);
    return true;
}

// Runs for a failed Open too, hence the null checks. The sink goes first, so closing the view
// cannot call back into a half-destroyed object; the view goes before the window and the unit it
// was created with.
Ui::~Ui()
{
    if (mProxy) mProxy->SetSink(nullptr);
    if (mView) CloseComponent(mView);
    if (mWindow) {
        // Xlib's error handler is shared by the whole process, so the previous one is put back as
        // soon as the window is released.
        XErrorHandler previous = XSetErrorHandler(IgnoreXError);
        ReleaseWindow(mWindow);
        XSetErrorHandler(previous);
    }
    if (mUnit) CloseComponent(mUnit);
}

void Ui::ParameterSet(AudioUnitParameterID id, Float32 value)
{
    // Parameter ids below kParameterPorts double as port indices. Format 0 marks the buffer as a
    // plain float; ids beyond that have no port and are dropped.
    if (id < kParameterPorts) mWrite(mController, id, sizeof value, 0, &value);
}

void Ui::PropertySet(AudioUnitPropertyID id, SInt32 value)
{
    // These properties have no port, so they travel as messages. Only MIDI learn carries a value;
    // other properties are not forwarded.
    switch (id) {
    case kProperty_Sync: Send(mUris.realign, nullptr); break;
    case kProperty_Phase: Send(mUris.phaseRestart, nullptr); break;
    case kProperty_MidiLearn: Send(mUris.midiLearn, &value); break;
    default: break;
    }
}

void Ui::Send(LV2_URID type, const int32_t* parameter)
{
    // Aligned to 8 bytes as atoms require. The largest message here is 40 bytes: 16 for the
    // object's header, 8 for the property's key and context, 16 for the padded int.
    alignas(8) uint8_t buffer[128];
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, mMap);
    lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
    LV2_Atom_Forge_Frame frame;
    if (!lv2_atom_forge_object(&forge, &frame, 0, type)) return;
    if (parameter) {
        lv2_atom_forge_key(&forge, mUris.parameter);
        lv2_atom_forge_int(&forge, *parameter);
    }
    lv2_atom_forge_pop(&forge, &frame);
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
    // An atom's size field leaves out its own 8-byte header, so that is added: a message without a
    // parameter has size 8 and is written as 16 bytes.
    mWrite(mController, kPortControl, uint32_t(sizeof(LV2_Atom) + atom->size), mUris.atomEventTransfer, buffer);
}

void Ui::Gesture(void* ui, ComponentInstance, const AudioUnitParameter* parameter, AudioUnitCarbonViewEventID event,
                 const void*)
{
    auto* self = static_cast<Ui*>(ui);
    // Parameters without a port are skipped, because the host's touch call names a port.
    // Mouse-down reports a grab, and any other event reports a release.
    if (!self->mTouch || !parameter || parameter->mParameterID >= kParameterPorts) return;
    self->mTouch->touch(self->mTouch->handle, parameter->mParameterID,
                        event == kAudioUnitCarbonViewEvent_MouseDownInControl);
}

void Ui::PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    if (!buffer) return;
    // Format 0 is a float control value; the other format accepted is an atom from the notify
    // port. Anything else is ignored.
    if (format == 0) {
        if (port < kParameterPorts && size == sizeof(float)) {
            float value;
            std::memcpy(&value, buffer, sizeof value);
            // Goes to the proxy as a change made by the host, not as an edit of the user's.
            mProxy->HostChangedParameter(port, value);
        }
    } else if (format == mUris.atomEventTransfer && port == kPortNotify && size >= sizeof(LV2_Atom)) {
        Notified(static_cast<const LV2_Atom*>(buffer), size);
    }
}

// One message of the plug-in's notify output: a parameter the effect changed itself, or the MIDI-learn state.
void Ui::Notified(const LV2_Atom* atom, uint32_t size)
{
    // PortEvent has checked that size covers the atom header, so the subtraction cannot wrap. The
    // body must fit in what was delivered and be long enough to hold an object's id and type.
    if (atom->size > size - sizeof(LV2_Atom) || atom->size < sizeof(LV2_Atom_Object_Body)) return;
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, mMap);
    if (!lv2_atom_forge_is_object_type(&forge, atom->type)) return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    const LV2_Atom* parameter = nullptr;
    const LV2_Atom* value = nullptr;
    const LV2_Atom* controllers = nullptr;
    // Keys that the object lacks leave their pointers null, which the checks below rely on. The
    // closing 0 ends the argument list.
    lv2_atom_object_get(object, mUris.parameter, &parameter, mUris.value, &value, mUris.controllers, &controllers, 0);
    // Both message kinds need an int parameter. A change requires it to be non-negative, whereas
    // the MIDI-learn state passes it on as it is, negative values included.
    if (!parameter || parameter->type != mUris.atomInt || parameter->size < sizeof(int32_t)) return;
    const int32_t id = reinterpret_cast<const LV2_Atom_Int*>(parameter)->body;
    if (object->body.otype == mUris.parameterChange) {
        if (id >= 0 && value && value->type == mUris.atomFloat && value->size >= sizeof(float))
            mProxy->HostChangedParameter(AudioUnitParameterID(id), reinterpret_cast<const LV2_Atom_Float*>(value)->body);
    } else if (object->body.otype == mUris.midiLearn) {
        mProxy->HostChangedMidiLearn(id);
        if (controllers) LearnTableNotified(controllers);
    }
}

// The controllers' bindings of a kordel:MidiLearn: taken whole or not at all.
void Ui::LearnTableNotified(const LV2_Atom* controllers)
{
    static_assert(KordelUiProxy::kControllers == kMidiControllers, "one table size on both sides");
    // The size must match exactly, since the copy below reads a full table whatever the atom
    // claims.
    if (controllers->type != mUris.atomVector ||
        controllers->size != sizeof(LV2_Atom_Vector_Body) + kMidiControllers * sizeof(int32_t))
        return;
    const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(controllers);
    if (vector->body.child_type != mUris.atomInt || vector->body.child_size != sizeof(int32_t)) return;
    int32_t bindings[kMidiControllers];
    std::memcpy(bindings, vector + 1, sizeof bindings);
    SInt16 table[kMidiControllers];
    // An id outside 0 to kCount - 1 becomes -1, so one odd entry does not discard the table, and
    // the narrowing to 16 bits happens after the range check.
    for (uint32_t cc = 0; cc < kMidiControllers; ++cc)
        table[cc] = bindings[cc] >= 0 && bindings[cc] < int32_t(KordelUiProxy::kCount) ? SInt16(bindings[cc]) : SInt16(-1);
    mProxy->HostChangedLearnTable(table);
}

int Ui::Idle()
{
    // Both calls handle what is pending and return; the zero timeout keeps the host's thread from
    // waiting.
    KWindowX11ProcessEvents();
    KRunLoopRunOnce(KRunLoopGetCurrent(), 0);
    // Non-zero tells the host that the user closed the window. An embedded interface never reports
    // this, because mShown stays false for it.
    return mShown && !IsWindowVisible(mWindow) ? 1 : 0;
}

void Ui::Show()
{
    ShowWindow(mWindow);
    mShown = mOwnWindow;
}

void Ui::Hide()
{
    // Cleared before hiding, otherwise the next Idle would take the hidden window for one the user
    // closed.
    mShown = false;
    if (mOwnWindow) HideWindow(mWindow);
}

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    const Lv2Log log("kordel_lv2ui", features);
    // One interface serves all the bundle's plug-ins, so the URI decides which row is edited. A
    // null or foreign URI finds no row.
    const Lv2PluginRow* plugin = FindLv2Plugin(pluginUri);
    if (!plugin) {
        log.Error(std::string("this interface is for the plug-ins of its bundle, not ") + (pluginUri ? pluginUri : "(none)"));
        return nullptr;
    }
    // Both are used later without a check. The controller is not tested, as it is an opaque value
    // merely handed back to the host.
    if (!write || !widget) {
        log.Error("the host gave no write function or no place for the widget");
        return nullptr;
    }
    std::unique_ptr<Ui> ui(new (std::nothrow) Ui(*plugin, write, controller, log));
    // On failure the unique_ptr destroys the partly opened Ui, and null tells the host there is no
    // interface.
    if (!ui || !ui->Open(bundlePath, features, widget)) return nullptr;
    // From here the host owns the Ui, until it calls Cleanup.
    return ui.release();
}

void Cleanup(LV2UI_Handle handle) { delete static_cast<Ui*>(handle); }

void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    static_cast<Ui*>(handle)->PortEvent(port, size, format, buffer);
}

int Idle(LV2UI_Handle handle) { return static_cast<Ui*>(handle)->Idle(); }

int Show(LV2UI_Handle handle)
{
    static_cast<Ui*>(handle)->Show();
    return 0;
}

int Hide(LV2UI_Handle handle)
{
    static_cast<Ui*>(handle)->Hide();
    return 0;
}

const void* ExtensionData(const char* uri)
{
    // Static because the host keeps the returned pointers. The names inside are the free functions
    // above, which forward to the Ui.
    static const LV2UI_Idle_Interface idle = {Idle};
    static const LV2UI_Show_Interface show = {Show, Hide};
    if (uri && !std::strcmp(uri, LV2_UI__idleInterface)) return &idle;
    if (uri && !std::strcmp(uri, LV2_UI__showInterface)) return &show;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, Instantiate, Cleanup, PortEvent, ExtensionData};

}  // namespace

// Hosts count the index up from 0 until they get null, so the single descriptor ends the listing
// at 1.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
