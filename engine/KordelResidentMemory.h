// Bringing a large buffer's pages in at once, and emptying it without writing it, off the render thread.
#pragma once

#include <cstddef>

// Asks the kernel for every page of the range now, in 2 MiB pages where the range covers whole ones and the
// system allows them, so that clearing the buffer afterwards takes a few faults instead of one per 4 KiB
// page and the render thread never meets a missing page in it. Makes system calls: never on the render
// thread. The range's contents are left as they are; a kernel without these requests changes nothing.
void KordelBringIn(void* start, size_t bytes);

// Leaves the range all zero bits: its whole pages go back to the kernel, which gives them back zeroed when
// they are next touched or brought in, so that a buffer brought in after this is not written twice; the
// partial pages at its ends, and the whole range where the kernel keeps the pages (locked memory), are
// cleared by hand. For private memory of the process only. Makes system calls: never on the render thread.
void KordelDiscard(void* start, size_t bytes);
