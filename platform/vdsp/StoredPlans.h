// The vector library's plans as FFTW's estimate made them when the library was built, stored as wisdom: a
// process that loads them before it first plans takes its plans from them, the same plans in about a
// tenth of the time. Nothing is loaded on a CPU with other vector extensions than the build machine's,
// where the estimate might choose otherwise; its plans are then made as before.
#pragma once

// Call on the process's main thread before any other thread may plan with FFTW: FFTW takes no lock to
// load wisdom. True if the wisdom was loaded.
bool VdspLoadStoredPlans();
