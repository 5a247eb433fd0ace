/*
 * Feeds simulated device samples through the estimator's public interface and checks what comes
 * out at three places: return values with the pose, calls on a mock health logger, and the filter
 * itself. A recording factory hands the fixture a pointer to the filter the estimator is driving,
 * so every test must build the estimator before it pushes samples or looks at that pointer. Sample
 * pushing, callbacks and log lines are all observed synchronously on the test thread. The tests go
 * from input rejection and tracking through calibration, trace metadata and saturation to extreme
 * input and reset.
 */
#include "motion/estimator/online_estimator.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/calibration/rotating_device_test_util.h"
#include "motion/common/calibration_data.h"
#include "motion/common/sensor_types.h"
#include "motion/estimator/inertial_navigation_filter.h"
#include "motion/estimator/inertial_navigation_filter_test_util.h"
#include "motion/estimator/mock_estimator_health_logger.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace estimator {
namespace {

using ::testing::_;
using ::testing::AllOf;
using ::testing::Field;
using ::testing::NiceMock;
using testing::kImuPeriodNs;
using testing::RotatingDevice;

// Serves both as the first sample time and as a length of one second, as in the two-second turn
// that runs for 2 * kStartNs.
constexpr int64_t kStartNs = 1000000000;  // 1 s
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds filters as the estimator's own factory does and remembers the latest
// one, so tests can look inside the filter the estimator drives.
class RecordingFilterFactory : public InertialNavigationFilterFactory {
 public:
  // Keeps the address of the caller's pointer, not its value, so each later Create is visible to
  // the caller. That pointer must outlive the factory.
  explicit RecordingFilterFactory(InertialNavigationFilter** latest) : latest_(latest) {}
  std::unique_ptr<InertialNavigationFilter> Create(
      const InertialEstimatorConfiguration& configuration,
      std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger,
      std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger) override {
    // An absent filter section is passed on as a null configuration instead of a default-filled
    // one, which keeps absence distinguishable for the filter.
    std::unique_ptr<InertialNavigationFilterConfiguration> filter_configuration;
    if (configuration.has_filter_configuration) {
      filter_configuration =
          std::make_unique<InertialNavigationFilterConfiguration>(configuration.filter_configuration);
    }
    auto filter = std::make_unique<InertialNavigationFilter>(
        std::move(filter_configuration), std::move(debug_logger), std::move(health_logger));
    *latest_ = filter.get();
    // Ownership goes to the estimator. The recorded raw pointer stays valid only until the
    // estimator replaces or destroys this filter.
    return filter;
  }

 private:
  InertialNavigationFilter** latest_;
};

common::Sensor3Axis Raw(int32_t type, const Eigen::Vector3f& value, int64_t t_ns) {
  common::Sensor3Axis sample;
  sample.sensor_type = type;
  sample.value = value;
  sample.timestamp_ns = t_ns;
  // The estimator rejects any other flag before it looks at the values, so samples built here get
  // past that first check.
  sample.input_flag = common::kInputFlagUncalibrated;
  return sample;
}

// Tilts by 0.2 rad about x, then turns by 0.6 rad about z. Gravity is therefore not aligned with a
// single device axis, and neither tilt nor heading is zero.
Eigen::Quaterniond TiltedAttitude() {
  return Eigen::Quaterniond(Eigen::AngleAxisd(0.6, Eigen::Vector3d::UnitZ()) *
                            Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitX()));
}

// Counts log entries that contain text as a substring. An entry counts once even if the text
// occurs in it several times.
int CountLines(const velmora_testing::ScopedLogCapture& capture, const std::string& text) {
  int count = 0;
  for (const auto& entry : capture.entries()) {
    if (entry.text.find(text) != std::string::npos) ++count;
  }
  return count;
}

// There is no SetUp that builds the estimator: each test calls Build itself, because the
// configuration differs and some tests need to capture the log of construction or build once per
// case.
class OnlineEstimatorTest : public ::testing::Test {
 protected:
  // Null keeps the default configuration of the options. A repeated call first creates the new
  // estimator, which redirects filter_ to the new filter, and only then destroys the old one.
  void Build(const InertialEstimatorConfiguration* configuration = nullptr) {
    OnlineEstimatorOptions options;
    if (configuration != nullptr) options.SetConfiguration(*configuration);
    options.filter_factory = std::make_unique<RecordingFilterFactory>(&filter_);
    options.health_logger = health_;
    estimator_ = CreateOnlineEstimator(std::move(options));
  }

  // The default configuration with the given filter parameters changed.
  static InertialEstimatorConfiguration DefaultConfiguration() {
    // A fresh options object already holds the default filter section, so tests change single
    // fields of it instead of filling in a whole configuration.
    return OnlineEstimatorOptions().configuration;
  }

  // Pushes gyroscope then accelerometer samples of device (and a
  // magnetometer sample every mag_every steps) with the given period; returns
  // the number of new poses.
  int Push(const RotatingDevice& device, int64_t start_ns, int64_t end_ns, int mag_every = 0,
           int64_t period_ns = kImuPeriodNs) {
    int poses = 0;
    int i = 0;
    // end_ns is exclusive, so a following Push or single sample can start at end_ns without
    // repeating a timestamp. The accelerometer sample shares its time with the gyroscope sample
    // before it and completes the pair.
    for (int64_t t = start_ns; t < end_ns; t += period_ns, ++i) {
      const ImuMeasurement imu = device.Imu(t);
      // The first test keeps the modulo from dividing by zero when mag_every is 0. With mag_every
      // = 2 and the 10 ms period, steps 0, 2, 4 and so on give a magnetometer sample every 20 ms.
      if (mag_every > 0 && i % mag_every == 0) {
        const common::Sensor3Axis mag = device.Mag(t);
        poses += estimator_->Set3AxisMeasurement(Raw(common::kSensorTypeMagnetometer, mag.value, t));
      }
      // The bool result adds 1 for each sample that produced a new pose.
      poses += estimator_->Set3AxisMeasurement(Raw(common::kSensorTypeGyroscope, imu.gyro.value, t));
      poses += estimator_->Set3AxisMeasurement(
          Raw(common::kSensorTypeAccelerometer, imu.accel.value, t));
    }
    return poses;
  }

  // The truth is taken at the pose's own timestamp, not at that of the last sample pushed. Not
  // every pair yields a pose, so the two times can differ, which would count as error on a turning
  // device.
  double PoseTiltError(const RotatingDevice& device) const {
    const common::PoseState& pose = estimator_->GetPose();
    return testing::TiltError(pose.attitude(), device.Attitude(pose.timestamp_ns()));
  }

  // NiceMock keeps calls without an expectation quiet, so tests that don't care about health
  // logging need no setup. Once a test sets an expectation on a method, a call to it that matches
  // none fails the test.
  std::shared_ptr<NiceMock<health::MockEstimatorHealthLogger>> health_ =
      std::make_shared<NiceMock<health::MockEstimatorHealthLogger>>();
  // Not owned: it points into estimator_ and is overwritten by each Create, so a copy taken before
  // Build or Reset must not be dereferenced afterwards.
  InertialNavigationFilter* filter_ = nullptr;
  std::unique_ptr<OnlineEstimatorInterface> estimator_;
};

TEST_F(OnlineEstimatorTest, RejectedSamplesReachNoBlock) {
  Build();
  // Rejection has to happen before the health logger is told about the sample, so not even the
  // raw-sample call may occur.
  EXPECT_CALL(*health_, OnRawSample(_)).Times(0);
  struct Case {
    common::Sensor3Axis sample;
    const char* error;
  };
  // Value and time are acceptable here, which leaves the input flag as the only possible reason
  // for rejection.
  common::Sensor3Axis flag0 = Raw(common::kSensorTypeGyroscope, Eigen::Vector3f::Zero(), kStartNs);
  flag0.input_flag = 0;
  common::Sensor3Axis flag2 = flag0;
  flag2.input_flag = common::kInputFlagEstimatorCalibrated;
  const char* kNotUncalibrated =
      "The input measurement must be uncalibrated. OnlineEstimator will reject this input.";
  const char* kNotFinite =
      "The input measurement must be finite and at most 1e+06 in magnitude. OnlineEstimator will "
      "reject this input.";
  // The last two values are finite floats but beyond the limit of 1e6. The -2e6 case shows that
  // the magnitude is tested, not just the signed value.
  const Case cases[] = {
      {flag0, kNotUncalibrated},
      {flag2, kNotUncalibrated},
      {Raw(common::kSensorTypeGyroscope, Eigen::Vector3f(kNaN, 0, 0), kStartNs), kNotFinite},
      {Raw(common::kSensorTypeAccelerometer, Eigen::Vector3f(0, kInf, 0), kStartNs), kNotFinite},
      {Raw(common::kSensorTypeMagnetometer, Eigen::Vector3f(0, 0, -kInf), kStartNs), kNotFinite},
      {Raw(common::kSensorTypeGyroscope, Eigen::Vector3f(0, -2e6f, 0), kStartNs), kNotFinite},
      {Raw(common::kSensorTypePosition, Eigen::Vector3f(3e38f, 0, 0), kStartNs), kNotFinite},
  };
  for (const Case& c : cases) {
    // A new capture per case makes the count below refer to this sample alone: exactly one line,
    // with the reason that applies.
    velmora_testing::ScopedLogCapture capture;
    EXPECT_FALSE(estimator_->Set3AxisMeasurement(c.sample));
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].text, c.error);
  }
  // After all the rejected samples the filter still has its time of -1 and an empty magnetometer
  // buffer, so nothing was passed on to it.
  EXPECT_EQ(filter_->GetCurrentTimestamp(), -1);
  EXPECT_EQ(filter_->mag_init_buffer_size(), 0u);
}

TEST_F(OnlineEstimatorTest, StillThenRotatingDeviceIsTrackedWithRateAndReinitCallbacks) {
  Build();
  std::vector<int64_t> reinit_times;
  std::vector<float> rates;
  estimator_->RegisterFilterReinitCallback([&](int64_t t) { reinit_times.push_back(t); });
  estimator_->RegisterPoseRateChangeCallback([&](float hz) { rates.push_back(hz); });
  EXPECT_CALL(*health_, OnRawSample(_)).Times(::testing::AtLeast(1));
  // This also rules out other flags: a calibrated sample with a flag other than 2 would match no
  // expectation and fail the test.
  EXPECT_CALL(*health_, OnCalibratedSample(Field(&common::Sensor3Axis::input_flag, 2)))
      .Times(::testing::AtLeast(1));

  // Still for two seconds: the first pair initialises, then a pose every
  // second pair (50 Hz).
  const RotatingDevice still(TiltedAttitude(), Eigen::Vector3d::Zero());
  const int64_t still_end = kStartNs + 200 * kImuPeriodNs;
  const int still_poses = Push(still, kStartNs, still_end, 2);
  // 200 pairs with a pose every second pair give about 100 poses. The bound of 95 leaves room for
  // the start-up phase.
  EXPECT_GE(still_poses, 95);
  ASSERT_FALSE(reinit_times.empty());
  // The callback receives the time of the first pair, so initialisation needed no later samples.
  EXPECT_EQ(reinit_times.front(), kStartNs);
  EXPECT_LT(PoseTiltError(still), 1e-3);
  const Eigen::Quaterniond turn_start = estimator_->GetPose().attitude();
  ASSERT_FALSE(rates.empty());
  EXPECT_NEAR(rates.back(), 50.0f, 1.0f);

  // Then a constant-rate turn from where the still phase ended, sampled
  // twice as fast: the pose follows and the pose rate doubles.
  const RotatingDevice turning(still.Attitude(0), Eigen::Vector3d(0.0, 0.0, 0.8));
  // The turning model starts its rotation at time 0, while sample times continue from the still
  // phase. Subtracting still_end puts the start of the turn at model time 0, so the attitude
  // doesn't jump between phases.
  const auto shifted = [&](int64_t t) { return t - still_end; };
  int turning_poses = 0;
  // Two seconds at 5 ms are 400 pairs and so about 200 poses. No magnetometer samples are sent in
  // this phase.
  for (int64_t t = still_end; t < still_end + 2 * kStartNs; t += kImuPeriodNs / 2) {
    const ImuMeasurement imu = turning.Imu(shifted(t));
    turning_poses += estimator_->Set3AxisMeasurement(
        Raw(common::kSensorTypeGyroscope, imu.gyro.value, t));
    turning_poses += estimator_->Set3AxisMeasurement(
        Raw(common::kSensorTypeAccelerometer, imu.accel.value, t));
  }
  EXPECT_GE(turning_poses, 190);
  // The heading offset of the initial guess cancels in the rotation seen in
  // the body frame since the turn began.
  const common::PoseState& pose = estimator_->GetPose();
  const Eigen::Quaterniond truth = turning.Attitude(shifted(pose.timestamp_ns()));
  EXPECT_LT(testing::TiltError(pose.attitude(), truth), 5e-3);
  EXPECT_LT(testing::AttitudeError(turn_start.conjugate() * pose.attitude(),
                                   turning.Attitude(0).conjugate() * truth),
            5e-3);
  // At 0.8 rad/s for two seconds the device turns about 1.6 rad. This bound shows that the pose
  // really moved and didn't just stay near its starting attitude.
  EXPECT_GT(testing::AttitudeError(pose.attitude(), turn_start), 1.0);
  EXPECT_NEAR(rates.back(), 100.0f, 2.0f);
  // Neither the turn nor the change of sample period may cause another initialisation.
  EXPECT_EQ(reinit_times.size(), 1u);
}

TEST_F(OnlineEstimatorTest, CalibrationsReachSamplesFilterAndSubscribers) {
  InertialEstimatorConfiguration configuration = DefaultConfiguration();
  FilterParameters& parameters = configuration.filter_configuration.filter_parameters;
  configuration.filter_configuration.has_filter_parameters = true;
  // Magnetometer samples bypass calibration; type 9 is out of range.
  parameters.calibration_mode_parameters_count = 2;
  // Each entry is a presence flag and sensor type followed by a presence flag and mode. Mode 1
  // replaces the default mode 2 for the magnetometer; the other sensors keep the default.
  parameters.calibration_mode_parameters[0] = {true, common::kSensorTypeMagnetometer, true, 1};
  // Valid types are 0 to 8, so 9 is the first one past the end of the mode table.
  parameters.calibration_mode_parameters[1] = {true, 9, true, 1};
  {
    // The modes are applied during construction, so the capture has to be in place before Build.
    velmora_testing::ScopedLogCapture capture;
    Build(&configuration);
    EXPECT_EQ(CountLines(capture, ": array index out of range: 9. Min is 0, max is 8"), 1);
  }

  std::vector<int32_t> notified;
  // nullptr converts to an empty std::function, which is refused and not stored, so later
  // notifications never try to call it.
  EXPECT_FALSE(estimator_->RegisterCalibrationNotificationSubscriber(nullptr));
  EXPECT_TRUE(estimator_->RegisterCalibrationNotificationSubscriber(
      [&](const common::ThreeAxisCalibrationData& record) {
        notified.push_back(record.sensor_type());
      }));
  // The filter hears every calibration through its own subscription.
  EXPECT_CALL(*health_, OnCalibrationUpdate(_, _)).Times(3);
  for (int32_t type : {common::kSensorTypeAccelerometer, common::kSensorTypeGyroscope,
                       common::kSensorTypeMagnetometer}) {
    common::ThreeAxisCalibrationData record(type);
    record.SetBias(Eigen::Vector3f(0.5f, -0.25f, 1.0f), common::kCalSourceInternal, kStartNs);
    // Only the bias part of the record is offered, and each accepted record has to reach both the
    // filter and the subscriber.
    EXPECT_TRUE(estimator_->SetCalibration(record, calibration::kCalibrationTypeBias));
  }
  EXPECT_EQ(notified, (std::vector<int32_t>{1, 2, 3}));

  // Calibrated samples: bias removed for accelerometer and gyroscope (flag
  // 2), magnetometer unchanged with flag 1.
  std::vector<common::Sensor3Axis> calibrated;
  EXPECT_CALL(*health_, OnCalibratedSample(_))
      .WillRepeatedly([&](const common::Sensor3Axis& s) { calibrated.push_back(s); });
  // With the bias (0.5, -0.25, 1) removed this becomes (1 - 0.5, 2 + 0.25, 3 - 1) = (0.5, 2.25,
  // 2), the value expected below.
  const Eigen::Vector3f raw(1.0f, 2.0f, 3.0f);
  for (int64_t k = 0; k < 3; ++k) {
    const int64_t t = kStartNs + k * kImuPeriodNs;
    estimator_->Set3AxisMeasurement(Raw(common::kSensorTypeMagnetometer, raw, t));
    estimator_->Set3AxisMeasurement(Raw(common::kSensorTypeGyroscope, raw, t));
    estimator_->Set3AxisMeasurement(Raw(common::kSensorTypeAccelerometer, raw, t));
  }
  bool saw[4] = {false, false, false, false};
  for (const common::Sensor3Axis& s : calibrated) {
    // The type indexes saw, so these bounds must stop the test before an unexpected type is used.
    // Slot 0 stays unused.
    ASSERT_GE(s.sensor_type, 1);
    ASSERT_LE(s.sensor_type, 3);
    saw[s.sensor_type] = true;
    if (s.sensor_type == common::kSensorTypeMagnetometer) {
      EXPECT_EQ(s.input_flag, 1);
      EXPECT_EQ(s.value, raw);
    } else {
      EXPECT_EQ(s.input_flag, 2);
      EXPECT_TRUE(s.value.isApprox(Eigen::Vector3f(0.5f, 2.25f, 2.0f))) << s.value.transpose();
    }
  }
  // Without this check the loop would also pass if a sensor had delivered no calibrated sample at
  // all.
  EXPECT_TRUE(saw[1] && saw[2] && saw[3]);
}

TEST_F(OnlineEstimatorTest, InSituMagnetometerBiasFlowsToSubscribersAndSamples) {
  InertialEstimatorConfiguration configuration = DefaultConfiguration();
  configuration.has_in_situ_calibration = true;
  configuration.in_situ_calibration.has_magnetometer_calibration_mode = true;
  // Mode 1 turns on calibration for the magnetometer in this test; SetCalibration is never called,
  // so the notifications must come from the estimator's own calibrator.
  configuration.in_situ_calibration.magnetometer_calibration_mode = 1;
  Build(&configuration);
  std::vector<common::ThreeAxisCalibrationData> notified;
  estimator_->RegisterCalibrationNotificationSubscriber(
      [&](const common::ThreeAxisCalibrationData& record) { notified.push_back(record); });

  // A tumbling device whose magnetometer carries a hard-iron bias.
  const Eigen::Vector3d bias(12.0, -7.0, 20.0);
  insitu_testing::RotatingDevice device(Eigen::Matrix3d::Identity(), bias, 0.1, 7);
  // 1000 steps of 0.02 s make 20 s of tumbling. Only magnetometer samples are sent, so the bias
  // has to be found without accelerometer or gyroscope data.
  for (int i = 0; i < 20 * 50; ++i) {
    estimator_->Set3AxisMeasurement(device.Magnetometer());
    device.Step(0.02);
  }
  ASSERT_FALSE(notified.empty());
  const common::ThreeAxisCalibrationData& latest = notified.back();
  EXPECT_EQ(latest.sensor_type(), common::kSensorTypeMagnetometer);
  EXPECT_EQ(latest.source(), common::kCalSourceInternal);
  // The true bias has a norm of about 24.4, so an estimate that stayed at zero would miss this
  // bound by far.
  EXPECT_LT((latest.bias().cast<double>() - bias).norm(), 1.0) << latest.bias().transpose();
}

TEST_F(OnlineEstimatorTest, TraceMetadataGravityFieldAndCalibrations) {
  Build();
  std::vector<common::ThreeAxisCalibrationData> notified;
  estimator_->RegisterCalibrationNotificationSubscriber(
      [&](const common::ThreeAxisCalibrationData& record) { notified.push_back(record); });
  struct Case {
    double gravity;
    bool has_field;
    double strength_ut;
    std::vector<std::string> errors;
  };
  // An absent field and a gravity of 0 pass silently, while 5.0 is reported. A field of 85 uT lies
  // above the accepted range of 10 to 80 uT and is reported together with its replacement, as one
  // entry that spans two lines.
  const Case cases[] = {
      {0.0, false, 0.0, {}},
      {9.8, true, 45.0, {}},
      {5.0, false, 0.0, {"Trace metadata contains invalid gravity value."}},
      {0.0, true, 85.0,
       {"Trace metadata has invalid magnetic field strength (ut):85.\n"
        "Using default magnetic field strength (ut):46.483."}},
  };
  for (const Case& c : cases) {
    InertialTraceMetadata metadata = location_saltmere_steadmark_inertial_trace_metadata_init_zero;
    metadata.gravity = c.gravity;
    metadata.has_magnetic_field = c.has_field;
    // Presence is recorded on two levels, for the field message and for its strength. Both follow
    // has_field.
    metadata.magnetic_field.has_field_strength_ut = c.has_field;
    metadata.magnetic_field.field_strength_ut = c.strength_ut;
    velmora_testing::ScopedLogCapture capture;
    estimator_->ConfigureMetadata(metadata);
    std::vector<std::string> errors;
    for (const auto& entry : capture.entries()) {
      // rfind with position 0 tests for a prefix, so log lines from other blocks don't disturb the
      // comparison.
      if (entry.text.rfind("Trace metadata", 0) == 0) errors.push_back(entry.text);
    }
    EXPECT_EQ(errors, c.errors) << c.gravity << " " << c.strength_ut;
  }
  // Gravity and field settings alone are not calibrations, so subscribers hear nothing.
  EXPECT_TRUE(notified.empty());

  // Calibrations of the trace reach the manager with every part taken.
  InertialTraceMetadata metadata = location_saltmere_steadmark_inertial_trace_metadata_init_zero;
  metadata.calibrations_count = 1;
  CalibrationProto& proto = metadata.calibrations[0];
  proto.has_sensor_type = true;
  proto.sensor_type = common::kSensorTypeGyroscope;
  // Only the x component of the bias is marked present; the scales are set to 1, which leaves the
  // axes unscaled.
  proto.has_bias_x = true;
  proto.bias_x = 0.02f;
  proto.has_scale_x = proto.has_scale_y = proto.has_scale_z = true;
  proto.scale_x = proto.scale_y = proto.scale_z = 1.0f;
  estimator_->ConfigureMetadata(metadata);
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].sensor_type(), common::kSensorTypeGyroscope);
  EXPECT_FLOAT_EQ(notified[0].bias().x(), 0.02f);
}

// Saturation thresholds: accelerometer 20 m/s^2, gyroscope 10 rad/s,
// magnetometer 1000 uT.
InertialEstimatorConfiguration SaturationConfiguration(uint32_t dynamics_model_type) {
  InertialEstimatorConfiguration configuration = OnlineEstimatorOptions().configuration;
  // A parameter because the reaction to a saturated accelerometer depends on it: the filter is
  // re-initialised with type 1 but not with type 2.
  configuration.filter_configuration.dynamics_model_type = dynamics_model_type;
  FilterParameters& parameters = configuration.filter_configuration.filter_parameters;
  configuration.filter_configuration.has_filter_parameters = true;
  parameters.has_saturation_threshold_parameters = true;
  // The pairs are a presence flag and a limit for accelerometer, gyroscope and magnetometer, in
  // that order.
  parameters.saturation_threshold_parameters = {true, 20.0f, true, 10.0f, true, 1000.0f};
  return configuration;
}

TEST_F(OnlineEstimatorTest, SaturatedSamplesAreDroppedAndGyroscopeReinitialises) {
  const char* kCleared =
      "Online estimator OnSensorSaturation handler cleared the measurement synchronizer queue "
      "for sensor type: ";
  struct Case {
    uint32_t dynamics_model_type;
    int32_t saturated_type;
    bool reinitialises;
  };
  const Case cases[] = {
      {2, common::kSensorTypeAccelerometer, false},
      {2, common::kSensorTypeGyroscope, true},
      {1, common::kSensorTypeAccelerometer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saturated_type);
    const InertialEstimatorConfiguration configuration =
        SaturationConfiguration(c.dynamics_model_type);
    Build(&configuration);
    std::vector<int64_t> reinit_times;
    estimator_->RegisterFilterReinitCallback([&](int64_t t) { reinit_times.push_back(t); });
    const RotatingDevice still(TiltedAttitude(), Eigen::Vector3d::Zero());
    // Brings the filter into its initialised state first, so that a later second callback can only
    // stem from the saturated sample.
    Push(still, kStartNs, kStartNs + 50 * kImuPeriodNs);
    ASSERT_EQ(reinit_times.size(), 1u);

    const int64_t t = kStartNs + 50 * kImuPeriodNs;
    velmora_testing::ScopedLogCapture capture;
    // 1000 exceeds the limits of both sensors used here, 20 and 10, but stays below the general
    // limit of 1e6, so it's the saturation check that drops the sample.
    EXPECT_FALSE(estimator_->Set3AxisMeasurement(
        Raw(c.saturated_type, Eigen::Vector3f(0.0f, 0.0f, 1000.0f), t)));
    EXPECT_EQ(CountLines(capture, kCleared + std::to_string(c.saturated_type)),
              c.reinitialises ? 1 : 0);
    // Saturation only marks the filter for re-initialisation; the restart itself happens with the
    // samples that follow.
    EXPECT_EQ(filter_->reinitialization_pending(), c.reinitialises);

    // Still again: a re-initialisation reaches the callback with its time.
    Push(still, t + kImuPeriodNs, t + 100 * kImuPeriodNs);
    EXPECT_EQ(reinit_times.size(), c.reinitialises ? 2u : 1u);
    if (c.reinitialises) {
      EXPECT_GT(reinit_times.back(), t);
    }
    EXPECT_LT(PoseTiltError(still), 1e-3);
  }
}

TEST_F(OnlineEstimatorTest, NonPositiveThresholdsAreReportedAndLeaveTheirSensorUnchecked) {
  InertialEstimatorConfiguration configuration = SaturationConfiguration(1);
  configuration.filter_configuration.filter_parameters.saturation_threshold_parameters
      .accelerometer_threshold = 0.0f;
  configuration.filter_configuration.filter_parameters.saturation_threshold_parameters
      .magnetometer_threshold = -1.0f;
  {
    velmora_testing::ScopedLogCapture capture;
    Build(&configuration);
    // One line for each of the two non-positive limits, zero and negative. Construction continues
    // after them in spite of their wording.
    EXPECT_EQ(CountLines(capture, "FATAL ERROR. "), 2);
  }
  // The accelerometer and magnetometer are not checked, so poses keep coming;
  // the gyroscope keeps its limit.
  const RotatingDevice still(TiltedAttitude(), Eigen::Vector3d::Zero());
  // A limit of 0 taken literally would drop every sample that contains gravity and no pose would
  // appear. 100 pairs give about 50 poses, so more than 40 shows that the samples pass.
  EXPECT_GT(Push(still, kStartNs, kStartNs + 100 * kImuPeriodNs, 2), 40);
  EXPECT_LT(PoseTiltError(still), 1e-3);
  const int64_t t = kStartNs + 100 * kImuPeriodNs;
  // 11 rad/s is just above the remaining limit of 10, which shows that the invalid limits didn't
  // disable the whole handler.
  EXPECT_FALSE(estimator_->Set3AxisMeasurement(
      Raw(common::kSensorTypeGyroscope, Eigen::Vector3f(11.0f, 0, 0), t)));
  EXPECT_TRUE(filter_->reinitialization_pending());
  EXPECT_GT(Push(still, t + kImuPeriodNs, t + 100 * kImuPeriodNs, 2), 40);
}

TEST_F(OnlineEstimatorTest, WithoutThresholdsNothingIsDroppedForSaturation) {
  Build();
  std::vector<common::Sensor3Axis> raw;
  EXPECT_CALL(*health_, OnRawSample(_)).WillRepeatedly([&](const common::Sensor3Axis& s) {
    raw.push_back(s);
  });
  for (int32_t type : {common::kSensorTypeAccelerometer, common::kSensorTypeGyroscope,
                       common::kSensorTypeMagnetometer}) {
    // 1e6 is itself still accepted, as the general limit is inclusive. With no saturation limits
    // configured, all three samples must be reported as raw.
    estimator_->Set3AxisMeasurement(Raw(type, Eigen::Vector3f(1e6f, 0, 0), kStartNs));
  }
  EXPECT_EQ(raw.size(), 3u);
}

TEST_F(OnlineEstimatorTest, HostileSamplesLeaveThePoseFinite) {
  // Propagation only, and corrections with every fix allowed.
  for (uint32_t dynamics : {0u, 1u}) {
    SCOPED_TRACE(dynamics);
    InertialEstimatorConfiguration configuration = DefaultConfiguration();
    // Value 0 runs the default configuration unchanged.
    if (dynamics != 0) {
      configuration.filter_configuration.attitude_correction_mode = 2;
      configuration.filter_configuration.dynamics_model_type = dynamics;
    }
    Build(&configuration);
    const RotatingDevice still(TiltedAttitude(), Eigen::Vector3d::Zero());
    Push(still, kStartNs, kStartNs + 50 * kImuPeriodNs, 5);
    // The samples below are meant to hit a running filter; before initialisation there would be no
    // propagated state for them to spoil.
    ASSERT_TRUE(filter_->initialized());
    const float kLargest = 1e6f;  // the largest magnitude let through
    const float kHuge = std::numeric_limits<float>::max();
    int64_t t = kStartNs + 50 * kImuPeriodNs;
    // The first rows are the largest values still let through, at the time that follows the last
    // pair. After them come values that must be rejected, extreme and negative times whose plain
    // differences could overflow, and types outside 0 to 8.
    const struct {
      int32_t type;
      Eigen::Vector3f value;
      int64_t t_ns;
    } hostile[] = {
        {common::kSensorTypeGyroscope, Eigen::Vector3f(kLargest, -kLargest, kLargest), t},
        {common::kSensorTypeAccelerometer, Eigen::Vector3f(kLargest, kLargest, -kLargest), t},
        {common::kSensorTypeMagnetometer, Eigen::Vector3f(-kLargest, kLargest, kLargest), t},
        {common::kSensorTypeWifi, Eigen::Vector3f(kLargest, 0, 0), t},
        {common::kSensorTypeVelocity, Eigen::Vector3f(0, kLargest, 0), t},
        {common::kSensorTypePosition, Eigen::Vector3f(0, 0, kLargest), t},
        {common::kSensorTypeGyroscope, Eigen::Vector3f(kHuge, 0, 0), t + 1},
        {common::kSensorTypeAccelerometer, Eigen::Vector3f(0, kNaN, 0), t + 1},
        {common::kSensorTypeAccelerometer, Eigen::Vector3f::Zero(),
         std::numeric_limits<int64_t>::max()},
        {common::kSensorTypeGyroscope, Eigen::Vector3f::Zero(), std::numeric_limits<int64_t>::min()},
        {common::kSensorTypeMagnetometer, Eigen::Vector3f::Zero(), -1},
        {-7, Eigen::Vector3f::Zero(), t},
        {42, Eigen::Vector3f::Zero(), t},
    };
    for (const auto& h : hostile) {
      estimator_->Set3AxisMeasurement(Raw(h.type, h.value, h.t_ns));
      // The pose is read after every sample, not just at the end, so a failure names the sample
      // that caused it. Whether the sample was accepted doesn't matter here.
      const common::PoseState& pose = estimator_->GetPose();
      ASSERT_TRUE(pose.nominal_state().allFinite()) << h.type << ": " << h.value.transpose();
      ASSERT_TRUE(pose.covariance_factor().allFinite()) << h.type << ": " << h.value.transpose();
    }
  }
}

TEST_F(OnlineEstimatorTest, ResetDropsSubscribersAndCallbacks) {
  Build();
  int notifications = 0;
  int reinits = 0;
  estimator_->RegisterCalibrationNotificationSubscriber(
      [&](const common::ThreeAxisCalibrationData&) { ++notifications; });
  estimator_->RegisterFilterReinitCallback([&](int64_t) { ++reinits; });
  // Kept for comparison only, as Reset makes the factory build another filter and Create
  // overwrites filter_.
  InertialNavigationFilter* before = filter_;
  estimator_->Reset();
  EXPECT_NE(filter_, before);
  // A subscriber that had survived the reset would be notified by this call.
  estimator_->SetCalibration(common::ThreeAxisCalibrationData(common::kSensorTypeGyroscope),
                             calibration::kCalibrationTypeAll);
  const RotatingDevice still(TiltedAttitude(), Eigen::Vector3d::Zero());
  Push(still, kStartNs, kStartNs + 20 * kImuPeriodNs);
  // Shows that an initialisation did take place after the reset; otherwise the zero count of
  // reinits below would prove nothing.
  EXPECT_TRUE(filter_->initialized());
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(reinits, 0);
  // The gate reaches the filter: a score above the upper bound switches
  // magnetometer updates off.
  EXPECT_TRUE(filter_->mag_updates_allowed());
  // The first argument is ignored; the score alone moves the gate.
  estimator_->UpdateMagnetometerGate(0, 1e9f);
  EXPECT_FALSE(filter_->mag_updates_allowed());
  estimator_->SetTemperature(common::TemperatureSample{});
}

}  // namespace
}  // namespace estimator
}  // namespace motion
