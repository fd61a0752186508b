// The font services the editor needs: font families by number and name, font lookup, and the activation of
// the fonts in a folder or a bundle's resources folder.
//
// Fonts come from a private fontconfig configuration (the system's fonts plus every activated folder)
// behind a font map of our own; the process's default configuration and font map are never touched, so a
// host's toolkit and other plug-ins in the same process see none of this. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/Bundle.h"
#include "platform/core/CoreObjects.h"

typedef uint32_t ATSUFontID;
typedef int16_t FMFontFamily;
typedef uint8_t Style;  // face bits
enum : uint8_t { normal = 0, bold = 1, italic = 2, underline = 4 };

// Every family the private configuration knows gets a 16-bit number on first mention (0 is the default
// family, used for unknown numbers). A font ID names a family and a face: (family number << 8) | face.

OSStatus ATSUFONDtoFontID(FMFontFamily family, Style face, ATSUFontID* outFont);
// Family number for a name; a family fontconfig does not know still gets a number and is drawn with the
// nearest match.
FMFontFamily FMGetFontFamilyFromName(const char* familyName);
// The family's name into a buffer (zero-terminated); false for an unknown number.
bool FMGetFontFamilyName(FMFontFamily family, char* name, size_t size);
// A name that CGContextSelectFont understands for a family and face: "Family", "Family-Bold", ….
void KFontCopyPostScriptName(FMFontFamily family, Style face, char* name, size_t size);
// The file fontconfig resolves a family and face to, or "" (for tests and diagnostics).
bool KFontCopyResolvedFile(const char* familyName, Style face, char* path, size_t size);

// Makes every font file in a folder (TrueType, OpenType) available to the layouts created from now on,
// for this process. Activations are counted per folder: deactivating once per activation takes them away
// again. Returns 0, or -43 when the folder does not exist.
OSStatus KFontActivateFolder(const char* folder);
OSStatus KFontDeactivateFolder(const char* folder);
// Activates/deactivates the fonts of a bundle's resources folder.
OSStatus KFontActivateBundleFonts(CFBundleRef bundle);
OSStatus KFontDeactivateBundleFonts(CFBundleRef bundle);
