// The kit library's version, so that a host can tell which kit a component was built against.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t KordelKitVersion() { return 0x00010000; }
