// Bringing a large buffer's pages in at once, off the render thread, before it is first cleared.
#pragma once

#include <cstddef>

// Asks the kernel for every page of the range now, in 2 MiB pages where the range covers whole ones and the
// system allows them, so that clearing the buffer afterwards takes a few faults instead of one per 4 KiB
// page and the render thread never meets a missing page in it. Makes system calls: never on the render
// thread. The range's contents are left as they are; a kernel without these requests changes nothing.
void KordelBringIn(void* start, size_t bytes);
