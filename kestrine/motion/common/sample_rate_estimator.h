// Watches a timestamp stream: estimates its rate from a moving mean of the
// instantaneous rates, reports the first estimate and later significant rate
// changes, and reports time gaps.
#ifndef MOTION_COMMON_SAMPLE_RATE_ESTIMATOR_H_
#define MOTION_COMMON_SAMPLE_RATE_ESTIMATOR_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "motion/common/statistics/moving_buffer_statistics.h"
#include "motion/debug/debug_matrix_logger_interface.h"

namespace motion {
namespace common {

class SampleRateEstimator {
 public:
  static constexpr int kRateWindowSize = 10;
  using Callback = std::function<void(float)>;

  // max_period_s: a longer step between timestamps is a time gap (s).
  // relative_change_threshold: |new - old| / old above it is a rate change.
  // debug_logger may be null.
  SampleRateEstimator(float max_period_s, float relative_change_threshold, std::string name,
                      std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger);

  // False when the timestamp was not used (negative, first, or not after the
  // previous one).
  bool AddTimestamp(int64_t timestamp_ns);

  // Rate-change callbacks get the new estimate in Hz; time-gap callbacks the
  // gap in s. An empty function is refused with an ERROR line.
  bool RegisterRateChangeCallback(Callback callback);
  bool RegisterTimeGapCallback(Callback callback);

  float rate_estimate_hz() const { return rate_estimate_hz_; }
  const std::string& name() const { return name_; }

 private:
  void AddRate(float rate_hz, int64_t timestamp_ns);
  void ReportRateChange();
  bool RegisterCallback(Callback callback, std::vector<Callback>* callbacks);

  MovingBufferStatistics<kRateWindowSize> rate_statistics_;
  int64_t last_timestamp_ns_ = -1;
  float rate_estimate_hz_ = 0.0f;
  float pending_previous_rate_hz_ = kNoPendingRate;
  float max_period_s_;
  float relative_change_threshold_;
  bool initial_estimate_reported_ = false;
  std::vector<Callback> rate_change_callbacks_;
  std::vector<Callback> time_gap_callbacks_;
  std::string name_;
  std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger_;

  static constexpr float kNoPendingRate = -1.0f;
};

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_SAMPLE_RATE_ESTIMATOR_H_
