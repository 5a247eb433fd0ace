// Counts heap allocations in a benchmark program by replacing the global
// allocation functions, and follows the bytes held to give a heap peak.
// Include it in exactly one source file of a program.
#ifndef BENCH_ALLOCATION_COUNTER_H_
#define BENCH_ALLOCATION_COUNTER_H_

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench_allocations {

inline std::atomic<long> count{0};
// Bytes held by operator new (as the allocator rounds them), and the most
// held since the last ResetPeak.
inline std::atomic<long> bytes{0};
inline std::atomic<long> peak{0};

inline void ResetPeak() { peak.store(bytes.load()); }

}  // namespace bench_allocations

// GCC pairs the inlined malloc and free across these replacements and warns
// wrongly; they do match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  bench_allocations::count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    const long held = bench_allocations::bytes.fetch_add(
                          static_cast<long>(malloc_usable_size(p)), std::memory_order_relaxed) +
                      static_cast<long>(malloc_usable_size(p));
    long peak = bench_allocations::peak.load(std::memory_order_relaxed);
    while (held > peak &&
           !bench_allocations::peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (p != nullptr) {
    bench_allocations::bytes.fetch_sub(static_cast<long>(malloc_usable_size(p)),
                                       std::memory_order_relaxed);
  }
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

#endif  // BENCH_ALLOCATION_COUNTER_H_
