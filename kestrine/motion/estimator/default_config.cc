/*
 * Builds the default filter and synchronizer configurations and merges them with received ones.
 * Each default is a function-local static, built on first use and then shared by reference. The
 * two merges work at different levels: filter parameters are filled a whole section at a time,
 * with a warning for each, while synchronizer fields are overlaid one by one and silently, with 0
 * counting as unset.
 */
#include "motion/estimator/default_config.h"

#include "motion/common/logging.h"

namespace motion {
namespace estimator {
namespace {

// Gives all axes of a quantity the same value and marks them present; inclination is a single
// number. Flag and value are set together because a value whose has_ flag is false counts as
// absent.
void SetAll(ErrorStateParameters* p, double position, double velocity, double attitude,
            double gyro_bias, double inclination, double accel_bias) {
  p->has_position_x = p->has_position_y = p->has_position_z = true;
  p->position_x = p->position_y = p->position_z = position;
  p->has_velocity_x = p->has_velocity_y = p->has_velocity_z = true;
  p->velocity_x = p->velocity_y = p->velocity_z = velocity;
  p->has_attitude_x = p->has_attitude_y = p->has_attitude_z = true;
  p->attitude_x = p->attitude_y = p->attitude_z = attitude;
  p->has_gyro_bias_x = p->has_gyro_bias_y = p->has_gyro_bias_z = true;
  p->gyro_bias_x = p->gyro_bias_y = p->gyro_bias_z = gyro_bias;
  p->has_inclination = true;
  p->inclination = inclination;
  p->has_accel_bias_x = p->has_accel_bias_y = p->has_accel_bias_z = true;
  p->accel_bias_x = p->accel_bias_y = p->accel_bias_z = accel_bias;
}

InertialNavigationFilterConfiguration BuildDefaultConfig() {
  // Starting from the zero initializer leaves every flag false and every count 0, so a default
  // exists only where both its flag and its value are set below. Parts not mentioned, such as
  // metrics_configuration, stay absent.
  InertialNavigationFilterConfiguration config =
      location_saltmere_steadmark_InertialNavigationFilterConfiguration_init_zero;
  config.has_attitude_correction_mode = true;
  config.attitude_correction_mode = 1;
  config.has_unused_mode_2 = true;
  config.unused_mode_2 = 1;
  config.has_unused_mode_3 = true;
  config.unused_mode_3 = 2;
  config.has_dynamics_model_type = true;
  config.dynamics_model_type = 1;
  config.has_unused_mode_5 = true;
  config.unused_mode_5 = 1;

  config.has_filter_parameters = true;
  FilterParameters& parameters = config.filter_parameters;

  parameters.has_initial_state_uncertainties_parameters = true;
  // The six numbers are plain doubles told apart by position alone, so a swap would still compile.
  // In order: position 0.1, velocity 0.1, attitude 0.08726646, gyro bias 0.001745329, inclination
  // 0.08726646, accel bias 9.81e-06.
  SetAll(&parameters.initial_state_uncertainties_parameters, 0.1, 0.1, 0.08726646, 0.001745329,
         0.08726646, 9.81e-06);

  // Only attitude, gyroscope bias and inclination carry process noise.
  parameters.has_process_noise_parameters = true;
  // SetAll does not fit here: it would also mark position, velocity and accel bias as present,
  // even if given 0.
  ErrorStateParameters& noise = parameters.process_noise_parameters;
  noise.has_attitude_x = noise.has_attitude_y = noise.has_attitude_z = true;
  noise.attitude_x = noise.attitude_y = noise.attitude_z = 0.001745329;
  noise.has_gyro_bias_x = noise.has_gyro_bias_y = noise.has_gyro_bias_z = true;
  noise.gyro_bias_x = noise.gyro_bias_y = noise.gyro_bias_z = 0.0001745329;
  noise.has_inclination = true;
  noise.inclination = 0.0001745329;

  parameters.has_measurement_noise_parameters = true;
  // has_meas_sigma_low_quality_mag_ut stays false, so this section has no default for that field.
  MeasurementNoiseParameters& measurement = parameters.measurement_noise_parameters;
  measurement.has_meas_sigma_accel_mps2 = true;
  measurement.meas_sigma_accel_mps2 = 1.0f;
  measurement.has_meas_sigma_mag_ut = true;
  measurement.meas_sigma_mag_ut = 9.0f;
  measurement.has_meas_sigma_position_m = true;
  measurement.meas_sigma_position_m = 0.1f;
  measurement.has_meas_sigma_velocity_mps = true;
  measurement.meas_sigma_velocity_mps = 0.25f;

  parameters.has_magnetic_anomaly_detection_threshol_parameters = true;
  parameters.magnetic_anomaly_detection_threshol_parameters.has_lower_threshold = true;
  parameters.magnetic_anomaly_detection_threshol_parameters.lower_threshold = 0.6f;
  parameters.magnetic_anomaly_detection_threshol_parameters.has_upper_threshold = true;
  parameters.magnetic_anomaly_detection_threshol_parameters.upper_threshold = 0.8f;

  parameters.has_attitude_estimate_initialization_parameters = true;
  AttitudeEstimateInitializationParameters& init =
      parameters.attitude_estimate_initialization_parameters;
  init.has_min_imu_pairs = true;
  init.min_imu_pairs = 1;
  init.has_initialization_timeout_ns = true;
  init.initialization_timeout_ns = 100;
  init.has_min_accel_samples_for_covariance = true;
  init.min_accel_samples_for_covariance = 5;
  init.has_max_mag_norm_deviation_percent = true;
  init.max_mag_norm_deviation_percent = 25.0f;
  init.has_max_mag_norm_range_ut = true;
  init.max_mag_norm_range_ut = 10.0f;

  parameters.has_reinitialization_parameters = true;
  ReinitializationParameters& reinit = parameters.reinitialization_parameters;
  reinit.has_max_invalid_mag_ratio_at_convergence = true;
  reinit.max_invalid_mag_ratio_at_convergence = 0.5f;
  reinit.has_calibration_change_detection = true;
  // A repeated field has a count in place of a has_ flag. It must equal the number of entries
  // filled in below, here only detectors[0]; an entry beyond the count would be ignored.
  reinit.calibration_change_detection.detectors_count = 1;
  reinit.calibration_change_detection.detectors[0].has_sensor_type = true;
  reinit.calibration_change_detection.detectors[0].sensor_type = 3;
  reinit.calibration_change_detection.detectors[0].has_threshold = true;
  reinit.calibration_change_detection.detectors[0].threshold = 0.1f;
  reinit.has_gyro_stillness = true;
  reinit.gyro_stillness.has_max_moving_mean = true;
  reinit.gyro_stillness.max_moving_mean = 5.0f;
  reinit.gyro_stillness.has_variance_center = true;
  reinit.gyro_stillness.variance_center = 4.0f;
  reinit.gyro_stillness.has_variance_half_width = true;
  reinit.gyro_stillness.variance_half_width = 0.4f;
  reinit.gyro_stillness.has_min_stillness_score = true;
  reinit.gyro_stillness.min_stillness_score = 0.5f;
  reinit.has_gyro_sample_rate = true;
  reinit.gyro_sample_rate.has_max_period_s = true;
  reinit.gyro_sample_rate.max_period_s = 1.0f;
  reinit.gyro_sample_rate.has_relative_rate_change_threshold = true;
  reinit.gyro_sample_rate.relative_rate_change_threshold = 0.1f;

  parameters.has_model_verifier = true;
  parameters.model_verifier.has_accel_norm_deviation_threshold = true;
  parameters.model_verifier.accel_norm_deviation_threshold = 0.03f;

  // These flags sit beside filter_parameters, not inside it, so FillUnsetFilterParameters never
  // copies them into a received configuration.
  config.has_filter_flags = true;
  config.filter_flags.has_nominal_mag_model_flags = true;
  config.filter_flags.nominal_mag_model_flags.has_normalize_measurement = true;
  config.filter_flags.nominal_mag_model_flags.normalize_measurement = true;
  config.filter_flags.nominal_mag_model_flags.has_norm_based_noise_adapter_enabled = true;
  config.filter_flags.nominal_mag_model_flags.norm_based_noise_adapter_enabled = true;
  config.filter_flags.has_accel_model_flags = true;
  config.filter_flags.accel_model_flags.has_normalize_measurement = true;
  config.filter_flags.accel_model_flags.normalize_measurement = true;
  return config;
}

// The section name is spliced into a fixed sentence that the tests compare in full, so a change of
// wording here has to be made there too.
void WarnSectionUnset(const char* section) {
  SM_LOG(WARNING) << "The input inertial filter constructor config_proto input " << section
                  << " field was not set. The constructor will use the default values "
                     "specified in default_config.";
}

// Copies one section when the target lacks it.
template <typename Section>
void FillSection(const Section& default_value, bool* target_has, Section* target_value,
                 const char* section) {
  // A present section gets neither a copy nor a warning. Since filling also sets the flag, a
  // second call on the same target changes nothing and logs nothing.
  if (*target_has) return;
  *target_has = true;
  *target_value = default_value;
  WarnSectionUnset(section);
}

// Every field gets a value other than 0, because the overlay reads 0 as "not set" and could not
// otherwise tell a default from a gap.
SynchronizerConfiguration BuildDefaultSynchronizerConfiguration() {
  SynchronizerConfiguration config = location_saltmere_steadmark_SynchronizerConfiguration_init_zero;
  config.has_timebase_sensor = true;
  config.timebase_sensor = 1;
  config.has_timestamp_origin = true;
  config.timestamp_origin = 2;
  config.has_accelerometer_interpolation_method = true;
  config.accelerometer_interpolation_method = 1;
  config.has_magnetometer_interpolation_method = true;
  config.magnetometer_interpolation_method = 1;
  config.has_other_interpolation_method = true;
  config.other_interpolation_method = 1;
  config.has_unused_method_6 = true;
  config.unused_method_6 = 1;
  config.has_unused_method_7 = true;
  config.unused_method_7 = 1;
  return config;
}

// Leaves the outputs untouched unless the received value is present and not 0, so whatever default
// they already hold survives.
void TakeIfNonZero(bool has, uint32_t value, bool* out_has, uint32_t* out_value) {
  if (!has || value == 0) return;
  *out_has = true;
  *out_value = value;
}

}  // namespace

const SynchronizerConfiguration& DefaultSynchronizerConfiguration() {
  // Initialization of a local static is thread-safe in C++, and the object outlives the call, so
  // callers may keep the reference.
  static const SynchronizerConfiguration config = BuildDefaultSynchronizerConfiguration();
  return config;
}

SynchronizerConfiguration EffectiveSynchronizerConfiguration(
    const SynchronizerConfiguration& section) {
  // Works on a copy, so the shared default is never changed. For example, a section with
  // timebase_sensor 2 and timestamp_origin present as 0 gives timebase 2 from the section and
  // origin 2 from the default.
  SynchronizerConfiguration config = DefaultSynchronizerConfiguration();
// Pastes the field name after has_, so one argument yields both the flag and the value on each
// side and the pairs cannot be mismatched.
#define SM_TAKE(field) \
  TakeIfNonZero(section.has_##field, section.field, &config.has_##field, &config.field)
  // The fields are listed by hand: one without a line here would keep its default whatever was
  // received.
  SM_TAKE(timebase_sensor);
  SM_TAKE(timestamp_origin);
  SM_TAKE(accelerometer_interpolation_method);
  SM_TAKE(magnetometer_interpolation_method);
  SM_TAKE(other_interpolation_method);
  SM_TAKE(unused_method_6);
  SM_TAKE(unused_method_7);
#undef SM_TAKE
  return config;
}

const InertialNavigationFilterConfiguration& kDefaultConfigProto() {
  // Despite the constant-like name this is a function, which delays the build until the first call
  // and avoids depending on the initialization order of other globals.
  static const InertialNavigationFilterConfiguration config = BuildDefaultConfig();
  return config;
}

// The has_ flags of defaults are not consulted: a section missing from target is marked present
// and copied as it stands. The defaults passed in should therefore carry all seven sections, as
// kDefaultConfigProto() does.
void FillUnsetFilterParameters(const FilterParameters& defaults, FilterParameters* target) {
  SM_CHECK(target != nullptr);
// #field turns the member name into the text used in the warning, so renaming a member also
// changes the log line.
#define SM_FILL_SECTION(field) \
  FillSection(defaults.field, &target->has_##field, &target->field, #field)
  // The order of these lines is the order of the warnings, which the tests compare exactly.
  SM_FILL_SECTION(reinitialization_parameters);
  SM_FILL_SECTION(attitude_estimate_initialization_parameters);
  SM_FILL_SECTION(initial_state_uncertainties_parameters);
  SM_FILL_SECTION(magnetic_anomaly_detection_threshol_parameters);
  SM_FILL_SECTION(measurement_noise_parameters);
  SM_FILL_SECTION(process_noise_parameters);
  SM_FILL_SECTION(model_verifier);
#undef SM_FILL_SECTION
}

}  // namespace estimator
}  // namespace motion
