// The kit library's version, so that a host can tell which kit a component was built against: major, minor
// and patch in the bytes 2, 1 and 0, given by the build.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t KordelKitVersion() { return KORDEL_KIT_VERSION; }
