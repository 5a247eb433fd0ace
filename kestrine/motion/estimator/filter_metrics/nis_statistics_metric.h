#ifndef MOTION_ESTIMATOR_FILTER_METRICS_NIS_STATISTICS_METRIC_H_
#define MOTION_ESTIMATOR_FILTER_METRICS_NIS_STATISTICS_METRIC_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "motion/debug/debug_matrix_logger_interface.h"
#include "motion/estimator/configuration.h"

namespace motion {
namespace estimator {

// NIS statistics of one measurement type: how often the NIS exceeds its
// expected mean, how often the model verifier rejected an update, and
// optionally how long the runs of rejected updates lasted.
class NisStatisticsMetric {
 public:
  // Without a configuration entry: mean 3.0, durations not tracked. A
  // configured mean must be > 0 (checked; FilterMetrics screens entries).
  explicit NisStatisticsMetric(const NisStatisticConfiguration* configuration);

  // False, with an ERROR line and nothing changed, for a negative NIS.
  bool Update(float nis, bool invalid, int64_t time_ns);

  int32_t update_count() const { return update_count_; }
  float above_mean_ratio() const { return above_mean_ratio_; }
  float invalid_ratio() const { return invalid_ratio_; }
  float current_cumulative_invalid_tsquared() const { return current_cumulative_invalid_t2_; }
  float max_invalid_duration_s() const { return max_invalid_duration_s_; }
  float median_invalid_duration_s() const { return median_invalid_duration_s_; }
  const std::vector<float>& invalid_durations_s() const { return invalid_durations_s_; }

 private:
  bool last_valid_ = true;
  int64_t invalid_run_start_ns_ = -1;
  float committed_cumulative_invalid_t2_ = 0.0f;  // s^2, closed runs only
  int64_t last_update_time_ns_ = -1;
  float current_cumulative_invalid_t2_;           // s^2, closed runs and the open one
  float max_invalid_duration_s_;
  float median_invalid_duration_s_;
  std::vector<float> invalid_durations_s_;
  int32_t update_count_ = 0;
  float above_mean_ratio_ = 0.0f;
  float invalid_ratio_ = 0.0f;
  float nis_statistic_mean_ = 3.0f;
  bool track_durations_ = false;
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_FILTER_METRICS_NIS_STATISTICS_METRIC_H_
