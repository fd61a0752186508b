// The multi-pane container: hides the panes of its range, shows the value's own.
#include "controls/TMultiPane.h"

#include <set>

namespace {
// Hides, for each number of the range, the first pane of that number in tree order (the one a search by
// ID finds), without walking numbers that have no pane: a range may be as wide as the 32-bit values.
void HidePanes(HIViewRef container, SInt32 minimum, SInt32 maximum, std::set<SInt32>& seen)
{
    for (HIViewRef child = HIViewGetFirstSubview(container); child; child = HIViewGetNextView(child)) {
        HIViewID id = {0, 0};
        if (HIViewGetID(child, &id) == noErr && id.signature == TMultiPane::kPaneSignature && id.id >= minimum &&
            id.id <= maximum && seen.insert(id.id).second)
            HIViewSetVisible(child, false);
        HidePanes(child, minimum, maximum, seen);
    }
}
}  // namespace

void TMultiPane::ValueChanged()
{
    std::set<SInt32> seen;
    HidePanes(GetViewRef(), GetMinimum(), GetMaximum(), seen);
    HIViewRef pane = nullptr;
    if (HIViewFindByID(GetViewRef(), HIViewID{kPaneSignature, GetValue()}, &pane) == noErr && pane)
        HIViewSetVisible(pane, true);
    Invalidate();
}

void TMultiPane::Draw(RgnHandle inLimitRgn, CGContextRef inContext)
{
    if (inContext) return;
    TViewNoCompositingCompatible::Draw(inLimitRgn, inContext);
    HIViewRef pane = nullptr;
    if (HIViewFindByID(GetViewRef(), HIViewID{kPaneSignature, kCommonPane}, &pane) != noErr || !pane)
        HIViewFindByID(GetViewRef(), HIViewID{kPaneSignature, GetValue()}, &pane);
    if (pane) Draw1Control(pane);
}
