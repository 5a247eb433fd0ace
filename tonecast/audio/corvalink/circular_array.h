#ifndef AUDIO_CORVALINK_CIRCULAR_ARRAY_H_
#define AUDIO_CORVALINK_CIRCULAR_ARRAY_H_

#include <cstdint>
#include <vector>

#include "audio/dsp/number_util.h"
#include "base/logging.h"

namespace audio_corvalink {

// A ring of slots addressed by an ever-growing position: position i lives in
// slot i & mask, so the newest size() positions stay reachable without any
// bookkeeping. The size is a power of two (at least the size asked for).
template <typename T>
class CircularArray {
 public:
  explicit CircularArray(int min_size) {
    CHECK_GT(min_size, 0);
    CHECK_LE(min_size, 1 << 30);
    size_ = static_cast<int>(
        audio_dsp::NextPowerOfTwo(static_cast<uint32_t>(min_size)));
    mask_ = size_ - 1;
    slots_.resize(size_);
  }

  int size() const { return size_; }

  // Positions may be negative or beyond size(): they wrap like a counter.
  T& operator[](int64_t i) { return slots_[static_cast<size_t>(i & mask_)]; }
  const T& operator[](int64_t i) const {
    return slots_[static_cast<size_t>(i & mask_)];
  }

 private:
  int size_;  // Invariant: a power of two, mask_ == size_ - 1.
  int64_t mask_;
  std::vector<T> slots_;
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_CIRCULAR_ARRAY_H_
