// Running mean, variance, minimum, maximum and range over a moving window of
// the latest samples, in a ring of fixed capacity N.
#ifndef MOTION_COMMON_STATISTICS_MOVING_BUFFER_STATISTICS_H_
#define MOTION_COMMON_STATISTICS_MOVING_BUFFER_STATISTICS_H_

#include <cstdint>
#include <limits>

#include "motion/common/logging.h"

namespace motion {
namespace common {

// Invariants: 1 <= window_size <= N; 0 <= count <= window_size;
// 0 <= next_index < window_size; the window's samples are buffer[0, count).
template <int N>
class MovingBufferStatistics {
  static_assert(N >= 1, "the window needs room for one sample");

 public:
  explicit MovingBufferStatistics(int32_t window_size) {
    // Resize does the range test and the clearing; a refused size becomes a check failure here, as
    // a constructor cannot return false.
    SM_CHECK(Resize(window_size));
  }

  // New window size in 1..N; resets the statistics. False, with an ERROR line
  // and nothing changed, outside that range.
  bool Resize(int32_t window_size) {
    if (window_size < 1) {
      SM_LOG(ERROR) << "Requested size: " << window_size << " cannot be smaller than 1";
      return false;
    }
    if (window_size > N) {
      SM_LOG(ERROR) << "Requested size: " << window_size
                    << " cannot be greater than the max size: " << N;
      return false;
    }
    window_size_ = window_size;
    // The old position and count may not fit the new window: index 5 lies outside a window of 3.
    Reset();
    return true;
  }

  void Reset() {
    count_ = 0;
    next_index_ = 0;
    for (float& value : buffer_) value = 0.0f;
    full_ = false;
    evicted_ = 0.0f;
    mean_ = 0.0f;
    variance_ = 0.0f;
    // The extremes start inverted so that the first ordinary sample replaces both.
    minimum_ = std::numeric_limits<float>::max();
    maximum_ = -std::numeric_limits<float>::max();
    range_ = 0.0f;
    sum_squared_deviations_ = 0.0f;
  }

  void Add(float x) {
    // Taken before the update, because full_ turns true at the end of the Add that fills the
    // window, and that Add evicts nothing.
    const bool was_full = full_;
    // In a full window next_index_ points at the oldest sample, which must be saved before x
    // overwrites it.
    if (was_full) evicted_ = buffer_[next_index_];
    buffer_[next_index_] = x;
    next_index_ = (next_index_ + 1) % window_size_;
    if (count_ < window_size_) ++count_;

    // A rescan is needed when the evicted sample was the extreme and x does not beat it. The
    // buffer already holds x, so the rescan counts it, and a tied copy of the evicted value keeps
    // the extreme unchanged.
    if (x < minimum_) {
      minimum_ = x;
    } else if (was_full && evicted_ == minimum_) {
      minimum_ = WindowMinimum();
    }
    if (x > maximum_) {
      maximum_ = x;
    } else if (was_full && evicted_ == maximum_) {
      maximum_ = WindowMaximum();
    }
    if (maximum_ < minimum_) {
      SM_LOG_FATAL_ERROR_GUARD();
      return;
    }
    range_ = maximum_ - minimum_;

    if (count_ < 1) {
      SM_LOG_FATAL_ERROR_GUARD();
      return;
    }
    const float count = static_cast<float>(count_);
    if (was_full) {
      // Sliding step with count unchanged. A window of 3 holding 1, 2, 3 has mean 2 and sum 2;
      // adding 5 evicts 1, so the mean becomes 2 + 4/3 = 3.33 and the sum 2 + 3 * 1.67 - 1 * 2.33
      // = 4.67, as for 2, 3, 5.
      const float mean = mean_ + (x - evicted_) / count;
      // Uses the old and the new mean together, so mean_ is assigned after it.
      sum_squared_deviations_ += (x - mean_) * (x - mean) - (evicted_ - mean_) * (evicted_ - mean);
      mean_ = mean;
    } else {
      const float mean = mean_ + (x - mean_) / count;
      sum_squared_deviations_ += (x - mean_) * (x - mean);
      mean_ = mean;
    }
    // The divisor is count - 1, which would be zero for a single sample; that case reports 0.
    variance_ = count_ >= 2 ? sum_squared_deviations_ / (count - 1.0f) : 0.0f;
    full_ = count_ == window_size_;
  }

  int32_t window_size() const { return window_size_; }
  int32_t count() const { return count_; }
  bool full() const { return full_; }
  float mean() const { return mean_; }
  float variance() const { return variance_; }
  float minimum() const { return minimum_; }
  float maximum() const { return maximum_; }
  float range() const { return range_; }

 private:
  // Only the window's slots hold samples; slots past it are stale.
  float WindowMinimum() const {
    float result = std::numeric_limits<float>::max();
    for (int32_t i = 0; i < count_; ++i) {
      if (buffer_[i] < result) result = buffer_[i];
    }
    return result;
  }
  float WindowMaximum() const {
    float result = -std::numeric_limits<float>::max();
    for (int32_t i = 0; i < count_; ++i) {
      if (buffer_[i] > result) result = buffer_[i];
    }
    return result;
  }

  int32_t window_size_ = 1;
  int32_t count_ = 0;
  int32_t next_index_ = 0;
  float buffer_[N] = {};
  bool full_ = false;
  float evicted_ = 0.0f;
  float mean_ = 0.0f;
  float variance_ = 0.0f;
  float minimum_ = std::numeric_limits<float>::max();
  float maximum_ = -std::numeric_limits<float>::max();
  float range_ = 0.0f;
  float sum_squared_deviations_ = 0.0f;
};

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_STATISTICS_MOVING_BUFFER_STATISTICS_H_
