// Counts heap allocations in a benchmark program by replacing the global
// allocation functions. Include it in exactly one source file of a program.
#ifndef BENCH_ALLOCATION_COUNTER_H_
#define BENCH_ALLOCATION_COUNTER_H_

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench_allocations {

inline std::atomic<long> count{0};

}  // namespace bench_allocations

// GCC pairs the inlined malloc and free across these replacements and warns
// wrongly; they do match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  bench_allocations::count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

#endif  // BENCH_ALLOCATION_COUNTER_H_
