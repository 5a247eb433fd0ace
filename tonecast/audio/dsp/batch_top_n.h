#ifndef AUDIO_DSP_BATCH_TOP_N_H_
#define AUDIO_DSP_BATCH_TOP_N_H_

#include <algorithm>
#include <functional>
#include <vector>

#include "base/logging.h"

namespace audio_dsp {

// Keeps the `limit` best of a stream of values with a buffer of 2 x limit:
// once `limit` values are held, a newcomer must strictly beat the current
// threshold (the weakest held value when the threshold was last set); a full
// buffer is cut back to the `limit` best. `Better(a, b)` is true when a ranks
// above b. Equal values keep their arrival order.
template <typename T, typename Better = std::greater<T>>
class BatchTopN {
 public:
  explicit BatchTopN(int limit, Better better = Better())
      : limit_(limit), better_(better) {
    CHECK_GE(limit, 1);
    buffer_.reserve(2 * static_cast<size_t>(limit));
  }

  void Push(T value) {
    if (has_threshold_ && !better_(value, threshold_)) return;
    buffer_.push_back(std::move(value));
    const size_t limit = static_cast<size_t>(limit_);
    if (!has_threshold_ && buffer_.size() == limit) {
      SetThresholdToWeakest();
    } else if (buffer_.size() == 2 * limit) {
      std::stable_sort(buffer_.begin(), buffer_.end(), better_);
      buffer_.resize(limit);
      SetThresholdToWeakest();
    }
  }

  // The best `limit` values (fewer when fewer arrived), best first; the
  // collector is left empty.
  std::vector<T> Take() {
    std::stable_sort(buffer_.begin(), buffer_.end(), better_);
    if (buffer_.size() > static_cast<size_t>(limit_)) buffer_.resize(limit_);
    std::vector<T> result;
    result.swap(buffer_);
    has_threshold_ = false;
    return result;
  }

 private:
  // The weakest held value, the earliest of equals.
  void SetThresholdToWeakest() {
    size_t weakest = 0;
    for (size_t i = 1; i < buffer_.size(); ++i) {
      if (better_(buffer_[weakest], buffer_[i])) weakest = i;
    }
    threshold_ = buffer_[weakest];
    has_threshold_ = true;
  }

  int limit_;
  Better better_;
  std::vector<T> buffer_;
  bool has_threshold_ = false;
  T threshold_{};
};

}  // namespace audio_dsp

#endif  // AUDIO_DSP_BATCH_TOP_N_H_
