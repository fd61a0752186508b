// View classes and objects, the view tree, geometry, states, values, properties, control data, hit
// testing, regions and keyboard focus.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/draw/DrawInternal.h"
#include "platform/views/ViewInternal.h"

namespace {

// Views enter this set in NewView and leave it in DisposeControl. Membership is tested on the
// pointer value alone, so a handle can be checked before anything is read through it.
std::set<const KView*>& LiveViews()
{
    static std::set<const KView*> views;
    return views;
}

// Keys are the class IDs as UTF-8, so two CFStrings with equal text name the same class. The map
// owns its records: registering allocates them and unregistering deletes them.
std::map<std::string, KHIObjectClass*>& Classes()
{
    static auto& classes = *new std::map<std::string, KHIObjectClass*>;  // lives as long as the process
    return classes;
}

// A view without a window counts as composited, so its frame is relative to its parent. In a
// window that is not compositing, frames hold window coordinates. The geometry code below branches
// on this.
bool Composited(const KView* v) { return !v->window || v->window->Compositing(); }
bool IsStandard(const KView* v) { return v->standardKind != 0; }

// Clears the window's plain pointers to a view that is leaving it, so v->window must still be the
// old window when this runs.
void Forget(KView* v)
{
    KWindow* w = v->window;
    if (!w) return;
    if (w->focus == v) w->focus = nullptr;
    if (w->tracked == v) w->tracked = nullptr;
}

}  // namespace

namespace kview {

// Both creation paths start here. The target needs its pointer back to the view before events can
// be sent to it, and until the view is in LiveViews the public calls treat it as dead.
KView* NewView()
{
    auto* v = new KView;
    v->target.kind = KEventTarget::kView;
    v->target.view = v;
    LiveViews().insert(v);
    return v;
}

// The order of the tests matters: the set lookup has to succeed before view->alive may be read,
// because the pointer may refer to a deleted view.
bool ViewAlive(const KView* view) { return view && LiveViews().count(view) && view->alive; }

// Adds up the origins of the ancestors, the root's included. A view at (5, 5) in a parent at (10,
// 20) under a root at (0, 0) comes out at (15, 25), with its own size unchanged. Without
// compositing the stored frame is already the answer.
HIRect WindowFrame(const KView* v)
{
    if (!Composited(v)) return v->frame;
    HIRect r = v->frame;
    for (const KView* p = v->parent; p; p = p->parent) {
        r.origin.x += p->frame.origin.x;
        r.origin.y += p->frame.origin.y;
    }
    return r;
}

// One hidden ancestor hides the whole branch, whatever the view's own flag says.
bool EffectivelyVisible(const KView* v)
{
    for (; v; v = v->parent)
        if (!v->visible) return false;
    return true;
}

namespace {
// Children are tried from last to first because the end of the list is the front of the stacking
// order. A view is tested before its children, so a child sticking out of its parent cannot be hit
// in the part outside.
KView* Deepest(KView* v, HIPoint p)
{
    if (!v->visible || !CGRectContainsPoint(WindowFrame(v), p)) return nullptr;
    for (auto it = v->children.rbegin(); it != v->children.rend(); ++it)
        if (KView* hit = Deepest(*it, p)) return hit;
    return v;
}
}  // namespace

// A point outside the visible views still yields the root, so the result is null only when there
// is no window or no root. Callers wanting a real control compare the result with the root.
KView* ViewAt(KWindow* window, HIPoint p)
{
    if (!window || !window->root) return nullptr;
    KView* hit = Deepest(window->root, p);
    return hit ? hit : window->root;
}

// Events carry points relative to the view in a compositing window and relative to the window
// otherwise, the same convention as the frames.
HIPoint ToEventCoordinates(KView* view, HIPoint p)
{
    if (!Composited(view)) return p;
    HIRect f = WindowFrame(view);
    return HIPoint{p.x - f.origin.x, p.y - f.origin.y};
}

// The early return relies on a tree sharing one window: if the top already has it, the views below
// are taken to have it too and no events go out.
void SetWindowOfTree(KView* view, KWindow* window)
{
    if (view->window == window) return;
    WindowRef old = view->window;
    // This has to come before the assignment below, since Forget looks up the focus and tracking
    // pointers through view->window.
    Forget(view);
    view->window = window;
    Notify(view, kEventControlOwningWindowChanged, [&](EventRef e) {
        Set(e, kEventParamControlOriginalOwningWindow, typeWindowRef, old);
        Set(e, kEventParamControlCurrentOwningWindow, typeWindowRef, window);
    });
    // Iterates over a copy because the handlers run by these notifications may add or remove
    // subviews, which would invalidate iterators into the real list.
    for (KView* c : std::vector<KView*>(view->children)) SetWindowOfTree(c, window);
}

// Without a window the flag is still set, but no redraw is scheduled. Apart from null the pointer
// is not checked, so callers must pass a view that can still be read.
void Invalidate(KView* view)
{
    if (!view) return;
    view->needsDisplay = true;
    if (view->window) ScheduleRedraw(view->window);
}

}  // namespace kview

using namespace kview;

// ---------------------------------------------------------------------------------------------------------
// Classes.

OSStatus HIObjectRegisterSubclass(CFStringRef classID, CFStringRef, OptionBits, EventHandlerUPP constructProc,
                                  UInt32 numEvents, const EventTypeSpec* eventList, void* constructData,
                                  HIObjectClassRef* outClassRef)
{
    std::string id = ToUTF8(classID);
    // An empty event list is allowed, but a non-zero count with no list is not, because the range
    // copy below would read through null.
    if (id.empty() || !constructProc || (numEvents && !eventList)) return paramErr;
    if (Classes().count(id)) return hiObjectClassExistsErr;
    auto* c = new KHIObjectClass;
    // The record holds its own copy of the ID, which HIObjectUnregisterClass releases.
    c->classID = CFStringCreateCopy(nullptr, classID);
    c->proc = constructProc;
    c->constructData = constructData;
    c->events.assign(eventList, eventList + numEvents);
    Classes()[id] = c;
    if (outClassRef) *outClassRef = c;
    return noErr;
}

// The handle is compared with the stored pointers and read only once it is found, so an unknown
// one gives an error. Existing views hold their own copies of the class ID and the proc pointer,
// so they do not look at the deleted record.
OSStatus HIObjectUnregisterClass(HIObjectClassRef classRef)
{
    if (!classRef) return paramErr;
    for (auto it = Classes().begin(); it != Classes().end(); ++it)
        if (it->second == classRef) {
            Classes().erase(it);
            CFRelease(classRef->classID);
            delete classRef;
            return noErr;
        }
    return hiObjectClassNotFoundErr;
}

bool KHIObjectIsClassRegistered(CFStringRef classID) { return Classes().count(ToUTF8(classID)) != 0; }

OSStatus HIObjectCreate(CFStringRef classID, EventRef constructData, HIObjectRef* outObject)
{
    return CreateWithSetup(classID, {}, outObject, constructData);
}

// Creation has two phases: the class proc first constructs its instance, then setup configures the
// view, then the initialize event runs with both in place. The output stays null unless the whole
// sequence succeeds.
OSStatus kview::CreateWithSetup(CFStringRef classID, const std::function<void(KView*)>& setup, KView** outObject,
                                EventRef constructData)
{
    if (!outObject) return paramErr;
    *outObject = nullptr;
    std::string id = ToUTF8(classID);
    // The plain view class is built in, so it needs no registration, no class proc and no
    // construct or initialize event.
    if (id == ToUTF8(kHIViewClassID)) {
        KView* v = NewView();
        v->standardKind = kControlKindHIView;
        v->classID = CFStringCreateCopy(nullptr, classID);
        if (setup) setup(v);
        *outObject = v;
        return noErr;
    }
    auto it = Classes().find(id);
    if (it == Classes().end()) return hiObjectClassNotFoundErr;
    KHIObjectClass* cls = it->second;
    DispatchScope scope;
    KView* v = NewView();
    v->classID = CFStringCreateCopy(nullptr, classID);
    v->classProc = cls->proc;
    v->features = kControlSupportsDataAccess | kControlSupportsGetRegion;

    EventRef construct = nullptr;
    CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectConstruct, 0, 0, &construct);
    HIObjectRef self = v;
    // The same parameter name is used in both directions. It goes in as typeHIObjectRef holding
    // the view, and the proc is expected to set it as typeVoidPtr holding its own instance data.
    Set(construct, kEventParamHIObjectInstance, typeHIObjectRef, self);
    KEventHandlerCall call;
    // The proc is called directly because it is not installed as a handler yet; it cannot be,
    // since its handler data is the instance this call produces.
    OSStatus err = cls->proc(&call, construct, cls->constructData);
    void* instance = nullptr;
    // A proc that reports success without handing back an instance counts as a failure.
    if (err == noErr && !Get(construct, kEventParamHIObjectInstance, typeVoidPtr, &instance)) err = eventInternalErr;
    ReleaseEvent(construct);
    // Neither instance nor classHandler has been assigned yet, so the disposal here does not send
    // a destruct event to a class that failed to construct.
    if (err != noErr) {
        DisposeControl(v);
        return err;
    }
    v->instance = instance;
    InstallEventHandler(&v->target, cls->proc, ItemCount(cls->events.size()), cls->events.data(), instance,
                        &v->classHandler);
    // Runs after construction and before initialization, so the initialize handler finds the view
    // already configured.
    if (setup) setup(v);
    // A caller's event is retained and reused, which keeps its extra parameters available to the
    // initialize handler. The retain, or the creation on the next line, is balanced by the one
    // ReleaseEvent below.
    EventRef init = constructData ? RetainEvent(constructData) : nullptr;
    if (!init) CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &init);
    // The caller's own event object is relabelled here, so it leaves this function as an
    // initialize event whatever it was before.
    init->eventClass = kEventClassHIObject;
    init->eventKind = kEventHIObjectInitialize;
    err = SendEventToEventTargetWithOptions(init, &v->target, kEventTargetDontPropagate);
    ReleaseEvent(init);
    // Handling initialize is optional, so eventNotHandledErr counts as success. On a real failure
    // the instance exists, and DisposeControl sends the destruct event that lets the class free
    // it.
    if (err != noErr && err != eventNotHandledErr) {
        DisposeControl(v);
        return err;
    }
    *outObject = v;
    return noErr;
}

// The ID must match exactly; there is no walk through base classes. A plain view matches its own
// ID but has been given no instance.
void* HIObjectDynamicCast(HIObjectRef object, CFStringRef classID)
{
    if (!ViewAlive(object) || !object->classID || !classID) return nullptr;
    return CFEqual(object->classID, classID) ? object->instance : nullptr;
}

CFStringRef HIObjectCopyClassID(HIObjectRef object)
{
    return ViewAlive(object) && object->classID ? CFStringCreateCopy(nullptr, object->classID) : nullptr;
}

bool KHIViewIsAlive(HIViewRef view) { return ViewAlive(view); }

// ---------------------------------------------------------------------------------------------------------
// The tree.

HIViewRef HIViewGetRoot(WindowRef window) { return KWindowIsAlive(window) ? window->root : nullptr; }
OSStatus GetRootControl(WindowRef window, ControlRef* out)
{
    if (!out || !KWindowIsAlive(window)) return errInvalidWindowRef;
    *out = window->root;
    return noErr;
}

// Unlinks the view from its parent but leaves v->window alone, so callers that keep the view must
// follow with SetWindowOfTree. The redraw is requested while the parent is still known, to repaint
// the uncovered area.
static void Detach(KView* v)
{
    if (!v->parent) return;
    auto& sib = v->parent->children;
    sib.erase(std::remove(sib.begin(), sib.end(), v), sib.end());
    if (v->parent->window) ScheduleRedraw(v->parent->window);
    v->parent = nullptr;
}

// A tree moving between the two kinds of geometry: the moved view keeps its numbers, the views inside it are
// converted so that they keep their places relative to it.
static void InsideToWindowCoordinates(KView* v)
{
    // The child is converted before the recursion, because its new window position is the offset
    // for its own children. With v at 10, a child at 5 and a grandchild at 2, the child becomes 15
    // and the grandchild 17.
    for (KView* c : v->children) {
        c->frame.origin.x += v->frame.origin.x;
        c->frame.origin.y += v->frame.origin.y;
        InsideToWindowCoordinates(c);
    }
}

// The inverse needs the opposite order: the recursion runs while the child still has its window
// position. The grandchild at 17 becomes 17 - 15 = 2, and then the child at 15 becomes 15 - 10 =
// 5.
static void InsideToParentCoordinates(KView* v)
{
    for (KView* c : v->children) {
        InsideToParentCoordinates(c);
        c->frame.origin.x -= v->frame.origin.x;
        c->frame.origin.y -= v->frame.origin.y;
    }
}

// Must run before the view's window changes, because the old kind of geometry is read from it. A
// null destination counts as parent-relative, in line with Composited.
static void ChangeGeometry(KView* v, KWindow* to)
{
    bool wasWindowCoordinates = !Composited(v), willBe = to && !to->Compositing();
    if (wasWindowCoordinates == willBe) return;
    if (willBe)
        InsideToWindowCoordinates(v);
    else
        InsideToParentCoordinates(v);
}

OSStatus HIViewAddSubview(HIViewRef parent, HIViewRef child)
{
    if (!ViewAlive(parent) || !ViewAlive(child) || parent == child) return paramErr;
    // Adding a view below itself would close a loop, and the walks along parent and children would
    // not end.
    for (KView* p = parent; p; p = p->parent)
        if (p == child) return paramErr;
    // The geometry is converted first, while the child still belongs to its old window. The child
    // is then unlinked, linked in and told about its new window, so handlers of that event see it
    // in its new place.
    ChangeGeometry(child, parent->window);
    Detach(child);
    child->parent = parent;
    // The end of the list is the front, so a new subview covers its siblings. Adding a view again
    // to the parent it already has brings it to the front.
    parent->children.push_back(child);
    SetWindowOfTree(child, parent->window);
    Invalidate(child);
    return noErr;
}

// The view is not disposed of. It survives without a window, with its subviews' frames turned back
// to parent-relative ones, and can be added elsewhere.
OSStatus HIViewRemoveFromSuperview(HIViewRef view)
{
    if (!ViewAlive(view)) return paramErr;
    ChangeGeometry(view, nullptr);
    Detach(view);
    SetWindowOfTree(view, nullptr);
    return noErr;
}

OSStatus EmbedControl(ControlRef control, ControlRef container) { return HIViewAddSubview(container, control); }
HIViewRef HIViewGetSuperview(HIViewRef view) { return ViewAlive(view) ? view->parent : nullptr; }
// A view at the top of its tree gives an error, but the output has then been set to null as well.
OSStatus GetSuperControl(ControlRef control, ControlRef* out)
{
    if (!ViewAlive(control) || !out) return paramErr;
    *out = control->parent;
    return control->parent ? OSStatus(noErr) : OSStatus(errControlIsNotEmbedder);
}
HIViewRef HIViewGetFirstSubview(HIViewRef v) { return ViewAlive(v) && !v->children.empty() ? v->children.front() : nullptr; }
HIViewRef HIViewGetLastSubview(HIViewRef v) { return ViewAlive(v) && !v->children.empty() ? v->children.back() : nullptr; }
// Siblings are ordered back to front, so a step of 1 goes towards the front. Stepping past either
// end gives null instead of wrapping; the index is signed so that -1 can be recognised.
static HIViewRef Sibling(HIViewRef v, int step)
{
    if (!ViewAlive(v) || !v->parent) return nullptr;
    auto& s = v->parent->children;
    auto it = std::find(s.begin(), s.end(), v);
    long i = long(it - s.begin()) + step;
    return (i >= 0 && i < long(s.size())) ? s[size_t(i)] : nullptr;
}
HIViewRef HIViewGetNextView(HIViewRef v) { return Sibling(v, 1); }
HIViewRef HIViewGetPreviousView(HIViewRef v) { return Sibling(v, -1); }
OSStatus CountSubControls(ControlRef c, UInt16* out)
{
    if (!ViewAlive(c) || !out) return paramErr;
    *out = UInt16(c->children.size());
    return noErr;
}
// Indexes start at 1: index 1 is children[0], the rearmost subview, and an index equal to the
// count is the frontmost.
OSStatus GetIndexedSubControl(ControlRef c, UInt16 index, ControlRef* out)
{
    if (!ViewAlive(c) || !out || index < 1 || index > c->children.size()) return paramErr;
    *out = c->children[index - 1u];
    return noErr;
}

// With no other view, the operation refers to the whole stack: above means the front, and other
// values mean the back.
OSStatus HIViewSetZOrder(HIViewRef view, HIViewZOrderOp op, HIViewRef other)
{
    if (!ViewAlive(view) || !view->parent) return paramErr;
    auto& s = view->parent->children;
    // Checked before the list is touched, so a refused call leaves the order as it was.
    if (other && (!ViewAlive(other) || other->parent != view->parent || other == view)) return paramErr;
    s.erase(std::remove(s.begin(), s.end(), view), s.end());
    if (!other) {
        if (op == kHIViewZOrderAbove)
            s.push_back(view);
        else
            s.insert(s.begin(), view);
    } else {
        // The position is looked up after the erase, which invalidates earlier iterators and
        // shifts the items. Moving A above B in [A, B, C] leaves [B, C] first and then gives [B,
        // A, C].
        auto it = std::find(s.begin(), s.end(), other);
        s.insert(op == kHIViewZOrderAbove ? it + 1 : it, view);
    }
    Invalidate(view);
    return noErr;
}

// Subviews go first, then the class is told, then the links to the window and parent are cut, and
// last the owned strings are released. A handle that is already dead is ignored, so disposing of
// it twice does no more work.
void DisposeControl(ControlRef control)
{
    if (!ViewAlive(control) || !control->alive) return;
    DispatchScope scope;
    KView* v = control;
    // A copy is needed because each disposed child removes itself from v->children.
    for (KView* c : std::vector<KView*>(v->children)) DisposeControl(c);
    // The destruct event is sent while the view is still alive and linked, so the class proc can
    // use it normally while freeing its instance.
    if (v->instance || v->classHandler) {
        EventRef destruct = nullptr;
        CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectDestruct, 0, 0, &destruct);
        SendEventToEventTargetWithOptions(destruct, &v->target, kEventTargetDontPropagate);
        ReleaseEvent(destruct);
    }
    DisposeStandard(v);
    // Forget needs v->window and Detach needs v->parent, so both run before the view is marked
    // dead and its target is destroyed.
    Forget(v);
    Detach(v);
    v->alive = false;
    LiveViews().erase(v);
    DestroyTarget(&v->target);
    if (v->title) CFRelease(v->title);
    if (v->text) CFRelease(v->text);
    if (v->classID) CFRelease(v->classID);
    // The memory is handed to Defer instead of being freed here, because handlers further up the
    // stack may still hold the pointer.
    Defer([v] { delete v; });
}

WindowRef GetControlOwner(ControlRef control) { return ViewAlive(control) ? control->window : nullptr; }
WindowRef HIViewGetWindow(HIViewRef view) { return GetControlOwner(view); }

OSStatus HIViewSetID(HIViewRef view, HIViewID id)
{
    if (!ViewAlive(view)) return paramErr;
    view->id = id;
    return noErr;
}
OSStatus HIViewGetID(HIViewRef view, HIViewID* out)
{
    if (!ViewAlive(view) || !out) return paramErr;
    *out = view->id;
    return noErr;
}
OSStatus SetControlID(ControlRef c, const ControlID* id) { return id ? HIViewSetID(c, *id) : paramErr; }
OSStatus GetControlID(ControlRef c, ControlID* out) { return HIViewGetID(c, out); }

// Searches depth first, looking through one child's whole subtree before the next sibling. With
// duplicate IDs the first in that order wins. The starting view itself is not compared.
static KView* FindIn(KView* v, HIViewID id)
{
    for (KView* c : v->children) {
        if (c->id.signature == id.signature && c->id.id == id.id) return c;
        if (KView* f = FindIn(c, id)) return f;
    }
    return nullptr;
}

OSStatus HIViewFindByID(HIViewRef start, HIViewID id, HIViewRef* out)
{
    if (!ViewAlive(start) || !out) return paramErr;
    *out = FindIn(start, id);
    return *out ? OSStatus(noErr) : OSStatus(errUnknownControl);
}

// A window without a root is covered too: the null start is rejected by HIViewFindByID as a
// parameter error.
OSStatus GetControlByID(WindowRef window, const ControlID* id, ControlRef* out)
{
    if (!KWindowIsAlive(window) || !id || !out) return paramErr;
    return HIViewFindByID(window->root, *id, out);
}

// ---------------------------------------------------------------------------------------------------------
// Geometry.

OSStatus HIViewGetBounds(HIViewRef view, HIRect* out)
{
    // In a compositing window the bounds start at (0, 0). Otherwise they equal the frame, so
    // drawing and hit testing in bounds coordinates then work in window coordinates.
    if (!ViewAlive(view) || !out) return paramErr;
    *out = Composited(view) ? CGRectMake(0, 0, view->frame.size.width, view->frame.size.height) : view->frame;
    return noErr;
}

OSStatus HIViewGetFrame(HIViewRef view, HIRect* out)
{
    if (!ViewAlive(view) || !out) return paramErr;
    *out = view->frame;
    return noErr;
}

// Shifts the descendants but not v itself, whose frame the caller sets. Needed where frames are in
// window coordinates, since subviews would otherwise stay behind when their container moves.
static void MoveTree(KView* v, float dx, float dy)
{
    for (KView* c : v->children) {
        c->frame.origin.x += dx;
        c->frame.origin.y += dy;
        MoveTree(c, dx, dy);
    }
}

OSStatus HIViewSetFrame(HIViewRef view, const HIRect* frame)
{
    if (!ViewAlive(view) || !frame) return paramErr;
    // Negative sizes are folded over first: x 20 with width -10 becomes x 10 with width 10. The
    // comparison below then works on the normal form, and setting an equal frame sends no event.
    HIRect old = view->frame, now = CGRectStandardize(*frame);
    if (CGRectEqualToRect(old, now)) return noErr;
    if (!Composited(view)) MoveTree(view, now.origin.x - old.origin.x, now.origin.y - old.origin.y);
    // Stored before the notification, so a handler that asks for the frame gets the new one; the
    // old one travels in the event.
    view->frame = now;
    UInt32 attributes = 0;
    // Bit 1 means moved and bit 2 means resized, so a change of both gives 3.
    if (old.origin.x != now.origin.x || old.origin.y != now.origin.y) attributes |= 1;
    if (old.size.width != now.size.width || old.size.height != now.size.height) attributes |= 2;
    Notify(view, kEventControlBoundsChanged, [&](EventRef e) {
        Set(e, kEventParamAttributes, typeUInt32, attributes);
        Set(e, kEventParamOriginalBounds, typeHIRect, old);
        Set(e, kEventParamCurrentBounds, typeHIRect, now);
    });
    Invalidate(view);
    return noErr;
}

OSStatus HIViewMoveBy(HIViewRef view, float dx, float dy)
{
    if (!ViewAlive(view)) return paramErr;
    HIRect f = view->frame;
    f.origin.x += dx;
    f.origin.y += dy;
    return HIViewSetFrame(view, &f);
}

OSStatus HIViewPlaceInSuperviewAt(HIViewRef view, float x, float y)
{
    if (!ViewAlive(view)) return paramErr;
    HIRect f = view->frame;
    f.origin = {x, y};
    return HIViewSetFrame(view, &f);
}

// Edges are computed in floating point and then truncated. A frame at x 10.6 with width 5.6 gives
// left 10 and right 16, so the integer width is 6, not 5. A dead control gives an empty rectangle.
Rect* GetControlBounds(ControlRef control, Rect* out)
{
    if (!out) return out;
    *out = Rect{0, 0, 0, 0};
    if (!ViewAlive(control)) return out;
    const HIRect& f = control->frame;
    *out = Rect{int16_t(f.origin.y), int16_t(f.origin.x), int16_t(f.origin.y + f.size.height),
                int16_t(f.origin.x + f.size.width)};
    return out;
}

void SetControlBounds(ControlRef control, const Rect* r)
{
    if (!r) return;
    HIRect f = CGRectMake(r->left, r->top, r->right - r->left, r->bottom - r->top);
    HIViewSetFrame(control, &f);
}

// The numbers go straight into the frame origin, so they are relative to the parent in a
// compositing window and to the window otherwise.
void MoveControl(ControlRef control, SInt16 h, SInt16 v) { HIViewPlaceInSuperviewAt(control, h, v); }
void SizeControl(ControlRef control, SInt16 w, SInt16 h)
{
    if (!ViewAlive(control)) return;
    HIRect f = control->frame;
    f.size = {float(w), float(h)};
    HIViewSetFrame(control, &f);
}

// A null view stands for the window. The point goes up to window coordinates and then down into
// the target: (5, 5) in a view at (30, 40) is (35, 45) in the window and (25, 35) in a view at
// (10, 10).
OSStatus HIViewConvertPoint(HIPoint* io, HIViewRef from, HIViewRef to)
{
    if (!io || (from && !ViewAlive(from)) || (to && !ViewAlive(to))) return paramErr;
    KView* any = from ? from : to;
    // Without compositing the views share window coordinates, so there is nothing to convert. The
    // kind of window is taken from the source view, or from the target if there is no source.
    if (any && !Composited(any)) return noErr;
    if (from) {
        HIRect f = WindowFrame(from);
        io->x += f.origin.x;
        io->y += f.origin.y;
    }
    if (to) {
        HIRect f = WindowFrame(to);
        io->x -= f.origin.x;
        io->y -= f.origin.y;
    }
    return noErr;
}

// Conversion is a pure shift, so moving the origin is enough and the size stays.
OSStatus HIViewConvertRect(HIRect* io, HIViewRef from, HIViewRef to)
{
    if (!io) return paramErr;
    return HIViewConvertPoint(&io->origin, from, to);
}

OSStatus HIViewSetNeedsDisplay(HIViewRef view, Boolean needsDisplay)
{
    if (!ViewAlive(view)) return paramErr;
    // Clearing the flag does not withdraw a redraw that has already been scheduled for the window.
    if (needsDisplay)
        Invalidate(view);
    else
        view->needsDisplay = false;
    return noErr;
}
Boolean HIViewGetNeedsDisplay(HIViewRef view) { return ViewAlive(view) && view->needsDisplay; }

OSStatus HIViewDrawCGImage(CGContextRef context, const HIRect* rect, CGImageRef image)
{
    if (!context || !rect || !image) return paramErr;
    KCGContextDrawImageOriented(context, *rect, image, true);
    return noErr;
}

// ---------------------------------------------------------------------------------------------------------
// Visibility and states.

OSStatus HIViewSetVisible(HIViewRef view, Boolean visible)
{
    if (!ViewAlive(view)) return paramErr;
    // The cast folds non-zero Booleans to true, so a value such as 2 is not mistaken for a change.
    if (view->visible == bool(visible)) return noErr;
    view->visible = visible;
    Notify(view, kEventControlVisibilityChanged);
    if (view->window) ScheduleRedraw(view->window);
    return noErr;
}
// Takes the ancestors into account, unlike IsControlVisible below, which reports the control's own
// flag alone.
Boolean HIViewIsVisible(HIViewRef view) { return ViewAlive(view) && EffectivelyVisible(view); }
void ShowControl(ControlRef c) { HIViewSetVisible(c, true); }
void HideControl(ControlRef c) { HIViewSetVisible(c, false); }
OSStatus SetControlVisibility(ControlRef c, Boolean visible, Boolean) { return HIViewSetVisible(c, visible); }
Boolean IsControlVisible(ControlRef c) { return ViewAlive(c) && c->visible; }

// Changes and announces this control's flag alone. Subviews get no event, though IsControlActive
// reports them inactive because it checks the ancestors. Views of registered classes must ask for
// their own redraw; those with a standardKind are invalidated here.
static OSStatus SetActive(ControlRef c, bool active)
{
    if (!ViewAlive(c)) return paramErr;
    if (c->active == active) return noErr;
    c->active = active;
    Notify(c, active ? kEventControlActivate : kEventControlDeactivate);
    if (IsStandard(c)) Invalidate(c);
    return noErr;
}
OSStatus ActivateControl(ControlRef c) { return SetActive(c, true); }
OSStatus DeactivateControl(ControlRef c) { return SetActive(c, false); }
Boolean IsControlActive(ControlRef c)
{
    if (!ViewAlive(c)) return false;
    for (KView* v = c; v; v = v->parent)
        if (!v->active) return false;
    return true;
}

// Works like SetActive: the stored flag is the control's own, and the effective state comes from
// the walk in IsControlEnabled. Enabling a control inside a disabled container therefore leaves it
// effectively disabled.
static OSStatus SetEnabled(ControlRef c, bool enabled)
{
    if (!ViewAlive(c)) return paramErr;
    if (c->enabled == enabled) return noErr;
    c->enabled = enabled;
    Notify(c, kEventControlEnabledStateChanged);
    if (IsStandard(c)) Invalidate(c);
    return noErr;
}
OSStatus EnableControl(ControlRef c) { return SetEnabled(c, true); }
OSStatus DisableControl(ControlRef c) { return SetEnabled(c, false); }
Boolean IsControlEnabled(ControlRef c)
{
    if (!ViewAlive(c)) return false;
    for (KView* v = c; v; v = v->parent)
        if (!v->enabled) return false;
    return true;
}

void HiliteControl(ControlRef c, ControlPartCode part)
{
    // The highlight is stored unsigned, so the part is cast before comparing. A negative part
    // would otherwise not equal its stored form, and repeated calls would keep sending events.
    if (!ViewAlive(c) || c->hilite == UInt16(part)) return;
    ControlPartCode old = ControlPartCode(c->hilite);
    c->hilite = UInt16(part);
    Notify(c, kEventControlHiliteChanged, [&](EventRef e) {
        Set(e, kEventParamControlPreviousPart, typeControlPartCode, old);
        Set(e, kEventParamControlPart, typeControlPartCode, part);
    });
    if (IsStandard(c)) Invalidate(c);
}
UInt16 GetControlHilite(ControlRef c) { return ViewAlive(c) ? c->hilite : 0; }

// ---------------------------------------------------------------------------------------------------------
// Value, range, title, command.

SInt32 GetControl32BitValue(ControlRef c) { return ViewAlive(c) ? c->value : 0; }
void SetControl32BitValue(ControlRef c, SInt32 value)
{
    if (!ViewAlive(c)) return;
    // std::clamp requires its lower bound not to exceed the upper one, hence the inner max. In a
    // range of 0 to 10 a request for 25 becomes 10, and if the value was 10 already, nothing is
    // sent.
    value = std::clamp(value, c->minimum, std::max(c->minimum, c->maximum));
    if (value == c->value) return;
    c->value = value;
    Notify(c, kEventControlValueFieldChanged);
    if (IsStandard(c)) Invalidate(c);
}
SInt32 GetControl32BitMinimum(ControlRef c) { return ViewAlive(c) ? c->minimum : 0; }
SInt32 GetControl32BitMaximum(ControlRef c) { return ViewAlive(c) ? c->maximum : 0; }
// A minimum above the maximum drags the maximum along. With range 0 to 10 and value 3, a minimum
// of 5 lifts the value to 5, while a minimum of 20 gives the range 20 to 20 and the value 20.
void SetControl32BitMinimum(ControlRef c, SInt32 minimum)
{
    if (!ViewAlive(c)) return;
    c->minimum = minimum;
    if (c->maximum < minimum) c->maximum = minimum;
    // Setting the value to itself clamps it to the new range and sends the value event if that
    // changed it. The separate redraw below covers a change of range that leaves the value alone.
    SetControl32BitValue(c, c->value);
    if (IsStandard(c)) Invalidate(c);
}
// Mirrors the minimum: a maximum below it pulls it down, and the value is clamped again
// afterwards.
void SetControl32BitMaximum(ControlRef c, SInt32 maximum)
{
    if (!ViewAlive(c)) return;
    c->maximum = maximum;
    if (c->minimum > maximum) c->minimum = maximum;
    SetControl32BitValue(c, c->value);
    if (IsStandard(c)) Invalidate(c);
}

OSStatus SetControlTitleWithCFString(ControlRef c, CFStringRef title)
{
    if (!ViewAlive(c)) return paramErr;
    // The copy is made before the old title is released, so passing the control's own title string
    // works. A null title is stored as an empty string.
    CFStringRef copy = title ? CFStringCreateCopy(nullptr, title) : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    if (c->title) CFRelease(c->title);
    c->title = copy;
    Notify(c, kEventControlTitleChanged);
    if (IsStandard(c)) Invalidate(c);
    return noErr;
}

// The caller owns the returned string and must release it. A control without a title gives an
// empty string, not null.
OSStatus CopyControlTitleAsCFString(ControlRef c, CFStringRef* out)
{
    if (!ViewAlive(c) || !out) return paramErr;
    *out = c->title ? CFStringCreateCopy(nullptr, c->title) : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    return noErr;
}

OSStatus SetControlCommandID(ControlRef c, UInt32 command)
{
    if (!ViewAlive(c)) return paramErr;
    c->command = command;
    return noErr;
}
OSStatus GetControlCommandID(ControlRef c, UInt32* out)
{
    if (!ViewAlive(c) || !out) return paramErr;
    *out = c->command;
    return noErr;
}

OSStatus GetControlKind(ControlRef c, ControlKind* out)
{
    // The kind is asked for as control data, so a class can answer for itself through its get-data
    // handler before the standard answer is used.
    if (!out) return paramErr;
    return GetControlData(c, 0, kControlKindTag, sizeof(ControlKind), out, nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Properties and data.

OSStatus kview::SetProperty(Properties& p, OSType creator, OSType tag, ByteCount size, const void* data)
{
    // Null data is accepted with size 0, which stores an empty value. That differs from having no
    // property, because a later lookup finds it.
    if (size && !data) return paramErr;
    const uint8_t* b = static_cast<const uint8_t*>(data);
    p[{creator, tag}] = std::vector<uint8_t>(b, b + size);
    return noErr;
}

OSStatus kview::GetProperty(const Properties& p, OSType creator, OSType tag, ByteCount bufferSize,
                            ByteCount* actualSize, void* buffer, OSStatus notFound)
{
    auto it = p.find({creator, tag});
    if (it == p.end()) return notFound;
    // The size is reported before the buffer is checked, so a caller whose buffer is too small
    // gets errDataSizeMismatch together with the size it needs. A larger buffer is fine; the
    // stored bytes alone are copied.
    if (actualSize) *actualSize = it->second.size();
    if (bufferSize < it->second.size()) return errDataSizeMismatch;
    if (buffer && !it->second.empty()) std::memcpy(buffer, it->second.data(), it->second.size());
    return noErr;
}

OSStatus kview::GetPropertySize(const Properties& p, OSType creator, OSType tag, ByteCount* out, OSStatus notFound)
{
    if (!out) return paramErr;
    auto it = p.find({creator, tag});
    if (it == p.end()) return notFound;
    *out = it->second.size();
    return noErr;
}

OSStatus SetControlProperty(ControlRef c, OSType creator, OSType tag, ByteCount size, const void* data)
{
    return ViewAlive(c) ? SetProperty(c->properties, creator, tag, size, data) : OSStatus(paramErr);
}

OSStatus GetControlProperty(ControlRef c, OSType creator, OSType tag, ByteCount bufferSize, ByteCount* actualSize,
                            void* buffer)
{
    if (!ViewAlive(c)) return paramErr;
    // The shared helper takes its not-found code from the caller, so each kind of property owner
    // can report its own error.
    return GetProperty(c->properties, creator, tag, bufferSize, actualSize, buffer, controlPropertyNotFoundErr);
}

OSStatus GetControlPropertySize(ControlRef c, OSType creator, OSType tag, ByteCount* out)
{
    if (!ViewAlive(c)) return paramErr;
    return GetPropertySize(c->properties, creator, tag, out, controlPropertyNotFoundErr);
}

OSStatus RemoveControlProperty(ControlRef c, OSType creator, OSType tag)
{
    if (!ViewAlive(c)) return paramErr;
    return c->properties.erase({creator, tag}) ? OSStatus(noErr) : OSStatus(controlPropertyNotFoundErr);
}

// The view's handlers are asked first, and the standard implementation is used only if they leave
// the event unhandled. Other results, errors included, are final.
OSStatus SetControlData(ControlRef c, ControlPartCode part, ResType tag, ByteCount size, const void* data)
{
    if (!ViewAlive(c)) return errUnknownControl;
    EventRef e = NewControlEvent(kEventControlSetData, c);
    Set(e, kEventParamControlPart, typeControlPartCode, part);
    Set(e, kEventParamControlDataTag, typeUInt32, tag);
    Set(e, kEventParamControlDataBufferSize, typeSInt32, SInt32(size));
    // The event carries the caller's pointer and not a copy of the bytes, so a handler that wants
    // to keep the data must copy it. The cast is there because the parameter type is not const.
    void* ptr = const_cast<void*>(data);
    Set(e, kEventParamControlDataBuffer, typePtr, ptr);
    OSStatus r = SendToView(c, e, kEventTargetDontPropagate);
    ReleaseEvent(e);
    // Handlers can dispose of the control, so it is checked again before the standard code touches
    // it.
    if (r == eventNotHandledErr) r = ViewAlive(c) ? StandardSetData(c, part, tag, size, data) : errUnknownControl;
    return r;
}

OSStatus GetControlData(ControlRef c, ControlPartCode part, ResType tag, ByteCount bufferSize, void* buffer,
                        ByteCount* actualSize)
{
    if (!ViewAlive(c)) return errUnknownControl;
    // -1 marks that the handler reported no size. The handler gets the address of this variable
    // and writes through it, or gets null if the caller did not ask for the size.
    Size outSize = -1;
    Size* outPtr = actualSize ? &outSize : nullptr;
    EventRef e = NewControlEvent(kEventControlGetData, c);
    Set(e, kEventParamControlPart, typeControlPartCode, part);
    Set(e, kEventParamControlDataTag, typeUInt32, tag);
    Set(e, kEventParamControlDataBufferSize, typeSInt32, SInt32(bufferSize));
    Set(e, kEventParamControlDataBuffer, typePtr, buffer);
    Set(e, kEventParamControlDataOutSize, typePtr, outPtr);
    OSStatus r = SendToView(c, e, kEventTargetDontPropagate);
    ReleaseEvent(e);
    if (r == eventNotHandledErr) return ViewAlive(c) ? StandardGetData(c, part, tag, bufferSize, buffer, actualSize) : errUnknownControl;
    // If a handler succeeds without giving a size, the buffer is taken to have been filled
    // completely. With a 16-byte buffer the caller is told 16, or 4 if the handler wrote 4.
    if (actualSize && r == noErr) *actualSize = outSize >= 0 ? ByteCount(outSize) : bufferSize;
    return r;
}

OSStatus GetControlDataSize(ControlRef c, ControlPartCode part, ResType tag, ByteCount* out)
{
    if (!out) return paramErr;
    // A null buffer of size 0 asks for the size alone, so handlers of get-data must cope with that
    // form.
    return GetControlData(c, part, tag, 0, nullptr, out);
}

OSStatus HIViewChangeFeatures(HIViewRef view, UInt32 set, UInt32 clear)
{
    if (!ViewAlive(view)) return paramErr;
    // Clearing is applied last, so a bit named in both masks ends up off.
    view->features = (view->features | set) & ~clear;
    return noErr;
}
OSStatus GetControlFeatures(ControlRef c, UInt32* out)
{
    if (!ViewAlive(c) || !out) return paramErr;
    *out = c->features;
    return noErr;
}

void SetControlAction(ControlRef c, ControlActionUPP action)
{
    if (ViewAlive(c)) c->action = action;
}
ControlActionUPP GetControlAction(ControlRef c) { return ViewAlive(c) ? c->action : nullptr; }
void SetControlReference(ControlRef c, SInt32 data)
{
    if (ViewAlive(c)) c->reference = data;
}
SInt32 GetControlReference(ControlRef c) { return ViewAlive(c) ? c->reference : 0; }

// ---------------------------------------------------------------------------------------------------------
// Parts and hit testing.

ControlPartCode KHIViewHitTest(HIViewRef view, const HIPoint* point)
{
    // The point must be in the view's event coordinates. The part starts as kControlNoPart, so a
    // handler's error also reads as a miss; the standard test runs only if no handler took the
    // event.
    if (!ViewAlive(view) || !point) return kControlNoPart;
    EventRef e = NewControlEvent(kEventControlHitTest, view);
    Set(e, kEventParamMouseLocation, typeHIPoint, *point);
    OSStatus r = SendToView(view, e, kEventTargetDontPropagate);
    ControlPartCode part = kControlNoPart;
    if (r == noErr)
        Get(e, kEventParamControlPart, typeControlPartCode, &part);
    else if (r == eventNotHandledErr && ViewAlive(view))
        part = StandardHitTest(view, *point);
    ReleaseEvent(e);
    return part;
}

ControlPartCode TestControl(ControlRef control, Point point)
{
    HIPoint p{float(point.h), float(point.v)};
    return KHIViewHitTest(control, &p);
}

ControlRef FindControlUnderMouse(Point windowPoint, WindowRef window, ControlPartCode* outPart)
{
    if (outPart) *outPart = kControlNoPart;
    if (!KWindowIsAlive(window)) return nullptr;
    HIPoint p{float(windowPoint.h), float(windowPoint.v)};
    KView* v = ViewAt(window, p);
    // The root stands for the empty background here, so it is reported as no control.
    if (!v || v == window->root) return nullptr;
    // The part costs an event to the control, so it is worked out only on request, after moving
    // the point into the control's own coordinates.
    if (outPart) {
        HIPoint local = ToEventCoordinates(v, p);
        *outPart = KHIViewHitTest(v, &local);
    }
    return v;
}

// The point is in the view's coordinates and is converted to window coordinates for comparison
// with the children. Finding no subview is not an error: the result is noErr with a null output.
OSStatus HIViewGetSubviewHit(HIViewRef view, const HIPoint* point, Boolean deep, HIViewRef* out)
{
    if (!ViewAlive(view) || !point || !out) return paramErr;
    *out = nullptr;
    HIPoint wp = *point;
    HIViewConvertPoint(&wp, view, nullptr);
    for (auto it = view->children.rbegin(); it != view->children.rend(); ++it) {
        KView* c = *it;
        if (!c->visible || !CGRectContainsPoint(WindowFrame(c), wp)) continue;
        *out = c;
        if (deep) {
            HIPoint local = wp;
            HIViewConvertPoint(&local, nullptr, c);
            HIViewRef deeper = nullptr;
            // The child remains the answer unless something deeper is found. The search stops at
            // the frontmost child that contains the point, so siblings behind it are not tried.
            if (HIViewGetSubviewHit(c, &local, true, &deeper) == noErr && deeper) *out = deeper;
        }
        break;
    }
    return noErr;
}

OSStatus GetControlRegion(ControlRef control, ControlPartCode part, RgnHandle region)
{
    if (!ViewAlive(control) || !region) return paramErr;
    EventRef e = NewControlEvent(kEventControlGetPartRegion, control);
    Set(e, kEventParamControlPart, typeControlPartCode, part);
    // The handler fills the caller's region in place, so nothing has to be read back from the
    // event.
    Set(e, kEventParamControlRegion, typeQDRgnHandle, region);
    OSStatus r = SendToView(control, e, kEventTargetDontPropagate);
    ReleaseEvent(e);
    // Without a handler the region is the full bounds, whichever part was asked for.
    if (r == eventNotHandledErr) {
        HIRect b;
        HIViewGetBounds(control, &b);
        Rect q{int16_t(b.origin.y), int16_t(b.origin.x), int16_t(b.origin.y + b.size.height),
               int16_t(b.origin.x + b.size.width)};
        RectRgn(region, &q);
        r = noErr;
    }
    return r;
}

OSStatus HandleControlContextualMenuClick(ControlRef control, Point where, Boolean* menuDisplayed)
{
    if (menuDisplayed) *menuDisplayed = false;
    if (!ViewAlive(control)) return paramErr;
    EventRef e = NewControlEvent(kEventControlContextualMenuClick, control);
    HIPoint p{float(where.h), float(where.v)};
    Set(e, kEventParamMouseLocation, typeHIPoint, p);
    OSStatus r = SendToView(control, e, kEventTargetDontPropagate);
    ReleaseEvent(e);
    // Whether a menu appeared is told through this flag alone; a click that nobody handled still
    // returns noErr.
    if (menuDisplayed) *menuDisplayed = r == noErr;
    return noErr;
}

// ---------------------------------------------------------------------------------------------------------
// Focus.

static OSStatus SendFocusPart(KView* v, ControlPartCode part, ControlPartCode* actual)
{
    EventRef e = NewControlEvent(kEventControlSetFocusPart, v);
    Set(e, kEventParamControlPart, typeControlPartCode, part);
    Boolean everything = false;
    Set(e, kEventParamControlFocusEverything, typeBoolean, everything);
    OSStatus r = SendToView(v, e, kEventTargetDontPropagate);
    *actual = part;
    // The handler may answer with another part than the one asked for by setting the same
    // parameter, so this must be read before the event is released. Otherwise the requested part
    // stands.
    if (r == noErr) Get(e, kEventParamControlPart, typeControlPartCode, actual);
    ReleaseEvent(e);
    return r;
}

OSStatus ClearKeyboardFocus(WindowRef window)
{
    if (!KWindowIsAlive(window)) return errInvalidWindowRef;
    KView* old = window->focus;
    if (!old) return noErr;
    // Cleared before the event goes out, so a handler that asks for the focus finds none, and one
    // that calls this function again returns at once.
    window->focus = nullptr;
    ControlPartCode actual;
    OSStatus r = SendFocusPart(old, kControlFocusNoPart, &actual);
    // The stored part is reset only when no handler took the event; a handler keeps its own focus
    // state.
    if (r == eventNotHandledErr && ViewAlive(old)) old->focusPart = 0;
    Invalidate(old);
    return noErr;
}

OSStatus SetKeyboardFocus(WindowRef window, ControlRef control, ControlPartCode part)
{
    if (!KWindowIsAlive(window)) return errInvalidWindowRef;
    // Null, the root and the no-part code all mean giving up focus. Taking it away from a control
    // that does not have it is a no-op, so another control's focus is left alone.
    if (!control || control == window->root || part == kControlFocusNoPart) {
        if (!control || control == window->root || control == window->focus) return ClearKeyboardFocus(window);
        return noErr;
    }
    if (!ViewAlive(control) || control->window != window) return paramErr;
    DispatchScope scope;
    // The old control loses focus before the new one is asked, so if the new one refuses, the
    // window is left without focus.
    if (window->focus && window->focus != control) ClearKeyboardFocus(window);
    ControlPartCode actual = part;
    OSStatus r = SendFocusPart(control, part, &actual);
    if (r == eventNotHandledErr) {
        if (!(control->features & kControlSupportsFocus) && !StandardTakesFocus(control)) return errCouldntSetFocus;
        // Negative parts are requests such as next or previous, not real parts. With no handler to
        // interpret them they become the edit text part for a standard control and 1 for others;
        // other parts are kept as given.
        actual = part < 0 ? (control->standardKind ? ControlPartCode(kControlEditTextPart) : ControlPartCode(1)) : part;
        control->focusPart = actual;
        r = noErr;
    }
    if (r != noErr) return r;
    // A handler can accept the event and still answer with no part, which leaves the window
    // without focus.
    window->focus = actual != kControlFocusNoPart ? control : nullptr;
    Invalidate(control);
    return noErr;
}

OSStatus GetKeyboardFocus(WindowRef window, ControlRef* out)
{
    if (!KWindowIsAlive(window) || !out) return paramErr;
    *out = window->focus;
    return noErr;
}

OSStatus HIViewGetFocusPart(HIViewRef view, ControlPartCode* out)
{
    // A view that handled the focus event itself may have no stored part, so 0 is reported as 1
    // while it has focus. A result of 0 therefore means not focused.
    if (!ViewAlive(view) || !out) return paramErr;
    *out = view->window && view->window->focus == view ? (view->focusPart ? view->focusPart : ControlPartCode(1)) : 0;
    return noErr;
}

// Lists views in tab order, a container before its contents. A hidden view removes its whole
// subtree, while a disabled one is left out itself but its subviews are still searched.
static void Candidates(KView* v, std::vector<KView*>& out)
{
    for (KView* c : v->children) {
        if (!c->visible) continue;
        if (c->enabled && ((c->features & kControlSupportsFocus) || StandardTakesFocus(c))) out.push_back(c);
        Candidates(c, out);
    }
}

OSStatus HIViewAdvanceFocus(HIViewRef root, UInt32 modifiers)
{
    if (!ViewAlive(root) || !root->window) return paramErr;
    std::vector<KView*> list;
    Candidates(root, list);
    if (list.empty()) return noErr;
    bool back = (modifiers & shiftKey) != 0;
    KView* current = root->window->focus;
    auto it = std::find(list.begin(), list.end(), current);
    size_t n = list.size(), next;
    // If the focus is nowhere or outside this tree, moving forward starts at the first candidate
    // and moving back at the last.
    if (it == list.end())
        next = back ? n - 1 : 0;
    else
        next = (size_t(it - list.begin()) + (back ? n - 1 : 1)) % n;
    // With a single candidate that already has focus, the step leads back to itself, and no focus
    // event is sent.
    if (list[next] == current) return noErr;
    return SetKeyboardFocus(root->window, list[next], back ? kControlFocusPrevPart : kControlFocusNextPart);
}

// ---------------------------------------------------------------------------------------------------------
// Regions: rectangles.

struct KRegion {
    // A region is just one rectangle, and a new one is empty.
    Rect bounds{0, 0, 0, 0};
};
RgnHandle NewRgn() { return new KRegion; }
void DisposeRgn(RgnHandle r) { delete r; }
void RectRgn(RgnHandle r, const Rect* rect)
{
    if (r && rect) r->bounds = *rect;
}
void SetRectRgn(RgnHandle r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom)
{
    // Rect lists its fields as top, left, bottom, right, while the parameters come as left, top,
    // right, bottom, so they are reordered here.
    if (r) r->bounds = Rect{top, left, bottom, right};
}
Rect* GetRegionBounds(RgnHandle r, Rect* out)
{
    if (out) *out = r ? r->bounds : Rect{0, 0, 0, 0};
    return out;
}
// A null region, a zero width or height and inverted edges all count as empty.
bool EmptyRgn(RgnHandle r) { return !r || r->bounds.right <= r->bounds.left || r->bounds.bottom <= r->bounds.top; }
