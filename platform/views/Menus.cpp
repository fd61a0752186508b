// Menus and the pop-up menu we draw over a window: its layout, drawing, pointer and key handling, and the
// modal loop of PopUpMenuSelect.
#include <algorithm>
#include <cmath>

#include "platform/views/ViewInternal.h"

// Keeps menus as reference-counted lists of items numbered from 1, with index 0 standing for no
// item. PopUpMenuSelect puts a KPopUpState on its own stack, reaches it through the host window's
// popUp and through gOpen, and loops until done is set. Within that loop PopUpMouse and PopUpKey
// change hot, chosen and done, while PopUpDraw paints from the same state. gOpen, and popUp on a
// window that is still alive, are cleared before that stack frame ends. A set gOpen also keeps a
// second menu from opening.
struct KMenuItem {
    CFStringRef text = nullptr;
    MenuItemAttributes attributes = 0;
    MenuCommand command = 0;
    bool enabled = true;
    bool checked = false;
};

// The count starts at 1 for the creator. The event target is embedded, so the pointer from
// GetMenuEventTarget is good only as long as the menu itself.
struct KMenu {
    int refs = 1;
    MenuID id = 0;
    std::vector<KMenuItem> items;
    SInt16 fontID = 0;
    UInt16 fontSize = 0;
    KEventTarget target;
};

struct KPopUpState {
    MenuRef menu = nullptr;
    HIRect frame{};  // window coordinates
    double itemHeight = 18;
    // Item drawn highlighted, 0 for none. It is separate from chosen, which stays 0 until a
    // release or Return picks an item.
    MenuItemIndex hot = 0;
    bool done = false;
    MenuItemIndex chosen = 0;
    // Set once a button press arrives while the menu is open. It tells a full click inside the
    // menu from the release that ends the click which opened it.
    bool sawPress = false;
};

namespace {

// Holds one reference per entry, taken in InsertMenu and given back in DeleteMenu.
std::vector<MenuRef>& MenuList()
{
    static std::vector<MenuRef> list;
    return list;
}
KPopUpState* gOpen = nullptr;
KWindow* gOpenWindow = nullptr;
// Keeps the modal loop turning for windows that have no X11 window; without it the loop ends at
// once for them.
KModalIdleProc gIdleProc = nullptr;
void* gIdleData = nullptr;

bool ValidItem(MenuRef m, MenuItemIndex i) { return m && i >= 1 && i <= m->items.size(); }

// Maps a window point to an item below the 4-unit top margin. With 18-unit rows, a point 30 below
// the frame's top gives (30 - 4) / 18 + 1 = 2.4, so item 2. A point 2 below the top gives 0.9, cut
// to 0, and the bottom margin gives an index past the end; both come back as 0.
MenuItemIndex ItemAt(const KPopUpState* s, HIPoint p)
{
    if (!CGRectContainsPoint(s->frame, p)) return 0;
    auto i = MenuItemIndex((p.y - s->frame.origin.y - 4) / s->itemHeight + 1);
    return ValidItem(s->menu, i) ? i : 0;
}

// An item must pass both tests: the enabled flag, which EnableMenuItem and DisableMenuItem change,
// and the attributes given when it was added. Enabling an item therefore doesn't lift
// kMenuItemAttrDisabled.
bool Selectable(MenuRef m, MenuItemIndex i)
{
    return ValidItem(m, i) && m->items[i - 1u].enabled && !(m->items[i - 1u].attributes & (kMenuItemAttrDisabled | kMenuItemAttrSeparator));
}

}  // namespace

OSStatus CreateNewMenu(MenuID id, MenuAttributes, MenuRef* out)
{
    if (!out) return paramErr;
    auto* m = new KMenu;
    m->id = id;
    m->target.kind = KEventTarget::kMenu;
    m->target.menu = m;
    *out = m;
    return noErr;
}

OSStatus RetainMenu(MenuRef m)
{
    if (!m) return paramErr;
    ++m->refs;
    return noErr;
}

// The last release frees the item texts and the event target at once but leaves deleting the
// struct to kview::Defer. A caller must read what it needs from the menu before its own release.
OSStatus ReleaseMenu(MenuRef m)
{
    if (!m) return paramErr;
    if (--m->refs > 0) return noErr;
    for (auto& item : m->items)
        if (item.text) CFRelease(item.text);
    kview::DestroyTarget(&m->target);
    kview::Defer([m] { delete m; });
    return noErr;
}

void DisposeMenu(MenuRef m) { ReleaseMenu(m); }
MenuID GetMenuID(MenuRef m) { return m ? m->id : 0; }
UInt16 CountMenuItems(MenuRef m) { return m ? UInt16(m->items.size()) : 0; }
EventTargetRef GetMenuEventTarget(MenuRef m) { return m ? &m->target : nullptr; }

OSStatus AppendMenuItemTextWithCFString(MenuRef m, CFStringRef text, MenuItemAttributes attributes,
                                        MenuCommand command, MenuItemIndex* outIndex)
{
    // The limit keeps the new item's index within the 16 bits that CountMenuItems returns.
    if (!m || m->items.size() >= 0xFFFE) return paramErr;
    KMenuItem item;
    item.text = text ? CFStringCreateCopy(nullptr, text) : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    item.attributes = attributes;
    item.command = command;
    m->items.push_back(item);
    if (outIndex) *outIndex = MenuItemIndex(m->items.size());
    return noErr;
}

OSStatus InsertMenuItemTextWithCFString(MenuRef m, CFStringRef text, MenuItemIndex after, MenuItemAttributes attributes,
                                        MenuCommand command)
{
    // Position 0 puts the item first, and a position equal to the count puts it last.
    if (!m || after > m->items.size()) return menuItemNotFoundErr;
    KMenuItem item;
    item.text = text ? CFStringCreateCopy(nullptr, text) : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    item.attributes = attributes;
    item.command = command;
    m->items.insert(m->items.begin() + after, item);
    return noErr;
}

OSStatus DeleteMenuItem(MenuRef m, MenuItemIndex i)
{
    if (!ValidItem(m, i)) return menuItemNotFoundErr;
    if (m->items[i - 1u].text) CFRelease(m->items[i - 1u].text);
    m->items.erase(m->items.begin() + (i - 1));
    return noErr;
}

OSStatus SetMenuItemTextWithCFString(MenuRef m, MenuItemIndex i, CFStringRef text)
{
    if (!ValidItem(m, i)) return menuItemNotFoundErr;
    // The copy is made before the old text is released, so passing the item's own text works.
    CFStringRef copy = text ? CFStringCreateCopy(nullptr, text) : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    CFRelease(m->items[i - 1u].text);
    m->items[i - 1u].text = copy;
    return noErr;
}

OSStatus CopyMenuItemTextAsCFString(MenuRef m, MenuItemIndex i, CFStringRef* out)
{
    if (!out) return paramErr;
    *out = nullptr;
    // The result is already null here, so a failed call leaves nothing for the caller to release.
    // On success the caller owns the copy.
    if (!ValidItem(m, i)) return menuItemNotFoundErr;
    *out = CFStringCreateCopy(nullptr, m->items[i - 1u].text);
    return noErr;
}

OSStatus GetMenuItemCommandID(MenuRef m, MenuItemIndex i, MenuCommand* out)
{
    if (!out || !ValidItem(m, i)) return menuItemNotFoundErr;
    *out = m->items[i - 1u].command;
    return noErr;
}

void CheckMenuItem(MenuRef m, MenuItemIndex i, Boolean checked)
{
    if (ValidItem(m, i)) m->items[i - 1u].checked = checked;
}
void EnableMenuItem(MenuRef m, MenuItemIndex i)
{
    if (ValidItem(m, i)) m->items[i - 1u].enabled = true;
}
void DisableMenuItem(MenuRef m, MenuItemIndex i)
{
    if (ValidItem(m, i)) m->items[i - 1u].enabled = false;
}

void InsertMenu(MenuRef m, MenuID)
{
    // A menu already in the list is skipped, which keeps it to one entry and one reference.
    if (!m || std::find(MenuList().begin(), MenuList().end(), m) != MenuList().end()) return;
    RetainMenu(m);
    MenuList().push_back(m);
}

void DeleteMenu(MenuID id)
{
    auto& list = MenuList();
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->id == id) {
            // The menu is taken out of the iterator first, because erase invalidates it. The entry
            // goes before the release, so the list doesn't hold a menu that is being torn down.
            MenuRef m = *it;
            list.erase(it);
            ReleaseMenu(m);
            return;
        }
}

MenuRef GetMenuHandle(MenuID id)
{
    for (MenuRef m : MenuList())
        if (m->id == id) return m;
    return nullptr;
}

OSStatus GetMenuFont(MenuRef m, SInt16* fontID, UInt16* size)
{
    if (!m) return paramErr;
    if (fontID) *fontID = m->fontID;
    if (size) *size = m->fontSize;
    return noErr;
}

OSStatus SetMenuFont(MenuRef m, SInt16 fontID, UInt16 size)
{
    if (!m) return paramErr;
    m->fontID = fontID;
    m->fontSize = size;
    return noErr;
}

void KSetModalIdleProc(KModalIdleProc proc, void* userData)
{
    gIdleProc = proc;
    gIdleData = userData;
}

MenuRef KGetOpenPopUpMenu() { return gOpen ? gOpen->menu : nullptr; }

// The inverse of ItemAt: with the frame's top at 60 and 18-unit rows, item 3 starts at 60 + 4 + 2
// * 18 = 100.
bool KGetOpenPopUpMenuItemRect(MenuItemIndex item, HIRect* out)
{
    if (!gOpen || !out || !ValidItem(gOpen->menu, item)) return false;
    *out = CGRectMake(gOpen->frame.origin.x, float(gOpen->frame.origin.y + 4 + (item - 1) * gOpen->itemHeight),
                      gOpen->frame.size.width, float(gOpen->itemHeight));
    return true;
}

namespace kview {

// Returns true whenever a menu is open, even when the event changed nothing, so the caller can
// tell that the menu took it.
bool PopUpMouse(KWindow* w, EventKind kind, HIPoint where)
{
    KPopUpState* s = w->popUp;
    if (!s) return false;
    MenuItemIndex i = ItemAt(s, where);
    if (kind == kEventMouseDown) s->sawPress = true;
    if (kind == kEventMouseUp) {
        if (Selectable(s->menu, i)) {
            // No press is needed first: pressing to open the menu, dragging and releasing on an
            // item chooses it.
            s->chosen = i;
            s->done = true;
        } else if (!i && (s->sawPress || !CGRectContainsPoint(s->frame, where))) {
            s->done = true;
        }
    } else if (kind == kEventMouseDown && !i) {
        s->done = true;
    }
    MenuItemIndex hot = Selectable(s->menu, i) ? i : 0;
    if (hot != s->hot) {
        s->hot = hot;
        ScheduleRedraw(w);
    }
    return true;
}

bool PopUpKey(KWindow* w, UInt32 keyCode)
{
    KPopUpState* s = w->popUp;
    if (!s) return false;
    UInt16 n = CountMenuItems(s->menu);
    if (keyCode == kKeyEscape) s->done = true;
    // Selectable is tested again because the arrow keys can leave hot on an unselectable item when
    // the menu has no selectable one.
    if ((keyCode == kKeyReturn || keyCode == kKeyEnter) && Selectable(s->menu, s->hot)) {
        s->chosen = s->hot;
        s->done = true;
    }
    if (keyCode == kKeyDown || keyCode == kKeyUp) {
        // Steps past unselectable items, at most once round the menu, so it ends even if none can
        // be chosen. With 5 items, Down goes from 5 to 1 and from 0 to 1, and Up goes from 1 or 0
        // to 5. An empty menu skips the body and so the division by n.
        for (UInt16 step = 0; step < n; ++step) {
            int next = keyCode == kKeyDown ? (s->hot % n) + 1 : (s->hot <= 1 ? n : s->hot - 1);
            s->hot = MenuItemIndex(next);
            if (Selectable(s->menu, s->hot)) break;
        }
        ScheduleRedraw(w);
    }
    return true;
}

void PopUpDraw(KWindow* w, cairo_t* cr)
{
    KPopUpState* s = w->popUp;
    if (!s) return;
    const HIRect& f = s->frame;
    cairo_save(cr);
    // The shadow goes first, offset by 2, so that the menu's body covers all but its right and
    // bottom edges.
    cairo_rectangle(cr, f.origin.x + 2, f.origin.y + 2, f.size.width, f.size.height);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_fill(cr);
    cairo_rectangle(cr, f.origin.x + 0.5, f.origin.y + 0.5, f.size.width - 1, f.size.height - 1);
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    ThemeFontID font = kThemeMenuItemFont;
    for (MenuItemIndex i = 1; i <= s->menu->items.size(); ++i) {
        HIRect r;
        KGetOpenPopUpMenuItemRect(i, &r);
        bool selectable = Selectable(s->menu, i);
        if (i == s->hot) {
            cairo_rectangle(cr, r.origin.x + 1, r.origin.y, r.size.width - 2, r.size.height);
            cairo_set_source_rgb(cr, 0.25, 0.45, 0.85);
            cairo_fill(cr);
        }
        RGBColor c = i == s->hot ? RGBColor{0xFFFF, 0xFFFF, 0xFFFF} : selectable ? RGBColor{0, 0, 0} : RGBColor{0x8000, 0x8000, 0x8000};
        std::string label = (s->menu->items[i - 1u].checked ? "\xE2\x9C\x93 " : "") + ToUTF8(s->menu->items[i - 1u].text);
        DrawText(cr, label, font, r.origin.x + 16, r.origin.y + 1, r.size.width - 20, r.size.height, teFlushLeft, c);
    }
    cairo_restore(cr);
}

}  // namespace kview

SInt32 PopUpMenuSelect(MenuRef menu, SInt16 top, SInt16 left, MenuItemIndex popUpItem)
{
    // An open menu makes a nested call return 0, since gOpen can describe only one.
    if (!menu || menu->items.empty() || gOpen) return 0;
    HIPoint global{float(left), float(top)};
    // The window taking the click that opens the menu is the menu's host when the point lies on it: other
    // windows may sit at the same place of our virtual screen (plug-in windows inside a host's).
    KWindow* w = kview::InputWindow();
    if (w) {
        HIPoint local = global;
        KWindowPointFromGlobal(w, &local);
        if (local.x < 0 || local.y < 0 || local.x >= w->Width() || local.y >= w->Height()) w = nullptr;
    }
    if (!w) w = KFindWindowAtGlobalPoint(global);
    if (!w) return 0;
    HIPoint p = global;
    KWindowPointFromGlobal(w, &p);
    KPopUpState state;
    state.menu = menu;
    // Handlers run inside the loop may release the menu, so it holds its own reference until the
    // end.
    RetainMenu(menu);
    double widest = 60;
    for (const auto& item : menu->items) {
        double tw;
        kview::TextSize(kview::ToUTF8(item.text), kThemeMenuItemFont, &tw, nullptr, nullptr);
        widest = std::max(widest, tw + 36);
    }
    double height = 8 + state.itemHeight * double(menu->items.size());
    double y = p.y;
    // Lifts the frame so the given item's top meets the point: for item 3 and y = 100, 100 - (4 +
    // 36) = 60.
    if (ValidItem(menu, popUpItem)) y -= 4 + (popUpItem - 1) * state.itemHeight;
    // The inner max keeps the upper bound from falling below 0 when the menu is wider than the
    // window, as std::clamp needs ordered bounds.
    double x = std::clamp(double(p.x), 0.0, std::max(0.0, w->Width() - widest));
    y = std::clamp(y, 0.0, std::max(0.0, w->Height() - height));
    state.frame = CGRectMake(float(x), float(y), float(std::min<double>(widest, w->Width())), float(height));
    state.hot = Selectable(menu, popUpItem) ? popUpItem : 0;
    w->popUp = &state;
    gOpen = &state;
    gOpenWindow = w;
    // Keeps the window struct readable for KWindowIsAlive should the window be closed during the
    // loop.
    RetainWindow(w);
    kview::ScheduleRedraw(w);
    KRunLoopRef loop = KRunLoopGetCurrent();
    // A limit on the wait: a menu that nobody answers closes with no choice.
    double deadline = KRunLoopNow() + 600;
    while (!state.done && KWindowIsAlive(w) && KRunLoopNow() < deadline) {
        kview::RedrawWindow(w);
        if (w->x11) {
            kview::X11WaitModal(0.02);
            KWindowX11ProcessEvents();
            KRunLoopRunOnce(loop, 0);
        } else if (gIdleProc) {
            gIdleProc(w, gIdleData);
            KRunLoopRunOnce(loop, 0);
        } else {
            break;
        }
    }
    if (KWindowIsAlive(w)) {
        // The state is a local variable, so the window must let go of it before this function
        // returns.
        w->popUp = nullptr;
        kview::ScheduleRedraw(w);
    }
    gOpen = nullptr;
    gOpenWindow = nullptr;
    ReleaseWindow(w);
    MenuItemIndex chosen = state.chosen;
    // Read before the release, which may be the last.
    MenuID id = menu->id;
    ReleaseMenu(menu);
    // Menu 5 with item 3 gives 0x00050003. The ID goes through uint16_t so that a negative one
    // doesn't spill beyond its upper half.
    return chosen ? SInt32((uint32_t(uint16_t(id)) << 16) | chosen) : 0;
}
