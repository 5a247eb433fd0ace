/*
 * Holds the convergence and NIS metrics chosen by the configuration, one per type, and passes
 * filter data to them. The constructor fills two slot arrays indexed by type; a slot left null
 * means that the metric is off. Covariances go to each active convergence metric in slot order,
 * while a NIS value goes to the one metric of its measurement type, whose statistics are then
 * logged. Calls report failure by returning false.
 */
#include "motion/estimator/filter_metrics/filter_metrics.h"

#include <cmath>
#include <string>

#include "motion/common/array_map_utils.h"
#include "motion/common/logging.h"

namespace motion {
namespace estimator {
namespace {

// The cases are measurement_type values, the same numbers that index the NIS slots.
const char* NisPrefix(int32_t measurement_type) {
  switch (measurement_type) {
    case 1: return "accel";
    case 3: return "mag";
    default: return "";
  }
}

}  // namespace

FilterMetrics::FilterMetrics(const MetricsConfiguration& metrics_configuration,
                             std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger)
    : debug_logger_(std::move(debug_logger)) {
  // Limits the count to 4 before it is used as an array index, whatever the configuration says.
  const pb_size_t convergence_count =
      std::min<pb_size_t>(metrics_configuration.convergence_metrics_count, 4);
  for (pb_size_t i = 0; i < convergence_count; ++i) {
    const ConvergenceMetricConfiguration& entry = metrics_configuration.convergence_metrics[i];
    const int64_t type = entry.convergence_type;
    auto* slot = common::ArrayMapAt(convergence_metrics_, type, "convergence_metrics");
    // The first entry for a type wins. With types 2, 3, 2 the third is skipped and slot 2 keeps
    // the settings of the first. A type without a slot takes the same path.
    if (slot == nullptr || *slot != nullptr) {
      SM_LOG(WARNING) << "The metrics_configuration proto has repeated the convergence metric "
                         "type: "
                      << entry.convergence_type << ". The repeated config entries will be ignored.";
      continue;
    }
    *slot = std::make_unique<FilterConvergenceMetric>(&entry, debug_logger_);
  }
  const pb_size_t nis_count = std::min<pb_size_t>(metrics_configuration.nis_statistics_count, 4);
  for (pb_size_t i = 0; i < nis_count; ++i) {
    const NisStatisticConfiguration& entry = metrics_configuration.nis_statistics[i];
    auto* slot = common::ArrayMapAt(nis_metrics_, entry.measurement_type, "nis_metrics");
    if (slot == nullptr || *slot != nullptr) {
      SM_LOG(WARNING) << "The metrics_configuration proto has repeated the NIS statistics config "
                         "for sensor type: "
                      << entry.measurement_type << ". The repeated config entries will be ignored.";
      continue;
    }
    // The configuration comes from Java: an entry without a usable mean is
    // dropped instead of failing the metric's check.
    if (!entry.has_nis_statistic_mean || !(entry.nis_statistic_mean > 0)) {
      // NaN also ends up here: the test is written as !(mean > 0), and NaN > 0 is false.
      SM_LOG(WARNING) << "The NIS statistics config for sensor type: " << entry.measurement_type
                      << " has no positive nis_statistic_mean. The config entry will be ignored.";
      // The slot stays empty, so a later entry for the same sensor type can still fill it.
      continue;
    }
    *slot = std::make_unique<NisStatisticsMetric>(&entry);
  }
}

bool FilterMetrics::HasConvergenceMetric() const {
  for (const auto& m : convergence_metrics_) {
    if (m != nullptr) return true;
  }
  return false;
}

// Looks at the slots and not at the configuration, so it is false when each configured entry was
// dropped.
bool FilterMetrics::HasNisStatistics() const {
  for (const auto& m : nis_metrics_) {
    if (m != nullptr) return true;
  }
  return false;
}

// The pointer is borrowed and valid only while this object lives. Null stands both for a type out
// of range and for one that is not configured.
const FilterConvergenceMetric* FilterMetrics::convergence_metric(int type) const {
  return type >= 0 && type < kConvergenceSlots ? convergence_metrics_[type].get() : nullptr;
}

const NisStatisticsMetric* FilterMetrics::nis_metric(int type) const {
  return type >= 0 && type < kNisSlots ? nis_metrics_[type].get() : nullptr;
}

// Stops at the first failure: lower slots are then already restarted and higher ones still hold
// their old history. With no metric configured it succeeds without doing anything.
bool FilterMetrics::InitializeGeneralizedVarianceBuffer(const ErrorCovariance& covariance,
                                                        int64_t time_ns) {
  for (int slot = 0; slot < kConvergenceSlots; ++slot) {
    if (convergence_metrics_[slot] == nullptr) continue;
    if (!convergence_metrics_[slot]->Initialize(covariance, time_ns)) {
      SM_LOG(ERROR) << "InitializeGeneralizedVarianceBuffer step for convergence type:" << slot
                    << " has returned false. Aborting the InitializeGeneralizedVarianceBuffer "
                       "function.";
      return false;
    }
  }
  return true;
}

// Each active metric sees the same covariance and time. If slot 1 fails, slots 2 and 3 miss this
// sample and their histories do not advance. Convergence callbacks run inside this call.
bool FilterMetrics::UpdateConvergenceMetric(const ErrorCovariance& covariance, int64_t time_ns) {
  for (int slot = 0; slot < kConvergenceSlots; ++slot) {
    if (convergence_metrics_[slot] == nullptr) continue;
    if (!convergence_metrics_[slot]->Update(covariance, time_ns)) {
      SM_LOG(ERROR) << "UpdateFilterConvergenceMetric step for convergence type:" << slot
                    << " has returned false. Aborting the UpdateConvergenceMetric function.";
      return false;
    }
  }
  return true;
}

bool FilterMetrics::RegisterConvergenceCallback(uint32_t convergence_type,
                                                std::function<void()> callback) {
  // The type is unsigned, so the upper bound alone keeps the index in range. On false the callback
  // is dropped, not kept for later.
  if (convergence_type >= kConvergenceSlots || convergence_metrics_[convergence_type] == nullptr) {
    return false;
  }
  convergence_metrics_[convergence_type]->RegisterCallback(std::move(callback));
  return true;
}

bool FilterMetrics::UpdateNisStatistic(int32_t measurement_type, float nis, bool invalid,
                                       int64_t time_ns) {
  // The type is signed here, so a negative value has to be excluded before indexing; it is then
  // treated like an empty slot.
  NisStatisticsMetric* metric =
      measurement_type >= 0 && measurement_type < kNisSlots ? nis_metrics_[measurement_type].get()
                                                            : nullptr;
  if (metric == nullptr) {
    SM_LOG(ERROR) << "The requested measurement type " << measurement_type
                  << " is not included in the NIS statistic config proto.";
    return false;
  }
  // A sample the metric refuses writes no debug channels, so the log holds values only for
  // accepted samples.
  if (!metric->Update(nis, invalid, time_ns)) return false;
  if (debug_logger_ != nullptr) {
    const std::string prefix = NisPrefix(measurement_type);
    auto& logger = *debug_logger_;
    // The statistics are read after Update and share the sample's timestamp, which lets the five
    // channels be lined up with each other.
    debug::LogScalar(logger, debug::FormatDebugName(prefix, "_nis_above_mean_ratio"), time_ns,
                     metric->above_mean_ratio());
    debug::LogScalar(logger, debug::FormatDebugName(prefix, "_nis_model_invalid_ratio"), time_ns,
                     metric->invalid_ratio());
    debug::LogScalar(logger, debug::FormatDebugName(prefix, "_nis_cumulative_invalid_tsquared"),
                     time_ns, metric->current_cumulative_invalid_tsquared());
    debug::LogScalar(logger, debug::FormatDebugName(prefix, "_nis_invalid_duration_max"), time_ns,
                     metric->max_invalid_duration_s());
    debug::LogScalar(logger, debug::FormatDebugName(prefix, "_nis_invalid_duration_median"),
                     time_ns, metric->median_invalid_duration_s());
  }
  return true;
}

}  // namespace estimator
}  // namespace motion
