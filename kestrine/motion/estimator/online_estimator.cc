/*
 * Wires a synchronizer, calibration blocks and a navigation filter into one estimator that takes
 * raw samples and yields poses. Set3AxisMeasurement screens a sample, shows it to the in-situ
 * calibration, queues it and runs the synchronizer, whose callbacks calibrate what is released and
 * hand it to the filter. Calibrations travel the other way round: from in-situ calibration to the
 * manager, then to the subscribers, the filter among them. Initialize builds these blocks and must
 * do so before LinkBlocks connects them with lambdas that capture this. Reset runs the same path
 * again with an empty configuration.
 */
#include "motion/estimator/online_estimator.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "motion/common/array_map_utils.h"
#include "motion/common/logging.h"
#include "motion/common/sensor_types.h"
#include "motion/estimator/default_config.h"
#include "motion/estimator/online_estimator_impl.h"

namespace motion {
namespace estimator {
namespace {

// A range test, which relies on the gyroscope's type number lying between those of the
// accelerometer and magnetometer.
bool IsCalibratedType(int32_t sensor_type) {
  return sensor_type >= common::kSensorTypeAccelerometer &&
         sensor_type <= common::kSensorTypeMagnetometer;
}

class DefaultInertialNavigationFilterFactory : public InertialNavigationFilterFactory {
 public:
  std::unique_ptr<InertialNavigationFilter> Create(
      const InertialEstimatorConfiguration& configuration,
      std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger,
      std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger) override {
    // Stays null when the configuration has no filter section, so the filter can tell an absent
    // section from one filled with zeros.
    std::unique_ptr<InertialNavigationFilterConfiguration> filter_configuration;
    if (configuration.has_filter_configuration) {
      filter_configuration =
          std::make_unique<InertialNavigationFilterConfiguration>(configuration.filter_configuration);
    }
    return std::make_unique<InertialNavigationFilter>(std::move(filter_configuration),
                                                      std::move(debug_logger),
                                                      std::move(health_logger));
  }
};

// The longest one IMU stream can run on alone and still be paired with the
// other once it returns: the gyroscope time-gap threshold, past which the
// filter re-initialises anyway. The filter fills an absent section from the
// built-in configuration, and so does this.
double SynchronizerSpanS(const InertialEstimatorConfiguration& configuration) {
  const FilterParameters& configured = configuration.filter_configuration.filter_parameters;
  // A nested section counts only if its parents are present too, so all three flags are needed.
  // The fallback replaces the section as a whole: a section that is present but lacks the maximum
  // period yields kMinQueueSpanS, not the built-in period.
  const bool has_section = configuration.has_filter_configuration &&
                           configuration.filter_configuration.has_filter_parameters &&
                           configured.has_reinitialization_parameters;
  const ReinitializationParameters& reinit =
      has_section ? configured.reinitialization_parameters
                  : kDefaultConfigProto().filter_parameters.reinitialization_parameters;
  if (!reinit.has_gyro_sample_rate || !reinit.gyro_sample_rate.has_max_period_s) {
    return MeasurementSynchronizer::kMinQueueSpanS;
  }
  return reinit.gyro_sample_rate.max_period_s;
}

InertialEstimatorConfiguration AbsentConfiguration() {
  InertialEstimatorConfiguration configuration =
      location_saltmere_steadmark_InertialEstimatorConfiguration_init_zero;
  return configuration;
}

}  // namespace

// Default options carry the built-in filter configuration explicitly, so Initialize also reads its
// calibration modes and saturation limits. An absent configuration, as in Reset, skips both steps.
OnlineEstimatorOptions::OnlineEstimatorOptions() : configuration(AbsentConfiguration()) {
  configuration.has_filter_configuration = true;
  configuration.filter_configuration = kDefaultConfigProto();
}

void OnlineEstimatorOptions::SetConfiguration(const InertialEstimatorConfiguration& value) {
  // Replaces everything, the built-in filter section included; nothing is merged.
  configuration = value;
}

// Takes the options by value because the factory and loggers are moved out of them. A null factory
// selects the default one, which keeps the constructor's check from failing.
std::unique_ptr<OnlineEstimatorInterface> CreateOnlineEstimator(OnlineEstimatorOptions options) {
  if (options.filter_factory == nullptr) {
    options.filter_factory = std::make_unique<DefaultInertialNavigationFilterFactory>();
  }
  return std::make_unique<OnlineEstimator>(options.configuration, std::move(options.filter_factory),
                                           std::move(options.debug_matrix_logger),
                                           std::move(options.health_logger));
}

OnlineEstimator::OnlineEstimator(
    const InertialEstimatorConfiguration& configuration,
    std::unique_ptr<InertialNavigationFilterFactory> factory,
    std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger,
    std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger)
    : filter_factory_(std::move(factory)),
      debug_logger_(std::move(debug_logger)),
      health_logger_(std::move(health_logger)) {
  SM_CHECK(filter_factory_ != nullptr);
  calibration_modes_.fill(kDefaultCalibrationMode);
  Initialize(configuration, health_logger_);
}

// Replaces the filter, synchronizer and calibration blocks and empties the subscriber list.
// Callbacks that callers registered for calibrations, filter re-initialisation or pose rate are
// not carried over and must be registered again. The factory and loggers are kept for this
// purpose.
void OnlineEstimator::Reset() { Initialize(AbsentConfiguration(), health_logger_); }

void OnlineEstimator::Initialize(
    const InertialEstimatorConfiguration& configuration,
    std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger) {
  // LinkBlocks subscribes the filter anew each time. Without this clear, a second Initialize would
  // leave two filter entries and deliver each calibration to the filter twice.
  calibration_subscribers_.clear();
  // Configured entries overwrite just the types they name, so modes from an earlier configuration
  // would otherwise survive.
  calibration_modes_.fill(kDefaultCalibrationMode);

  filter_ = filter_factory_->Create(configuration, debug_logger_, std::move(health_logger));
  SM_CHECK(filter_ != nullptr) << "the filter factory returned no filter";

  const size_t queue_capacity =
      MeasurementSynchronizer::QueueCapacity(SynchronizerSpanS(configuration));
  synchronizer_ = std::make_unique<MeasurementSynchronizer>(
      configuration.has_synchronizer ? configuration.synchronizer
                                     : DefaultSynchronizerConfiguration(),
      queue_capacity);

  calibration_manager_ = std::make_unique<calibration::CalibrationManager>();

  if (configuration.has_in_situ_calibration) {
    in_situ_calibration_ =
        std::make_unique<calibration::InSituBatchCal>(configuration.in_situ_calibration);
    if (configuration.in_situ_calibration.magnetometer_calibration_mode != 0) {
      calibration_manager_->SetMagnetometerRestriction(true);
    }
  } else {
    in_situ_calibration_ = std::make_unique<calibration::InSituBatchCal>();
  }

  const bool has_filter_parameters = configuration.has_filter_configuration &&
                                     configuration.filter_configuration.has_filter_parameters;
  const FilterParameters& parameters = configuration.filter_configuration.filter_parameters;
  if (has_filter_parameters) {
    // The count comes from a decoded message; never read past the array.
    const size_t count =
        std::min<size_t>(parameters.calibration_mode_parameters_count,
                         sizeof(parameters.calibration_mode_parameters) /
                             sizeof(parameters.calibration_mode_parameters[0]));
    for (size_t i = 0; i < count; ++i) {
      const CalibrationModeEntry& entry = parameters.calibration_mode_parameters[i];
      // Entries apply in order, so the last one for a sensor type wins.
      SetCalibrationMode(entry.sensor_type, entry.calibration_mode);
    }
  }

  if (has_filter_parameters && parameters.has_saturation_threshold_parameters) {
    const SaturationThresholdParameters& limits = parameters.saturation_threshold_parameters;
    common::SaturationThresholds thresholds;
    thresholds.accelerometer = limits.accelerometer_threshold;
    thresholds.gyroscope = limits.gyroscope_threshold;
    thresholds.magnetometer = limits.magnetometer_threshold;
    for (float threshold : {thresholds.accelerometer, thresholds.gyroscope, thresholds.magnetometer}) {
      // Written as a negated comparison so that NaN fails as well; a test for threshold <= 0 would
      // let it through.
      if (!(threshold > 0.0f)) SM_LOG_FATAL_ERROR_GUARD();
    }
    saturation_handler_ = std::make_unique<common::SensorSaturationHandler>(thresholds);
  }

  // Has to follow the creation of the blocks above, since it dereferences them and checks whether
  // a saturation handler exists.
  LinkBlocks(configuration);

  pose_rate_estimator_ = std::make_unique<common::SampleRateEstimator>(
      kPoseRateMaxPeriodS, kPoseRateRelativeChange, "", nullptr);
}

void OnlineEstimator::LinkBlocks(const InertialEstimatorConfiguration& configuration) {
  // With the time-function origin this makes the aiding streams interpolate at the filter's own
  // time. The lambda reads filter_ at each call, so it follows the member and not one particular
  // filter object.
  synchronizer_->SetMeasurementInterpolationTimeFunction(
      [this]() { return filter_->GetCurrentTimestamp(); });

  // Chains two stages per sensor: a record found by the in-situ calibrator is stored in the
  // manager, and a record announced by the manager goes on to this estimator's subscribers.
  // Records set from outside enter at the second stage and so reach the subscribers by the same
  // route.
  for (int32_t type : {common::kSensorTypeAccelerometer, common::kSensorTypeGyroscope,
                       common::kSensorTypeMagnetometer}) {
    // Empty slots refuse the subscriber; that only means no calibrator runs.
    in_situ_calibration_->RegisterCalibrationNotificationSubscriber(
        type, [this](const common::ThreeAxisCalibrationData& record,
                     calibration::CalibrationTypeFlags flags) {
          calibration_manager_->SetCalibration(record, flags);
        });
    calibration_manager_->RegisterCalibrationNotificationSubscriber(
        type, [this](const common::ThreeAxisCalibrationData& record) {
          NotifyCalibrationSubscribers(record);
        });
  }

  CalibrationCallback filter_callback = [this](const common::ThreeAxisCalibrationData& record) {
    filter_->OnCalibrationUpdate(record);
  };
  // The list was just cleared, so the filter is the first subscriber and has a new calibration
  // before any outside callback runs.
  SM_CHECK(RegisterCalibrationNotificationSubscriber(filter_callback));

  if (saturation_handler_ != nullptr) {
    auto on_saturation = [this](const common::Sensor3Axis& sample) { OnSensorSaturation(sample); };
    // Gyroscope saturation is handled for every dynamics model, accelerometer saturation just for
    // model type 1.
    saturation_handler_->RegisterSaturationCallback(common::kSensorTypeGyroscope, on_saturation);
    // Read without regard to presence: an absent section reads as 0.
    if (configuration.filter_configuration.dynamics_model_type == 1) {
      saturation_handler_->RegisterSaturationCallback(common::kSensorTypeAccelerometer,
                                                      on_saturation);
    }
  }
}

void OnlineEstimator::NotifyCalibrationSubscribers(
    const common::ThreeAxisCalibrationData& calibration) {
  for (const CalibrationCallback& subscriber : calibration_subscribers_) subscriber(calibration);
}

void OnlineEstimator::OnSensorSaturation(const common::Sensor3Axis& sample) {
  filter_->OnSensorSaturation(sample);
  // Samples from before the saturation must go; otherwise the next good one would be interpolated
  // against them across the gap.
  synchronizer_->ClearQueue(sample.sensor_type);
  SM_LOG(WARNING) << "Online estimator OnSensorSaturation handler cleared the measurement "
                     "synchronizer queue for sensor type: "
                  << sample.sensor_type;
}

void OnlineEstimator::ConfigureMetadata(const InertialTraceMetadata& metadata) {
  // Exactly zero stands for a gravity that was not given and selects the default. A nonzero value
  // the filter refuses is only logged; the default is not put in its place.
  if (metadata.gravity == 0.0) {
    SM_LOG(INFO) << "Using default gravity " << kDefaultGravity;
    filter_->SetGravity(kDefaultGravity);
  } else if (!filter_->SetGravity(metadata.gravity)) {
    SM_LOG(ERROR) << "Trace metadata contains invalid gravity value.";
  }

  if (metadata.has_magnetic_field) {
    // A copy, because the strength may be replaced below. The other fields keep their values even
    // then, and both limits themselves are accepted.
    MagneticFieldReference field = metadata.magnetic_field;
    if (field.field_strength_ut < kMinFieldStrengthUt ||
        field.field_strength_ut > kMaxFieldStrengthUt) {
      SM_LOG(ERROR) << "Trace metadata has invalid magnetic field strength (ut):"
                    << field.field_strength_ut << ".\n"
                    << "Using default magnetic field strength (ut):" << kDefaultFieldStrengthUt
                    << ".";
      field.field_strength_ut = kDefaultFieldStrengthUt;
    }
    if (!filter_->SetMagneticFieldReference(field)) {
      SM_LOG(ERROR) << "Trace metadata contains invalid magnetic field values.";
    }
  }

  const size_t count = std::min<size_t>(
      metadata.calibrations_count, sizeof(metadata.calibrations) / sizeof(metadata.calibrations[0]));
  for (size_t i = 0; i < count; ++i) {
    const common::ThreeAxisCalibrationData record =
        common::ThreeAxisCalibrationData::FromProto(metadata.calibrations[i]);
    // Goes through the same entry point as a caller's calibration. The in-situ calibration is then
    // given the same record directly.
    SetCalibration(record, calibration::kCalibrationTypeAll);
    in_situ_calibration_->SetTraceMetadata(record);
  }
}

bool OnlineEstimator::RegisterCalibrationNotificationSubscriber(CalibrationCallback callback) {
  // Refused here because an empty callback would otherwise fail later, in the middle of a
  // notification.
  if (!callback) return false;
  calibration_subscribers_.push_back(std::move(callback));
  return true;
}

void OnlineEstimator::RegisterFilterReinitCallback(ReinitCallback callback) {
  // The callback is held by the current filter, so it is lost when Initialize creates another.
  filter_->RegisterReinitializationCallback(std::move(callback));
}

void OnlineEstimator::RegisterPoseRateChangeCallback(RateCallback callback) {
  pose_rate_estimator_->RegisterRateChangeCallback(std::move(callback));
}

bool OnlineEstimator::SetCalibration(const common::ThreeAxisCalibrationData& calibration,
                                     calibration::CalibrationTypeFlags flags) {
  return calibration_manager_->SetCalibration(calibration, flags);
}

void OnlineEstimator::SetTemperature(const common::TemperatureSample& temperature) {
  in_situ_calibration_->SetTemperature(temperature);
}

// True means that the filter produced a new pose during this call. False covers rejected samples
// but also accepted ones that merely wait in a queue or feed an aiding update, so callers must not
// treat it as an error.
bool OnlineEstimator::Set3AxisMeasurement(const common::Sensor3Axis& sample) {
  if (sample.input_flag != common::kInputFlagUncalibrated) {
    SM_LOG(ERROR) << "The input measurement must be uncalibrated. OnlineEstimator will reject "
                     "this input.";
    return false;
  }
  // A NaN, infinite or absurdly large value would poison the synchronizer's
  // interpolation, the in-situ calibrators' running sums and the filter's
  // float covariance for good.
  if (!sample.value.allFinite() || sample.value.cwiseAbs().maxCoeff() > kMaxSampleMagnitude) {
    SM_LOG(ERROR) << "The input measurement must be finite and at most " << kMaxSampleMagnitude
                  << " in magnitude. OnlineEstimator will reject this input.";
    return false;
  }
  if (saturation_handler_ != nullptr && !saturation_handler_->CheckMeasurement(sample)) {
    return false;
  }
  // The in-situ calibration sees the raw sample at its own timestamp, before queueing and
  // interpolation. WiFi, velocity and position samples are kept out by the type test.
  if (IsCalibratedType(sample.sensor_type)) in_situ_calibration_->AddSample(sample);
  if (health_logger_ != nullptr) health_logger_->OnRawSample(sample);

  synchronizer_->AddMeasurement(sample);
  // One new sample can release several measurements: a late accelerometer sample, for example,
  // completes the pairs of all the gyroscope samples it now brackets. The pair callback's result
  // feeds new_pose; the aiding callbacks return nothing.
  const bool new_pose = synchronizer_->ProcessQueues(
      [this](const common::Sensor3Axis& accel, const common::Sensor3Axis& gyro) {
        return ProcessImuPair(accel, gyro);
      },
      [this](const common::Sensor3Axis& mag) {
        filter_->ProcessMagMeasurement(CalibrateSample(mag));
      },
      [this](const common::Sensor3Axis& wifi) { filter_->ProcessWifiMeasurement(wifi); },
      [this](const common::Sensor3Axis& velocity) {
        filter_->ProcessVelocityMeasurement(velocity);
      },
      [this](const common::Sensor3Axis& position) {
        filter_->ProcessPositionMeasurement(position);
      });
  if (!new_pose) return false;
  // Added once per call, even when several pairs were released, and with the time of the filter's
  // latest state.
  pose_rate_estimator_->AddTimestamp(filter_->state().timestamp_ns());
  return true;
}

bool OnlineEstimator::ProcessImuPair(const common::Sensor3Axis& accel,
                                     const common::Sensor3Axis& gyro) {
  const common::Sensor3Axis calibrated_accel = CalibrateSample(accel);
  const common::Sensor3Axis calibrated_gyro = CalibrateSample(gyro);
  ImuMeasurement imu;
  imu.gyro.value = calibrated_gyro.value;
  imu.gyro.input_flag = calibrated_gyro.input_flag;
  imu.accel.value = calibrated_accel.value;
  imu.accel.input_flag = calibrated_accel.input_flag;
  // Both halves share one timestamp after synchronization, so either could supply it.
  imu.timestamp_ns = accel.timestamp_ns;
  return filter_->ProcessImuMeasurement(imu);
}

common::Sensor3Axis OnlineEstimator::CalibrateSample(const common::Sensor3Axis& sample) {
  common::Sensor3Axis calibrated = sample;
  // The mode doubles as the flag that tells the filter how the value was treated. In the default
  // mode the stored calibration is applied to accelerometer, gyroscope and magnetometer samples;
  // in another mode the value passes unchanged and only the flag differs.
  calibrated.input_flag = static_cast<int32_t>(GetCalibrationMode(sample.sensor_type));
  if (calibrated.input_flag == static_cast<int32_t>(kDefaultCalibrationMode) &&
      IsCalibratedType(sample.sensor_type)) {
    calibrated.value = calibration_manager_->GetCalibration(sample.sensor_type).Apply(sample.value);
  }
  if (health_logger_ != nullptr) health_logger_->OnCalibratedSample(calibrated);
  return calibrated;
}

uint32_t OnlineEstimator::GetCalibrationMode(int32_t sensor_type) {
  // The cast turns a negative type into a large index, -1 into 4294967295, so one upper limit is
  // enough for the lookup. A type without a slot gets the default mode.
  const uint32_t* mode =
      common::ArrayMapAt(calibration_modes_, static_cast<uint32_t>(sensor_type), "");
  return mode != nullptr ? *mode : kDefaultCalibrationMode;
}

void OnlineEstimator::SetCalibrationMode(int32_t sensor_type, uint32_t mode) {
  uint32_t* slot = common::ArrayMapAt(calibration_modes_, static_cast<uint32_t>(sensor_type), "");
  // A mode for a type without a slot is dropped silently, so a configuration may name types this
  // estimator does not keep.
  if (slot != nullptr) *slot = mode;
}

void OnlineEstimator::UpdateMagnetometerGate(int64_t /*unused_tag*/, float anomaly_value) {
  filter_->UpdateMagnetometerGate(anomaly_value);
}

// The reference is valid until the next Reset, which replaces the synchronizer.
const MeasurementSynchronizer& OnlineEstimator::synchronizer() const { return *synchronizer_; }

const common::SensorPoseState<double, float>& OnlineEstimator::GetPose() const {
  // Refers to the filter's live state: later samples change it and Reset ends its lifetime, so
  // callers copy what they want to keep.
  return filter_->state();
}

}  // namespace estimator
}  // namespace motion
