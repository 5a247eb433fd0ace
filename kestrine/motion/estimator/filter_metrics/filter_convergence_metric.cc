/*
 * Detects filter convergence from how quickly the determinant of one covariance block changes.
 * Initialize stores the first determinant; each Update appends another, averages the percent
 * changes across the window and, the first time that average drops below the threshold with a full
 * window, records the times and runs the callbacks. Initialize has to come first, because the time
 * to convergence is measured from it. ComputeGeneralizedVariance supplies the determinant for both
 * and refuses malformed blocks.
 */
#include "motion/estimator/filter_metrics/filter_convergence_metric.h"

#include <cmath>
#include <limits>

#include <Eigen/LU>

#include "motion/common/logging.h"

namespace motion {
namespace estimator {
namespace {

using Block = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 16, 16>;
using Column = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 16, 1>;

// d_i = 1 / max_j |B_ij|, or 1 for a row whose maximum is below 1e-12.
bool ComputeRowScaling(const Block& input_matrix, Column* row_scale_coefficients) {
  // An empty block has to be turned away before the loop, as maxCoeff needs at least one element.
  if (input_matrix.rows() == 0) {
    SM_LOG(ERROR) << "The input matrix has zero rows. Returning false.";
    return false;
  }
  if (input_matrix.cols() == 0) {
    SM_LOG(ERROR) << "The input matrix has zero columns. Returning false.";
    return false;
  }
  if (row_scale_coefficients->rows() != input_matrix.rows()) {
    SM_LOG(ERROR) << "input_matrix and row_scale_coefficients must have the same number of rows.";
    return false;
  }
  if (row_scale_coefficients->cols() != 1) {
    SM_LOG(ERROR) << "row_scale_coefficients must be a single column vector.";
    return false;
  }
  for (Eigen::Index i = 0; i < input_matrix.rows(); ++i) {
    const double row_max = input_matrix.row(i).cwiseAbs().maxCoeff();
    (*row_scale_coefficients)[i] = row_max < 1e-12 ? 1.0 : 1.0 / row_max;
  }
  return true;
}

// Both ends are inclusive indices into the error state, so 6 to 8 is a block of three.
struct ConvergenceType {
  const char* name;
  int start;
  int end;
};

ConvergenceType TypeFor(uint32_t type) {
  switch (type) {
    case 1: return {"full_state", 0, 15};
    case 2: return {"attitude_states", 6, 12};
    case 3: return {"attitude_error", 6, 8};
    case 4: return {"gyro_bias_error", 9, 11};
    default: return {"", 0, 15};
  }
}

}  // namespace

bool ComputeGeneralizedVariance(const ErrorCovariance& covariance, int start, int end,
                                double* generalized_variance) {
  const int k = end - start + 1;
  // k = 0, as with start 6 and end 5, passes this test and is refused by the row scaling as an
  // empty block.
  if (start < 0 || end > 15 || k < 0) return false;
  const Block block = covariance.block(start, start, k, k);
  Column scale(k);
  if (!ComputeRowScaling(block, &scale)) return false;
  // Scaling the rows multiplies the determinant by the product of the scales, so that product is
  // divided out again. For diag(4, 0.01) the scales are 0.25 and 100, the scaled matrix is the
  // identity, and 1 / 25 = 0.04 = 4 * 0.01.
  const Block scaled = scale.asDiagonal() * block;
  *generalized_variance = scaled.partialPivLu().determinant() / scale.prod();
  return true;
}

FilterConvergenceMetric::FilterConvergenceMetric(
    const ConvergenceMetricConfiguration* configuration,
    std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger)
    : configuration_{}, debug_logger_(std::move(debug_logger)) {
  if (configuration != nullptr) {
    configuration_ = *configuration;
  } else {
    configuration_.has_convergence_type = true;
    configuration_.convergence_type = 1;
    configuration_.has_window_size = true;
    configuration_.window_size = 10;
    configuration_.has_threshold_percent = true;
    configuration_.threshold_percent = 1.0;
  }
  const uint32_t type = configuration_.convergence_type;
  if (type < 1 || type > 4) {
    SM_LOG(WARNING) << "Convergence metric type is not specified. The convergence metric will "
                       "default to computing the full state covariance convergence as default.";
  }
  const ConvergenceType block = TypeFor(type);
  name_ = block.name;
  block_start_ = block.start;
  block_end_ = block.end;
}

// Callbacks outlive Initialize, which clears the converged flag, so they can run again after a
// restart. One registered after convergence waits for such a restart.
void FilterConvergenceMetric::RegisterCallback(std::function<void()> callback) {
  callbacks_.push_back(std::move(callback));
}

double FilterConvergenceMetric::PercentDifferenceMovingAverage(double g) {
  history_.push_back(g);
  const size_t n = history_.size();
  double average = std::numeric_limits<double>::quiet_NaN();
  if (n >= 2) {
    double sum = 0.0;
    // For history 100, 98, 97.02 the changes are 2% and 1%, and the average is 1.5.
    for (size_t j = 1; j < n; ++j) sum += std::fabs(history_[j] / history_[j - 1] - 1.0) * 100.0;
    average = sum / static_cast<double>(n - 1);
  }
  // Trimmed only after averaging, so a settled window of 10 averages ten changes over eleven
  // values and then keeps ten.
  if (static_cast<int64_t>(n) > configuration_.window_size) history_.pop_front();
  return average;
}

// All results are cleared before the determinant is tried, so a failure leaves an empty history
// and times of -1.
bool FilterConvergenceMetric::Initialize(const ErrorCovariance& covariance, int64_t time_ns) {
  history_.clear();
  converged_ = false;
  convergence_time_ns_ = -1;
  time_to_convergence_ns_ = -1;
  initialization_time_ns_ = -1;
  double g = 0.0;
  if (!ComputeGeneralizedVariance(covariance, block_start_, block_end_, &g)) return false;
  history_.push_back(g);
  initialization_time_ns_ = time_ns;
  if (debug_logger_ != nullptr) {
    debug::LogScalar(*debug_logger_, debug::FormatDebugName(name_, "_genvar"), time_ns, g);
  }
  return true;
}

bool FilterConvergenceMetric::Update(const ErrorCovariance& covariance, int64_t time_ns) {
  double g = 0.0;
  if (!ComputeGeneralizedVariance(covariance, block_start_, block_end_, &g)) return false;
  const double average = PercentDifferenceMovingAverage(g);
  // With a window of 10 and one value from Initialize, the ninth Update is the first that can
  // converge. A NaN average compares false and cannot trigger it.
  if (!converged_ && static_cast<int64_t>(history_.size()) == configuration_.window_size &&
      average < configuration_.threshold_percent) {
    converged_ = true;
    convergence_time_ns_ = time_ns;
    time_to_convergence_ns_ = time_ns - initialization_time_ns_;
    SM_LOG(INFO) << "Timestamp of the state update that triggered filter convergence for "
                    "convergence type: "
                 << configuration_.convergence_type << " is :" << time_ns;
    SM_LOG(INFO) << "The time delta from filter initialization to convergence "
                 << "for convergence type: " << configuration_.convergence_type << " is : "
                 << static_cast<double>(time_to_convergence_ns_) * 1e-9 << " seconds.";
    // The flag and times are already set, so a callback can read them. It must not register
    // another callback here, since that could reallocate the vector being walked.
    for (const auto& callback : callbacks_) callback();
  }
  if (debug_logger_ != nullptr) {
    debug::LogScalar(*debug_logger_, debug::FormatDebugName(name_, "_genvar"), time_ns, g);
    debug::LogScalar(*debug_logger_, debug::FormatDebugName(name_, "_genvar_percent_diff_movavg"),
                     time_ns, average);
  }
  return true;
}

}  // namespace estimator
}  // namespace motion
