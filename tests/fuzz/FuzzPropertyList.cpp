// Fuzz target: the property-list reader on arbitrary bytes. What it reads must write back as XML and read
// again to an equal value.
#include <cstdint>
#include <cstdlib>

#include "platform/core/CoreObjects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KCFHolder<CFDataRef> bytes(CFDataCreate(nullptr, data, CFIndex(size)));
    CFErrorRef error = nullptr;
    KCFHolder<CFPropertyListRef> plist(CFPropertyListCreateWithData(nullptr, bytes, kCFPropertyListImmutable, nullptr, &error));
    CFSafeRelease(error);
    if (!plist) return 0;
    KCFHolder<CFDataRef> xml(CFPropertyListCreateData(nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (!xml) return 0;  // a value the reader takes but a file cannot hold (a NaN real) is refused, not written
    KCFHolder<CFPropertyListRef> again(CFPropertyListCreateWithData(nullptr, xml, kCFPropertyListImmutable, nullptr, nullptr));
    if (!again || !CFEqual(plist, again)) std::abort();
    return 0;
}
