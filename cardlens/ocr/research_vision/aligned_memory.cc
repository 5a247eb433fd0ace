/*
 * Allocates 64-byte aligned storage in whole 64-byte blocks, which the float helpers wrap in an
 * owning array.
 */
#include "ocr/research_vision/aligned_memory.h"

#include <cstring>

namespace research_vision {

void* AlignedAllocBytes(size_t n, size_t element_size) {
  // Round up to a whole number of alignment units, at least one.
  size_t bytes = n * element_size;
  // A product that wrapped does not divide back to n.
  if (element_size != 0 && bytes / element_size != n) std::abort();
  // For example, 17 floats need 68 bytes and get 128.
  bytes = (bytes + kArrayAlignment - 1) / kArrayAlignment * kArrayAlignment;
  if (bytes == 0) bytes = kArrayAlignment;
  void* p = nullptr;
  if (posix_memalign(&p, kArrayAlignment, bytes) != 0) std::abort();
  return p;
}

AlignedFloatArray AlignedFloatAlloc(size_t n) {
  return AlignedFloatArray(static_cast<float*>(AlignedAllocBytes(n, sizeof(float))));
}

AlignedFloatArray AlignedFloatCalloc(size_t n) {
  AlignedFloatArray a = AlignedFloatAlloc(n);
  if (n >= 1) std::memset(a.get(), 0, n * sizeof(float));
  return a;
}

}  // namespace research_vision
