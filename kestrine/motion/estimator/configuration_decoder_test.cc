/*
 * Checks both decoders against serialized fixtures and small handmade buffers. Successful cases
 * compare presence flags, list counts and values with what the fixture encodes. Refused cases also
 * capture the log and require exactly the error line that belongs to the decoder called. Together
 * they pin down the difference between an empty buffer, which decodes, and a null one, which does
 * not.
 */
#include "motion/estimator/configuration_decoder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/estimator/configuration_test_util.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace estimator {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

const LogEntry kConfigError{VELMORA_LOG_ERROR, "stead-mark",
                            "Error parsing online estimator config."};
const LogEntry kMetadataError{VELMORA_LOG_ERROR, "stead-mark",
                              "Failed to parse inertial_trace_metadata proto"};

// A configuration with every field absent, to compare decoded records with.
bool IsAllAbsent(const InertialEstimatorConfiguration& c) {
  // Looks only at the five top-level presence flags. Values inside a section carry no meaning
  // while its flag is false, so they are not compared.
  return !c.has_filter_configuration && !c.has_synchronizer && !c.has_in_situ_calibration &&
         !c.has_platform_calibration && !c.has_delay_buffer;
}

TEST(ConfigurationDecoderTest, EmptyBufferGivesAllAbsentConfiguration) {
  ScopedLogCapture capture;
  InertialEstimatorConfiguration config;
  std::memset(&config, 0xA5, sizeof(config));  // decoding must not rely on the caller
  // The pointer has to be non-null even for size 0, because the decoder refuses null before it
  // looks at the size.
  const uint8_t byte = 0;
  ASSERT_TRUE(DecodeInertialEstimatorConfiguration(&byte, 0, &config));
  EXPECT_TRUE(IsAllAbsent(config));
  // A successful decode must stay silent; the error line is reserved for refusals.
  EXPECT_TRUE(capture.entries().empty());
}

// Samples at least one value from each top-level section, and mixes set fields with deliberately
// absent ones so that a decoder marking everything present would fail too.
TEST(ConfigurationDecoderTest, FullConfigurationDecodesEverySection) {
  const std::vector<uint8_t> bytes = ReadFixture("full_configuration");
  ASSERT_FALSE(bytes.empty());
  InertialEstimatorConfiguration config;
  ASSERT_TRUE(DecodeInertialEstimatorConfiguration(bytes.data(), bytes.size(), &config));

  ASSERT_TRUE(config.has_filter_configuration);
  const InertialNavigationFilterConfiguration& filter = config.filter_configuration;
  EXPECT_EQ(filter.attitude_correction_mode, 2u);
  EXPECT_TRUE(filter.has_unused_mode_2);
  EXPECT_FALSE(filter.has_unused_mode_3);
  EXPECT_EQ(filter.dynamics_model_type, 3u);
  const FilterParameters& p = filter.filter_parameters;
  EXPECT_EQ(p.initial_state_uncertainties_parameters.position_x, 1.5);
  // An absent field is told from a zero one by its has_ flag alone, so the flag is what gets
  // tested here.
  EXPECT_FALSE(p.initial_state_uncertainties_parameters.has_position_y);
  EXPECT_EQ(p.initial_state_uncertainties_parameters.accel_bias_z, 0.25);
  EXPECT_FALSE(p.has_process_noise_parameters);
  EXPECT_EQ(p.measurement_noise_parameters.meas_sigma_mag_ut, 12.5f);
  // The expected value, 5000000000, is above the 32-bit limit of 4294967296, so a timeout narrowed
  // to 32 bits would not match.
  EXPECT_EQ(p.attitude_estimate_initialization_parameters.initialization_timeout_ns,
            5000000000LL);
  ASSERT_EQ(p.metrics_configuration.convergence_metrics_count, 1u);
  EXPECT_EQ(p.metrics_configuration.convergence_metrics[0].window_size, 50);
  EXPECT_EQ(p.metrics_configuration.convergence_metrics[0].threshold_percent, 1.5);
  ASSERT_EQ(p.metrics_configuration.nis_statistics_count, 1u);
  EXPECT_TRUE(p.metrics_configuration.nis_statistics[0].track_invalid_durations);
  const auto& detectors = p.reinitialization_parameters.calibration_change_detection;
  ASSERT_EQ(detectors.detectors_count, 2u);
  EXPECT_EQ(detectors.detectors[1].sensor_type, 2);
  EXPECT_FALSE(p.reinitialization_parameters.has_gyro_stillness);
  // Repeated fields have a count instead of a has_ flag; a count of 0 is how an absent list shows.
  EXPECT_EQ(p.calibration_mode_parameters_count, 0u);
  ASSERT_TRUE(p.has_saturation_threshold_parameters);
  EXPECT_EQ(p.saturation_threshold_parameters.magnetometer_threshold, 4900.0f);
  EXPECT_EQ(filter.filter_flags.nominal_mag_model_flags.model_type, 1u);
  EXPECT_FALSE(filter.filter_flags.has_accel_model_flags);
  EXPECT_TRUE(filter.filter_flags.low_quality_mag_model_flags.model_verifier_enabled);

  EXPECT_EQ(config.synchronizer.timebase_sensor, 2u);
  EXPECT_EQ(config.synchronizer.timestamp_origin, 1u);
  EXPECT_EQ(config.in_situ_calibration.magnetometer_calibration_mode, 3u);
  EXPECT_EQ(config.platform_calibration.calibration_selection.calibration_selection_mode, 2u);
  // A negative value checks that the field keeps its sign through the decode.
  EXPECT_EQ(config.platform_calibration.unused_settings.unused_value_2, -1);
  EXPECT_TRUE(config.delay_buffer.enabled);
  EXPECT_EQ(config.delay_buffer.delay_ns, 250000000);
}

// The list is stored in a fixed-size array with room for four entries. nanopb treats a fifth as an
// error instead of dropping it, so one surplus entry costs the whole configuration.
TEST(ConfigurationDecoderTest, FourCalibrationModesFitFiveFailTheWholeDecode) {
  InertialEstimatorConfiguration config;
  const std::vector<uint8_t> four = ReadFixture("four_calibration_modes");
  ASSERT_TRUE(DecodeInertialEstimatorConfiguration(four.data(), four.size(), &config));
  ASSERT_EQ(config.filter_configuration.filter_parameters.calibration_mode_parameters_count, 4u);
  EXPECT_EQ(config.filter_configuration.filter_parameters.calibration_mode_parameters[2]
                .calibration_mode,
            2u);

  // Capture starts only now, so the single expected line can come only from the five-entry decode.
  ScopedLogCapture capture;
  const std::vector<uint8_t> five = ReadFixture("five_calibration_modes");
  // ReadFixture gives an empty vector when the file cannot be opened. Its data() may be null,
  // which is refused as well, so without this check a missing fixture could pass for an over-full
  // list.
  ASSERT_FALSE(five.empty());
  EXPECT_FALSE(DecodeInertialEstimatorConfiguration(five.data(), five.size(), &config));
  EXPECT_THAT(capture.entries(), testing::ElementsAre(kConfigError));
}

TEST(ConfigurationDecoderTest, UnknownFieldsAreSkipped) {
  std::vector<uint8_t> bytes = ReadFixture("full_configuration");
  // Field 99 varint, field 100 length-delimited and field 6 fixed32: none is known here.
  const uint8_t unknown[] = {0x98, 0x06, 0x2A, 0xA2, 0x06, 0x02, 0x01, 0x02, 0x35, 1, 2, 3, 4};
  // With the unknown fields in front, the decoder has to step over them to reach the known ones.
  // Had it stopped or lost its place there, the values checked below would be missing.
  bytes.insert(bytes.begin(), std::begin(unknown), std::end(unknown));
  InertialEstimatorConfiguration config;
  ASSERT_TRUE(DecodeInertialEstimatorConfiguration(bytes.data(), bytes.size(), &config));
  EXPECT_TRUE(config.delay_buffer.enabled);
  EXPECT_EQ(config.filter_configuration.dynamics_model_type, 3u);
}

TEST(ConfigurationDecoderTest, BadBuffersAreRefusedWithTheErrorLine) {
  const std::vector<uint8_t> full = ReadFixture("full_configuration");
  ASSERT_GT(full.size(), 10u);
  // Losing the last three bytes should leave the final field incomplete. The size check above
  // keeps the end iterator well inside the buffer.
  const std::vector<uint8_t> truncated(full.begin(), full.end() - 3);
  const std::vector<uint8_t> bad_wire_type = {0x0F};           // field 1, wire type 7
  const std::vector<uint8_t> endless_varint(12, 0xFF);         // varint never ends
  // The length prefix claims more payload than the bytes that follow it.
  const std::vector<uint8_t> overlong_length = {0x0A, 0x7F, 0x08, 0x01};
  for (const std::vector<uint8_t>* bytes :
       {&truncated, &bad_wire_type, &endless_varint, &overlong_length}) {
    // A new capture for each buffer ties exactly one error line to each refusal, so a silent
    // failure cannot be hidden by a doubled line elsewhere.
    ScopedLogCapture capture;
    InertialEstimatorConfiguration config;
    EXPECT_FALSE(DecodeInertialEstimatorConfiguration(bytes->data(), bytes->size(), &config));
    EXPECT_THAT(capture.entries(), testing::ElementsAre(kConfigError));
  }
}

TEST(ConfigurationDecoderTest, NullBufferIsADecodeFailure) {
  ScopedLogCapture capture;
  InertialEstimatorConfiguration config;
  // Size 0 does not excuse a null pointer: the same size with a valid pointer decodes to an
  // all-absent configuration.
  EXPECT_FALSE(DecodeInertialEstimatorConfiguration(nullptr, 0, &config));
  EXPECT_FALSE(DecodeInertialEstimatorConfiguration(nullptr, 16, &config));
  InertialTraceMetadata metadata;
  EXPECT_FALSE(DecodeInertialTraceMetadata(nullptr, 4, &metadata));
  // The lines must appear in call order, two from the configuration decoder and then one from the
  // metadata decoder.
  EXPECT_THAT(capture.entries(), testing::ElementsAre(kConfigError, kConfigError, kMetadataError));
}

TEST(TraceMetadataDecoderTest, DecodesFieldAndCalibrations) {
  const std::vector<uint8_t> bytes = ReadFixture("trace_metadata");
  InertialTraceMetadata metadata;
  ASSERT_TRUE(DecodeInertialTraceMetadata(bytes.data(), bytes.size(), &metadata));
  EXPECT_EQ(metadata.gravity, 9.80665);
  EXPECT_EQ(metadata.magnetic_field.inclination_rad, 1.1);
  EXPECT_EQ(metadata.magnetic_field.declination_rad, -0.05);
  ASSERT_EQ(metadata.calibrations_count, 2u);
  const CalibrationProto& mag = metadata.calibrations[0];
  EXPECT_EQ(mag.calibration_source, 3u);
  // Infinity is a legal float on the wire and has to arrive unchanged, not be refused or clamped.
  EXPECT_EQ(mag.bias_quality, std::numeric_limits<float>::infinity());
  EXPECT_EQ(mag.bias_timestamp_ns, 123456789012LL);
  EXPECT_EQ(mag.bias_y, -2.5f);
  EXPECT_FALSE(mag.has_scale_x);
  ASSERT_EQ(mag.temperature_model.samples_count, 2u);
  // This is 2^64 - 1, the largest uint64_t, so a signed or narrower timestamp field would be
  // caught.
  EXPECT_EQ(mag.temperature_model.samples[0].timestamp_ns, 18446744073709551615ULL);
  EXPECT_EQ(mag.temperature_model.samples[1].value_y, 2.0f);
  EXPECT_EQ(metadata.calibrations[1].scale_x, 1.01f);
}

// Covers two list overflows, one at the top level and one nested inside a calibration's
// temperature model, plus a field that ends early. The nested overflow has to fail the outer
// decode as well.
TEST(TraceMetadataDecoderTest, OverFullListsAndGarbageAreRefused) {
  const std::vector<uint8_t> five = ReadFixture("trace_metadata_five_calibrations");
  const std::vector<uint8_t> samples = ReadFixture("trace_metadata_41_temperature_samples");
  const std::vector<uint8_t> garbage = {0x11, 0x01, 0x02};  // double cut short
  for (const std::vector<uint8_t>* bytes : {&five, &samples, &garbage}) {
    ASSERT_FALSE(bytes->empty());
    ScopedLogCapture capture;
    InertialTraceMetadata metadata;
    EXPECT_FALSE(DecodeInertialTraceMetadata(bytes->data(), bytes->size(), &metadata));
    EXPECT_THAT(capture.entries(), testing::ElementsAre(kMetadataError));
  }
}

}  // namespace
}  // namespace estimator
}  // namespace motion
