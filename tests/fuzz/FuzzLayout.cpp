// Fuzz target: the layout-file reader on arbitrary text, and the windows a file it takes builds (offscreen;
// classes that are not registered fail their window).
#include <cstdint>

#include "platform/layout/Nib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IBNibRef nib = nullptr;
    if (KCreateNibReferenceFromText(reinterpret_cast<const char*>(data), size, "fuzz.layout", &nib) != noErr) return 0;
    KCFHolder<CFArrayRef> names(KNibCopyWindowNames(nib));
    for (CFIndex i = 0; names && i < CFArrayGetCount(names); ++i) {
        WindowRef window = nullptr;
        auto name = static_cast<CFStringRef>(CFArrayGetValueAtIndex(names, i));
        if (CreateWindowFromNib(nib, name, &window) == noErr && window) DisposeWindow(window);
    }
    DisposeNibReference(nib);
    return 0;
}
