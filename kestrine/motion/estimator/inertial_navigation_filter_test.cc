/*
 * Drives the whole filter with synthetic IMU, magnetometer and fix samples and compares its pose,
 * covariance, flags and log lines with the known truth. A RotatingDevice supplies error-free
 * samples for a given attitude and rate, FeedDevice() plays them into the filter at 100 Hz, and
 * the tests then disturb one input at a time. The default configuration propagates and initialises
 * from a single pair, while CorrectingConfig() adds corrections for one dynamics model. Many
 * expected values depend on the integrator delivering a pose on every second pair, so the state
 * can lag the newest sample by one period.
 */
#include "motion/estimator/inertial_navigation_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/common/calibration_data.h"
#include "motion/dynamics/sensor_pose_attitude_dynamics.h"
#include "motion/dynamics/sensor_pose_simple_dynamics.h"
#include "motion/estimator/inertial_navigation_filter_test_util.h"
#include "motion/estimator/mock_estimator_health_logger.h"
#include "motion/testing/recording_debug_logger.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace estimator {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::NiceMock;
using testing::CorrectingConfig;
using testing::Fix;
using testing::kImuPeriodNs;
using testing::RotatingDevice;

namespace ei = common::error_index;
namespace ni = common::nominal_index;

// Later than 0, the state time of a filter that has not been initialised, so samples from here on,
// and even one 1 ns earlier, pass the order checks.
constexpr int64_t kStartNs = 1000000000;  // 1 s

// Matches a substring of a single log entry. Text spread over two entries is not found.
bool Logged(const velmora_testing::ScopedLogCapture& capture, const std::string& text) {
  for (const auto& entry : capture.entries()) {
    if (entry.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// Three different nonzero angles, so swapped axes or an inverted rotation show up as an attitude
// error instead of cancelling.
Eigen::Quaterniond TiltedAttitude() {
  return Eigen::Quaterniond(Eigen::AngleAxisd(0.6, Eigen::Vector3d::UnitZ()) *
                            Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitX()) *
                            Eigen::AngleAxisd(-0.15, Eigen::Vector3d::UnitY()));
}

// Feeds a magnetometer sample first (so the first initialisation has a
// heading) and then IMU pairs from start to end (exclusive), with a
// magnetometer sample every mag_every pairs (0: none).
int FeedDevice(InertialNavigationFilter* filter, const RotatingDevice& device, int64_t start_ns,
               int64_t end_ns, int mag_every) {
  // Counts the pairs that produced a new pose, not the pairs fed.
  int poses = 0;
  int i = 0;
  for (int64_t t = start_ns; t < end_ns; t += kImuPeriodNs, ++i) {
    // The magnetometer sample goes in before the pair of the same time, because that pair may be
    // the one that initialises. The counter starts at 0 in each call, so every call with a nonzero
    // mag_every opens with a sample.
    if (mag_every > 0 && i % mag_every == 0) filter->ProcessMagMeasurement(device.Mag(t));
    if (filter->ProcessImuMeasurement(device.Imu(t))) ++poses;
  }
  return poses;
}

// Compares at the state's own time and not at the time of the last sample. For a rotating device
// the one-period lag would otherwise count as an error.
double StateAttitudeError(const InertialNavigationFilter& filter, const RotatingDevice& device) {
  return testing::AttitudeError(filter.state().attitude(),
                                device.Attitude(filter.state().timestamp_ns()));
}

// --- Construction ----------------------------------------------------------

TEST(InertialNavigationFilterConstructionTest, DefaultConfigurationOnlyPropagates) {
  InertialNavigationFilter filter(nullptr, nullptr, nullptr);
  EXPECT_FALSE(filter.corrections_enabled());
  EXPECT_EQ(filter.accel_model_verifier(), nullptr);
  EXPECT_EQ(filter.filter_metrics(), nullptr);
  EXPECT_TRUE(filter.has_calibration_change_manager());
  ASSERT_NE(filter.gyro_rate_estimator(), nullptr);
  EXPECT_EQ(filter.gyro_rate_estimator()->name(), "gyro");
  EXPECT_NE(dynamic_cast<const dynamics::SensorPoseSimpleDynamics*>(&filter.dynamics_model()),
            nullptr);
  EXPECT_TRUE(filter.accel_model().normalize());
  EXPECT_EQ(filter.mag_meta_model().active_model()->Name(), "mag_model");
  EXPECT_EQ(filter.GetCurrentTimestamp(), -1);

  // Process noise: squared sigmas on the diagonal, the inclination from the
  // active magnetometer model.
  const auto& q = filter.process_noise();
  // The configured sigmas are squared: 0.001745329 rad is 0.1 degree. Position gets no noise of
  // its own and grows uncertain only through the velocity.
  EXPECT_FLOAT_EQ(q(ei::kPosition, ei::kPosition), 0.0f);
  EXPECT_FLOAT_EQ(q(ei::kAttitude, ei::kAttitude), 0.001745329f * 0.001745329f);
  EXPECT_FLOAT_EQ(q(ei::kGyroBias + 2, ei::kGyroBias + 2), 0.0001745329f * 0.0001745329f);
  EXPECT_FLOAT_EQ(q(ei::kInclination, ei::kInclination), 0.0001745329f * 0.0001745329f);
  // Subtracting the diagonal must leave exactly zero, so no off-diagonal noise term is present.
  EXPECT_EQ((q - Eigen::Matrix<float, 16, 16>(q.diagonal().asDiagonal())).norm(), 0.0f);

  // Magnetometer and fixes feed initialisation only.
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  // Five pairs and no magnetometer sample: the defaults initialise from the accelerometer alone.
  FeedDevice(&filter, device, kStartNs, kStartNs + 5 * kImuPeriodNs, 0);
  ASSERT_TRUE(filter.initialized());
  const int64_t t = filter.state().timestamp_ns();
  EXPECT_EQ(filter.GetCurrentTimestamp(), t);
  // The samples carry the state time itself, so they are not refused for being late. They fail
  // because corrections are off in this configuration.
  EXPECT_FALSE(filter.ProcessMagMeasurement(device.Mag(t)));
  EXPECT_FALSE(filter.ProcessWifiMeasurement(Fix(6, Eigen::Vector3f(1, 2, 3), t)));
  EXPECT_FALSE(filter.ProcessVelocityMeasurement(Fix(7, Eigen::Vector3f(1, 2, 3), t)));
  EXPECT_FALSE(filter.ProcessPositionMeasurement(Fix(8, Eigen::Vector3f(1, 2, 3), t)));
  EXPECT_EQ(filter.pending_update_count(), 0u);
}

struct ModeCase {
  uint32_t dynamics_model_type;
  bool fixes_allowed;
  const char* dynamics;
};

class CorrectionModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CorrectionModeTest, CorrectionModeWiresDynamicsAndAllowedUpdates) {
  const ModeCase& c = GetParam();
  auto health = std::make_shared<NiceMock<health::MockEstimatorHealthLogger>>();
  // Only attitude-only dynamics update from the accelerometer after each step.
  EXPECT_CALL(*health, OnAccelerometerUpdate(_))
      .Times(c.dynamics_model_type == 2 ? ::testing::AtLeast(1) : ::testing::Exactly(0));
  InertialNavigationFilter filter(CorrectingConfig(c.dynamics_model_type), nullptr, health);
  EXPECT_TRUE(filter.corrections_enabled());
  EXPECT_TRUE(filter.mag_updates_allowed());
  EXPECT_EQ(filter.wifi_updates_allowed(), c.fixes_allowed);
  EXPECT_EQ(filter.velocity_updates_allowed(), c.fixes_allowed);
  EXPECT_EQ(filter.position_updates_allowed(), c.fixes_allowed);
  const auto* dynamics = &filter.dynamics_model();
  // The first cast that succeeds names the model, and "?" means that none of the three matched.
  const std::string kind =
      dynamic_cast<const dynamics::ZeroVelocityAttitudeDynamics*>(dynamics) ? "zero-velocity"
      : dynamic_cast<const dynamics::SensorPoseAttitudeDynamics*>(dynamics) ? "attitude"
      : dynamic_cast<const dynamics::SensorPoseSimpleDynamics*>(dynamics)   ? "full"
                                                                            : "?";
  EXPECT_EQ(kind, c.dynamics);

  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  FeedDevice(&filter, device, kStartNs, kStartNs + 10 * kImuPeriodNs, 0);
  // With pairs 0 to 9 the state stands at pair 8. Samples at exactly that time are due at once, so
  // the results below depend on the permissions alone.
  const int64_t t = filter.state().timestamp_ns();
  EXPECT_TRUE(filter.ProcessMagMeasurement(device.Mag(t)));
  // The WiFi result must agree with the permission flag checked above: the flag has to reach the
  // processing path, not just the accessor.
  EXPECT_EQ(filter.ProcessWifiMeasurement(Fix(6, Eigen::Vector3f::Zero(), t)), c.fixes_allowed);
}

INSTANTIATE_TEST_SUITE_P(Modes, CorrectionModeTest,
                         ::testing::Values(ModeCase{1, true, "full"},
                                           ModeCase{2, false, "attitude"},
                                           ModeCase{3, false, "zero-velocity"}));

TEST(InertialNavigationFilterConstructionTest, MissingSectionsFallBackToDefaultsWithWarnings) {
  // The capture has to exist before the filter, because the warnings are written by the
  // constructor.
  velmora_testing::ScopedLogCapture capture;
  auto config = std::make_unique<InertialNavigationFilterConfiguration>();
  *config = location_saltmere_steadmark_InertialNavigationFilterConfiguration_init_zero;
  InertialNavigationFilter filter(std::move(config), nullptr, nullptr);
  // The messages are matched character for character as they are logged, so rewording them in the
  // constructor breaks this test.
  EXPECT_TRUE(Logged(capture,
                     "The input inertial filter config proto filter_parametersfield was not set. "
                     "The constructor will use the default filter parameters specified in "
                     "kDefaultConfigProto."));
  EXPECT_TRUE(Logged(capture,
                     "The input inertial filter config proto filter_flagsfield was not set. The "
                     "constructor will use the default filter flags specified in "
                     "kDefaultConfigProto."));
  EXPECT_TRUE(filter.accel_model().normalize());
  // The all-zero input would give zero noise. A nonzero value proves that the default parameters
  // took its place.
  EXPECT_FLOAT_EQ(filter.process_noise()(ei::kAttitude, ei::kAttitude),
                  0.001745329f * 0.001745329f);
}

TEST(InertialNavigationFilterConstructionTest, PartialSectionsAndOptionalPieces) {
  auto config = std::make_unique<InertialNavigationFilterConfiguration>(kDefaultConfigProto());
  FilterParameters& p = config->filter_parameters;
  // A present section with an absent sub-section gets the default one.
  p.has_process_noise_parameters = false;
  // Marked present but all zero, in contrast to the absent process noise: presence decides whether
  // defaults step in, not content.
  p.has_reinitialization_parameters = true;
  p.reinitialization_parameters =
      location_saltmere_steadmark_ReinitializationParameters_init_zero;
  p.attitude_estimate_initialization_parameters.has_initial_mag_sigma_ut = true;
  p.attitude_estimate_initialization_parameters.initial_mag_sigma_ut = 2.5f;
  p.has_metrics_configuration = true;
  p.metrics_configuration.convergence_metrics_count = 1;
  p.metrics_configuration.convergence_metrics[0].has_convergence_type = true;
  p.metrics_configuration.convergence_metrics[0].convergence_type = 1;
  config->filter_flags.accel_model_flags.create_model_verifier = true;
  config->filter_flags.accel_model_flags.normalize_measurement = false;

  InertialNavigationFilter filter(std::move(config), nullptr, nullptr);
  EXPECT_FLOAT_EQ(filter.process_noise()(ei::kAttitude, ei::kAttitude),
                  0.001745329f * 0.001745329f);
  // The zeroed section stays in force, so neither the calibration change manager nor the gyroscope
  // rate estimator is created. With the untouched defaults both exist.
  EXPECT_FALSE(filter.has_calibration_change_manager());
  EXPECT_EQ(filter.gyro_rate_estimator(), nullptr);
  EXPECT_FLOAT_EQ(filter.initial_mag_sigma_ut(), 2.5f);
  ASSERT_NE(filter.accel_model_verifier(), nullptr);
  EXPECT_FLOAT_EQ(filter.accel_model_verifier()->upper_bound(), 25.90175f);
  EXPECT_FLOAT_EQ(filter.accel_model_verifier()->lower_bound(), 7.814728f);
  EXPECT_NE(filter.filter_metrics(), nullptr);
  EXPECT_FALSE(filter.accel_model().normalize());
}

// Attitude-only dynamics ask for convergence type 2 while the single metric offered has type 1.
// Construction still succeeds, and the missing link shows only in the log.
TEST(InertialNavigationFilterConstructionTest, ConvergenceCallbackNeedsAMetricOfTheModeType) {
  velmora_testing::ScopedLogCapture capture;
  auto config = CorrectingConfig(2);  // attitude convergence (type 2)
  config->filter_parameters.has_metrics_configuration = true;
  config->filter_parameters.metrics_configuration.convergence_metrics_count = 1;
  config->filter_parameters.metrics_configuration.convergence_metrics[0].convergence_type = 1;
  InertialNavigationFilter filter(std::move(config), nullptr, nullptr);
  EXPECT_TRUE(Logged(capture,
                     "Register callback for filter convergence failed because the filter is not "
                     "configured to compute convergence for convergence type: 2"));
}

TEST(InertialNavigationFilterConstructionTest, GravityRangeIsEnforced) {
  struct Case {
    double g;
    bool accepted;
    const char* printed;
  };
  // Both limits belong to the range, and values 0.01 outside do not. NaN fails every comparison,
  // so the check must be written to refuse it and not merely to look for values too small or too
  // large.
  for (const Case& c : {Case{9.7, true, ""}, Case{9.9, true, ""}, Case{9.69, false, "9.69"},
                        Case{9.91, false, "9.91"},
                        Case{std::numeric_limits<double>::quiet_NaN(), false, "nan"}}) {
    SCOPED_TRACE(c.g);
    velmora_testing::ScopedLogCapture capture;
    InertialNavigationFilter filter(nullptr, nullptr, nullptr);
    // Starts from 9.8 rather than the initial 9.81. A refused value must leave 9.8 in place, which
    // could not be told apart from a reset to the default otherwise.
    ASSERT_TRUE(filter.SetGravity(9.8));
    EXPECT_EQ(filter.SetGravity(c.g), c.accepted);
    const double expected = c.accepted ? c.g : 9.8;
    EXPECT_EQ(filter.accel_model().gravity(), expected);
    // The noise adapter has to follow the gravity of the accelerometer model. If the two differed,
    // a device at rest would look as if it were accelerating.
    EXPECT_FLOAT_EQ(filter.accel_noise_adapter().expected_norm(), static_cast<float>(expected));
    if (!c.accepted) {
      EXPECT_TRUE(Logged(capture, std::string("Provided invalid gravity value of ") + c.printed +
                                      ". Value must be between 9.7 and 9.9. Using default value "
                                      "of 9.81."));
    }
  }
}

TEST(InertialNavigationFilterConstructionTest, MagneticFieldReferenceSetsHeadingBound) {
  InertialNavigationFilter filter(nullptr, nullptr, nullptr);
  MagneticFieldReference field{};
  field.field_strength_ut = 50.0;
  field.inclination_rad = 1.0;
  field.declination_rad = 0.1;
  EXPECT_TRUE(filter.SetMagneticFieldReference(field));
  EXPECT_DOUBLE_EQ(filter.mag_meta_model().field_strength(), 50.0);
  // No calibration deviation yet: no bound.
  EXPECT_FLOAT_EQ(filter.state().heading_error_rad(), 3.1415927f);
  // A field of 200 uT is refused by the meta model, and the 50 uT accepted before must survive the
  // attempt.
  field.field_strength_ut = 200.0;
  EXPECT_FALSE(filter.SetMagneticFieldReference(field));
  EXPECT_DOUBLE_EQ(filter.mag_meta_model().field_strength(), 50.0);
}

TEST(InertialNavigationFilterConstructionTest, DestructionIsReported) {
  auto health = std::make_shared<NiceMock<health::MockEstimatorHealthLogger>>();
  // The filter below lives in a scope of its own, so its destructor has run by the time the mock
  // is verified.
  EXPECT_CALL(*health, OnFilterDestroyed()).Times(1);
  { InertialNavigationFilter filter(nullptr, nullptr, health); }
  ::testing::Mock::VerifyAndClearExpectations(health.get());
}

// --- Tracking synthetic trajectories ----------------------------------------

TEST(InertialNavigationFilterTrackingTest, DeviceAtRestInitialisesAndStaysPut) {
  auto health = std::make_shared<NiceMock<health::MockEstimatorHealthLogger>>();
  // Exactly one call although some 200 pairs follow: only the first pair of the filter's life sets
  // this timestamp.
  EXPECT_CALL(*health, OnFirstImuTimestamp(kStartNs)).Times(1);
  EXPECT_CALL(*health, OnAttitudeInitialized(_, _)).Times(1);
  auto debug = std::make_shared<motion::testing::RecordingDebugLogger>();
  InertialNavigationFilter filter(nullptr, debug, health);
  std::vector<int64_t> reinit_times;
  filter.RegisterReinitializationCallback([&](int64_t t) { reinit_times.push_back(t); });
  // If this empty function were stored, calling it at the first initialisation would throw.
  filter.RegisterReinitializationCallback(nullptr);  // ignored

  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  // One nanosecond before the first pair, so a heading reference is already buffered when that
  // pair initialises the filter.
  filter.ProcessMagMeasurement(device.Mag(kStartNs - 1));
  // The first pair initialises (one pair, no magnetometer needed); no pose yet.
  EXPECT_FALSE(filter.ProcessImuMeasurement(device.Imu(kStartNs)));
  ASSERT_TRUE(filter.initialized());
  EXPECT_THAT(reinit_times, ElementsAre(kStartNs));
  EXPECT_EQ(filter.state().timestamp_ns(), kStartNs);
  EXPECT_LT(StateAttitudeError(filter, device), 1e-4);
  EXPECT_NEAR(filter.state().nominal_state()[ni::kInclination],
              measurements::MagnetometerMeasurementModel::kDefaultInclinationRad, 1e-4);
  const common::PoseState::Covariance p0 = filter.state().ComputeCovariance();
  // Variances are the squared initial sigmas: 0.1 gives 0.01 for position, and 0.08726646 rad, or
  // 5 degrees, stays for attitude because one sample does not replace the configured block.
  EXPECT_NEAR(p0(ei::kPosition, ei::kPosition), 0.01, 1e-7);
  EXPECT_NEAR(p0(ei::kAttitude, ei::kAttitude), 0.08726646 * 0.08726646, 1e-7);

  // Then a pose every second pair.
  const int poses = FeedDevice(&filter, device, kStartNs + kImuPeriodNs, kStartNs + 201 * kImuPeriodNs, 0);
  // Pairs 1 to 200 yield a pose at each even index, hence 100. The state ends on pair 200, and
  // that record alone remains as the start of the next step.
  EXPECT_EQ(poses, 100);
  EXPECT_EQ(filter.state().timestamp_ns(), kStartNs + 200 * kImuPeriodNs);
  EXPECT_EQ(filter.imu_buffer_size(), 1u);
  EXPECT_LT(StateAttitudeError(filter, device), 1e-4);
  EXPECT_LT(filter.state().nominal_state().segment<3>(ni::kPosition).norm(), 1e-3);
  EXPECT_LT(filter.state().nominal_state().segment<3>(ni::kVelocity).norm(), 1e-3);

  // Covariance: finite, symmetric positive definite, grown only by the
  // process noise over two seconds.
  const common::PoseState::Covariance p = filter.state().ComputeCovariance();
  ASSERT_TRUE(p.allFinite());
  // The smallest eigenvalue being positive shows that repeated propagation of the factor has not
  // lost positive definiteness.
  EXPECT_GT(Eigen::SelfAdjointEigenSolver<common::PoseState::Covariance>(p).eigenvalues().minCoeff(),
            0.0);
  for (int i = ei::kAttitude; i < ei::kAttitude + 3; ++i) {
    // Without corrections the variance must not shrink. Two seconds of process noise add about
    // 6.1e-6, and the initial gyroscope bias uncertainty another 1.2e-5 or so, both well inside
    // the 1e-3 margin.
    EXPECT_GE(p(i, i), p0(i, i) - 1e-9);
    EXPECT_LT(p(i, i), p0(i, i) + 2.0 * 0.001745329 * 0.001745329 + 1e-3);
  }
  EXPECT_LT(p(ei::kPosition, ei::kPosition), 10.0);
  // Still the single entry from the start: 200 quiet pairs must not trigger another
  // initialisation.
  EXPECT_THAT(reinit_times, ElementsAre(kStartNs));
  for (const char* name : {"covariance", "state", "init_accel", "init_mag",
                           "gyro_norm_mov_variance", "gyro_reinit_stillness_score"}) {
    EXPECT_NE(debug->Find(name), nullptr) << name;
  }
}

class RotationTrackingTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RotationTrackingTest, ConstantRateRotationIsTracked) {
  // 0: propagation only; otherwise corrections with that dynamics model.
  const uint32_t dynamics = GetParam();
  InertialNavigationFilter filter(dynamics == 0 ? nullptr : CorrectingConfig(dynamics), nullptr,
                                  nullptr);
  // About 0.62 rad/s in total, so the device turns some 1.8 rad in three seconds. A wrong rotation
  // order or sign would miss the 2e-3 rad limit by far.
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d(0.3, -0.2, 0.5));
  filter.ProcessMagMeasurement(device.Mag(kStartNs - 1));
  // A magnetometer sample with every second pair. In the propagation-only case these are not
  // applied after initialisation, so the same limits then test the integrator alone.
  FeedDevice(&filter, device, kStartNs, kStartNs + 300 * kImuPeriodNs, 2);
  ASSERT_TRUE(filter.initialized());
  // The last pair has index 299 and the state can lag it slightly. The bound only makes sure that
  // the filter did not stop early.
  EXPECT_GT(filter.state().timestamp_ns(), kStartNs + 290 * kImuPeriodNs);
  EXPECT_LT(StateAttitudeError(filter, device), 2e-3);
  // The simulated gyroscope has no bias, so any estimate that builds up would come from the
  // corrections.
  EXPECT_LT(filter.state().nominal_state().segment<3>(ni::kGyroBias).norm(), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Modes, RotationTrackingTest, ::testing::Values(0u, 1u, 2u));

TEST(InertialNavigationFilterTrackingTest, MagnetometerFixesHeading) {
  // Initialised from the accelerometer alone, the heading is a guess; the
  // magnetometer updates that follow must bring it to the truth.
  const Eigen::Quaterniond truth(Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ()) *
                                 Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitX()));
  RotatingDevice device(truth, Eigen::Vector3d::Zero());
  InertialNavigationFilter filter(CorrectingConfig(2), nullptr, nullptr);
  // No magnetometer sample is offered before this pair, and the default minimum allows that.
  ASSERT_FALSE(filter.ProcessImuMeasurement(device.Imu(kStartNs)));
  ASSERT_TRUE(filter.initialized());
  const double initial_error =
      std::fabs(testing::WrapAngle(testing::Heading(filter.state().attitude()) -
                                   testing::Heading(truth)));
  // A guess that happened to lie near the true 0.5 rad would make the convergence check below
  // meaningless.
  ASSERT_GT(initial_error, 0.2);

  int applied = 0;
  for (int i = 1; i < 1000; ++i) {
    const int64_t t = kStartNs + i * kImuPeriodNs;
    filter.ProcessImuMeasurement(device.Imu(t));
    // Offered after the pair of the same index, when the state has just reached that time, so the
    // update is due immediately. Even indices from 2 to 998 make 499 offers, of which more than
    // 400 must be taken.
    if (i % 2 == 0 && filter.ProcessMagMeasurement(device.Mag(t))) ++applied;
  }
  EXPECT_GT(applied, 400);
  const double final_error =
      std::fabs(testing::WrapAngle(testing::Heading(filter.state().attitude()) -
                                   testing::Heading(truth)));
  // Heading alone could be right while the updates pull the tilt away, so the full attitude error
  // is checked as well.
  EXPECT_LT(final_error, 0.02);
  EXPECT_LT(StateAttitudeError(filter, device), 0.02);
}

// --- Re-initialisation -------------------------------------------------------

TEST(InertialNavigationFilterReinitTest, GyroscopeTimeGapReinitialisesAfterTheGap) {
  velmora_testing::ScopedLogCapture capture;
  auto health = std::make_shared<NiceMock<health::MockEstimatorHealthLogger>>();
  // The last pair before the gap has index 99 and the next one comes exactly 2 s after it.
  EXPECT_CALL(*health, OnGyroscopeTimeGap(FloatNear(2.0f, 1e-3f))).Times(1);
  EXPECT_CALL(*health, OnReinitializationTriggered()).Times(1);
  InertialNavigationFilter filter(nullptr, nullptr, health);
  std::vector<int64_t> reinit_times;
  filter.RegisterReinitializationCallback([&](int64_t t) { reinit_times.push_back(t); });

  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  FeedDevice(&filter, device, kStartNs, kStartNs + 100 * kImuPeriodNs, 0);
  const int64_t after_gap = kStartNs + 99 * kImuPeriodNs + 2000000000;
  FeedDevice(&filter, device, after_gap, after_gap + 10 * kImuPeriodNs, 0);
  // The pair that ends the gap initialises by itself. The trigger fires before that pair is
  // buffered, so it is not cleared with the old samples.
  EXPECT_THAT(reinit_times, ElementsAre(kStartNs, after_gap));
  EXPECT_FALSE(filter.reinitialization_pending());
  EXPECT_TRUE(Logged(capture, "Triggering re-init due to this time gap event."));
  // 0.99 s is the age of the last pair before the gap, which shows that the new one was not yet in
  // the buffer when the trigger ran.
  EXPECT_TRUE(Logged(capture,
                     "TriggerReinitialization call set the pending reinit flag to true at t=0.99"));
  // Re-initialised from the accelerometer alone: the tilt is right.
  EXPECT_LT(testing::TiltError(filter.state().attitude(), device.Attitude(0)), 1e-4);
}

TEST(InertialNavigationFilterReinitTest, FailedInitialisationRetriesWithFreshSamples) {
  velmora_testing::ScopedLogCapture capture;
  auto config = std::make_unique<InertialNavigationFilterConfiguration>(kDefaultConfigProto());
  config->filter_parameters.attitude_estimate_initialization_parameters.has_min_mag_samples = true;
  // One required sample makes the filter wait for the magnetometer and then use whatever arrives,
  // here the disturbed one.
  config->filter_parameters.attitude_estimate_initialization_parameters.min_mag_samples = 1;
  InertialNavigationFilter filter(std::move(config), nullptr, nullptr);
  std::vector<int64_t> reinit_times;
  filter.RegisterReinitializationCallback([&](int64_t t) { reinit_times.push_back(t); });
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());

  // Waits for a magnetometer sample.
  EXPECT_FALSE(filter.ProcessImuMeasurement(device.Imu(kStartNs)));
  EXPECT_FALSE(filter.initialized());
  // A disturbed field: deemed anomalous, initialisation fails and starts over.
  common::Sensor3Axis disturbed = device.Mag(kStartNs + 5);
  // Three times the reference strength with the direction unchanged, so only a check on the norm
  // can reject it.
  disturbed.value *= 3.0f;
  filter.ProcessMagMeasurement(disturbed);
  // Enough samples are present now, so the attempt really runs and fails at the anomaly check,
  // which in turn empties both buffers.
  EXPECT_FALSE(filter.ProcessImuMeasurement(device.Imu(kStartNs + kImuPeriodNs)));
  EXPECT_FALSE(filter.initialized());
  EXPECT_TRUE(Logged(capture, "Failed to initialize filter at t=0.01. Resetting and attempting to "
                              "reinitialize."));
  EXPECT_EQ(filter.mag_init_buffer_size(), 0u);
  EXPECT_EQ(filter.accel_init_buffer_size(), 0u);
  // Callbacks report successful initialisations only, not attempts.
  EXPECT_TRUE(reinit_times.empty());

  const int64_t good_mag_time = kStartNs + kImuPeriodNs + 5;
  filter.ProcessMagMeasurement(device.Mag(good_mag_time));
  filter.ProcessImuMeasurement(device.Imu(kStartNs + 2 * kImuPeriodNs));
  EXPECT_TRUE(filter.initialized());
  // The new time is that of pair 2. Pairs 0 and 1 went with the failed attempt and do not
  // contribute to the attitude.
  EXPECT_THAT(reinit_times, ElementsAre(kStartNs + 2 * kImuPeriodNs));
  EXPECT_LT(StateAttitudeError(filter, device), 1e-4);
}

TEST(InertialNavigationFilterReinitTest, FailedReinitialisationStillResetsCovariance) {
  InertialNavigationFilter filter(nullptr, nullptr, nullptr);
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  FeedDevice(&filter, device, kStartNs, kStartNs + 201 * kImuPeriodNs, 0);
  // Two seconds of propagation must have raised the position variance clearly above its initial
  // 0.01, or the reset checked below would not be visible.
  ASSERT_GT(filter.state().ComputeCovariance()(ei::kPosition, ei::kPosition), 0.02);
  filter.TriggerReinitialization();
  ASSERT_TRUE(filter.reinitialization_pending());
  const Eigen::Quaterniond before = filter.state().attitude();

  // A pair without a usable accelerometer reading cannot give an attitude.
  ImuMeasurement blank = device.Imu(kStartNs + 201 * kImuPeriodNs);
  // Zero is finite, so the pair passes the input check and is buffered. It fails later, when no
  // direction of gravity can be derived from it.
  blank.accel.value.setZero();
  filter.ProcessImuMeasurement(blank);
  EXPECT_TRUE(filter.reinitialization_pending());
  const common::PoseState::Covariance p = filter.state().ComputeCovariance();
  // The state stands on pair 200 and needs pair 202 for its next step, so nothing has grown the
  // covariance between the reset and this check. The attitude below is still the old one, because
  // the failed estimate never reached it.
  EXPECT_NEAR(p(ei::kPosition, ei::kPosition), 0.01, 1e-6);
  EXPECT_NEAR(p(ei::kGyroBias, ei::kGyroBias), 0.001745329 * 0.001745329, 1e-9);
  EXPECT_LT(testing::AttitudeError(filter.state().attitude(), before), 1e-6);
}

TEST(InertialNavigationFilterReinitTest, SaturationTriggersReinitialisation) {
  struct Case {
    int32_t type;
    const char* name;
    int gyro_reports;
  };
  // Either sensor forces a re-initialisation, but only the gyroscope has a saturation report of
  // its own in the health logger.
  for (const Case& c : {Case{1, "SENSOR_TYPE_ACCELEROMETER_MPS2", 0},
                        Case{2, "SENSOR_TYPE_GYROSCOPE_RPS", 1}}) {
    SCOPED_TRACE(c.name);
    velmora_testing::ScopedLogCapture capture;
    auto health = std::make_shared<NiceMock<health::MockEstimatorHealthLogger>>();
    EXPECT_CALL(*health, OnGyroscopeSaturation()).Times(c.gyro_reports);
    EXPECT_CALL(*health, OnReinitializationTriggered()).Times(1);
    InertialNavigationFilter filter(nullptr, nullptr, health);
    std::vector<int64_t> reinit_times;
    filter.RegisterReinitializationCallback([&](int64_t t) { reinit_times.push_back(t); });
    RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
    FeedDevice(&filter, device, kStartNs, kStartNs + 100 * kImuPeriodNs, 0);

    common::Sensor3Axis saturated;
    // The handler looks at nothing but the type, so value and time can stay at their defaults.
    saturated.sensor_type = c.type;
    filter.OnSensorSaturation(saturated);
    EXPECT_TRUE(filter.reinitialization_pending());
    EXPECT_TRUE(Logged(capture, std::string("Inertial navigation filter OnSensorSaturation handler "
                                            "triggered re-initialization due to sensor type:") +
                                    c.name + " saturation."));
    // Still at rest: the next pair re-initialises.
    FeedDevice(&filter, device, kStartNs + 100 * kImuPeriodNs, kStartNs + 102 * kImuPeriodNs, 0);
    EXPECT_FALSE(filter.reinitialization_pending());
    // Pair 100 is the first one after the trigger and is enough, as the stillness score of the
    // resting device passes the gate.
    EXPECT_THAT(reinit_times, ElementsAre(kStartNs, kStartNs + 100 * kImuPeriodNs));
    ::testing::Mock::VerifyAndClearExpectations(health.get());
  }
}

// A shaking gyroscope from *t_ns on, one pair per 10 ms: a large moving
// variance of its norm. Every second pair reaches the 50 Hz detector:
// alternate those.
void Shake(InertialNavigationFilter* filter, const RotatingDevice& device, int64_t* t_ns,
           int pairs) {
  for (int i = 0; i < pairs; ++i, *t_ns += kImuPeriodNs) {
    ImuMeasurement imu = device.Imu(*t_ns);
    // The pairs run 0, 0, 6, 6 rad/s, and every second one gives 0, 6, 0, 6: a mean norm of 3 and
    // a variance of about 9. Strict alternation would show the detector a constant value and look
    // still.
    imu.gyro.value = Eigen::Vector3f(i % 4 < 2 ? 0.0f : 6.0f, 0.0f, 0.0f);
    // The accelerometer stays that of the resting device, so only the gyroscope can hold an
    // initialisation back. The time advances through the pointer, which lets the caller continue
    // from there.
    filter->ProcessImuMeasurement(imu);
  }
}

// Counts entries that contain the text, so two occurrences within one entry count once.
int CountLogged(const velmora_testing::ScopedLogCapture& capture, const std::string& text) {
  int count = 0;
  for (const auto& entry : capture.entries()) {
    if (entry.text.find(text) != std::string::npos) ++count;
  }
  return count;
}

// Memory held while the filter waits to initialise: records in its IMU and
// initialisation buffers.
size_t WaitingRecords(const InertialNavigationFilter& filter) {
  return filter.imu_buffer_size() + filter.accel_init_buffer_size() +
         filter.mag_init_buffer_size();
}

TEST(InertialNavigationFilterReinitTest, AMagnetometerStallKeepsMemoryFlatAndTheFilterRecovers) {
  velmora_testing::ScopedLogCapture capture;
  auto config = std::make_unique<InertialNavigationFilterConfiguration>(kDefaultConfigProto());
  AttitudeEstimateInitializationParameters& init =
      config->filter_parameters.attitude_estimate_initialization_parameters;
  init.has_min_mag_samples = true;
  // Besides the count, this blocks the timeout path: without a single magnetometer sample no
  // amount of waiting initialises the filter.
  init.min_mag_samples = 1;  // initialise only with a magnetometer sample
  InertialNavigationFilter filter(std::move(config), nullptr, nullptr);
  RotatingDevice still(TiltedAttitude(), Eigen::Vector3d::Zero());
  const size_t capacity = filter.accel_init_buffer().capacity();
  ASSERT_LE(capacity, kMaxInitializationRecords);

  // An hour of IMU pairs at 100 Hz and no magnetometer sample.
  const int64_t kHourNs = 3600LL * 1000000000LL;
  int64_t t = kStartNs;
  size_t largest = 0;
  for (; t < kStartNs + kHourNs; t += kImuPeriodNs) {
    filter.ProcessImuMeasurement(still.Imu(t));
    // The maximum over the whole hour is kept, since a size read at the end would miss a temporary
    // peak.
    largest = std::max(largest, WaitingRecords(filter));
  }
  EXPECT_FALSE(filter.initialized());
  // Twice the capacity because each pair is stored in both the IMU buffer and the accelerometer
  // initialisation buffer while the filter waits. The magnetometer buffer is empty.
  EXPECT_LE(largest, 2 * capacity);
  // An hour at 100 Hz is 360000 pairs. Received counts all of them, and whatever exceeds the
  // capacity was dropped.
  EXPECT_EQ(filter.accel_init_buffer().received(), kHourNs / kImuPeriodNs);
  EXPECT_EQ(filter.accel_init_buffer().dropped(),
            static_cast<uint64_t>(kHourNs / kImuPeriodNs) - capacity);
  // Hundreds of thousands of drops must not flood the log: one line covers the whole stall.
  EXPECT_EQ(CountLogged(capture, "The accelerometer initialization buffer is full with "), 1);

  // The magnetometer is back: the next pair initialises and the filter tracks.
  FeedDevice(&filter, still, t, t + 100 * kImuPeriodNs, 2);
  // FeedDevice() takes its start time by value, so the clock has to be moved on by hand.
  t += 100 * kImuPeriodNs;
  ASSERT_TRUE(filter.initialized());
  EXPECT_LT(StateAttitudeError(filter, still), 1e-3);
  // After initialisation, propagation trims the IMU buffer again, and the records hoarded during
  // the stall are gone.
  EXPECT_LE(filter.imu_buffer_size(), 3u);

  // A re-initialisation that waits ten minutes for the magnetometer: the
  // filter propagates meanwhile, and its buffers stay as small.
  filter.TriggerReinitialization();
  largest = 0;
  // 60000 pairs. Readiness is blocked as before, but this time there is a state to propagate.
  for (const int64_t end = t + kHourNs / 6; t < end; t += kImuPeriodNs) {
    filter.ProcessImuMeasurement(still.Imu(t));
    largest = std::max(largest, WaitingRecords(filter));
  }
  EXPECT_TRUE(filter.reinitialization_pending());
  // Only one capacity now: propagation trims the IMU buffer down to a few records, so just the
  // initialisation buffer can fill up.
  EXPECT_LE(largest, capacity + 3);
  FeedDevice(&filter, still, t, t + 100 * kImuPeriodNs, 2);
  EXPECT_FALSE(filter.reinitialization_pending());
  EXPECT_LT(StateAttitudeError(filter, still), 1e-3);
  EXPECT_EQ(filter.accel_init_buffer_size(), 0u);
}

TEST(InitializationBufferTest, CapacityFollowsTheTimeoutWithinFixedBounds) {
  // 2 s at 100 Hz; the minimum for a short timeout; the most for a long one
  // or one from a hostile configuration.
  EXPECT_EQ(InitializationBufferCapacity(20000000000LL, 100.0, 1), 2000u);
  // Capacity is timeout times rate, so 20000000000 ns at 100 Hz gives the 2000 above. 100 ns at
  // 200 Hz rounds to nothing, and the lower bound takes over.
  EXPECT_EQ(InitializationBufferCapacity(100, 200.0, 5), kMinInitializationRecords);
  EXPECT_EQ(InitializationBufferCapacity(-5, 200.0, -3), kMinInitializationRecords);
  // A required pair count above the lower bound wins even with no timeout, otherwise the filter
  // could not hold the samples it waits for.
  EXPECT_EQ(InitializationBufferCapacity(0, 200.0, 1000), 1000u);
  // Neither the largest timeout nor the largest pair count may overflow on the way to the upper
  // bound.
  EXPECT_EQ(InitializationBufferCapacity(std::numeric_limits<int64_t>::max(), 200.0, 0),
            kMaxInitializationRecords);
  EXPECT_EQ(InitializationBufferCapacity(0, 200.0, std::numeric_limits<int32_t>::max()),
            kMaxInitializationRecords);
}

TEST(InertialNavigationFilterReinitTest, ReinitialisationWaitsForStillness) {
  velmora_testing::ScopedLogCapture capture;
  InertialNavigationFilter filter(nullptr, nullptr, nullptr);
  std::vector<int64_t> reinit_times;
  filter.RegisterReinitializationCallback([&](int64_t t) { reinit_times.push_back(t); });
  RotatingDevice still(TiltedAttitude(), Eigen::Vector3d::Zero());
  FeedDevice(&filter, still, kStartNs, kStartNs + 100 * kImuPeriodNs, 0);

  // A shaking gyroscope.
  int64_t t = kStartNs + 100 * kImuPeriodNs;
  auto shake = [&](int pairs) { Shake(&filter, still, &t, pairs); };
  // 1.5 s of shaking sends 75 values to the 50 Hz detector, enough to push the score below one
  // half before the trigger.
  shake(150);
  ASSERT_LT(filter.GyroStillnessScore(), 0.5f);
  filter.TriggerReinitialization();
  // One pair would suffice to initialise, so each of these makes an attempt, is held off and
  // clears the buffers again.
  shake(50);
  EXPECT_TRUE(filter.reinitialization_pending());
  // Holding off keeps the old state in use: the filter remains initialised and only the
  // replacement is delayed.
  EXPECT_TRUE(filter.initialized());
  EXPECT_EQ(reinit_times.size(), 1u);
  EXPECT_TRUE(Logged(capture, "Failed to initialize filter at t="));

  // Still again: once the moving window calms down, it re-initialises.
  FeedDevice(&filter, still, t, t + 300 * kImuPeriodNs, 0);
  // Three seconds at rest move the shaken values out of the window. The initialisation then
  // happens once and is not repeated for the remaining pairs.
  EXPECT_FALSE(filter.reinitialization_pending());
  EXPECT_EQ(reinit_times.size(), 2u);
  EXPECT_GT(filter.GyroStillnessScore(), 0.5f);
}

TEST(InertialNavigationFilterReinitTest, SignificantMagnetometerCalibrationChange) {
  velmora_testing::ScopedLogCapture capture;
  auto health = std::make_shared<NiceMock<health::MockEstimatorHealthLogger>>();
  // In order: the gyroscope calibration and the first magnetometer one report 0, the second
  // magnetometer one reports 1.
  EXPECT_CALL(*health, OnCalibrationUpdate(_, 0)).Times(2);
  EXPECT_CALL(*health, OnCalibrationUpdate(_, 1)).Times(1);
  auto config = std::make_unique<InertialNavigationFilterConfiguration>(kDefaultConfigProto());
  config->filter_parameters.attitude_estimate_initialization_parameters
      .has_mag_sigma_after_calibration_ut = true;
  config->filter_parameters.attitude_estimate_initialization_parameters
      .mag_sigma_after_calibration_ut = 1.5f;
  config->filter_parameters.calibration_mode_parameters_count = 1;
  // Sensor type 2 is the gyroscope, and mode 1 tells Initialize() to start its bias from the
  // latest calibration.
  config->filter_parameters.calibration_mode_parameters[0].sensor_type = 2;
  config->filter_parameters.calibration_mode_parameters[0].calibration_mode = 1;
  InertialNavigationFilter filter(std::move(config), nullptr, health);
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  FeedDevice(&filter, device, kStartNs, kStartNs + 50 * kImuPeriodNs, 0);

  // A gyroscope calibration is remembered, not significant by itself.
  common::ThreeAxisCalibrationData gyro(2);
  // The three components differ in size and sign, so a mixed-up axis would be noticed in the final
  // comparison.
  gyro.SetBias(Eigen::Vector3f(0.01f, -0.02f, 0.03f), common::kCalSourceBatch, kStartNs);
  filter.OnCalibrationUpdate(gyro);
  EXPECT_FALSE(filter.reinitialization_pending());

  common::ThreeAxisCalibrationData mag(3);
  mag.SetBias(Eigen::Vector3f(0.05f, 0.0f, 0.0f), common::kCalSourceInternal, kStartNs);
  // 8.0 lies above the 5.0 limit for returning to the nominal model, so the re-initialisation
  // below can only come from the change of bias.
  mag.SetQuality(8.0f);
  filter.OnCalibrationUpdate(mag);  // delta 0.05: below the 0.1 threshold
  EXPECT_FALSE(filter.reinitialization_pending());
  // Measured against the previous bias of 0.05, the change is 0.15 and passes the 0.1 threshold.
  mag.SetBias(Eigen::Vector3f(0.2f, 0.0f, 0.0f), common::kCalSourceInternal, kStartNs);
  filter.OnCalibrationUpdate(mag);  // delta 0.15
  EXPECT_TRUE(filter.reinitialization_pending());
  EXPECT_TRUE(Logged(capture, "Reinitializing due to significant calibration change"));
  // The new sigma is taken over at the calibration itself, before the re-initialisation that will
  // use it.
  EXPECT_FLOAT_EQ(filter.initial_mag_sigma_ut(), 1.5f);

  // The re-initialisation starts the gyroscope bias from its calibration.
  FeedDevice(&filter, device, kStartNs + 50 * kImuPeriodNs, kStartNs + 52 * kImuPeriodNs, 0);
  EXPECT_FALSE(filter.reinitialization_pending());
  const Eigen::Vector3d bias = filter.state().nominal_state().segment<3>(ni::kGyroBias);
  // The bias goes through float on its way into the state, hence a tolerance and no exact match.
  EXPECT_LT((bias - Eigen::Vector3d(0.01, -0.02, 0.03)).norm(), 1e-6);
}

TEST(InertialNavigationFilterReinitTest, ANotedSwitchToTheNominalModelOutlastsAHoldOff) {
  velmora_testing::ScopedLogCapture capture;
  auto config = std::make_unique<InertialNavigationFilterConfiguration>(kDefaultConfigProto());
  config->filter_flags.has_low_quality_mag_model_flags = true;
  // The low-quality model gets the same settings as the nominal one. Its presence is what matters:
  // the meta model now has two models to switch between.
  config->filter_flags.low_quality_mag_model_flags = config->filter_flags.nominal_mag_model_flags;
  InertialNavigationFilter filter(std::move(config), nullptr, nullptr);
  RotatingDevice still(TiltedAttitude(), Eigen::Vector3d::Zero());
  FeedDevice(&filter, still, kStartNs, kStartNs + 100 * kImuPeriodNs, 0);

  // With a low-quality model configured, the filter starts with it.
  ASSERT_FALSE(filter.mag_meta_model().IsNominalModelActive());

  int64_t t = kStartNs + 100 * kImuPeriodNs;
  auto shake = [&](int pairs) { Shake(&filter, still, &t, pairs); };
  shake(150);
  ASSERT_LT(filter.GyroStillnessScore(), 0.5f);
  // A good calibration again, while the device shakes: the switch back is
  // noted, and the re-initialisation it asks for is held off and tried again.
  common::ThreeAxisCalibrationData mag(3);
  mag.SetBias(Eigen::Vector3f::Zero(), common::kCalSourceInternal, kStartNs);
  // 2.0 is within the 5.0 limit and better than the initial +infinity, so the switch is noted and
  // the calibration counts as significant even though its bias is zero.
  mag.SetQuality(2.0f);
  filter.OnCalibrationUpdate(mag);
  EXPECT_TRUE(filter.reinitialization_pending());
  // Every held-off attempt calls TriggerReinitialization() again. The noted switch must outlive
  // all these calls, which clear the other flag and set it anew.
  shake(50);
  EXPECT_TRUE(Logged(capture, "Failed to initialize filter at t="));
  EXPECT_TRUE(filter.reinitialization_pending());
  // The stillness gate returns before the model switch, so nothing has changed yet.
  EXPECT_FALSE(filter.mag_meta_model().IsNominalModelActive());

  // Still again: the re-initialisation that finally runs makes the switch.
  for (int i = 0; i < 300 && filter.reinitialization_pending(); ++i, t += kImuPeriodNs) {
    filter.ProcessImuMeasurement(still.Imu(t));
  }
  EXPECT_FALSE(filter.reinitialization_pending());
  EXPECT_TRUE(filter.mag_meta_model().IsNominalModelActive());
  // Both bits are gone. A switch bit left behind would be carried into the next re-initialisation.
  EXPECT_EQ(filter.reinitialization_flags(), 0);
}

// Attitude-only dynamics with verifiers on both models and metrics that
// follow attitude convergence and the NIS of both.
std::unique_ptr<InertialNavigationFilterConfiguration> MetricsConfig() {
  auto config = CorrectingConfig(2);
  FilterParameters& p = config->filter_parameters;
  p.has_metrics_configuration = true;
  MetricsConfiguration& metrics = p.metrics_configuration;
  metrics.convergence_metrics_count = 1;
  metrics.convergence_metrics[0] = {true, 2, true, 10, true, 1.0};
  // The second value of each entry is the sensor type, 1 for the accelerometer and 3 for the
  // magnetometer, the same numbers nis_metric() is asked for below.
  metrics.nis_statistics_count = 2;
  metrics.nis_statistics[0] = {true, 1, true, 3.0f, false, false};
  metrics.nis_statistics[1] = {true, 3, true, 3.0f, false, false};
  // The verifiers decide which updates count as invalid. Without them the ratio could not tell a
  // disturbed magnetometer from a good one.
  config->filter_flags.accel_model_flags.create_model_verifier = true;
  config->filter_flags.nominal_mag_model_flags.model_verifier_enabled = true;
  return config;
}

class ConvergenceTest : public ::testing::TestWithParam<bool> {};

// A magnetometer that agrees with the attitude lets the filter converge
// quietly; one the verifier keeps rejecting during convergence forces a
// re-initialisation.
TEST_P(ConvergenceTest, InvalidMagnetometerRatioAtConvergence) {
  const bool disturbed = GetParam();
  velmora_testing::ScopedLogCapture capture;
  auto health = std::make_shared<NiceMock<health::MockEstimatorHealthLogger>>();
  // A negative start value cannot be mistaken for a ratio that was really reported.
  float reported_ratio = -1.0f;
  EXPECT_CALL(*health, OnFilterConverged(_)).WillOnce([&](float r) { reported_ratio = r; });
  EXPECT_CALL(*health, OnReinitializationTriggered()).Times(disturbed ? 1 : 0);
  InertialNavigationFilter filter(MetricsConfig(), nullptr, health);
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  // Both variants initialise from the undisturbed field, so the attitude is right from the start
  // and the later disturbed samples contradict it.
  filter.ProcessMagMeasurement(device.Mag(kStartNs - 1));
  filter.ProcessImuMeasurement(device.Imu(kStartNs));
  ASSERT_TRUE(filter.initialized());

  // The disturbed field has its vertical part upside down.
  const Eigen::Vector3d field =
      Eigen::Vector3d(1.0, 1.0, disturbed ? -1.0 : 1.0).asDiagonal() *
      RotatingDevice::ReferenceField();
  // Gives up after 60 s of data. Stopping at convergence matters in the disturbed case: further
  // pairs could complete the re-initialisation and clear the pending flag checked below.
  for (int i = 1; i < 6000 && !filter.converged(); ++i) {
    const int64_t t = kStartNs + i * kImuPeriodNs;
    filter.ProcessImuMeasurement(device.Imu(t));
    common::Sensor3Axis mag = device.Mag(t);
    // The attitude maps body to navigation frame, so its conjugate brings the chosen field into
    // the body. Only the value is replaced; the timestamp stays.
    mag.value = (device.Attitude(t).conjugate() * field).cast<float>();
    if (i % 2 == 0) filter.ProcessMagMeasurement(mag);
  }
  ASSERT_TRUE(filter.converged());
  EXPECT_EQ(filter.reinitialization_pending(), disturbed);
  if (disturbed) {
    EXPECT_GT(reported_ratio, 0.5f);
    EXPECT_TRUE(Logged(capture, "Magnetometer invalid model ratio during the convergence window "
                                "equals "));
  } else {
    // Exactly zero: with agreeing samples not one update may be rejected.
    EXPECT_EQ(reported_ratio, 0.0f);
    EXPECT_LT(StateAttitudeError(filter, device), 0.01);
  }
  const NisStatisticsMetric* mag_nis = filter.filter_metrics()->nis_metric(3);
  const NisStatisticsMetric* accel_nis = filter.filter_metrics()->nis_metric(1);
  ASSERT_NE(mag_nis, nullptr);
  ASSERT_NE(accel_nis, nullptr);
  EXPECT_GT(mag_nis->update_count(), 0);
  EXPECT_GT(accel_nis->update_count(), 0);
  // The NIS metric keeps its own count of invalid updates and has to reach the same verdict as the
  // ratio reported at convergence.
  EXPECT_EQ(mag_nis->invalid_ratio() > 0.5f, disturbed);
}

INSTANTIATE_TEST_SUITE_P(Magnetometer, ConvergenceTest, ::testing::Bool());

// --- Queued corrections --------------------------------------------------------

TEST(InertialNavigationFilterUpdatesTest, FixTimesAgainstStateTime) {
  velmora_testing::ScopedLogCapture capture;
  InertialNavigationFilter filter(CorrectingConfig(1), nullptr, nullptr);
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  FeedDevice(&filter, device, kStartNs, kStartNs + 11 * kImuPeriodNs, 0);
  const int64_t s = filter.state().timestamp_ns();
  // Pairs 0 to 10 with a pose on each even one: the state is on the newest pair, with no lag to
  // allow for below.
  ASSERT_EQ(s, kStartNs + 10 * kImuPeriodNs);

  // At the state time: accepted and applied at once.
  EXPECT_TRUE(filter.ProcessWifiMeasurement(Fix(6, Eigen::Vector3f(0.1f, 0, 0), s)));
  EXPECT_EQ(filter.pending_update_count(), 0u);
  // The fix says 0.1 and the state started at 0. A correction moves it part of the way, according
  // to the uncertainties, so only a lower bound is checked.
  EXPECT_GT(filter.state().nominal_state()[ni::kPosition], 0.01);
  // 1 ns earlier: refused.
  EXPECT_FALSE(filter.ProcessWifiMeasurement(Fix(6, Eigen::Vector3f(5, 0, 0), s - 1)));
  EXPECT_TRUE(Logged(capture, "WiFi measurement timestamp " + std::to_string(s - 1) +
                                  " ignored. Must be strictly later or equal in time than state "
                                  "timestamp " + std::to_string(s) + "."));
  EXPECT_FALSE(filter.ProcessVelocityMeasurement(Fix(7, Eigen::Vector3f::Zero(), s - 1)));
  EXPECT_TRUE(Logged(capture, "Velocity measurement timestamp "));
  EXPECT_FALSE(filter.ProcessPositionMeasurement(Fix(8, Eigen::Vector3f::Zero(), s - 1)));
  EXPECT_TRUE(Logged(capture, "Position measurement timestamp "));
  // 2 ms ahead: waits.
  const double x_before = filter.state().nominal_state()[ni::kPosition];
  // True means that the fix was accepted, not that it has been applied: at 2 ms it is beyond the 1
  // ms tolerance, so it stays queued and the position does not move.
  EXPECT_TRUE(filter.ProcessPositionMeasurement(Fix(8, Eigen::Vector3f(1, 0, 0), s + 2000000)));
  EXPECT_EQ(filter.pending_update_count(), 1u);
  EXPECT_EQ(filter.state().nominal_state()[ni::kPosition], x_before);
}

class QueueToleranceTest : public ::testing::TestWithParam<int64_t> {};

// A fix waits while more than 1 ms ahead of the state, is applied within
// 1 ms and dropped once more than 1 ms behind it.
TEST_P(QueueToleranceTest, QueuedFixMeetsTheState) {
  const int64_t state_minus_fix = GetParam();
  InertialNavigationFilter filter(CorrectingConfig(1), nullptr, nullptr);
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  FeedDevice(&filter, device, kStartNs, kStartNs + 11 * kImuPeriodNs, 0);
  const int64_t s = filter.state().timestamp_ns();
  // 5 ms leaves room for two pairs in between: even with the smallest offset of -1 ms the second
  // pair lies at s + 4 ms, after the first at s + 1 ms.
  const int64_t fix_time = s + 5000000;
  ASSERT_TRUE(filter.ProcessPositionMeasurement(Fix(8, Eigen::Vector3f(1, 0, 0), fix_time)));
  ASSERT_EQ(filter.pending_update_count(), 1u);

  // Two pairs move the state to fix_time + state_minus_fix.
  filter.ProcessImuMeasurement(device.Imu(s + 1000000));
  ASSERT_TRUE(filter.ProcessImuMeasurement(device.Imu(fix_time + state_minus_fix)));
  const int64_t s2 = filter.state().timestamp_ns();
  // The next correction in the queue applies or drops what is due.
  ASSERT_TRUE(filter.ProcessVelocityMeasurement(Fix(7, Eigen::Vector3f::Zero(), s2)));
  const bool applied = std::abs(state_minus_fix) <= 1000000;
  // The queue is empty whether the fix was applied or dropped, so only the position tells the two
  // outcomes apart.
  EXPECT_EQ(filter.pending_update_count(), 0u);
  EXPECT_EQ(filter.state().nominal_state()[ni::kPosition] > 0.25, applied);
}

INSTANTIATE_TEST_SUITE_P(Offsets, QueueToleranceTest,
                         ::testing::Values(-1000000, 0, 1000000, 1000001, 3000000));

TEST(InertialNavigationFilterUpdatesTest, FixStillAheadKeepsWaiting) {
  InertialNavigationFilter filter(CorrectingConfig(1), nullptr, nullptr);
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  FeedDevice(&filter, device, kStartNs, kStartNs + 11 * kImuPeriodNs, 0);
  const int64_t s = filter.state().timestamp_ns();
  // Beyond the tolerance by a single nanosecond, so it waits. The velocity fix is further ahead
  // still, and processing it must not release or discard the first.
  ASSERT_TRUE(filter.ProcessPositionMeasurement(Fix(8, Eigen::Vector3f(1, 0, 0), s + 1000001)));
  ASSERT_TRUE(filter.ProcessVelocityMeasurement(Fix(7, Eigen::Vector3f::Zero(), s + 2000000)));
  // Neither is due; the queue keeps its order.
  EXPECT_EQ(filter.pending_update_count(), 2u);
}

TEST(InertialNavigationFilterUpdatesTest, MagnetometerGateHysteresis) {
  InertialNavigationFilter filter(CorrectingConfig(2), nullptr, nullptr);
  struct Step {
    float x;
    bool allowed;
  };
  // Closes above 0.8 and opens below 0.6, with both limits excluded. In between the last decision
  // stands: 0.7 is refused after 0.81 but allowed after 0.59.
  for (const Step& step : {Step{0.8f, true}, Step{0.81f, false}, Step{0.7f, false},
                           Step{0.6f, false}, Step{0.59f, true}, Step{0.7f, true}}) {
    filter.UpdateMagnetometerGate(step.x);
    EXPECT_EQ(filter.mag_updates_allowed(), step.allowed) << step.x;
  }
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  FeedDevice(&filter, device, kStartNs, kStartNs + 5 * kImuPeriodNs, 0);
  filter.UpdateMagnetometerGate(0.9f);
  // The sample carries the state time and would be due at once, so the closed gate is the only
  // reason for the refusal.
  EXPECT_FALSE(filter.ProcessMagMeasurement(device.Mag(filter.state().timestamp_ns())));
}

// --- Input from Java that must not corrupt the filter -------------------------

TEST(InertialNavigationFilterInputTest, OutOfOrderAndNonFiniteSamplesChangeNothing) {
  velmora_testing::ScopedLogCapture capture;
  InertialNavigationFilter filter(CorrectingConfig(1), nullptr, nullptr);
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());
  FeedDevice(&filter, device, kStartNs, kStartNs + 21 * kImuPeriodNs, 0);
  const int64_t s = filter.state().timestamp_ns();
  // Copies, not references: they are compared with the live state after all the bad input.
  const common::PoseState::NominalVector nominal = filter.state().nominal_state();
  const common::PoseState::Factor factor = filter.state().covariance_factor();
  const Eigen::Quaterniond attitude = filter.state().attitude();

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The time is one period after the state and would be accepted, so only the values can cause the
  // refusal. Each bad sample spoils one component, NaN in the gyroscope and infinity in the
  // accelerometer.
  ImuMeasurement bad = device.Imu(s + kImuPeriodNs);
  bad.gyro.value.x() = nan;
  EXPECT_FALSE(filter.ProcessImuMeasurement(bad));
  bad = device.Imu(s + kImuPeriodNs);
  bad.accel.value.z() = inf;
  EXPECT_FALSE(filter.ProcessImuMeasurement(bad));
  EXPECT_TRUE(Logged(capture, "ImuMeasurement timestamp " + std::to_string(s + kImuPeriodNs) +
                                  " ignored. Its values must be finite."));
  // Older than the newest pair.
  EXPECT_FALSE(filter.ProcessImuMeasurement(device.Imu(s - kImuPeriodNs)));
  // Both times in the message are the same, because the buffer holds just the record at the state
  // time.
  EXPECT_TRUE(Logged(capture, "ImuMeasurement timestamp " + std::to_string(s - kImuPeriodNs) +
                                  " ignored. Must be strictly later in time than state timestamp " +
                                  std::to_string(s) + " and latest measurement timestamp " +
                                  std::to_string(s) + "."));
  EXPECT_FALSE(filter.ProcessImuMeasurement(device.Imu(s)));  // equal time
  common::Sensor3Axis mag = device.Mag(s);
  mag.value.y() = nan;
  EXPECT_FALSE(filter.ProcessMagMeasurement(mag));
  EXPECT_FALSE(filter.ProcessWifiMeasurement(Fix(6, Eigen::Vector3f(nan, 0, 0), s)));
  EXPECT_FALSE(filter.ProcessVelocityMeasurement(Fix(7, Eigen::Vector3f(0, inf, 0), s)));
  EXPECT_EQ(filter.pending_update_count(), 0u);
  EXPECT_EQ(filter.imu_buffer_size(), 1u);
  EXPECT_EQ(filter.state().timestamp_ns(), s);
  // Exact equality is intended: refused input must not even cause rounding differences.
  EXPECT_EQ(filter.state().nominal_state(), nominal);
  EXPECT_EQ(filter.state().covariance_factor(), factor);

  // Extreme times cannot wrap the queue's arithmetic.
  EXPECT_TRUE(filter.ProcessWifiMeasurement(
      Fix(6, Eigen::Vector3f::Zero(), std::numeric_limits<int64_t>::max())));
  // The largest possible time is far in the future, so the fix waits. A wrapped difference would
  // have made it look due or long past.
  EXPECT_EQ(filter.pending_update_count(), 1u);

  // The filter carries on.
  FeedDevice(&filter, device, s + kImuPeriodNs, s + 21 * kImuPeriodNs, 0);
  // The good pair at s + one period has the same time as the two refused ones. It is accepted only
  // if those never entered the buffer.
  EXPECT_EQ(filter.state().timestamp_ns(), s + 20 * kImuPeriodNs);
  EXPECT_TRUE(filter.state().nominal_state().allFinite());
  EXPECT_LT(testing::AttitudeError(filter.state().attitude(), attitude), 1e-3);
}

TEST(InertialNavigationFilterInputTest, MagnetometerOrderBeforeInitialisation) {
  velmora_testing::ScopedLogCapture capture;
  auto config = std::make_unique<InertialNavigationFilterConfiguration>(kDefaultConfigProto());
  // Three magnetometer samples are easily reached below but 100 pairs are not, and the timeout is
  // as long as possible, so the filter must stay uninitialised.
  config->filter_parameters.attitude_estimate_initialization_parameters.min_mag_samples = 3;
  config->filter_parameters.attitude_estimate_initialization_parameters.min_imu_pairs = 100;
  config->filter_parameters.attitude_estimate_initialization_parameters
      .initialization_timeout_ns = std::numeric_limits<int64_t>::max();
  InertialNavigationFilter filter(std::move(config), nullptr, nullptr);
  RotatingDevice device(TiltedAttitude(), Eigen::Vector3d::Zero());

  // False although the sample is stored: before initialisation no update is queued, and the return
  // value reports only that.
  EXPECT_FALSE(filter.ProcessMagMeasurement(device.Mag(kStartNs)));
  EXPECT_FALSE(filter.ProcessMagMeasurement(device.Mag(kStartNs)));  // same time: refused
  EXPECT_TRUE(Logged(capture, "MagMeasurement timestamp " + std::to_string(kStartNs) +
                                  " ignored. Must be strictly later in time than state timestamp "
                                  "0 and latest mag measurement timestamp " +
                                  std::to_string(kStartNs) + "."));
  EXPECT_FALSE(filter.ProcessMagMeasurement(device.Mag(kStartNs - 1)));
  // Of the three samples so far just the first was kept, neither the repeated nor the older one.
  EXPECT_EQ(filter.mag_init_buffer_size(), 1u);
  // A timeout at the int64 limit never wraps into "ready".
  FeedDevice(&filter, device, kStartNs, kStartNs + 10 * kImuPeriodNs, 1);
  // Adding the start time to the largest timeout would wrap to a negative deadline and report
  // ready on the first pair. Saturated, the deadline is never reached by these times.
  EXPECT_FALSE(filter.initialized());
  // Without a state time the newest buffered pair counts, here index 9 of the ten that were fed.
  EXPECT_EQ(filter.GetCurrentTimestamp(), kStartNs + 9 * kImuPeriodNs);
}

}  // namespace
}  // namespace estimator
}  // namespace motion
