// Layout files: named windows with their view trees, our stand-in for the interface builder's files. The
// format (an XML file of ours, <name>.layout in a bundle's resources folder) is described in
// docs/layout-files.md.
//
// Opening a file reads and checks all of it: a file that is not well-formed, or holds an unknown element,
// attribute, kind or malformed value, is refused with an error naming the file and the line, and nothing
// is made from it. Creating a window makes a new, hidden, offscreen window (platform/views/Windows.h) of
// the kind the file gives and builds its views; a view class that is not registered fails the creation and
// nothing of the window is left.
#pragma once

#include <string>

#include "platform/core/Bundle.h"
#include "platform/views/Windows.h"

typedef struct KNib* IBNibRef;

enum : OSStatus {
    kNibErrMalformed = -10001,     // the file is not a valid layout file
    kNibErrWindowNotFound = -10002,  // no window of that name
    kNibErrUnknownClass = -10003,  // a view class that is not registered
};

// Opens <nibName>.layout in the bundle's resources folder. fnfErr when it is missing or the name could leave
// the resources folder (a path separator, ".."); kNibErrMalformed when it is not a valid layout file.
OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName, IBNibRef* outNibRef);
// The same in the default bundle (KNibSetDefaultBundle); fnfErr when none is set.
OSStatus CreateNibReference(CFStringRef nibName, IBNibRef* outNibRef);
void KNibSetDefaultBundle(CFBundleRef bundle);
// Opens a layout file by path, or from text in memory (fileName is used in error messages).
OSStatus KCreateNibReferenceFromPath(const char* path, IBNibRef* outNibRef);
OSStatus KCreateNibReferenceFromText(const char* text, size_t length, const char* fileName, IBNibRef* outNibRef);
void DisposeNibReference(IBNibRef nib);

OSStatus CreateWindowFromNib(IBNibRef nib, CFStringRef windowName, WindowRef* outWindow);
// Window names in file order (a new array).
CFArrayRef KNibCopyWindowNames(IBNibRef nib);

// The last failure of this thread's opening or window creation, as "file:line: message" (a new string;
// empty when there was none).
CFStringRef KNibCopyLastError();
// What a host adds to a status it was given by an editor that builds its views from layout files, so that its
// message names the file and line: ": " and this thread's last error when the status is one of the layout
// errors above and there is one; empty otherwise.
std::string KNibFailureDetail(OSStatus status);
