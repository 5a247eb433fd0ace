/*
 * Moves sensor data into a replaceable session core and wires the stored callbacks to whatever
 * that core publishes. The provider's signal reaches PumpEvents through OnEventsPending, and each
 * event then takes the same Add3AxisBias and Add3AxisMeasurement path as a pushed sample.
 * Callbacks are only stored at registration and take effect when a core is installed. Because a
 * callback may stop or replace the core that is calling it, dispatch_depth_ and retired_sessions_
 * decide when an old core is destroyed.
 */
#include "motion/api/internal/velmora_session_impl.h"

#include <utility>

#include "motion/api/internal/calibration_snapshot.h"
#include "motion/common/logging.h"

namespace motion {
namespace api {
namespace internal {
namespace {

// Estimator numbering, as in ThreeAxisSensorEvent. The platform type lists in the header use 14 or
// 2 for the magnetometer, while 2 in an event means the gyroscope.
constexpr int32_t kMagnetometer = 3;
constexpr char kRegisteredAfterStart[] = "callback cannot be registered after Session started";

}  // namespace

// No core is built here, so samples and biases are refused until InitSession,
// InitSessionWithSessionImpl or Start installs one.
VelmoraSessionImpl::VelmoraSessionImpl(
    std::unique_ptr<SensorDataProviderInterface> provider,
    const estimator::InertialEstimatorConfiguration& configuration)
    : provider_(std::move(provider)), configuration_(configuration) {}

VelmoraSessionImpl::~VelmoraSessionImpl() {
  // The provider was given a callback that captures this, so a running session is stopped before
  // its members go away.
  if (started_) Stop();
}

bool VelmoraSessionImpl::RegisterFilterReinitCallback(ReinitCallback callback) {
  if (started_) {
    SM_LOG(ERROR) << kRegisteredAfterStart;
    return false;
  }
  reinit_callback_ = std::move(callback);
  return true;
}

bool VelmoraSessionImpl::RegisterPoseRateChangeCallback(RateCallback callback) {
  if (started_) {
    SM_LOG(ERROR) << kRegisteredAfterStart;
    return false;
  }
  rate_callback_ = std::move(callback);
  return true;
}

bool VelmoraSessionImpl::RegisterPoseCallback(PoseCallback callback) {
  if (started_) {
    SM_LOG(ERROR) << kRegisteredAfterStart;
    return false;
  }
  pose_callback_ = std::move(callback);
  return true;
}

void VelmoraSessionImpl::InitSession() {
  InitSessionWithSessionImpl(std::make_unique<SessionImpl>(configuration_));
}

void VelmoraSessionImpl::ReplaceSession(std::unique_ptr<SessionImpl> session) {
  // Destroying a core whose call is still on the stack would free the members that call is using,
  // so it is parked instead. Outside a dispatch the assignment below destroys the old core at
  // once.
  if (dispatch_depth_ > 0 && session_ != nullptr) {
    retired_sessions_.push_back(std::move(session_));
  }
  session_ = std::move(session);
}

void VelmoraSessionImpl::EndDispatch() {
  // Only the outermost dispatch frees parked cores: when a callback pushes a sample from inside a
  // dispatch, the depth runs 1, 2, 1, 0 and the list is cleared at 0.
  if (--dispatch_depth_ == 0) retired_sessions_.clear();
}

bool VelmoraSessionImpl::DispatchMeasurement(const ThreeAxisSensorEvent& event) {
  ++dispatch_depth_;
  // The caller has checked session_ for null. Once this call returns, session_ may hold another
  // core or none, so it is not used again here.
  const bool result = session_->Add3AxisMeasurement(event);
  EndDispatch();
  return result;
}

bool VelmoraSessionImpl::DispatchBias(const ThreeAxisSensorEvent& event) {
  ++dispatch_depth_;
  const bool result = session_->Add3AxisBias(event);
  EndDispatch();
  return result;
}

void VelmoraSessionImpl::InitSessionWithSessionImpl(std::unique_ptr<SessionImpl> session) {
  ReplaceSession(std::move(session));
  if (session_ == nullptr) return;
  if (!configuration_.has_platform_calibration) {
    SM_LOG(INFO) << "No platform configuration found, using defaults.";
  } else {
    platform_calibration_state_.Configure(configuration_.platform_calibration);
  }
  // The stored callbacks are not moved from, so they are still there for the core that a later
  // Start builds.
  if (reinit_callback_) session_->SetFilterReinitCallback(reinit_callback_);
  if (rate_callback_) session_->SetPoseRateChangeCallback(rate_callback_);
  if (pose_callback_) session_->SetPoseCallback(pose_callback_);
  // Feeds the estimator's own calibrations into the state that Add3AxisBias consults for the
  // magnetometer.
  session_->AddCalibrationSubscriber([this](const common::ThreeAxisCalibrationData& calibration) {
    platform_calibration_state_.OnInternalCalibrationUpdate(calibration);
  });
}

bool VelmoraSessionImpl::Start() {
  if (started_) {
    SM_LOG(ERROR) << "Session start failed. Session is already started.";
    return false;
  }
  if (provider_ == nullptr) {
    SM_LOG(ERROR) << "Session start failed. sensor_data_provider_ is null.";
    return false;
  }
  std::vector<int32_t> chosen;
  if (!provider_->GetSupportedSensors(requested_sensor_types_, fallback_sensor_types_, &chosen)) {
    SM_LOG(ERROR) << "Session start failed. " << "Required sensors are not supported. ";
    return false;
  }
  // Types and periods correspond by position: for 1, 14, 16 the magnetometer gets 20000 us, about
  // 50 events a second, and the other two 10000 us, about 100.
  if (!provider_->RegisterSensorCallbacks(chosen, sampling_periods_us_,
                                          [this] { OnEventsPending(); })) {
    SM_LOG(ERROR)
        << "Session start failed. Error when registering sensor callback to sensor_data_provider.";
    return false;
  }
  if (!provider_->Start()) {
    SM_LOG(ERROR) << "Session start failed. Error when starting sensor_data_provider.";
    return false;
  }
  // A core installed before Start is kept. Building one only after the provider has started means
  // that a failed start creates none.
  if (session_ == nullptr) InitSession();
  started_ = true;
  return true;
}

bool VelmoraSessionImpl::Stop() {
  if (!started_) {
    SM_LOG(ERROR) << "Called Stop() before session has started.";
    return false;
  }
  if (provider_ == nullptr) {
    SM_LOG(ERROR) << "Session stop failed. session_data_provider is null.";
    return false;
  }
  // When a pose callback calls Stop, this parks the running core, and started_ turning false below
  // ends the PumpEvents loop.
  ReplaceSession(nullptr);
  provider_->Stop();
  started_ = false;
  return true;
}

bool VelmoraSessionImpl::IsSupported() {
  if (provider_ == nullptr) {
    SM_LOG(ERROR) << "Device is not supported due to null sensor_data_provider_";
    return false;
  }
  std::vector<int32_t> scratch;
  return provider_->GetSupportedSensors(requested_sensor_types_, fallback_sensor_types_,
                                        &scratch);
}

bool VelmoraSessionImpl::ConfigureMetadata(const estimator::InertialTraceMetadata& metadata) {
  if (session_ == nullptr) {
    SM_LOG(ERROR) << "ConfigureMetadata() called before Start()";
    return false;
  }
  return session_->ConfigureMetadata(metadata);
}

bool VelmoraSessionImpl::Add3AxisMeasurement(const ThreeAxisSensorEvent& event) {
  if (session_ == nullptr) {
    SM_LOG(ERROR) << "Add3AxisMeasurement failed. session_ is null.";
    return false;
  }
  return DispatchMeasurement(event);
}

bool VelmoraSessionImpl::Add3AxisBias(const ThreeAxisSensorEvent& event) {
  if (session_ == nullptr) {
    SM_LOG(ERROR) << "Add3AxisBias failed. session_ is null.";
    return false;
  }
  CalibrationSnapshot snapshot;
  for (int k = 0; k < 3; ++k) snapshot.bias[k] = event.bias[k];
  snapshot.timestamp_ns = event.timestamp_ns;
  snapshot.sensor_type = event.sensor_type;
  common::ThreeAxisCalibrationData calibration = MakeCalibrationData(snapshot);
  // The magnetometer has two calibration sources, the platform and the estimator. The event's bias
  // is therefore recorded first, and the calibration currently selected is sent on in its place.
  // Other sensors' biases pass straight through.
  if (event.sensor_type == kMagnetometer) {
    platform_calibration_state_.OnPlatformCalibrationUpdate(calibration);
    calibration = MakeCalibrationData(platform_calibration_state_.GetCurrentCalibration());
  }
  // Type and timestamp come from the calibration, because the selected one need not be this
  // event's. The value stays zero, as this event only delivers a bias.
  ThreeAxisSensorEvent bias_event;
  bias_event.sensor_type = calibration.sensor_type();
  bias_event.without_bias = false;
  for (int k = 0; k < 3; ++k) bias_event.bias[k] = calibration.bias()[k];
  bias_event.timestamp_ns = calibration.bias_timestamp_ns();
  return DispatchBias(bias_event);
}

void VelmoraSessionImpl::OnEventsPending() {
  if (!dispatch_scope_) {
    PumpEvents();
    return;
  }
  // A copy: the scope may destroy this session when the dispatch is done, and
  // nothing here may be touched after it returns.
  const DispatchScope scope = dispatch_scope_;
  scope([this] { PumpEvents(); });
}

void VelmoraSessionImpl::PumpEvents() {
  events_.clear();
  provider_->GetEvents(&events_);
  // Indexed: a callback that stops the session ends the batch, and one that
  // restarts it may pump (and refill the list) from inside this loop.
  for (size_t i = 0; i < events_.size(); ++i) {
    // Copied, because a nested pump can refill events_ while this event is still in use.
    const ThreeAxisSensorEvent event = events_[i];
    if (!started_) break;
    if (!event.without_bias) Add3AxisBias(event);
    // A callback run during the bias call may have stopped the session, so the flag is tested
    // again before the value is fed. Both results are ignored: a refused event does not end the
    // batch.
    if (!started_) break;
    Add3AxisMeasurement(event);
  }
}

}  // namespace internal
}  // namespace api
}  // namespace motion
