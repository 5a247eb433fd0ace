#ifndef MOTION_COMMON_STATISTICS_STATISTICS_H_
#define MOTION_COMMON_STATISTICS_STATISTICS_H_

#include <vector>

#include <Eigen/Core>

namespace motion {
namespace common {
namespace statistics {

// Column means and the sample covariance (X - mean)^T (X - mean) / (N - 1).
// False, with an ERROR line, for an empty input.
bool CalculateMeanAndCovarianceMatrix(const Eigen::Matrix<float, Eigen::Dynamic, 3>& data,
                                      Eigen::Vector3f* data_mean, Eigen::Matrix3f* data_covar);

// Mean direction of a set of vectors (each normalised first) and the spread
// of the directions across it: sqrt of the mean of Sigma_ii / M_ii with
// M = I - d d^T, over the axes where M_ii is not zero.
bool CalculateMeanDirectionAndDeviation(const std::vector<Eigen::Vector3f>& samples,
                                        Eigen::Vector3f* estimated_normalized_truth_data,
                                        float* stddev);

}  // namespace statistics
}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_STATISTICS_STATISTICS_H_
