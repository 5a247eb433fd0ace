/*
 * Checks the eigen, inverse, determinant, LU and Cholesky routines, partly against Eigen and
 * partly by putting a result back into the equation it should satisfy. The Eigen inputs are
 * row-major so that their data pointers can go straight to routines that expect row-major arrays.
 * Random inputs come from a fixed seed, so a failure repeats.
 */
#include "motion/calibration/magnetometer/mat_utils.h"

#include <random>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <gtest/gtest.h>

namespace {

using RowMatrix3 = Eigen::Matrix<float, 3, 3, Eigen::RowMajor>;
using RowMatrix4 = Eigen::Matrix<float, 4, 4, Eigen::RowMajor>;

TEST(MatUtilsTest, SymmetricEigenMatchesADoublePrecisionReference) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-50.0f, 50.0f);
  for (int trial = 0; trial < 20; ++trial) {
    RowMatrix3 a;
    for (int i = 0; i < 9; ++i) a.data()[i] = u(rng);
    const RowMatrix3 s = a * a.transpose() / 50.0f;  // symmetric, non-negative
    float values[3];
    float vectors[9];
    mat3_symmetric_eigen(s.data(), values, vectors);
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> reference(s.cast<double>());
    // Eigen sorts eigenvalues in increasing order, so they must be reversed before comparing by
    // index.
    const Eigen::Vector3d expected = reference.eigenvalues().reverse();  // largest first
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(values[i], expected[i], 1e-3 * (1.0 + std::abs(expected[0])));
      const Eigen::Map<const Eigen::Vector3f> v(&vectors[i * 3]);
      EXPECT_NEAR(v.norm(), 1.0f, 1e-4f);
      // An eigenvector's sign is arbitrary, so this tests s v = lambda v, which holds for v and -v
      // alike, rather than comparing with the reference vectors.
      EXPECT_LT((s * v - values[i] * v).norm(), 1e-2f * (1.0f + std::abs(values[0])));
    }
  }
}

TEST(MatUtilsTest, InverseDeterminantAndLuSolveAgreeWithReference) {
  RowMatrix3 m;
  m << 2, -1, 0.5f, 0.3f, 4, 1, -2, 0.1f, 3;
  float inverse[9];
  mat3_inverse(m.data(), inverse);
  EXPECT_TRUE((Eigen::Map<RowMatrix3>(inverse) * m).isIdentity(1e-5f));
  EXPECT_NEAR(mat3_determinant(m.data()), m.determinant(), 1e-4f);

  RowMatrix4 a;
  a << 0.001f, 2, 1, 3, 4, 1, 0, 2, 1, 5, 7, 1, 2, 2, 1, 9;  // needs a row swap
  const Eigen::Vector4f b(1, -2, 3, 0.5f);
  float lu[16];
  // The decomposition overwrites its input, and a is still needed intact for the final product.
  std::copy(a.data(), a.data() + 16, lu);
  uint32_t pivot[4];
  float x[4];
  mat4_lu_decompose(lu, pivot);
  mat4_lu_solve(lu, pivot, b.data(), x);
  EXPECT_TRUE((a * Eigen::Map<Eigen::Vector4f>(x)).isApprox(b, 1e-4f));
}

TEST(MatUtilsTest, CholeskySolvesPositiveDefiniteSystemsAndRefusesOthers) {
  const float a[9] = {4, 2, 0.6f, 2, 5, 1, 0.6f, 1, 3};
  const float b[3] = {1, 2, 3};
  float l[9];
  float x[3];
  ASSERT_TRUE(mat_cholesky(a, 3, l));
  ASSERT_TRUE(mat_cholesky_solve(l, b, 3, x));
  float ax[3];
  mat3_apply(a, x, ax);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ax[i], b[i], 1e-5f);
  // The first column gives l00 = 1 and l10 = 1, so the second pivot is 1 - 1 * 1 = 0, under the
  // 1e-6 limit.
  const float singular[4] = {1, 1, 1, 1};
  EXPECT_FALSE(mat_cholesky(singular, 2, l));
  const float nan_matrix[1] = {std::numeric_limits<float>::quiet_NaN()};
  EXPECT_FALSE(mat_cholesky(nan_matrix, 1, l));
}

}  // namespace
