/*
 * Computes the mean and sample covariance of three-column data, and from them the mean direction
 * of a set of vectors with one figure for their spread. The direction function normalises its
 * vectors into a matrix and hands that to the covariance function. Null outputs are check
 * failures, and an empty input leaves the outputs unwritten.
 */
#include "motion/common/statistics/statistics.h"

#include <cmath>

#include "motion/common/logging.h"

namespace motion {
namespace common {
namespace statistics {

bool CalculateMeanAndCovarianceMatrix(const Eigen::Matrix<float, Eigen::Dynamic, 3>& data,
                                      Eigen::Vector3f* data_mean, Eigen::Matrix3f* data_covar) {
  SM_CHECK(data_mean != nullptr);
  SM_CHECK(data_covar != nullptr);
  if (data.rows() == 0) {
    SM_LOG(ERROR) << "The input matrix has zero rows.Returning false.";
    return false;
  }
  *data_mean = data.colwise().mean().transpose();
  const Eigen::Matrix<float, Eigen::Dynamic, 3> centered = data.rowwise() - data_mean->transpose();
  *data_covar = centered.transpose() * centered / static_cast<float>(data.rows() - 1);
  return true;
}

bool CalculateMeanDirectionAndDeviation(const std::vector<Eigen::Vector3f>& samples,
                                        Eigen::Vector3f* estimated_normalized_truth_data,
                                        float* stddev) {
  SM_CHECK(estimated_normalized_truth_data != nullptr);
  SM_CHECK(stddev != nullptr);
  if (samples.empty()) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }
  Eigen::Matrix<float, Eigen::Dynamic, 3> data(static_cast<Eigen::Index>(samples.size()), 3);
  for (size_t i = 0; i < samples.size(); ++i) {
    data.row(static_cast<Eigen::Index>(i)) = samples[i].normalized().transpose();
  }
  Eigen::Vector3f mean;
  Eigen::Matrix3f covariance;
  SM_CHECK(CalculateMeanAndCovarianceMatrix(data, &mean, &covariance));
  const Eigen::Vector3f d = mean.normalized();
  // M_ii = 1 - d_i^2 is how much of axis i lies across d. For d = (0, 0, 1) the diagonal is 1, 1,
  // 0: z is skipped, and variances of 0.01 and 0.03 on x and y give sqrt(0.04 / 2) = 0.14.
  const Eigen::Matrix3f m = Eigen::Matrix3f::Identity() - d * d.transpose();
  float sum = 0.0f;
  int used = 0;
  for (int i = 0; i < 3; ++i) {
    if (m(i, i) != 0.0f) {
      sum += covariance(i, i) / m(i, i);
      ++used;
    }
  }
  *estimated_normalized_truth_data = d;
  *stddev = used > 0 ? std::sqrt(sum / static_cast<float>(used)) : 0.0f;
  return true;
}

}  // namespace statistics
}  // namespace common
}  // namespace motion
