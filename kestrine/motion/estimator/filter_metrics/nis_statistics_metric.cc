/*
 * Folds each accepted update into two running ratios and, if tracking is on, into the durations of
 * runs of invalid updates. A run stays open across calls through last_valid_ and
 * invalid_run_start_ns_, and its duration is rewritten in place until a valid update closes it.
 * Callers must pass times in order, since durations are differences between them.
 */
#include "motion/estimator/filter_metrics/nis_statistics_metric.h"

#include "motion/common/logging.h"
#include "motion/common/math_utilities.h"

namespace motion {
namespace estimator {

NisStatisticsMetric::NisStatisticsMetric(const NisStatisticConfiguration* configuration) {
  if (configuration != nullptr) {
    const NisStatisticConfiguration* parameters = configuration;
    SM_CHECK(parameters->nis_statistic_mean > 0);
    nis_statistic_mean_ = parameters->nis_statistic_mean;
    track_durations_ = parameters->track_invalid_durations;
  }
  // -1 marks durations as untracked; 0 means tracked with no run yet.
  const float start = track_durations_ ? 0.0f : -1.0f;
  current_cumulative_invalid_t2_ = start;
  max_invalid_duration_s_ = start;
  median_invalid_duration_s_ = start;
}

bool NisStatisticsMetric::Update(float nis, bool invalid, int64_t time_ns) {
  if (nis < 0) {
    SM_LOG(ERROR) << "The NIS statistic input cannot be negative.";
    return false;
  }
  const float k = static_cast<float>(update_count_);
  ++update_count_;
  // Incremental mean, with no history kept: flags 0, 1, 0 give 0, then 1/2, then 1/3.
  above_mean_ratio_ = ((nis > nis_statistic_mean_ ? 1.0f : 0.0f) + above_mean_ratio_ * k) / (k + 1);
  invalid_ratio_ = ((invalid ? 1.0f : 0.0f) + invalid_ratio_ * k) / (k + 1);

  if (track_durations_) {
    const bool run_was_open = !last_valid_;
    if (invalid && !run_was_open) {
      invalid_run_start_ns_ = last_update_time_ns_ >= 0 ? last_update_time_ns_ : time_ns;
      invalid_durations_s_.push_back(0.0f);
    }
    if (invalid || run_was_open) {
      // Bring the open run (or the one this valid update closes) up to now.
      const float d = static_cast<float>(static_cast<double>(time_ns - invalid_run_start_ns_) * 1e-9);
      // Overwrites the entry pushed when the run opened, so one run has one entry.
      invalid_durations_s_.back() = d;
      // Built from the closed runs' sum, so a growing run is not counted twice.
      current_cumulative_invalid_t2_ = committed_cumulative_invalid_t2_ + d * d;
      SM_CHECK(common::CalculateVectorMaxAndMedian(invalid_durations_s_, &max_invalid_duration_s_,
                                                   &median_invalid_duration_s_));
      if (!invalid) committed_cumulative_invalid_t2_ = current_cumulative_invalid_t2_;
    }
  }
  last_update_time_ns_ = time_ns;
  last_valid_ = !invalid;
  return true;
}

}  // namespace estimator
}  // namespace motion
