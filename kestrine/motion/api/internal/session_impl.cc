/*
 * Feeds sensor events to an online estimator and passes the resulting poses on. A measurement is
 * checked, converted to a sample and then reaches ProcessMeasurement either directly or through
 * the delay buffer's output callback, so both routes share one place where poses are delivered.
 * Biases take another path: they are compared with the last one sent for their sensor and go to
 * the estimator at once, without passing through the delay buffer. The remaining setters hand
 * their callbacks to the estimator, while the pose callback is kept here.
 */
#include "motion/api/internal/session_impl.h"

#include <cmath>
#include <utility>

#include "motion/api/internal/calibration_snapshot.h"
#include "motion/calibration/calibration_type_flags.h"
#include "motion/common/logging.h"

namespace motion {
namespace api {
namespace internal {
namespace {

constexpr int32_t kAccelerometer = 1;
constexpr int32_t kGyroscope = 2;
constexpr int32_t kMagnetometer = 3;

std::unique_ptr<estimator::OnlineEstimatorInterface> DefaultEstimator(
    const estimator::InertialEstimatorConfiguration& configuration) {
  estimator::OnlineEstimatorOptions options;
  options.SetConfiguration(configuration);
  return estimator::CreateOnlineEstimator(std::move(options));
}

}  // namespace

SessionImpl::SessionImpl(const estimator::InertialEstimatorConfiguration& configuration)
    : SessionImpl(configuration, DefaultEstimator(configuration)) {}

SessionImpl::SessionImpl(const estimator::InertialEstimatorConfiguration& configuration,
                         std::unique_ptr<estimator::OnlineEstimatorInterface> estimator)
    : estimator_(std::move(estimator)) {
  SM_CHECK(estimator_ != nullptr) << "a session core needs an estimator";
  CreateDelayBufferIfConfigured(configuration);
}

void SessionImpl::CreateDelayBufferIfConfigured(
    const estimator::InertialEstimatorConfiguration& configuration) {
  // Without a buffer delay_buffer_ stays null, and that null is what later selects the direct
  // route.
  if (!configuration.has_delay_buffer || !configuration.delay_buffer.enabled) return;
  const int64_t delay_ns = configuration.delay_buffer.delay_ns;
  if (delay_ns < 1) {
    SM_LOG(WARNING) << "Buffer time delay: " << delay_ns
                    << " is not positive. Proceeding without the time delay buffer.";
    return;
  }
  delay_buffer_ = std::make_unique<MeasurementDelayBuffer>(delay_ns);
  // The callback holds this, so the session must stay at its address; its deleted copy operations,
  // which also rule out moves, ensure that.
  delay_buffer_->SetOutputCallback(
      [this](const common::Sensor3Axis& sample) { ProcessMeasurement(sample); });
}

bool SessionImpl::ConfigureMetadata(const estimator::InertialTraceMetadata& metadata) {
  estimator_->ConfigureMetadata(metadata);
  return true;
}

void SessionImpl::SetFilterReinitCallback(std::function<void(int64_t)> callback) {
  estimator_->RegisterFilterReinitCallback(std::move(callback));
}

void SessionImpl::SetPoseRateChangeCallback(std::function<void(float)> callback) {
  estimator_->RegisterPoseRateChangeCallback(std::move(callback));
}

void SessionImpl::AddCalibrationSubscriber(
    std::function<void(const common::ThreeAxisCalibrationData&)> callback) {
  estimator_->RegisterCalibrationNotificationSubscriber(std::move(callback));
}

void SessionImpl::SetPoseCallback(PoseCallback callback) {
  // An empty callback must be caught here: the lambda below is never empty itself, so wrapping one
  // would pass the check in ProcessMeasurement and throw when called.
  if (!callback) {
    pose_callback_ = nullptr;
    return;
  }
  pose_callback_ = [callback = std::move(callback)](const Pose& pose) { callback(pose); };
}

bool SessionImpl::Add3AxisMeasurement(const ThreeAxisSensorEvent& event) {
  if (event.sensor_type < kAccelerometer || event.sensor_type > kMagnetometer) {
    SM_LOG(ERROR) << "Unsupported sensor type: " << event.sensor_type
                  << ". Skipping the online estimation for current sensor updated.";
    return false;
  }
  common::Sensor3Axis sample;
  sample.sensor_type = event.sensor_type;
  sample.value = Eigen::Vector3f(event.value[0], event.value[1], event.value[2]);
  sample.timestamp_ns = event.timestamp_ns;
  sample.input_flag = common::kInputFlagUncalibrated;
  // The estimator's own answer is not reported: true here means the sample was handed over, not
  // that a pose came of it.
  if (delay_buffer_ == nullptr) {
    ProcessMeasurement(sample);
    return true;
  }
  if (!delay_buffer_->AddMeasurement(sample)) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }
  return true;
}

bool SessionImpl::Add3AxisBias(const ThreeAxisSensorEvent& event) {
  // Points at the stored bias of the event's sensor, so that comparison and update below work on
  // the right one and the two sensors never affect each other.
  float* last = nullptr;
  if (event.sensor_type == kMagnetometer) {
    last = last_mag_bias_;
  } else if (event.sensor_type == kGyroscope) {
    last = last_gyro_bias_;
  } else {
    SM_LOG(SEVERITY4) << "Skipped calibration due to unsupported sensor type: "
                      << event.sensor_type;
    return false;
  }
  bool changed = false;
  for (int k = 0; k < 3; ++k) {
    // A NaN component never compares as a change, so it never replaces a
    // stored bias.
    if (std::fabs(event.bias[k] - last[k]) > kBiasChangeThreshold) changed = true;
  }
  // Still a success for the caller. The stored bias stays as it is, so slow drift adds up against
  // the last one sent: after 2e-5, a value of 2.5e-5 is held back, but 3.5e-5 goes out.
  if (!changed) return true;
  CalibrationSnapshot snapshot;
  for (int k = 0; k < 3; ++k) {
    // One changed axis is enough to store and send all three.
    last[k] = event.bias[k];
    snapshot.bias[k] = event.bias[k];
  }
  snapshot.timestamp_ns = event.timestamp_ns;
  snapshot.sensor_type = event.sensor_type;
  estimator_->SetCalibration(MakeCalibrationData(snapshot), calibration::kCalibrationTypeBias);
  return true;
}

void SessionImpl::ProcessMeasurement(const common::Sensor3Axis& sample) {
  // A false result means there is no new pose to fetch for this sample.
  if (!estimator_->Set3AxisMeasurement(sample)) return;
  if (!pose_callback_) return;  // nobody listens: the pose is dropped
  const Pose pose = estimator_->GetPose();
  pose_callback_(pose);
}

}  // namespace internal
}  // namespace api
}  // namespace motion
