#pragma once
// PrefetchForWrite: fetches a cache line that is about to be written.
// Threads: any; owns nothing.

namespace zqm {

// Fetches a line to be written soon, owned already: an element handed back
// by another thread is written by the next one to take it, and a line
// fetched only for reading would cost a second trip when written. The
// compiler emits a read prefetch for __builtin_prefetch(p, 1) unless the
// whole build targets PREFETCHW, which x86-64 processors have had for
// years and older ones execute as a no-op.
inline void PrefetchForWrite(const void* p) {
#if defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1);
#endif
}

}  // namespace zqm
