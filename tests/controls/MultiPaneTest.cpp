// The multi-pane container: which panes a value hides and shows, and what a non-composited redraw draws.
#include "tests/controls/ControlFixture.h"

using namespace ControlTest;

// Each test builds a container whose child pictures carry the pane signature and a number in their
// view IDs, then sets the container's value to choose the visible pane. Visibility flags show what
// was switched, and sampled pixels show what reached the window.
class MultiPaneTest : public WindowFixture {
protected:
    ControlRef AddPane(ControlRef container, SInt32 number, const char* picture, HIRect frame)
    {
        // Add leaves the new control in lastControl, so a test must save its container's ref
        // before the first call here.
        Add<TPngPictControl>(frame, picture, 0, 0, 0, container);
        HIViewSetID(lastControl, HIViewID{TMultiPane::kPaneSignature, number});
        return lastControl;
    }
};

TEST_P(MultiPaneTest, ValueShowsItsPaneAndHidesTheRange)
{
    Add<TMultiPane>(CGRectMake(20, 20, 120, 60), "", 1, 3, 1);
    ControlRef container = lastControl;
    const HIRect frame = CGRectMake(20, 20, 120, 60);
    ControlRef one = AddPane(container, 1, "Pane1.png", frame);
    ControlRef two = AddPane(container, 2, "Pane2.png", frame);
    ControlRef three = AddPane(container, 3, "Pane1.png", frame);
    // Number 7 lies above the maximum of 3. Its frame starts at y 90, so it can't cover the pixel
    // sampled at (80, 50).
    ControlRef outside = AddPane(container, 7, "Pane1.png", CGRectMake(20, 90, 40, 20));
    SetControl32BitValue(container, 2);
    EXPECT_FALSE(IsControlVisible(one));
    EXPECT_TRUE(IsControlVisible(two));
    EXPECT_FALSE(IsControlVisible(three));
    EXPECT_TRUE(IsControlVisible(outside));  // outside the range: left alone
    Render();
    EXPECT_TRUE(Near(Pixel(80, 50), KordelGallery::kPaneColor2)) << Hex(Pixel(80, 50));

    // A value with no pane of its own hides them all.
    HIViewSetID(two, HIViewID{TMultiPane::kPaneSignature, 5});
    SetControl32BitValue(container, 2);  // no change: nothing happens
    // The detour through 3 makes the next set to 2 a real change: pane 3 is hidden again, and no
    // pane is numbered 2 any more.
    SetControl32BitValue(container, 3);
    SetControl32BitValue(container, 2);
    EXPECT_FALSE(IsControlVisible(one));
    EXPECT_FALSE(IsControlVisible(three));
    ControlKind kind = {};
    GetControlKind(container, &kind);
    EXPECT_EQ(kind.kind, FourCC("Mpan"));
}

TEST_P(MultiPaneTest, NonCompositedRedrawDrawsTheCommonPane)
{
    Add<TMultiPane>(CGRectMake(20, 20, 120, 60), "", 1, 2, 1);
    ControlRef container = lastControl;
    AddPane(container, 1, "Pane1.png", CGRectMake(20, 20, 120, 60));
    ControlRef common = AddPane(container, TMultiPane::kCommonPane, "Pane2.png", CGRectMake(20, 20, 60, 60));
    // The container starts at 1, so setting 1 directly would change nothing; going through 2
    // applies the value to panes added since.
    SetControl32BitValue(container, 2);
    SetControl32BitValue(container, 1);
    Render();
    EXPECT_TRUE(IsControlVisible(common));
    // The common pane spans x 20 to 80 over pane 1; at x 120 only pane 1 is left.
    EXPECT_TRUE(Near(Pixel(30, 50), KordelGallery::kPaneColor2)) << Hex(Pixel(30, 50));
    EXPECT_TRUE(Near(Pixel(120, 50), KordelGallery::kPaneColor1)) << Hex(Pixel(120, 50));
    if (!Compositing()) {
        // Drawing the container alone draws the common pane and its contents over it.
        Draw1Control(container);
        CGImageRef now = KWindowCopyImage(window);
        EXPECT_TRUE(Near(KCGImageGetPixel(now, 30, 50), KordelGallery::kPaneColor2));
        CGImageRelease(now);
    }
}

KORDEL_BOTH_WINDOW_KINDS(MultiPaneTest);
