/*
 * Checks the square-root filter's static steps against dense covariance algebra. A factor S stands
 * for the covariance P = S^T S, so the seeded tests draw S in float, run gain, update or
 * propagation on it, then multiply the result out and compare it with the same formula worked in
 * double. Two further tests cover an update with zero gain and measurement variances for which the
 * gain must be refused. Error bounds are relative to the largest reference entry.
 */
#include "motion/common/sqrt_extended_kalman_filter.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "motion/testing/random_factors.h"

namespace motion {
namespace common {
namespace {

using testing::MaxAbs;
using testing::RandomMatrix;
using testing::RandomUpperFactor;
using Md = Eigen::Matrix<double, 16, 16>;

class SqrtFilterRandomTest : public ::testing::TestWithParam<unsigned> {};

// The square-root Joseph update must equal the textbook Joseph form in
// double precision, for the same gain.
TEST_P(SqrtFilterRandomTest, JosephUpdateMatchesDenseReference) {
  std::mt19937 rng(GetParam());
  const Eigen::Matrix<float, 16, 16> s = RandomUpperFactor(&rng);
  const Eigen::Matrix<float, 3, 16> h = RandomMatrix<3, 16>(&rng, -1.0f, 1.0f);
  // Bounds above zero keep R's diagonal positive, so its square root exists and ComputeGain is
  // expected to succeed.
  const Eigen::Vector3f r = RandomMatrix<3, 1>(&rng, 0.2f, 2.0f);

  Eigen::Matrix<float, 16, 3> k;
  SqrtExtendedKalmanFilter::InnovationFactorization llt;
  ASSERT_TRUE(SqrtExtendedKalmanFilter::ComputeGain(s, h, r, &k, &llt));

  const Md p = s.cast<double>().transpose() * s.cast<double>();
  const Eigen::Matrix<double, 3, 16> hd = h.cast<double>();
  const Eigen::Matrix3d rd = r.cast<double>().asDiagonal();
  const Eigen::Matrix<double, 16, 3> k_ref =
      p * hd.transpose() * Eigen::Matrix3d(hd * p * hd.transpose() + rd).inverse();
  EXPECT_LT(MaxAbs(k.cast<double>() - k_ref), 1e-4 * MaxAbs(k_ref));

  Eigen::Matrix<float, 16, 16> updated = s;
  bool upper = false;
  SqrtExtendedKalmanFilter::JosephUpdate(k, h, r, &updated, &upper);
  EXPECT_TRUE(upper);
  EXPECT_TRUE(updated.isUpperTriangular());

  // The reference takes the filter's k, not k_ref: the Joseph form holds for any gain, so rounding
  // in the gain cannot show up as an update error.
  const Eigen::Matrix<double, 16, 3> kd = k.cast<double>();
  const Md i_kh = Md::Identity() - kd * hd;
  const Md p_ref = i_kh * p * i_kh.transpose() + kd * rd * kd.transpose();
  const Md p_sqrt = updated.cast<double>().transpose() * updated.cast<double>();
  EXPECT_LT(MaxAbs(p_sqrt - p_ref), 1e-4 * MaxAbs(p_ref));
}

TEST_P(SqrtFilterRandomTest, PropagationMatchesPhiPPhiTPlusHQ) {
  std::mt19937 rng(GetParam());
  const Eigen::Matrix<float, 16, 16> s = RandomUpperFactor(&rng);
  const Eigen::Matrix<float, 16, 16> phi =
      Eigen::Matrix<float, 16, 16>::Identity() + RandomMatrix<16, 16>(&rng, -0.05f, 0.05f);
  Eigen::Matrix<float, 16, 16> q = Eigen::Matrix<float, 16, 16>::Zero();
  q.diagonal() = RandomMatrix<16, 1>(&rng, 0.0f, 0.5f);
  q(0, 1) = 7.0f;  // off-diagonal process noise is ignored
  const float dt = 0.02f;

  Eigen::Matrix<float, 16, 16> propagated = s;
  bool upper = false;
  SqrtExtendedKalmanFilter::Propagate(phi, q, dt, &propagated, &upper);
  EXPECT_TRUE(upper);

  const Md p = s.cast<double>().transpose() * s.cast<double>();
  const Md phid = phi.cast<double>();
  // Expected result is Phi P Phi^T + diag(q) dt. Were q(0, 1) used, it would shift one entry by
  // 7.0 * 0.02 = 0.14.
  const Md p_ref = phid * p * phid.transpose() +
                   Md(q.diagonal().cast<double>().asDiagonal()) * static_cast<double>(dt);
  const Md p_sqrt = propagated.cast<double>().transpose() * propagated.cast<double>();
  EXPECT_LT(MaxAbs(p_sqrt - p_ref), 1e-5 * MaxAbs(p_ref));
}

INSTANTIATE_TEST_SUITE_P(Seeds, SqrtFilterRandomTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

TEST(SqrtExtendedKalmanFilterTest, ZeroGainKeepsCovarianceAndRetriangularises) {
  std::mt19937 rng(11);
  // A full (non-triangular) factor of the same covariance.
  const Eigen::Matrix<float, 16, 16> s =
      RandomMatrix<16, 16>(&rng, -0.3f, 0.3f) + Eigen::Matrix<float, 16, 16>::Identity();
  const Eigen::Matrix<float, 3, 16> h = RandomMatrix<3, 16>(&rng, -1.0f, 1.0f);
  Eigen::Matrix<float, 16, 16> updated = s;
  bool upper = false;
  // With K = 0, I - K H is the identity and K R K^T vanishes, so P must survive whatever h and r
  // hold. The input factor is full, so the triangular shape has to come from the call.
  SqrtExtendedKalmanFilter::JosephUpdate(Eigen::Matrix<float, 16, 3>::Zero(), h,
                                         Eigen::Vector3f(1, 2, 3), &updated, &upper);
  EXPECT_TRUE(upper);
  EXPECT_TRUE(updated.isUpperTriangular());
  const Md p = s.cast<double>().transpose() * s.cast<double>();
  const Md p_after = updated.cast<double>().transpose() * updated.cast<double>();
  EXPECT_LT(MaxAbs(p_after - p), 1e-5 * MaxAbs(p));
}

TEST(SqrtExtendedKalmanFilterTest, GainRefusedForUnusableInnovationCovariance) {
  const Eigen::Matrix<float, 16, 16> s = Eigen::Matrix<float, 16, 16>::Identity();
  Eigen::Matrix<float, 3, 16> h = Eigen::Matrix<float, 3, 16>::Zero();
  h.block<3, 3>(0, 0).setIdentity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Eigen::Vector3f bad_variances[] = {
      {-2.0f, 1.0f, 1.0f},  // H P H^T + R not positive definite
      {-0.1f, 1.0f, 1.0f},  // positive definite, but no square root of R
      {nan, 1.0f, 1.0f},
      {std::numeric_limits<float>::infinity(), 1.0f, 1.0f},
  };
  for (const Eigen::Vector3f& r : bad_variances) {
    // Starting from 5.0 shows that a refusal overwrites the gain with zeros instead of leaving it
    // as it was.
    Eigen::Matrix<float, 16, 3> k = Eigen::Matrix<float, 16, 3>::Constant(5.0f);
    SqrtExtendedKalmanFilter::InnovationFactorization llt;
    EXPECT_FALSE(SqrtExtendedKalmanFilter::ComputeGain(s, h, r, &k, &llt)) << r.transpose();
    EXPECT_TRUE(k.isZero());
  }
}

}  // namespace
}  // namespace common
}  // namespace motion
