// Random well-conditioned inputs for the square-root filter tests.
#ifndef MOTION_TESTING_RANDOM_FACTORS_H_
#define MOTION_TESTING_RANDOM_FACTORS_H_

#include <random>

#include <Eigen/Dense>

namespace motion {
namespace testing {

// Upper-triangular 16 x 16 factor with a diagonal in [0.5, 1.5] and small
// off-diagonal terms, so P = S^T S is comfortably positive definite.
inline Eigen::Matrix<float, 16, 16> RandomUpperFactor(std::mt19937* rng) {
  std::uniform_real_distribution<float> diag(0.5f, 1.5f), off(-0.2f, 0.2f);
  Eigen::Matrix<float, 16, 16> s = Eigen::Matrix<float, 16, 16>::Zero();
  for (int c = 0; c < 16; ++c) {
    for (int r = 0; r < c; ++r) s(r, c) = off(*rng);
    s(c, c) = diag(*rng);
  }
  return s;
}

template <int Rows, int Cols>
Eigen::Matrix<float, Rows, Cols> RandomMatrix(std::mt19937* rng, float lo, float hi) {
  std::uniform_real_distribution<float> u(lo, hi);
  Eigen::Matrix<float, Rows, Cols> m;
  for (int c = 0; c < Cols; ++c) {
    for (int r = 0; r < Rows; ++r) m(r, c) = u(*rng);
  }
  return m;
}

// Largest magnitude, for tolerances relative to a matrix's scale.
template <typename Derived>
double MaxAbs(const Eigen::MatrixBase<Derived>& m) {
  return m.cwiseAbs().maxCoeff();
}

}  // namespace testing
}  // namespace motion

#endif  // MOTION_TESTING_RANDOM_FACTORS_H_
