/*
 * Checks the pose record on its own: its default values, copying and resetting, quaternion
 * normalisation, and the way a covariance goes in as a matrix and comes back from its stored
 * factor. Several tests first put the record in a state that differs from the expected result, so
 * that a call which does nothing cannot pass. The failure test relies on the same idea to show
 * that a refused covariance leaves the factor and its flag alone.
 */
#include "motion/common/sensor_pose_state.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace motion {
namespace common {
namespace {

using Pose = SensorPoseState<double, float>;

TEST(SensorPoseStateTest, DefaultPose) {
  const Pose pose;
  Pose::NominalVector expected = Pose::NominalVector::Zero();
  // Plain indices pin the layout: 9 is the quaternion's w (6 + 3) and 13 the inclination.
  expected[9] = 1.0;
  expected[13] = 1.0129842497207;
  EXPECT_EQ(pose.nominal_state(), expected);
  EXPECT_TRUE(pose.error_state().isZero());
  EXPECT_TRUE(pose.covariance_factor().isZero());
  EXPECT_TRUE(pose.factor_is_upper_triangular());
  EXPECT_EQ(pose.timestamp_ns(), 0);
  EXPECT_EQ(pose.heading_error_rad(), 3.1415927f);
  EXPECT_EQ(pose.attitude().w(), 1.0);
}

TEST(SensorPoseStateTest, CopyKeepsEveryFieldAndResetRestoresDefault) {
  Pose pose;
  pose.mutable_nominal_state()[0] = 4.0;
  pose.mutable_error_state()[15] = 0.5;
  // Row 3, column 1 lies below the diagonal, so the flag has to be cleared with it.
  pose.mutable_covariance_factor()(3, 1) = 2.0f;
  pose.set_factor_is_upper_triangular(false);
  pose.set_timestamp_ns(77);
  pose.set_heading_error_rad(0.25f);
  const Pose copy = pose;
  EXPECT_EQ(copy.nominal_state(), pose.nominal_state());
  EXPECT_EQ(copy.error_state(), pose.error_state());
  EXPECT_EQ(copy.covariance_factor(), pose.covariance_factor());
  EXPECT_FALSE(copy.factor_is_upper_triangular());
  EXPECT_EQ(copy.timestamp_ns(), 77);
  EXPECT_EQ(copy.heading_error_rad(), 0.25f);

  pose.SetToDefault();
  const Pose fresh;
  EXPECT_EQ(pose.nominal_state(), fresh.nominal_state());
  EXPECT_TRUE(pose.covariance_factor().isZero());
  EXPECT_TRUE(pose.factor_is_upper_triangular());
}

TEST(SensorPoseStateTest, AssignPropagatedNormalisesTheQuaternion) {
  Pose pose;
  Pose::NominalVector state = Pose::NominalVector::Constant(0.5);
  // The norm is 5, so z and w become 0.6 and 0.8, while elements outside the quaternion keep their
  // 0.5.
  state.segment<4>(6) << 0.0, 0.0, 3.0, 4.0;
  pose.AssignPropagated(state);
  EXPECT_DOUBLE_EQ(pose.nominal_state()[8], 0.6);
  EXPECT_DOUBLE_EQ(pose.nominal_state()[9], 0.8);
  EXPECT_DOUBLE_EQ(pose.nominal_state()[13], 0.5);
}

TEST(SensorPoseStateTest, SetCovarianceStoresAnUpperFactorOfTheMatrix) {
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  Pose::Covariance a;
  for (int i = 0; i < a.size(); ++i) a.data()[i] = normal(random);
  // A A^T has no negative eigenvalues; adding the identity lifts them to at least 1, so the
  // factorisation succeeds.
  const Pose::Covariance p = a * a.transpose() + Pose::Covariance::Identity();

  Pose pose;
  pose.set_factor_is_upper_triangular(false);
  ASSERT_TRUE(pose.SetCovariance(p));
  EXPECT_TRUE(pose.factor_is_upper_triangular());
  const Pose::Factor& s = pose.covariance_factor();
  EXPECT_TRUE(s.isUpperTriangular());
  // The factor is stored in float, so the product matches the double matrix only to about float
  // precision.
  EXPECT_LT((pose.ComputeCovariance() - p).norm() / p.norm(), 1e-6);
}

TEST(SensorPoseStateTest, SetCovarianceRefusesWhatIsNotPositiveDefinite) {
  Pose pose;
  pose.mutable_covariance_factor()(0, 0) = 9.0f;
  pose.set_factor_is_upper_triangular(false);
  Pose::Covariance indefinite = Pose::Covariance::Identity();
  indefinite(4, 4) = -1.0;
  // A NaN can get through the factorisation's pivot test; the check that the factor is finite then
  // refuses it.
  Pose::Covariance not_finite = Pose::Covariance::Identity();
  not_finite(2, 2) = std::nan("");
  for (const Pose::Covariance& p : {indefinite, not_finite}) {
    EXPECT_FALSE(pose.SetCovariance(p));
    EXPECT_EQ(pose.covariance_factor()(0, 0), 9.0f);
    EXPECT_FALSE(pose.factor_is_upper_triangular());
  }
}

}  // namespace
}  // namespace common
}  // namespace motion
