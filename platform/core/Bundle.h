// Bundles: a folder holding an info file (Info.plist, a property list) and a Resources/ folder.
//
// The info file holds the bundle's identifier under "CFBundleIdentifier" and, under "Components", one
// dictionary per component with the keys "Type", "SubType", "Manufacturer" (four-character strings),
// "Name", "Version" (number), "ObjectFile" (the shared object's file name, relative to the bundle folder)
// and "Entry" (the entry symbol). docs/bundle.md describes the format.
#pragma once

#include "platform/core/CoreObjects.h"

struct KCFBundle : KCFObject {
    using KCFObject::KCFObject;
};
typedef const struct KCFBundle* CFBundleRef;
CFTypeID CFBundleGetTypeID();

// Opens the bundle at a folder URL; null when the folder or its info file is missing or malformed.
CFBundleRef CFBundleCreate(CFAllocatorRef alloc, CFURLRef bundleURL);
// The bundle with this identifier (borrowed; bundles found this way stay open for the life of the process):
// the bundle whose shared object makes the call, when that one has it, else the first on the search path.
// Null when none has it.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);              // borrowed
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);      // borrowed
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);  // borrowed
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
// The URL of Resources/[subDir/]name[.type] when that file exists. Null when it does not, and for any
// name, type or subfolder holding a path separator, "..", or a control character, so that no name can
// reach a file outside the bundle. The type may be null or empty when the name carries its extension.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);

// The folders searched for bundles, in order: each folder itself, when it is a bundle, and every
// sub-folder of it that is one. Default: $KORDEL_BUNDLE_PATH (colon-separated) when set, else the build's
// bundle folder, ~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2. Setting a path forgets nothing already opened.
// Null goes back to the default.
void KBundleSetSearchPath(const char* colonSeparatedFolders);
std::string KBundleGetSearchPath();
