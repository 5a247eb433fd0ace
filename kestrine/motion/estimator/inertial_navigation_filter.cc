// Construction and wiring of the filter: configuration, models, process
// noise, sinks and the callbacks it registers with its helpers.
#include "motion/estimator/inertial_navigation_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "motion/calibration/calibration_change_manager/calibration_change_manager.h"
#include "motion/common/logging.h"
#include "motion/dynamics/sensor_pose_attitude_dynamics.h"
#include "motion/dynamics/sensor_pose_simple_dynamics.h"
#include "motion/estimator/default_config.h"
#include "motion/estimator/error_state_parameters_util.h"

namespace motion {
namespace estimator {
namespace {

constexpr uint32_t kCorrectionsEnabledMode = 2;
// Both of these types run without a position and velocity solution and differ in the correction
// applied after propagation. Other values select SensorPoseSimpleDynamics.
constexpr uint32_t kAttitudeOnlyDynamics = 2;
constexpr uint32_t kZeroVelocityAttitudeDynamics = 3;

// Convergence types the metrics follow: the whole state, or the attitude
// part when position and velocity are not estimated.
constexpr uint32_t kFullStateConvergence = 1;
constexpr uint32_t kAttitudeConvergence = 2;

// Accelerometer noise adapter: noise grows by a third of the departure from
// gravity, traced as a slowly decaying peak.
// The fastest rates the initialisation buffers are sized for; the platform
// session asks for 100 Hz IMU and 50 Hz magnetometer samples.
constexpr double kFastestImuRateHz = 200.0;
constexpr double kFastestMagRateHz = 100.0;
constexpr float kAccelAdapterGain = 1.0f / 3.0f;
constexpr float kAccelAdapterTracerWeight = 0.1f;

}  // namespace

// Members are initialised in declaration order, so accel_noise_adapter_ must be declared ahead of
// debug_logger_; otherwise it would receive the logger pointer after it had been moved away. The
// steps in the body also depend on each other: parameters are merged before sigmas are derived,
// and the magnetometer model and the metrics exist before the code that uses them.
InertialNavigationFilter::InertialNavigationFilter(
    std::unique_ptr<InertialNavigationFilterConfiguration> configuration,
    std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger,
    std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger)
    : post_propagation_step_([] {}),
      accel_noise_adapter_(static_cast<float>(kDefaultGravity), kAccelAdapterGain,
                           kAccelAdapterTracerWeight, debug_logger),
      debug_logger_(std::move(debug_logger)),
      best_mag_cal_deviation_ut_(std::numeric_limits<float>::infinity()),
      health_logger_(std::move(health_logger)) {
  filter_parameters_ = location_saltmere_steadmark_FilterParameters_init_zero;
  filter_flags_ = location_saltmere_steadmark_FilterFlags_init_zero;

  // A null configuration is replaced by a copy of the defaults, so the code below can dereference
  // it without further checks.
  if (configuration == nullptr) {
    SM_LOG(INFO) << "Using default config";
    configuration = std::make_unique<InertialNavigationFilterConfiguration>(kDefaultConfigProto());
  }
  const InertialNavigationFilterConfiguration& defaults = kDefaultConfigProto();

  // A missing section is replaced whole and reported. A section that is present keeps its own
  // values and takes defaults just for the fields it leaves unset.
  if (!configuration->has_filter_parameters) {
    filter_parameters_ = defaults.filter_parameters;
    SM_LOG(WARNING) << "The input inertial filter config proto filter_parametersfield was not "
                       "set. The constructor will use the default filter parameters specified "
                       "in kDefaultConfigProto.";
  } else {
    filter_parameters_ = configuration->filter_parameters;
    FillUnsetFilterParameters(defaults.filter_parameters, &filter_parameters_);
  }

  if (!configuration->has_filter_flags) {
    filter_flags_ = defaults.filter_flags;
    SM_LOG(WARNING) << "The input inertial filter config proto filter_flagsfield was not set. "
                       "The constructor will use the default filter flags specified in "
                       "kDefaultConfigProto.";
  } else {
    // Flags are taken exactly as given, with no merge per field as there is for the parameters. A
    // caller that sets this section must therefore fill in every flag it relies on.
    filter_flags_ = configuration->filter_flags;
  }

  const std::array<double, 16> process_sigmas =
      ErrorStateSigmas(filter_parameters_.process_noise_parameters);
  const std::array<double, 16> initial_sigmas =
      ErrorStateSigmas(filter_parameters_.initial_state_uncertainties_parameters);
  // Has to exist before BuildProcessNoise, which reads the inclination sigma from its active
  // model. A null pointer in place of the low quality flags tells it that none were configured.
  mag_meta_model_ = std::make_unique<measurements::MagnetometerMetaModel>(
      filter_parameters_.measurement_noise_parameters, filter_flags_.nominal_mag_model_flags,
      filter_flags_.has_low_quality_mag_model_flags ? &filter_flags_.low_quality_mag_model_flags
                                                    : nullptr,
      static_cast<float>(process_sigmas[12]), static_cast<float>(initial_sigmas[12]),
      debug_logger_);
  if (mag_meta_model_ == nullptr) SM_LOG_FATAL_ERROR_GUARD();

  heading_uncertainty_ = std::make_unique<measurements::MagneticHeadingUncertainty>();
  BuildProcessNoise();

  if (filter_flags_.accel_model_flags.normalize_measurement) accel_model_.SetNormalize(true);
  if (filter_flags_.accel_model_flags.create_model_verifier) {
    model_verifier_ = std::make_unique<ModelVerifier>(ModelVerifier::kDefaultUpperBound,
                                                      ModelVerifier::kDefaultLowerBound);
  }
  // Must come before EnableCorrections, which registers the convergence callback on this object.
  // Without a metrics section the pointer stays null and that registration is skipped.
  if (filter_parameters_.has_metrics_configuration) {
    filter_metrics_ =
        std::make_unique<FilterMetrics>(filter_parameters_.metrics_configuration, debug_logger_);
  }

  // The step is an empty function rather than an unset one, so it can be called after propagation
  // without a test. EnableCorrections replaces it for the two attitude-only types.
  post_propagation_step_ = [] {};
  if (configuration->attitude_correction_mode == kCorrectionsEnabledMode) {
    EnableCorrections(configuration->dynamics_model_type);
  }

  // The model type alone decides the dynamics, whether or not corrections were enabled above.
  switch (configuration->dynamics_model_type) {
    case kZeroVelocityAttitudeDynamics:
      dynamics_ = std::make_unique<dynamics::ZeroVelocityAttitudeDynamics>();
      break;
    case kAttitudeOnlyDynamics:
      dynamics_ = std::make_unique<dynamics::SensorPoseAttitudeDynamics>();
      break;
    default:
      dynamics_ = std::make_unique<dynamics::SensorPoseSimpleDynamics>();
      break;
  }
  // The accelerometer noise adapter was constructed with the same constant, so both start from one
  // gravity value until SetGravity changes them together.
  dynamics_->SetGravity(kDefaultGravity);

  const ReinitializationParameters& reinit = filter_parameters_.reinitialization_parameters;
  // The change manager and the gyro rate estimator are optional; without their section the
  // pointers stay null, so later users have to test them.
  if (reinit.has_calibration_change_detection) {
    calibration_change_manager_ =
        std::make_unique<calibration::CalibrationChangeManager>(reinit.calibration_change_detection);
  }
  if (reinit.has_gyro_sample_rate) {
    gyro_rate_estimator_ = std::make_unique<common::SampleRateEstimator>(
        reinit.gyro_sample_rate.max_period_s, reinit.gyro_sample_rate.relative_rate_change_threshold,
        "gyro", debug_logger_);
    // The callbacks capture this, as do the steps set in EnableCorrections, so the filter must
    // stay at the same address for as long as they can be called.
    gyro_rate_estimator_->RegisterTimeGapCallback([this](float gap_s) { OnGyroTimeGap(gap_s); });
    gyro_rate_estimator_->RegisterRateChangeCallback(
        [this](float rate_hz) { OnGyroRateChange(rate_hz); });
  }

  reinit_flags_ = 0;
  latest_gyro_cal_bias_.setZero();
  const AttitudeEstimateInitializationParameters& init =
      filter_parameters_.attitude_estimate_initialization_parameters;
  // The sigma is taken only when the section and the field are present and the value is positive.
  // Zero, negative and NaN values leave the member as it was.
  if (filter_parameters_.has_attitude_estimate_initialization_parameters &&
      init.has_initial_mag_sigma_ut && init.initial_mag_sigma_ut > 0.0f) {
    initial_mag_sigma_ut_ = init.initial_mag_sigma_ut;
  }
  // One buffer serves both the IMU pairs and the covariance samples, so the larger of the two
  // minimums is what its capacity has to allow for.
  accel_init_buffer_ = InitializationBuffer<ImuMeasurement>(
      "accelerometer",
      InitializationBufferCapacity(init.initialization_timeout_ns, kFastestImuRateHz,
                                   std::max(init.min_imu_pairs,
                                            init.min_accel_samples_for_covariance)));
  mag_init_buffer_ = InitializationBuffer<common::Sensor3Axis>(
      "magnetometer", InitializationBufferCapacity(init.initialization_timeout_ns,
                                                   kFastestMagRateHz, init.min_mag_samples));
}

// The body runs before the members are destroyed, so the health logger is still held when it is
// notified.
InertialNavigationFilter::~InertialNavigationFilter() {
  if (health_logger_ != nullptr) health_logger_->OnFilterDestroyed();
}

// Turns corrections on and picks the convergence type to wait for. Dynamics types 2 and 3 get a
// correction step after propagation, lose the Wi-Fi, velocity and position fixes, and wait for
// attitude convergence. Any other type keeps the empty step and waits for the full state.
void InertialNavigationFilter::EnableCorrections(uint32_t dynamics_model_type) {
  corrections_enabled_ = true;
  uint32_t convergence_type = kFullStateConvergence;
  if (dynamics_model_type == kAttitudeOnlyDynamics ||
      dynamics_model_type == kZeroVelocityAttitudeDynamics) {
    if (dynamics_model_type == kAttitudeOnlyDynamics) {
      post_propagation_step_ = [this] { AccelerometerUpdate(); };
    } else {
      post_propagation_step_ = [this] { ZeroVelocityUpdate(); };
    }
    // Without a position and velocity solution these fixes have nothing to
    // correct.
    wifi_updates_allowed_ = false;
    velocity_updates_allowed_ = false;
    position_updates_allowed_ = false;
    convergence_type = kAttitudeConvergence;
  }
  // Having no metrics at all is accepted silently; the warning is for metrics that lack the needed
  // type. With dynamics type 2 and only convergence type 1 configured, for example, registration
  // returns false and OnFilterConverged is not hooked up.
  if (filter_metrics_ != nullptr &&
      !filter_metrics_->RegisterConvergenceCallback(convergence_type,
                                                    [this] { OnFilterConverged(); })) {
    SM_LOG(WARNING) << "Register callback for filter convergence failed because the filter is "
                       "not configured to compute convergence for convergence type: "
                    << convergence_type;
  }
}

// Builds a diagonal matrix of variances from the configured sigmas, so a sigma of 0.1 becomes
// 0.01. Clearing the matrix first means a rebuild leaves nothing behind from an earlier one.
void InertialNavigationFilter::BuildProcessNoise() {
  const std::array<double, 16> sigmas =
      ErrorStateSigmas(filter_parameters_.process_noise_parameters);
  process_noise_.setZero();
  for (int i = 0; i < 16; ++i) {
    float sigma = static_cast<float>(sigmas[i]);
    // The inclination sigma comes from the magnetometer model active at the time of the call, not
    // from the parameters. If the active model changes, the matrix keeps the old value until this
    // runs again.
    if (i == common::error_index::kInclination) {
      sigma = mag_meta_model_->active_model()->model_objects().process_inclination_sigma_rad;
    }
    process_noise_(i, i) = sigma * sigma;
  }
}

bool InertialNavigationFilter::SetGravity(double g) {
  // Written as the accepted range so that NaN is refused as well.
  if (!(g >= kMinGravity && g <= kMaxGravity)) {
    SM_LOG(ERROR) << "Provided invalid gravity value of " << g << ". Value must be between "
                  << kMinGravity << " and " << kMaxGravity << "."
                  << " Using default value of " << kDefaultGravity << ".";
    return false;
  }
  // The dynamics, the accelerometer model and the noise adapter must agree on gravity, or the same
  // specific force would be judged against different references. The range check comes first, so a
  // refused value reaches none of them.
  dynamics_->SetGravity(g);
  accel_model_.SetGravity(g);
  accel_noise_adapter_.SetExpectedNorm(static_cast<float>(g));
  return true;
}

bool InertialNavigationFilter::SetMagneticFieldReference(const MagneticFieldReference& field) {
  // The magnetometer model decides whether the field is acceptable. On refusal the heading
  // uncertainty and the state are left untouched.
  if (!mag_meta_model_->SetReferenceField(field)) return false;
  // Takes the reference held by the magnetometer model rather than the argument, so both work from
  // the same one. It has to be set before Apply, which then updates the state.
  heading_uncertainty_->SetReferenceField(mag_meta_model_->reference_model());
  heading_uncertainty_->Apply(&state_);
  return true;
}

void InertialNavigationFilter::RegisterReinitializationCallback(
    ReinitializationCallback callback) {
  // An empty std::function would throw when called, so it is dropped here. Others are appended,
  // and registering one twice stores it twice.
  if (!callback) return;
  reinit_callbacks_.push_back(std::move(callback));
}

int64_t InertialNavigationFilter::GetCurrentTimestamp() const {
  // Once initialised, the state's time is the answer. Before that the newest buffered IMU sample
  // stands in, and -1 means no sample has arrived; the empty test must precede back(), which is
  // undefined on an empty buffer.
  if (initialized_) return state_.timestamp_ns();
  if (imu_buffer_.empty()) return -1;
  return imu_buffer_.back().timestamp_ns;
}

}  // namespace estimator
}  // namespace motion
