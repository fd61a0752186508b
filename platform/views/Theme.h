// The theme: fonts by theme font ID, text colours, brushes, and text boxes drawn in a theme font.
//
// Our theme's fonts: system font "DejaVu Sans" 13, small system font "DejaVu Sans" 11 (emphasized: bold),
// views font "DejaVu Sans" 12, label font "DejaVu Sans" 10. Sizes are in points, one point to a pixel.
#pragma once

#include "platform/views/Windows.h"

enum : ThemeFontID {
    kThemeSystemFont = 0,
    kThemeSmallSystemFont = 1,
    kThemeSmallEmphasizedSystemFont = 2,
    kThemeViewsFont = 3,
    kThemeEmphasizedSystemFont = 4,
    kThemeApplicationFont = 5,
    kThemeLabelFont = 6,
    kThemeMenuTitleFont = 100,
    kThemeMenuItemFont = 101,
    kThemeCurrentPortFont = 200,
};
enum : ScriptCode { smSystemScript = -1, smRoman = 0 };
enum : ThemeDrawState { kThemeStateInactive = 0, kThemeStateActive = 1, kThemeStatePressed = 2 };

// Text colours (a subset; every value below 32 answers something sensible).
enum : ThemeTextColor {
    kThemeTextColorDialogActive = 1,
    kThemeTextColorDialogInactive = 2,
    kThemeTextColorPushButtonActive = 12,
    kThemeTextColorPushButtonInactive = 13,
    kThemeTextColorBlack = -2,
    kThemeTextColorWhite = -1,
};
enum : ThemeBrush {
    kThemeBrushBlack = -1,
    kThemeBrushWhite = -2,
    kThemeBrushPrimaryHighlightColor = -3,
    kThemeBrushSecondaryHighlightColor = -4,
    kThemeBrushDialogBackgroundActive = 1,
};

// The theme font's family name (as a zero-terminated string in name, which holds at least 256 bytes),
// size and face.
OSStatus GetThemeFont(ThemeFontID font, ScriptCode script, char* name, SInt16* size, Style* style);
// The family number of a theme font (for font-style records).
FMFontFamily KGetThemeFontFamily(ThemeFontID font);

OSStatus GetThemeTextColor(ThemeTextColor color, SInt16 depth, Boolean isColorDevice, RGBColor* outColor);
// Makes the theme text colour the current port's foreground colour.
OSStatus SetThemeTextColor(ThemeTextColor color, SInt16 depth, Boolean isColorDevice);
OSStatus GetThemeBrushAsColor(ThemeBrush brush, SInt16 depth, Boolean isColorDevice, RGBColor* outColor);

// Width (h) and height (v) of the text in the theme font; baseline: minus the descent. With wrapToWidth,
// ioBounds->h gives the width to wrap to (one line is drawn all the same: text is single-line here).
OSStatus GetThemeTextDimensions(CFStringRef text, ThemeFontID font, ThemeDrawState state, Boolean wrapToWidth,
                                Point* ioBounds, SInt16* outBaseline);
// Draws the text in the theme font into the box (top-down coordinates of the context: a view's context, or
// a port context flipped to y down), aligned by just (teFlushDefault/teFlushLeft left, teCenter, teFlushRight),
// its top at the box's top, in the current port's foreground colour (the inactive theme text colour for
// kThemeStateInactive), clipped to the box. A null context draws into the current port, window coordinates.
OSStatus DrawThemeTextBox(CFStringRef text, ThemeFontID font, ThemeDrawState state, Boolean wrapToWidth,
                          const Rect* box, SInt16 just, CGContextRef context);
