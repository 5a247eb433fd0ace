#ifndef MOTION_ESTIMATOR_FILTER_METRICS_FILTER_METRICS_H_
#define MOTION_ESTIMATOR_FILTER_METRICS_FILTER_METRICS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "motion/debug/debug_matrix_logger_interface.h"
#include "motion/estimator/configuration.h"
#include "motion/estimator/filter_metrics/filter_convergence_metric.h"
#include "motion/estimator/filter_metrics/nis_statistics_metric.h"

namespace motion {
namespace estimator {

// The filter's optional quality metrics: convergence metrics indexed by
// convergence type (0-8) and NIS statistics indexed by measurement type
// (0-4), each slot filled by at most one configuration entry.
class FilterMetrics {
 public:
  static constexpr int kNisSlots = 5;
  static constexpr int kConvergenceSlots = 9;

  FilterMetrics(const MetricsConfiguration& metrics_configuration,
                std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger);

  bool InitializeGeneralizedVarianceBuffer(const ErrorCovariance& covariance, int64_t time_ns);
  bool UpdateConvergenceMetric(const ErrorCovariance& covariance, int64_t time_ns);
  bool UpdateNisStatistic(int32_t measurement_type, float nis, bool invalid, int64_t time_ns);
  // False when the type has no metric.
  bool RegisterConvergenceCallback(uint32_t convergence_type, std::function<void()> callback);

  bool HasConvergenceMetric() const;
  bool HasNisStatistics() const;

  const FilterConvergenceMetric* convergence_metric(int type) const;
  const NisStatisticsMetric* nis_metric(int type) const;

 private:
  std::array<std::unique_ptr<NisStatisticsMetric>, kNisSlots> nis_metrics_;
  std::array<std::unique_ptr<FilterConvergenceMetric>, kConvergenceSlots> convergence_metrics_;
  std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger_;
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_FILTER_METRICS_FILTER_METRICS_H_
