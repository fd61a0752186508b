// Menus and pop-up menus, drawn by us: a menu is a list of items with text and command IDs; PopUpMenuSelect
// shows it at a screen position over the window there, with a chosen item under the pointer, and waits
// (running a modal loop) until an item is chosen or the menu is dismissed.
#pragma once

#include "platform/views/Windows.h"

typedef uint32_t MenuAttributes;
typedef uint32_t MenuItemAttributes;
enum : MenuItemAttributes { kMenuItemAttrDisabled = 1u << 0, kMenuItemAttrSeparator = 1u << 6 };
enum : MenuID { kInsertHierarchicalMenu = -1 };

OSStatus CreateNewMenu(MenuID menuID, MenuAttributes attributes, MenuRef* outMenu);
OSStatus RetainMenu(MenuRef menu);
OSStatus ReleaseMenu(MenuRef menu);
void DisposeMenu(MenuRef menu);  // the same as ReleaseMenu
MenuID GetMenuID(MenuRef menu);
UInt16 CountMenuItems(MenuRef menu);
OSStatus AppendMenuItemTextWithCFString(MenuRef menu, CFStringRef text, MenuItemAttributes attributes,
                                        MenuCommand commandID, MenuItemIndex* outIndex);
OSStatus InsertMenuItemTextWithCFString(MenuRef menu, CFStringRef text, MenuItemIndex afterItem,
                                        MenuItemAttributes attributes, MenuCommand commandID);
OSStatus DeleteMenuItem(MenuRef menu, MenuItemIndex item);
OSStatus SetMenuItemTextWithCFString(MenuRef menu, MenuItemIndex item, CFStringRef text);
// 1-based items; menuItemNotFoundErr past the end.
OSStatus CopyMenuItemTextAsCFString(MenuRef menu, MenuItemIndex item, CFStringRef* outText);
OSStatus GetMenuItemCommandID(MenuRef menu, MenuItemIndex item, MenuCommand* outCommandID);
void CheckMenuItem(MenuRef menu, MenuItemIndex item, Boolean checked);
void EnableMenuItem(MenuRef menu, MenuItemIndex item);
void DisableMenuItem(MenuRef menu, MenuItemIndex item);
enum : OSStatus { menuItemNotFoundErr = -5620, menuNotFoundErr = -5623 };

// The menu list (what the platform needs before a menu can pop up; kept for call compatibility: a menu
// inserted here is retained until DeleteMenu).
void InsertMenu(MenuRef menu, MenuID beforeID);
void DeleteMenu(MenuID menuID);
MenuRef GetMenuHandle(MenuID menuID);

// Font of the items (0 family number: the theme's system font).
OSStatus GetMenuFont(MenuRef menu, SInt16* outFontID, UInt16* outFontSize);
OSStatus SetMenuFont(MenuRef menu, SInt16 fontID, UInt16 fontSize);

// Shows the menu with its top-left corner at (left, top) in screen coordinates (moved so that item
// popUpItem lies under that point when popUpItem > 0) and tracks the pointer: a release on an enabled item
// chooses it, a release outside or Escape dismisses. Returns (menu ID << 16) | item, or 0 when nothing was
// chosen. The window whose input is being handled hosts the menu when the position lies on it, else the
// window under the position; with no window there, 0 at once.
SInt32 PopUpMenuSelect(MenuRef menu, SInt16 top, SInt16 left, MenuItemIndex popUpItem);
inline SInt16 HiWord(SInt32 x) { return SInt16(uint32_t(x) >> 16); }
inline SInt16 LoWord(SInt32 x) { return SInt16(uint32_t(x) & 0xFFFF); }
// The menu being shown by PopUpMenuSelect, or null; the rectangle of an item in window coordinates (for
// tests that drive a menu).
MenuRef KGetOpenPopUpMenu();
bool KGetOpenPopUpMenuItemRect(MenuItemIndex item, HIRect* outRect);
