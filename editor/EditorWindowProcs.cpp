// The window-level procedures of the control base that call the editor view: the erase patch of a
// non-composited window's port, which repaints the editor's background where the port is erased, and the
// idle timer.
#include "controls/TViewNoCompositingCompatible.h"
#include "editor/CAUCarbonViewNib.h"

void TViewNoCompositingCompatible::BackgroundEraseRectProc(GrafVerb inVerb, const Rect* inRect)
{
    StdRect(inVerb, inRect);
    if (inVerb != kQDGrafVerbErase || !inRect) return;
    CGrafPtr port = GetQDGlobalsThePort();
    WindowRef window = port ? GetWindowFromPort(port) : nullptr;
    CAUCarbonViewNib* view = nullptr;
    ByteCount size = 0;
    if (!window || GetWindowProperty(window, CAUCarbonViewNib::kPropertyCreator, CAUCarbonViewNib::kViewPropertyTag,
                                     sizeof view, &size, &view) != noErr ||
        !view)
        return;
    CGImageRef image = view->GetBackgroundImage();
    if (!image) return;
    CGContextRef context = nullptr;
    if (QDBeginCGContext(port, &context) != noErr || !context) return;
    Rect portBounds;
    GetPortBounds(port, &portBounds);
    CGContextTranslateCTM(context, 0, float(portBounds.bottom - portBounds.top));
    CGContextScaleCTM(context, 1, -1);
    CGContextClipToRect(context, CGRectMake(inRect->left, inRect->top, inRect->right - inRect->left,
                                            inRect->bottom - inRect->top));
    Rect pane;
    view->GetPaneBounds(&pane);
    HIRect paneRect = CGRectMake(pane.left, pane.top, pane.right - pane.left, pane.bottom - pane.top);
    HIViewDrawCGImage(context, &paneRect, image);
    QDEndCGContext(port, &context);
}

void TViewNoCompositingCompatible::TimerProc(EventLoopTimerRef, void* inData)
{
    if (inData) static_cast<CAUCarbonViewNib*>(inData)->Idle();
}
