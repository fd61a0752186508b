// The standard kinds: how push buttons, check boxes, radio buttons and groups, static and edit texts,
// pop-up buttons, sliders, user panes and scroll views draw, answer hit tests and data, and react to
// standard tracking and keys, when no handler of theirs did.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <glib.h>

#include "platform/draw/DrawInternal.h"
#include "platform/views/ViewInternal.h"

using namespace kview;

namespace {

// Supplies the built-in behaviour of views by switching on standardKind, which is set here at
// creation. The public Create functions go through KCreateStandardControl to this function and
// then set title, text, range or value. Later, StandardDraw, StandardHitTest, StandardHit,
// StandardTrackStep and StandardTextInput work on the same KView fields: value, hilite, text,
// caret and menu. A view whose standardKind is 0 gets no drawing, part or reaction here. Edit
// texts keep caret as a byte offset into the UTF-8 form of their text, so drawing and editing both
// convert the text first.
KView* Make(OSType kind, WindowRef window, const Rect* bounds)
{
    KView* v = NewView();
    v->standardKind = kind;
    v->fontStyle.font = kControlFontSmallSystemFont;
    if (bounds) v->frame = CGRectMake(bounds->left, bounds->top, bounds->right - bounds->left, bounds->bottom - bounds->top);
    v->features = kControlSupportsDataAccess | kControlSupportsGetRegion;
    switch (kind) {
    case kControlKindUserPane:
    case kControlKindScrollView:
    case kControlKindRadioGroup:
    // These kinds hold other views, so they accept embedding.
    case kControlKindHIView: v->features |= kControlSupportsEmbedding; break;
    case kControlKindEditText:
    case kControlKindEditUnicodeText: v->features |= kControlSupportsFocus | kControlGetsFocusOnClick; break;
    case kControlKindCheckBox:
    // Lets the value be 0 or 1, for off and on.
    case kControlKindRadioButton: v->maximum = 1; break;
    default: break;
    }
    // With no live window the view is made without a parent, and the caller has to add it to one.
    if (KWindowIsAlive(window)) HIViewAddSubview(window->root, v);
    return v;
}

// Any font other than the small system font is drawn in the system font.
ThemeFontID FontOf(const KView* v)
{
    return v->fontStyle.font == kControlFontSmallSystemFont ? kThemeSmallSystemFont : kThemeSystemFont;
}

std::string Label(const KView* v)
{
    if (v->standardKind == kControlKindStaticText || v->standardKind == kControlKindEditText ||
        v->standardKind == kControlKindEditUnicodeText)
        return ToUTF8(v->text);
    // A pop-up button shows the text of the menu item its value names. With no menu, or a value
    // that names no item, it falls through to the title.
    if (v->standardKind == kControlKindPopupButton && v->menu) {
        CFStringRef item = nullptr;
        if (CopyMenuItemTextAsCFString(v->menu, MenuItemIndex(v->value), &item) == noErr) {
            std::string s = ToUTF8(item);
            CFRelease(item);
            return s;
        }
    }
    return ToUTF8(v->title);
}

// Fills and outlines a grey box. The half-unit inset keeps the 1-wide outline within the given
// rectangle.
void Box(cairo_t* cr, double x, double y, double w, double h, double fill, double line)
{
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_set_source_rgb(cr, fill, fill, fill);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, line, line, line);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// Turns a pointer position into a value along a track that starts 4 in from each end, matching the
// one StandardDraw paints. For a width of 108 and a range of 0 to 100, x = 54 gives 50 / 100 and
// so 50. Positions beyond the ends give the minimum or maximum, and a width of 8 or less gives the
// minimum.
SInt32 SliderValueAt(const KView* v, double x, double width)
{
    double f = width > 8 ? (x - 4) / (width - 8) : 0;
    f = std::clamp(f, 0.0, 1.0);
    // Subtracting as double keeps a very wide range from overflowing SInt32.
    return SInt32(std::lround(v->minimum + f * (double(v->maximum) - v->minimum)));
}

}  // namespace

namespace kview {

bool StandardTakesFocus(KView* v)
{
    return v->standardKind == kControlKindEditText || v->standardKind == kControlKindEditUnicodeText;
}

void StandardDraw(KView* v, CGContextRef context)
{
    OSType kind = v->standardKind;
    // Containers and plain views have no looks of their own.
    if (!kind || kind == kControlKindUserPane || kind == kControlKindScrollView || kind == kControlKindRadioGroup ||
        kind == kControlKindHIView)
        return;
    cairo_t* cr;
    double x, y;
    if (context) {
        // The extra reference pairs with the cairo_destroy at the end, so both branches finish the
        // same way. A given context has its origin at the view's corner, hence x and y of 0;
        // without one the drawing goes to the window's backing at the view's place in the window.
        cr = cairo_reference(KCGContextGetCairo(context));
        cairo_save(cr);
        x = 0, y = 0;
    } else {
        if (!v->window) return;
        cr = cairo_create(Backing(v->window));
        cairo_save(cr);
        HIRect f = WindowFrame(v);
        x = f.origin.x, y = f.origin.y;
    }
    double w = v->frame.size.width, h = v->frame.size.height;
    cairo_rectangle(cr, x, y, w, h);
    // Keeps long labels inside the view. The restore at the end takes the clip off the caller's
    // context again.
    cairo_clip(cr);
    bool enabled = IsControlEnabled(v) && IsControlActive(v);
    RGBColor text = enabled ? RGBColor{0, 0, 0} : RGBColor{0x7FFF, 0x7FFF, 0x7FFF};
    std::string label = Label(v);
    ThemeFontID font = FontOf(v);
    switch (kind) {
    case kControlKindPushButton:
        Box(cr, x, y, w, h, v->hilite ? 0.6 : 0.9, 0.3);
        // Labels are centred by height as if a line were 14 high: in a view 20 high the text
        // starts 3 down.
        DrawText(cr, label, font, x, y + (h - 14) / 2, w, h, teCenter, text);
        break;
    case kControlKindCheckBox:
    case kControlKindRadioButton: {
        // The box is at most 14 on a side and shrinks with a lower view. The mark sits 3 in from
        // each edge, so it is 8 wide in a full-sized box.
        double s = std::min(h, 14.0);
        Box(cr, x + 1, y + (h - s) / 2, s, s, v->hilite ? 0.7 : 1.0, 0.3);
        if (v->value) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_rectangle(cr, x + 4, y + (h - s) / 2 + 3, s - 6, s - 6);
            cairo_fill(cr);
        }
        DrawText(cr, label, font, x + s + 5, y + (h - 14) / 2, w - s - 5, h, teFlushLeft, text);
        break;
    }
    case kControlKindStaticText:
        // The style's justification counts only when its flag is set; otherwise the default
        // applies.
        DrawText(cr, label, font, x, y, w, h,
                 v->fontStyle.flags & kControlUseJustMask ? v->fontStyle.just : SInt16(teFlushDefault), text);
        break;
    case kControlKindEditText:
    case kControlKindEditUnicodeText: {
        Box(cr, x, y, w, h, 1.0, 0.4);
        DrawText(cr, label, font, x + 3, y + (h - 14) / 2, w - 6, h, teFlushLeft, text);
        if (v->window && v->window->focus == v) {
            double tw;
            // The caret's place is the measured width of the text before it. The offset is cut to
            // the label's length, as substr would otherwise take more than the caret means.
            TextSize(label.substr(0, std::min<size_t>(label.size(), v->caret)), font, &tw, nullptr, nullptr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_rectangle(cr, x + 3 + tw, y + 3, 1, h - 6);
            cairo_fill(cr);
        }
        break;
    }
    case kControlKindPopupButton:
        Box(cr, x, y, w, h, v->hilite ? 0.7 : 0.92, 0.3);
        DrawText(cr, label, font, x + 6, y + (h - 14) / 2, w - 22, h, teFlushLeft, text);
        cairo_move_to(cr, x + w - 14, y + h / 2 - 2);
        cairo_line_to(cr, x + w - 6, y + h / 2 - 2);
        cairo_line_to(cr, x + w - 10, y + h / 2 + 3);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_fill(cr);
        break;
    case kControlKindSlider: {
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        cairo_rectangle(cr, x + 4, y + h / 2 - 1, w - 8, 2);
        cairo_fill(cr);
        double range = double(v->maximum) - v->minimum;
        // A range of 0 puts the knob at the left end and avoids dividing by 0.
        double f = range > 0 ? (double(v->value) - v->minimum) / range : 0;
        double tx = x + 4 + f * (w - 8);
        // cairo_fill cleared the track's path, so the arc starts a new one. The radius is at most
        // 6 and less in a low view.
        cairo_arc(cr, tx, y + h / 2, std::min(h / 2 - 1, 6.0), 0, 2 * M_PI);
        cairo_set_source_rgb(cr, v->hilite ? 0.4 : 0.8, 0.8, 0.8);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_stroke(cr);
        break;
    }
    default: break;
    }
    cairo_restore(cr);
    cairo_destroy(cr);
}

// The point is in the view's own bounds. Containers and static texts answer no part even when the
// point is inside them.
ControlPartCode StandardHitTest(KView* v, HIPoint p)
{
    HIRect b;
    HIViewGetBounds(v, &b);
    if (!CGRectContainsPoint(b, p)) return kControlNoPart;
    switch (v->standardKind) {
    case kControlKindPushButton: return kControlButtonPart;
    case kControlKindCheckBox: return kControlCheckBoxPart;
    case kControlKindRadioButton: return kControlRadioButtonPart;
    case kControlKindEditText:
    case kControlKindEditUnicodeText: return kControlEditTextPart;
    case kControlKindPopupButton: return kControlMenuPart;
    case kControlKindSlider: return kControlIndicatorPart;
    case kControlKindStaticText:
    case kControlKindUserPane:
    case kControlKindScrollView:
    case kControlKindRadioGroup:
    case kControlKindHIView: return kControlNoPart;
    default: return kControlNoPart;
    }
}

// The data points to the value itself, so for texts and menus it is the address of a reference and
// the size is that of a pointer. A tag that doesn't fit the view's kind breaks out of the switch
// and ends in errDataNotSupported.
OSStatus StandardSetData(KView* v, ControlPartCode, ResType tag, ByteCount size, const void* data)
{
    if (!v->standardKind) return errDataNotSupported;
    if (!data) return paramErr;
    switch (tag) {
    case kControlFontStyleTag:
        if (size != sizeof(ControlFontStyleRec)) return errDataSizeMismatch;
        std::memcpy(&v->fontStyle, data, sizeof(ControlFontStyleRec));
        Invalidate(v);
        return noErr;
    case kControlStaticTextCFStringTag: {
        if (v->standardKind != kControlKindStaticText && !StandardTakesFocus(v)) break;
        if (size != sizeof(CFStringRef)) return errDataSizeMismatch;
        CFStringRef s;
        std::memcpy(&s, data, sizeof s);
        // Copied before the old text is released, so the view's own text can be passed in. Null
        // becomes an empty string.
        CFStringRef copy = s ? CFStringCreateCopy(nullptr, s) : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
        if (v->text) CFRelease(v->text);
        v->text = copy;
        // New text puts the caret at its end, counted in UTF-8 bytes.
        v->caret = UInt32(ToUTF8(v->text).size());
        Invalidate(v);
        return noErr;
    }
    case kControlPopupButtonMenuRefTag: {
        if (v->standardKind != kControlKindPopupButton) break;
        if (size != sizeof(MenuRef)) return errDataSizeMismatch;
        MenuRef m;
        std::memcpy(&m, data, sizeof m);
        // Setting the same menu again must stop here: the release below could drop its last
        // reference before the retain.
        if (m == v->menu) return noErr;
        if (v->menu) ReleaseMenu(v->menu);
        v->menu = m;
        if (m) RetainMenu(m);
        Invalidate(v);
        return noErr;
    }
    default: break;
    }
    return errDataNotSupported;
}

OSStatus StandardGetData(KView* v, ControlPartCode, ResType tag, ByteCount size, void* buffer, ByteCount* out)
{
    // Reports the size first, so a call with a null buffer can ask how much room is needed. Any
    // size other than the exact one is refused.
    auto answer = [&](const void* src, ByteCount n) -> OSStatus {
        if (out) *out = n;
        if (!buffer) return noErr;
        if (size != n) return errDataSizeMismatch;
        std::memcpy(buffer, src, n);
        return noErr;
    };
    // Answered before the kind test, so a view with no standard kind can be asked too and reports
    // itself as kControlKindHIView.
    if (tag == kControlKindTag) {
        ControlKind k{kControlKindSignatureStandard, v->standardKind ? v->standardKind : kControlKindHIView};
        return answer(&k, sizeof k);
    }
    if (!v->standardKind) return errDataNotSupported;
    switch (tag) {
    case kControlFontStyleTag: return answer(&v->fontStyle, sizeof(ControlFontStyleRec));
    case kControlStaticTextCFStringTag: {
        if (v->standardKind != kControlKindStaticText && !StandardTakesFocus(v)) break;
        // Tested before the copy is made, as a refused size would otherwise leave a copy that
        // nobody owns.
        if (buffer && size != sizeof(CFStringRef)) return errDataSizeMismatch;
        CFStringRef s = v->text ? CFStringCreateCopy(nullptr, v->text) : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
        if (!buffer) {
            CFRelease(s);
            if (out) *out = sizeof(CFStringRef);
            return noErr;
        }
        // The copy now belongs to the caller, who releases it.
        return answer(&s, sizeof s);
    }
    case kControlPopupButtonMenuRefTag:
        if (v->standardKind != kControlKindPopupButton) break;
        // Handed out without a retain, so the reference stays the view's.
        return answer(&v->menu, sizeof(MenuRef));
    default: break;
    }
    return errDataNotSupported;
}

void StandardHit(KView* v, ControlPartCode)
{
    switch (v->standardKind) {
    case kControlKindCheckBox:
        // Any value other than 0 counts as on and goes to 0.
        if (v->autoToggle) SetControl32BitValue(v, v->value ? 0 : 1);
        break;
    case kControlKindRadioButton:
        if (v->autoToggle) SetControl32BitValue(v, 1);
        // Setting the value may run other code, so the view is tested before its parent is read.
        if (ViewAlive(v) && v->parent && v->parent->standardKind == kControlKindRadioGroup) {
            KView* group = v->parent;
            SInt32 index = 0, chosen = 0;
            // Numbers the group's radio buttons from 1, skipping other children, and turns off all
            // but the one hit. Hitting the second of three leaves index at 3 and chosen at 2, so
            // the group's value becomes 2.
            for (KView* c : group->children)
                if (c->standardKind == kControlKindRadioButton) {
                    ++index;
                    if (c == v)
                        chosen = index;
                    else
                        SetControl32BitValue(c, 0);
                }
            // Raised before the value is set, so the chosen number lies within the range.
            if (group->maximum < index) group->maximum = index;
            SetControl32BitValue(group, chosen);
        }
        break;
    case kControlKindPopupButton:
        if (v->menu) {
            HIPoint p{v->frame.origin.x, v->frame.origin.y};
            HIRect f = WindowFrame(v);
            p = f.origin;
            KWindowPointToGlobal(v->window, &p);
            // Passing the current value places that item over the button. The call runs a modal
            // loop and returns only when the menu has closed.
            SInt32 r = PopUpMenuSelect(v->menu, SInt16(p.y), SInt16(p.x), MenuItemIndex(v->value));
            // The view may have gone during the loop. A low word of 0 means nothing was chosen,
            // and the old value stays.
            if (ViewAlive(v) && LoWord(r) > 0) SetControl32BitValue(v, LoWord(r));
        }
        break;
    default: break;
    }
}

// Each step moves the slider's value to the pointer, so it changes during the drag and not just at
// the end.
void StandardTrackStep(KView* v, HIPoint p, bool)
{
    if (v->standardKind != kControlKindSlider) return;
    HIRect b;
    HIViewGetBounds(v, &b);
    SetControl32BitValue(v, SliderValueAt(v, p.x - b.origin.x, b.size.width));
}

// The first character decides between an editing key and plain text; plain text is inserted with
// its full length. Returns false for input it doesn't use, leaving the view unchanged.
bool StandardTextInput(KView* v, const UniChar* text, size_t length)
{
    if (!StandardTakesFocus(v) || !length) return false;
    std::string s = ToUTF8(v->text);
    // Guards against an offset beyond the text, where insert and erase would throw.
    size_t caret = std::min<size_t>(v->caret, s.size());
    UniChar c = text[0];
    if (c == 8) {
        if (caret > 0) {
            const char* start = s.c_str();
            // Steps back a whole character, not a byte. In "aé" with the caret at 3, the previous
            // character starts at 1, so bytes 1 and 2 go and the caret becomes 1.
            const char* prev = g_utf8_find_prev_char(start, start + caret);
            size_t at = prev ? size_t(prev - start) : 0;
            s.erase(at, caret - at);
            caret = at;
        }
    } else if (c == 28) {
        if (caret > 0) {
            const char* prev = g_utf8_find_prev_char(s.c_str(), s.c_str() + caret);
            caret = prev ? size_t(prev - s.c_str()) : 0;
        }
    } else if (c == 29) {
        // The test comes first because stepping on from the end would pass the string's
        // terminator.
        if (caret < s.size()) caret = size_t(g_utf8_next_char(s.c_str() + caret) - s.c_str());
    } else if (c == 13 || c == 3) {
        // Ends the editing by giving up the focus; the text stays as it is and the key counts as
        // used.
        if (v->window) ClearKeyboardFocus(v->window);
        return true;
    } else if (c < 32 || c == 127) {
        return false;
    } else {
        CFStringRef ins = CFStringCreateWithCharacters(nullptr, text, CFIndex(length));
        std::string u = ToUTF8(ins);
        CFRelease(ins);
        s.insert(caret, u);
        caret += u.size();
    }
    // Edits and caret moves both arrive here, so the text is rebuilt and the change event sent for
    // either.
    CFStringRef n = KCFStringCreateWithUTF8(s);
    if (v->text) CFRelease(v->text);
    v->text = n;
    v->caret = UInt32(caret);
    Notify(v, kEventControlValueFieldChanged);
    Invalidate(v);
    return true;
}

void DisposeStandard(KView* v)
{
    if (v->menu) ReleaseMenu(v->menu);
    // Makes a second call harmless to the menu's reference count.
    v->menu = nullptr;
}

}  // namespace kview

// Accepts the listed kinds only; for others the result is set to null and paramErr returned.
OSStatus KCreateStandardControl(OSType kind, WindowRef window, const Rect* bounds, ControlRef* out)
{
    if (!out) return paramErr;
    switch (kind) {
    case kControlKindPushButton:
    case kControlKindCheckBox:
    case kControlKindRadioButton:
    case kControlKindRadioGroup:
    case kControlKindStaticText:
    case kControlKindEditText:
    case kControlKindEditUnicodeText:
    case kControlKindPopupButton:
    case kControlKindSlider:
    case kControlKindUserPane:
    case kControlKindScrollView:
    case kControlKindHIView: *out = Make(kind, window, bounds); return noErr;
    default: *out = nullptr; return paramErr;
    }
}

OSStatus CreatePushButtonControl(WindowRef window, const Rect* bounds, CFStringRef title, ControlRef* out)
{
    OSStatus r = KCreateStandardControl(kControlKindPushButton, window, bounds, out);
    if (r == noErr && title) SetControlTitleWithCFString(*out, title);
    return r;
}

// The value is set last, when the title and autoToggle are already in place.
static OSStatus CreateToggle(OSType kind, WindowRef window, const Rect* bounds, CFStringRef title, SInt32 value,
                             Boolean autoToggle, ControlRef* out)
{
    OSStatus r = KCreateStandardControl(kind, window, bounds, out);
    if (r != noErr) return r;
    if (title) SetControlTitleWithCFString(*out, title);
    (*out)->autoToggle = autoToggle;
    SetControl32BitValue(*out, value);
    return r;
}

OSStatus CreateCheckBoxControl(WindowRef window, const Rect* bounds, CFStringRef title, SInt32 initialValue,
                               Boolean autoToggle, ControlRef* out)
{
    return CreateToggle(kControlKindCheckBox, window, bounds, title, initialValue, autoToggle, out);
}

OSStatus CreateRadioButtonControl(WindowRef window, const Rect* bounds, CFStringRef title, SInt32 initialValue,
                                  Boolean autoToggle, ControlRef* out)
{
    return CreateToggle(kControlKindRadioButton, window, bounds, title, initialValue, autoToggle, out);
}

OSStatus CreateRadioGroupControl(WindowRef window, const Rect* bounds, ControlRef* out)
{
    return KCreateStandardControl(kControlKindRadioGroup, window, bounds, out);
}

OSStatus CreateStaticTextControl(WindowRef window, const Rect* bounds, CFStringRef text, const ControlFontStyleRec* style,
                                 ControlRef* out)
{
    OSStatus r = KCreateStandardControl(kControlKindStaticText, window, bounds, out);
    if (r != noErr) return r;
    // The whole record is replaced, including the small font set at creation.
    if (style) (*out)->fontStyle = *style;
    // Passes the address of the reference, as StandardSetData expects, and the view keeps its own
    // copy.
    if (text) SetControlData(*out, 0, kControlStaticTextCFStringTag, sizeof text, &text);
    return r;
}

OSStatus CreateEditUnicodeTextControl(WindowRef window, const Rect* bounds, CFStringRef text, Boolean,
                                      const ControlFontStyleRec* style, ControlRef* out)
{
    OSStatus r = KCreateStandardControl(kControlKindEditUnicodeText, window, bounds, out);
    if (r != noErr) return r;
    if (style) (*out)->fontStyle = *style;
    if (text) SetControlData(*out, 0, kControlEditTextCFStringTag, sizeof text, &text);
    return r;
}

// The unnamed arguments are ignored. The menu comes later through kControlPopupButtonMenuRefTag,
// and until then the button shows its title.
OSStatus CreatePopupButtonControl(WindowRef window, const Rect* bounds, CFStringRef title, SInt16, Boolean, SInt16,
                                  SInt16, Style, ControlRef* out)
{
    OSStatus r = KCreateStandardControl(kControlKindPopupButton, window, bounds, out);
    if (r == noErr && title) SetControlTitleWithCFString(*out, title);
    return r;
}

OSStatus CreateSliderControl(WindowRef window, const Rect* bounds, SInt32 value, SInt32 minimum, SInt32 maximum,
                             UInt16, UInt16, Boolean, void* liveTrackingProc, ControlRef* out)
{
    OSStatus r = KCreateStandardControl(kControlKindSlider, window, bounds, out);
    if (r != noErr) return r;
    // The range is set before the value, so the value isn't judged against the limits the view was
    // created with.
    SetControl32BitMaximum(*out, maximum);
    SetControl32BitMinimum(*out, minimum);
    SetControl32BitValue(*out, value);
    if (liveTrackingProc) SetControlAction(*out, reinterpret_cast<ControlActionUPP>(liveTrackingProc));
    return r;
}

OSStatus CreateUserPaneControl(WindowRef window, const Rect* bounds, UInt32 features, ControlRef* out)
{
    OSStatus r = KCreateStandardControl(kControlKindUserPane, window, bounds, out);
    // Added to the features from creation, so the pane goes on accepting embedded views whatever
    // is passed.
    if (r == noErr) (*out)->features |= features;
    return r;
}

// Has neither window nor bounds yet: the caller adds the view to a parent and gives it a frame.
OSStatus HIScrollViewCreate(OptionBits, HIViewRef* out) { return KCreateStandardControl(kControlKindScrollView, nullptr, nullptr, out); }
