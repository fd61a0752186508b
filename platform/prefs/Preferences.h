// Per-application preferences: values by key for an application identifier, kept as a property-list file
// $XDG_CONFIG_HOME/kordel/<identifier>.plist (XDG_CONFIG_HOME defaults to ~/.config).
//
// Several processes share one file, so a synchronise merges rather than replaces: under a lock on a file
// beside the preferences it reads the file afresh, writes over it only the keys this process set or removed
// since, and keeps every other key as the file holds it. The write goes through a temporary file in the same
// folder, flushed and renamed over the old one, so a crash or a full disk never leaves a torn file; temporary
// files a killed writer left behind are removed by the next write. A symbolic link is written through, to the
// file it names. A file that exists but cannot be read (no permission, not a regular file, malformed) reads as
// no values and is never written over: the synchronise fails with its reason. Opening never blocks on a FIFO.
//
// Reads see another process's writes: a value is read from the file again when the file has changed since it
// was last read. An identifier holding a path separator, "..", or a control character is refused: it reads as
// no values and synchronises as a failure.
#pragma once

#include <functional>
#include <string>

#include "platform/core/CoreObjects.h"

#define kCFPreferencesCurrentApplication CFSTR("kCFPreferencesCurrentApplication")

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID);  // null removes
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);

// The same synchronisation with its status: 0, paramErr for a refused identifier, or the failure as a negative
// errno (-EACCES for a folder or file that may not be written or read, -ETIMEDOUT when another process held
// the lock for seconds, the parser's code for a malformed file).
OSStatus KPreferencesSynchronize(CFStringRef applicationID);

// A synchronisation that lets the caller merge values of its own: `merge` is called under the lock with the
// file's values as just read (this process's set keys already on top) and changes them in place, returning
// whether it changed anything. Nothing is written when neither it nor a set changed anything.
OSStatus KPreferencesSynchronizeMerging(CFStringRef applicationID,
                                        const std::function<bool(CFMutableDictionaryRef values)>& merge);

// How the last read or synchronisation of the identifier's file went: 0, or its failure, with `message` (when
// given) saying in one line which file and why ("…/org.kordel.Kordel.plist: Permission denied; left as it is").
OSStatus KPreferencesLastStatus(CFStringRef applicationID, std::string* message);

// Forgets the copies in memory, so the next read goes to the file again (tests; a second "process").
void KPreferencesForgetCache();
