// 64-byte aligned float arrays: the vector kernels load 16-byte quadruples and
// every model array and scratch buffer of the recognizers is allocated this way.
#ifndef CARDLENS_OCR_RESEARCH_VISION_ALIGNED_MEMORY_H_
#define CARDLENS_OCR_RESEARCH_VISION_ALIGNED_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace research_vision {

constexpr size_t kArrayAlignment = 64;

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

template <typename T>
using AlignedArray = std::unique_ptr<T[], AlignedFree>;
using AlignedFloatArray = AlignedArray<float>;

// Uninitialised storage for n elements of `element_size` bytes, 64-byte
// aligned; never null (aborts when memory runs out). n = 0 gives a valid
// pointer to no elements.
void* AlignedAllocBytes(size_t n, size_t element_size);

// n floats, 64-byte aligned, uninitialised.
AlignedFloatArray AlignedFloatAlloc(size_t n);
// n floats, 64-byte aligned, zeroed.
AlignedFloatArray AlignedFloatCalloc(size_t n);

template <typename T>
AlignedArray<T> AlignedCalloc(size_t n) {
  void* p = AlignedAllocBytes(n, sizeof(T));
  std::memset(p, 0, n * sizeof(T));
  return AlignedArray<T>(static_cast<T*>(p));
}

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_ALIGNED_MEMORY_H_
