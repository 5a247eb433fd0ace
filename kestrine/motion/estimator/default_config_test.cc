/*
 * Checks the default values and the two ways they are merged into received configurations.
 * Fixtures are first run through the real decoder, so the presence flags under test are those a
 * decode produces. The filling tests capture the log and compare it with the full expected
 * sentences, which covers both the choice of sections and their order.
 */
#include "motion/estimator/default_config.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/estimator/configuration_decoder.h"
#include "motion/estimator/configuration_test_util.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace estimator {
namespace {

using velmora_testing::ScopedLogCapture;

// Repeats the production sentence on purpose instead of sharing it, so an accidental change of
// wording there shows up as a failure.
std::string Warning(const std::string& section) {
  return "The input inertial filter constructor config_proto input " + section +
         " field was not set. The constructor will use the default values specified in "
         "default_config.";
}

// Besides collecting the texts, checks that each entry is a warning with the library's tag. These
// checks do not stop the loop, so one wrong entry still leaves the full list to compare.
std::vector<std::string> Texts(const ScopedLogCapture& capture) {
  std::vector<std::string> texts;
  for (const auto& entry : capture.entries()) {
    EXPECT_EQ(entry.priority, VELMORA_LOG_WARN);
    EXPECT_EQ(entry.tag, "stead-mark");
    texts.push_back(entry.text);
  }
  return texts;
}

TEST(DefaultConfigTest, HoldsTheDefaultValuesAndIsBuiltOnce) {
  const InertialNavigationFilterConfiguration& config = kDefaultConfigProto();
  // Equal addresses show that both calls return the same object, not two equal copies.
  EXPECT_EQ(&config, &kDefaultConfigProto());
  EXPECT_EQ(config.attitude_correction_mode, 1u);
  EXPECT_EQ(config.unused_mode_3, 2u);
  EXPECT_EQ(config.dynamics_model_type, 1u);
  const FilterParameters& p = config.filter_parameters;
  ASSERT_TRUE(config.has_filter_parameters);
  // One axis from a group is enough here, since the builder assigns all axes of a group from a
  // single argument.
  EXPECT_EQ(p.initial_state_uncertainties_parameters.velocity_z, 0.1);
  EXPECT_EQ(p.initial_state_uncertainties_parameters.attitude_y, 0.08726646);
  EXPECT_EQ(p.initial_state_uncertainties_parameters.gyro_bias_x, 0.001745329);
  EXPECT_EQ(p.initial_state_uncertainties_parameters.inclination, 0.08726646);
  EXPECT_EQ(p.initial_state_uncertainties_parameters.accel_bias_y, 9.81e-06);
  // Process noise is filled by hand for attitude, gyro bias and inclination only; position and
  // accel bias must read as absent, not as present zeros.
  EXPECT_FALSE(p.process_noise_parameters.has_position_x);
  EXPECT_FALSE(p.process_noise_parameters.has_accel_bias_z);
  EXPECT_EQ(p.process_noise_parameters.attitude_z, 0.001745329);
  EXPECT_EQ(p.process_noise_parameters.inclination, 0.0001745329);
  EXPECT_EQ(p.measurement_noise_parameters.meas_sigma_mag_ut, 9.0f);
  EXPECT_EQ(p.measurement_noise_parameters.meas_sigma_velocity_mps, 0.25f);
  EXPECT_FALSE(p.measurement_noise_parameters.has_meas_sigma_low_quality_mag_ut);
  EXPECT_EQ(p.magnetic_anomaly_detection_threshol_parameters.upper_threshold, 0.8f);
  const auto& init = p.attitude_estimate_initialization_parameters;
  EXPECT_EQ(init.min_imu_pairs, 1);
  EXPECT_FALSE(init.has_min_mag_samples);
  EXPECT_EQ(init.initialization_timeout_ns, 100);
  EXPECT_EQ(init.max_mag_norm_range_ut, 10.0f);
  EXPECT_FALSE(init.has_initial_mag_sigma_ut);
  // The absences matter as much as the values: a section that appeared here would change what the
  // defaults claim to provide.
  EXPECT_FALSE(p.has_metrics_configuration);
  const auto& reinit = p.reinitialization_parameters;
  EXPECT_EQ(reinit.max_invalid_mag_ratio_at_convergence, 0.5f);
  ASSERT_EQ(reinit.calibration_change_detection.detectors_count, 1u);
  EXPECT_EQ(reinit.calibration_change_detection.detectors[0].sensor_type, 3);
  EXPECT_EQ(reinit.calibration_change_detection.detectors[0].threshold, 0.1f);
  EXPECT_EQ(reinit.gyro_stillness.variance_half_width, 0.4f);
  EXPECT_EQ(reinit.gyro_sample_rate.max_period_s, 1.0f);
  EXPECT_EQ(p.model_verifier.accel_norm_deviation_threshold, 0.03f);
  EXPECT_EQ(p.calibration_mode_parameters_count, 0u);
  EXPECT_FALSE(p.has_saturation_threshold_parameters);
  EXPECT_TRUE(config.filter_flags.nominal_mag_model_flags.normalize_measurement);
  EXPECT_FALSE(config.filter_flags.nominal_mag_model_flags.has_model_type);
  EXPECT_TRUE(config.filter_flags.accel_model_flags.normalize_measurement);
  EXPECT_FALSE(config.filter_flags.accel_model_flags.has_create_model_verifier);
  EXPECT_FALSE(config.filter_flags.has_low_quality_mag_model_flags);
}

// With one of the seven fillable sections already present, the other six are filled, and the
// warnings must come in the order of the fill list.
TEST(FillUnsetFilterParametersTest, OnlyModelVerifierSetGivesSixWarningsInOrder) {
  const std::vector<uint8_t> bytes = ReadFixture("model_verifier_only");
  InertialEstimatorConfiguration config;
  ASSERT_TRUE(DecodeInertialEstimatorConfiguration(bytes.data(), bytes.size(), &config));
  FilterParameters& target = config.filter_configuration.filter_parameters;

  // Capture begins after the decode, so only lines written while filling are compared.
  ScopedLogCapture capture;
  FillUnsetFilterParameters(kDefaultConfigProto().filter_parameters, &target);
  EXPECT_THAT(Texts(capture),
              testing::ElementsAre(Warning("reinitialization_parameters"),
                                   Warning("attitude_estimate_initialization_parameters"),
                                   Warning("initial_state_uncertainties_parameters"),
                                   Warning("magnetic_anomaly_detection_threshol_parameters"),
                                   Warning("measurement_noise_parameters"),
                                   Warning("process_noise_parameters")));
  // The fixture's 0.05 differs from the default 0.03, so this would fail if the present section
  // were overwritten.
  EXPECT_EQ(target.model_verifier.accel_norm_deviation_threshold, 0.05f);
  EXPECT_TRUE(target.has_process_noise_parameters);
  EXPECT_EQ(target.reinitialization_parameters.gyro_stillness.min_stillness_score, 0.5f);
  // Filling neither copies these two sections nor warns about them, so they stay as the decode
  // left them.
  EXPECT_FALSE(target.has_metrics_configuration);
  EXPECT_FALSE(target.has_saturation_threshold_parameters);
}

// Runs in two steps on one target: first with nothing set, then with a section that is present but
// empty.
TEST(FillUnsetFilterParametersTest, EmptySectionsGetSevenWarningsAndPartialSectionsStay) {
  FilterParameters target = location_saltmere_steadmark_FilterParameters_init_zero;
  {
    // The block ends this capture before the next one starts, which keeps the seven lines out of
    // the second comparison.
    ScopedLogCapture capture;
    FillUnsetFilterParameters(kDefaultConfigProto().filter_parameters, &target);
    EXPECT_EQ(capture.entries().size(), 7u);
    EXPECT_EQ(capture.entries().back().text, Warning("model_verifier"));
  }
  // After the first fill all seven sections are present. This one is emptied but keeps its flag,
  // while model_verifier loses its flag, so exactly one warning is due.
  target.has_measurement_noise_parameters = true;
  target.measurement_noise_parameters = location_saltmere_steadmark_MeasurementNoiseParameters_init_zero;
  target.has_model_verifier = false;
  ScopedLogCapture capture;
  FillUnsetFilterParameters(kDefaultConfigProto().filter_parameters, &target);
  EXPECT_THAT(Texts(capture), testing::ElementsAre(Warning("model_verifier")));
  // The default for this field is 9.0, yet it stays absent: presence is judged for the section as
  // a whole, not field by field.
  EXPECT_FALSE(target.measurement_noise_parameters.has_meas_sigma_mag_ut);
}

TEST(SynchronizerConfigurationTest, ZeroOrAbsentFieldsKeepTheDefaults) {
  const std::vector<uint8_t> bytes = ReadFixture("timestamp_origin_zero");
  InertialEstimatorConfiguration config;
  ASSERT_TRUE(DecodeInertialEstimatorConfiguration(bytes.data(), bytes.size(), &config));
  // Confirms that the fixture carries an explicit 0. Were the field merely absent, the test would
  // miss the rule for present zeros.
  ASSERT_TRUE(config.synchronizer.has_timestamp_origin);
  EXPECT_EQ(config.synchronizer.timestamp_origin, 0u);

  const SynchronizerConfiguration effective =
      EffectiveSynchronizerConfiguration(config.synchronizer);
  // The received 0 gives way to the default origin 2, while the received timebase 2 replaces the
  // default 1.
  EXPECT_EQ(effective.timestamp_origin, 2u);
  EXPECT_EQ(effective.timebase_sensor, 2u);
  EXPECT_EQ(effective.accelerometer_interpolation_method, 1u);
  EXPECT_EQ(effective.other_interpolation_method, 1u);

  // A section with nothing set must give the plain defaults, timebase 1 and origin 2.
  const SynchronizerConfiguration none =
      EffectiveSynchronizerConfiguration(location_saltmere_steadmark_SynchronizerConfiguration_init_zero);
  EXPECT_EQ(none.timebase_sensor, 1u);
  EXPECT_EQ(none.timestamp_origin, 2u);
}

}  // namespace
}  // namespace estimator
}  // namespace motion
