/*
 * Checks the filter update against dense double-precision algebra and against small cases worked
 * by hand. The helpers build a seeded random state, a diagonal-noise measurement and the
 * covariance P = S^T S, so that results are compared as covariances and not as factors, which are
 * not unique. The cases cover an accepted update, one rejected by the verifier, unusable input,
 * the inclination limit, the sparsity of the reset matrix and the debug channels.
 */
#include "motion/estimator/error_state_kalman_filter.h"

#include <cmath>
#include <limits>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/common/small_square_sparse_mat.h"
#include "motion/dynamics/pose_kinematics.h"
#include "motion/measurements/accelerometer_sensor_pose_measurement_model.h"
#include "motion/measurements/default_three_axis_measurement_model.h"
#include "motion/measurements/gain_modifier.h"
#include "motion/testing/random_factors.h"
#include "motion/testing/recording_debug_logger.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace estimator {
namespace {

namespace ni = common::nominal_index;
namespace ei = common::error_index;
using testing::MaxAbs;
using testing::RandomMatrix;
using testing::RandomUpperFactor;
using Md = Eigen::Matrix<double, 16, 16>;
using ::testing::Contains;
using ::testing::Not;

// All draws come from one generator, so changing their order or number changes the case behind
// each seed. The factor is upper triangular and flagged so; the inclination keeps its default.
common::PoseState RandomState(std::mt19937* rng) {
  common::PoseState state;
  state.SetCovarianceFactor(0.1f * RandomUpperFactor(rng), true);
  auto& x = state.mutable_nominal_state();
  x.segment<3>(ni::kPosition) = RandomMatrix<3, 1>(rng, -5, 5).cast<double>();
  x.segment<3>(ni::kVelocity) = RandomMatrix<3, 1>(rng, -1, 1).cast<double>();
  const Eigen::Vector4d q = RandomMatrix<4, 1>(rng, -1, 1).cast<double>().normalized();
  x.segment<4>(ni::kQuaternion) = q;
  x.segment<3>(ni::kGyroBias) = RandomMatrix<3, 1>(rng, -0.01f, 0.01f).cast<double>();
  x.segment<3>(ni::kAccelBias) = RandomMatrix<3, 1>(rng, -0.1f, 0.1f).cast<double>();
  return state;
}

// Holds for a triangular or a full factor alike, since replacing S by Q S with an orthogonal Q
// gives the same S^T S.
Md Covariance(const common::PoseState& state) {
  const Md s = state.covariance_factor().cast<double>();
  return s.transpose() * s;
}

// sigma is a standard deviation: 0.25 becomes a variance of 0.0625 on each axis. The fixed
// timestamp is looked for again in the debug records.
common::ThreeAxisMeasurement Measurement(const Eigen::Vector3f& value, float sigma) {
  common::ThreeAxisMeasurement m;
  m.value = value;
  m.SetDiagonalCovariance(sigma);
  m.timestamp_ns = 1234;
  return m;
}

class UpdateRandomTest : public ::testing::TestWithParam<unsigned> {};

// One full update against a dense double reference: Joseph form with the
// filter's own gain, correction K * innovation, and the attitude reset
// G P G^T that follows the injection.
TEST_P(UpdateRandomTest, MatchesDenseJosephUpdateAndInjection) {
  std::mt19937 rng(GetParam());
  common::PoseState state = RandomState(&rng);
  // Update works in place, so the reference and the later differences need this copy.
  const common::PoseState before = state;
  measurements::AccelerometerSensorPoseMeasurementModel model;
  const common::ThreeAxisMeasurement m =
      Measurement(Eigen::Vector3f(0.5f, -0.3f, 9.7f) + RandomMatrix<3, 1>(&rng, -1, 1), 0.5f);

  measurements::MeasurementJacobian h;
  model.Jacobian(before, &h);
  Eigen::Vector3f predicted;
  model.Predict(before, &predicted);
  // Formed from Predict and not from the model's Innovation, which the filter calls, so the two
  // routes check each other.
  const Eigen::Vector3d innovation = (m.value - predicted).cast<double>();

  const Md p = Covariance(before);
  const Eigen::Matrix<double, 3, 16> hd = h.cast<double>();
  const Eigen::Matrix3d r = m.covariance.cast<double>().diagonal().asDiagonal();
  // Textbook gain P H^T (H P H^T + R)^-1, built from the dense P in double; only a 3x3 matrix is
  // inverted.
  const Eigen::Matrix<double, 16, 3> k = p * hd.transpose() * Eigen::Matrix3d(hd * p * hd.transpose() + r).inverse();
  const Eigen::Matrix<double, 16, 1> dx = k * innovation;
  const Md i_kh = Md::Identity() - k * hd;
  Md g = Md::Identity();
  g.block<3, 3>(6, 6) -= dynamics::SkewSymmetric<double>(0.5 * dx.segment<3>(ei::kAttitude));
  // The reset wraps the finished Joseph result, in the filter's order: first the measurement, then
  // the change of attitude frame.
  const Md p_ref = g * (i_kh * p * i_kh.transpose() + k * r * k.transpose()) * g.transpose();

  ASSERT_TRUE(ErrorStateKalmanFilter::Update(m, model, nullptr, nullptr, &state, nullptr));

  // The tolerance is relative to the largest element of P because the filter keeps its factor in
  // float.
  EXPECT_LT(MaxAbs(Covariance(state) - p_ref), 1e-4 * MaxAbs(p_ref));
  // The attitude reset mixes columns 6 to 8, so the factor is no longer marked triangular.
  EXPECT_FALSE(state.factor_is_upper_triangular());
  EXPECT_TRUE(state.error_state().isZero());
  const auto& x0 = before.nominal_state();
  const auto& x1 = state.nominal_state();
  // Scales with the largest correction; the 1e-7 floor keeps the bound usable when dx is tiny.
  const double tol = 1e-4 * MaxAbs(dx) + 1e-7;
  EXPECT_LT(MaxAbs(x1.segment<3>(ni::kPosition) - x0.segment<3>(ni::kPosition) - dx.segment<3>(0)), tol);
  EXPECT_LT(MaxAbs(x1.segment<3>(ni::kAccelBias) - x0.segment<3>(ni::kAccelBias) -
                   dx.segment<3>(ei::kAccelBias)), tol);
  const Eigen::Vector3d half = 0.5 * dx.segment<3>(ei::kAttitude);
  const Eigen::Quaterniond q_ref =
      before.attitude() * Eigen::Quaterniond(1.0, half.x(), half.y(), half.z()).normalized();
  // Compares coefficients, sign included: -q is the same rotation as q but would fail here.
  EXPECT_LT((state.attitude().coeffs() - q_ref.coeffs()).cwiseAbs().maxCoeff(), tol);
  // The update moved the state toward the measurement.
  Eigen::Vector3f predicted_after;
  model.Predict(state, &predicted_after);
  EXPECT_LT((m.value - predicted_after).norm(), (m.value - predicted).norm());
}

INSTANTIATE_TEST_SUITE_P(Seeds, UpdateRandomTest, ::testing::Values(21u, 22u, 23u, 24u));

TEST(ErrorStateKalmanFilterTest, RejectedUpdateWithoutGainModifierOnlyRetriangularises) {
  std::mt19937 rng(5);
  common::PoseState state = RandomState(&rng);
  // Starts from a full factor flagged as not triangular. An upper-triangular start would make the
  // triangularity check below pass even if the update did nothing.
  state.SetCovarianceFactor(RandomMatrix<16, 16>(&rng, -0.1f, 0.1f) +
                                Eigen::Matrix<float, 16, 16>::Identity(),
                            false);
  const common::PoseState before = state;
  measurements::WifiSensorPoseMeasurementModel model;
  ModelVerifier verifier;
  // A fix 100 m away: NIS far above the verifier's upper bound.
  const common::ThreeAxisMeasurement m = Measurement(Eigen::Vector3f(100, 100, 100), 0.1f);
  // A rejection by the verifier still returns true; false is kept for input from which no update
  // can be formed.
  ASSERT_TRUE(ErrorStateKalmanFilter::Update(m, model, nullptr, &verifier, &state, nullptr));
  EXPECT_FALSE(verifier.IsValid());
  // Exact equality is fair: a zero gain gives a zero correction, and adding 0 or multiplying by
  // the identity quaternion changes no bit.
  EXPECT_EQ(state.nominal_state(), before.nominal_state());
  // The zero correction makes the reset matrix the identity, so the triangle left by the Joseph
  // update survives it.
  EXPECT_TRUE(state.covariance_factor().isUpperTriangular());
  EXPECT_LT(MaxAbs(Covariance(state) - Covariance(before)), 1e-5 * MaxAbs(Covariance(before)));
}

TEST(ErrorStateKalmanFilterTest, UnusableUpdateIsSkippedAndLeavesStateAlone) {
  std::mt19937 rng(6);
  measurements::WifiSensorPoseMeasurementModel model;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The gain does not depend on the measured value, so this case gets past the factorization and
  // is stopped by the finite check on the innovation.
  common::ThreeAxisMeasurement nan_value = Measurement(Eigen::Vector3f(nan, 0, 0), 1.0f);
  common::ThreeAxisMeasurement nan_covariance = Measurement(Eigen::Vector3f(1, 0, 0), 1.0f);
  nan_covariance.covariance(1, 1) = nan;
  common::ThreeAxisMeasurement negative_variance = Measurement(Eigen::Vector3f(1, 0, 0), 1.0f);
  // Has to outweigh the predicted variance it is added to: with a prior of 2 the sum is -48, while
  // a variance of -1 would leave +1 and pass.
  negative_variance.covariance(2, 2) = -50.0f;
  for (const auto& m : {nan_value, nan_covariance, negative_variance}) {
    common::PoseState state = RandomState(&rng);
    const common::PoseState before = state;
    // Declared inside the loop so that the count of one entry applies to each case separately.
    velmora_testing::ScopedLogCapture capture;
    EXPECT_FALSE(ErrorStateKalmanFilter::Update(m, model, nullptr, nullptr, &state, nullptr));
    EXPECT_EQ(state.nominal_state(), before.nominal_state());
    EXPECT_EQ(state.covariance_factor(), before.covariance_factor());
    EXPECT_TRUE(state.factor_is_upper_triangular());
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_ERROR);
  }
  velmora_testing::ScopedLogCapture capture;
  // The null state is caught before the measurement is looked at, so the NaN in it plays no part.
  EXPECT_FALSE(ErrorStateKalmanFilter::Update(nan_value, model, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].text, "FATAL ERROR. ");
}

TEST(ErrorStateKalmanFilterTest, InclinationCorrectionStopsAt85Degrees) {
  for (double sign : {1.0, -1.0}) {
    common::PoseState state;
    state.mutable_nominal_state()[ni::kInclination] = sign * 1.45;
    state.mutable_error_state()[ei::kInclination] = sign * 0.2;
    ErrorStateKalmanFilter::InjectErrorState(&state);
    // 1.45 + 0.2 = 1.65 exceeds the limit, and the clamp returns the limit itself, so an exact
    // comparison works. The negative sign checks the lower bound.
    EXPECT_EQ(state.nominal_state()[ni::kInclination], sign * 1.4835298642);
  }
}

TEST(ErrorStateKalmanFilterTest, ResetMatrixHoldsDiagonalPlusAttitudeCoupling) {
  struct Case {
    Eigen::Vector3f dtheta;
    int entries;
  };
  // The 16 diagonal ones are always kept. Three nonzero angles add six off-diagonal entries, 16 +
  // 6 = 22; an angle about x alone adds two, 18; none adds nothing.
  for (const Case& c : {Case{{0.01f, -0.02f, 0.03f}, 22}, Case{{0, 0, 0}, 16},
                        Case{{0.01f, 0, 0}, 18}}) {
    Eigen::Matrix<float, 16, 16> g = Eigen::Matrix<float, 16, 16>::Identity();
    g.block<3, 3>(6, 6) -= dynamics::SkewSymmetric<float>(0.5f * c.dtheta);
    common::SmallSquareSparseMat sparse;
    sparse.FromDense(g, ErrorStateKalmanFilter::kResetSparsityThreshold);
    EXPECT_EQ(sparse.count(), c.entries) << c.dtheta.transpose();
  }
}

TEST(ErrorStateKalmanFilterTest, DebugChannelsAndNisNeedTheirSinks) {
  measurements::VelocitySensorPoseMeasurementModel model;
  const common::ThreeAxisMeasurement m = Measurement(Eigen::Vector3f(0.1f, 0, 0), 0.25f);
  const std::vector<std::string> base = {
      "velocity_model_orig_meas", "velocity_model_true_meas", "velocity_model_pred_meas",
      "velocity_model_innov",     "velocity_model_meas_cov",  "velocity_model_dx",
      "velocity_model_valid"};
  {
    common::PoseState state;
    state.SetCovarianceFactor(Eigen::Matrix<float, 16, 16>::Identity(), true);
    testing::RecordingDebugLogger logger;
    ASSERT_TRUE(ErrorStateKalmanFilter::Update(m, model, nullptr, nullptr, &state, &logger));
    // Compares the whole list, so it fixes the order of the channels and shows that no _nis record
    // appears without a verifier.
    EXPECT_EQ(logger.Names(), base);
    const auto* dx = logger.Find("velocity_model_dx");
    ASSERT_NE(dx, nullptr);
    EXPECT_EQ(dx->type, 'd');
    EXPECT_EQ(dx->rows, 16);
    EXPECT_EQ(dx->timestamp_ns, 1234);
    // P = I, R = 0.0625: dx = 0.1 / 1.0625 on the velocity x element.
    EXPECT_NEAR(dx->data[3], 0.1 / 1.0625, 1e-6);
    EXPECT_EQ(logger.Find("velocity_model_meas_cov")->rows, 3);
    EXPECT_EQ(logger.Find("velocity_model_valid")->type, 'i');
  }
  {
    common::PoseState state;
    state.SetCovarianceFactor(Eigen::Matrix<float, 16, 16>::Identity(), true);
    testing::RecordingDebugLogger logger;
    ModelVerifier verifier;
    ASSERT_TRUE(ErrorStateKalmanFilter::Update(m, model, nullptr, &verifier, &state, &logger));
    // Seven base channels plus one: the NIS is logged while gating, ahead of the others, hence
    // record 0.
    ASSERT_EQ(logger.records.size(), base.size() + 1);
    EXPECT_EQ(logger.records[0].name, "velocity_model_nis");
    // NIS = 0.01 / 1.0625.
    EXPECT_NEAR(logger.records[0].data[0], 0.01 / 1.0625, 1e-7);
    EXPECT_NEAR(verifier.last_nis(), 0.01 / 1.0625, 1e-7);
  }
}

}  // namespace
}  // namespace estimator
}  // namespace motion
