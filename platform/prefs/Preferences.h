// Per-application preferences: values by key for an application identifier, kept as a property-list file
// $XDG_CONFIG_HOME/kordel/<identifier>.plist (XDG_CONFIG_HOME defaults to ~/.config).
//
// Values are read from the file on first use for an identifier; Set changes the copy in memory;
// Synchronise writes it through a temporary file in the same folder, flushed and renamed over the old one,
// so a crash, a full disk or two processes closing at once never leave a torn file. A missing, unreadable
// or malformed file reads as no values. An identifier holding a path separator, "..", or a control
// character is refused: it reads as no values and synchronises as a failure.
#pragma once

#include "platform/core/CoreObjects.h"

#define kCFPreferencesCurrentApplication CFSTR("kCFPreferencesCurrentApplication")

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID);  // null removes
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);

// The same synchronisation with its status: 0, paramErr for a refused identifier, or the failing
// system call's error as a negative errno.
OSStatus KPreferencesSynchronize(CFStringRef applicationID);
// Forgets the copies in memory, so the next read goes to the file again (tests; a second "process").
void KPreferencesForgetCache();
