// How the application's heap gives memory back. Text layout of a long line (the formula bar's
// editor with thousands of characters) frees and allocates again a few hundred kilobytes at
// each keystroke; with glibc's default trim threshold the top of the heap is handed back to
// the system and taken again every time, and each return costs a TLB shootdown across the
// process's threads (the tile queue's among them) and fresh zeroed pages on the way back.
// Keeping up to 32 MiB at the top and growing by 4 MiB at a time holds that memory in place.
// Header-only: the application's main and the benchmarks that stand for it call it first.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

inline void TuneHeapForInteractiveUse() {
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}
