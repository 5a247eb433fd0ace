#ifndef MOTION_ESTIMATOR_FILTER_METRICS_FILTER_CONVERGENCE_METRIC_H_
#define MOTION_ESTIMATOR_FILTER_METRICS_FILTER_CONVERGENCE_METRIC_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "motion/debug/debug_matrix_logger_interface.h"
#include "motion/estimator/configuration.h"

namespace motion {
namespace estimator {

using ErrorCovariance = Eigen::Matrix<double, 16, 16>;

// Row-scaled determinant of the block [start, end] x [start, end] of P: each
// row is scaled to unit maximum magnitude before the LU so small and large
// variances do not under- or overflow together. False on a malformed block.
bool ComputeGeneralizedVariance(const ErrorCovariance& covariance, int start, int end,
                                double* generalized_variance);

// Follows the generalized variance of one covariance block and declares the
// filter converged once its relative change, averaged over a window of
// updates, falls below a threshold; then the callbacks run once.
class FilterConvergenceMetric {
 public:
  // Without a configuration entry: full state, window 10, threshold 1%.
  FilterConvergenceMetric(const ConvergenceMetricConfiguration* configuration,
                          std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger);

  // Forgets the history and stores P's generalized variance as its first
  // value, taken at time_ns.
  bool Initialize(const ErrorCovariance& covariance, int64_t time_ns);
  bool Update(const ErrorCovariance& covariance, int64_t time_ns);
  void RegisterCallback(std::function<void()> callback);

  bool converged() const { return converged_; }
  int64_t convergence_time_ns() const { return convergence_time_ns_; }
  int64_t time_to_convergence_ns() const { return time_to_convergence_ns_; }
  const std::string& name() const { return name_; }

 private:
  // Appends g and returns the mean absolute percent change between
  // consecutive history values; trims the history to the window.
  double PercentDifferenceMovingAverage(double g);

  ConvergenceMetricConfiguration configuration_;
  bool converged_ = false;
  std::deque<double> history_;
  std::vector<std::function<void()>> callbacks_;
  int64_t convergence_time_ns_ = -1;
  int64_t time_to_convergence_ns_ = -1;
  int32_t block_start_ = 0;
  int32_t block_end_ = 15;
  int64_t initialization_time_ns_ = -1;
  std::string name_;
  std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger_;
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_FILTER_METRICS_FILTER_CONVERGENCE_METRIC_H_
