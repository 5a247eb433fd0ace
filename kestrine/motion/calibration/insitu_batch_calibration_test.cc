/*
 * Checks which magnetometer calibrator each configuration mode yields, and that samples,
 * temperatures, known calibrations and subscriptions reach it. The end-to-end test feeds a
 * simulated rotating device with a known bias and expects that bias back. Batches without
 * calibrators are used alongside to show that calls on empty slots do no harm.
 */
#include "motion/calibration/insitu_batch_calibration.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motion/calibration/insitu_sensor_calibration_mag_sensorhub.h"
#include "motion/calibration/rotating_device_test_util.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace calibration {
namespace {

using common::ThreeAxisCalibrationData;
using insitu_testing::RotatingDevice;
using velmora_testing::ScopedLogCapture;

// The braces zero the other fields, so the mode alone decides what the batch builds.
estimator::InSituCalibrationConfiguration Section(uint32_t mode) {
  estimator::InSituCalibrationConfiguration section{};
  section.has_magnetometer_calibration_mode = true;
  section.magnetometer_calibration_mode = mode;
  return section;
}

// A callback that is not empty, so that a false result from registration can be put down to the
// slot.
void Ignore(const ThreeAxisCalibrationData&, CalibrationTypeFlags) {}

TEST(InSituBatchCalTest, ModeChoosesTheMagnetometerCalibrator) {
  struct Case {
    uint32_t mode;
    bool calibrator;
    bool mag_gyro;
  };
  // 2 and 0xffffffff contain bits of the accepted modes and still build nothing, which pins the
  // comparison to the exact values 1 and 3.
  const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, false},
                        {3, true, true},   {4, false, false}, {0xffffffffu, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const InSituBatchCal batch(Section(c.mode));
    EXPECT_EQ(batch.calibrator(1), nullptr);
    EXPECT_EQ(batch.calibrator(2), nullptr);
    // The cast gives null both for an empty slot and for a calibrator of another class, so the
    // check after it covers presence and type together.
    const auto* hub = dynamic_cast<const SensorCalMagSensorHub*>(batch.calibrator(3));
    ASSERT_EQ(hub != nullptr, c.calibrator);
    // Modes without a calibrator have no stages to look at.
    if (hub == nullptr) continue;
    EXPECT_EQ(hub->stages().mag_gyro, c.mag_gyro);
    EXPECT_TRUE(hub->stages().magnetization);
    EXPECT_FALSE(hub->stages().sphere_fit);
    EXPECT_EQ(hub->calibration_source(), common::kCalSourceInternal);
  }
}

TEST(InSituBatchCalTest, SubscribersOnlyOnFilledSlots) {
  InSituBatchCal batch(Section(3));
  InSituBatchCal empty;
  for (int32_t type : {0, 1, 2, 3, 4, -1}) {
    SCOPED_TRACE(type);
    // Even in mode 3, which uses gyroscope samples, type 2 has no slot of its own and takes no
    // subscriber.
    EXPECT_EQ(batch.RegisterCalibrationNotificationSubscriber(type, Ignore), type == 3);
    EXPECT_FALSE(empty.RegisterCalibrationNotificationSubscriber(type, Ignore));
  }
  ScopedLogCapture capture;
  // The slot is filled, so nullptr turns into an empty callback that gets as far as the
  // calibrator, which refuses it with its own message.
  EXPECT_FALSE(batch.RegisterCalibrationNotificationSubscriber(3, nullptr));
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].text, "[SensorCal]: Tried to register an empty callback.");
  EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_ERROR);
}

TEST(InSituBatchCalTest, SamplesReachTheCalibratorAndEstimatesItsSubscribers) {
  InSituBatchCal batch(Section(1));
  std::vector<CalibrationTypeFlags> flags;
  // Both subscribers write to this list, the first 1 and the second 2, so it records the order in
  // which they are called.
  std::vector<int> order;
  ASSERT_TRUE(batch.RegisterCalibrationNotificationSubscriber(
      3, [&](const ThreeAxisCalibrationData& record, CalibrationTypeFlags f) {
        EXPECT_EQ(record.sensor_type(), 3);
        flags.push_back(f);
        order.push_back(1);
      }));
  ASSERT_TRUE(batch.RegisterCalibrationNotificationSubscriber(
      3, [&](const ThreeAxisCalibrationData&, CalibrationTypeFlags) { order.push_back(2); }));
  RotatingDevice device(Eigen::Matrix3d::Identity(), Eigen::Vector3d(5.0, 6.0, -4.0), 0.05, 3);
  for (int k = 0; k < 200; ++k) {
    device.Step(0.02);
    // Accelerometer samples are mixed in although the calibrator has no use for them; they must
    // not disturb the estimate.
    batch.AddSample(RotatingDevice::Sample(1, Eigen::Vector3d(0.0, 0.0, 9.8), device.time_ns()));
    batch.AddSample(device.Magnetometer());
  }
  ASSERT_FALSE(flags.empty());
  // Mode 1 runs without a sphere fit, so the first estimate announces a bias and no matrix parts.
  EXPECT_EQ(flags.front(), kCalibrationTypeBias);
  // The device was given a bias of (5, 6, -4), and the estimate may miss it by less than 0.5 in
  // total length.
  EXPECT_LT((batch.calibrator(3)->calibration().bias() - Eigen::Vector3f(5.0f, 6.0f, -4.0f)).norm(),
            0.5f);
  // Two subscribers per estimate: three estimates, for example, would leave six entries.
  ASSERT_EQ(order.size(), 2 * flags.size());
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 2);
}

TEST(InSituBatchCalTest, TraceMetadataAndTemperatureReachTheCalibrator) {
  InSituBatchCal batch(Section(3));
  ThreeAxisCalibrationData gyro(2);
  gyro.SetBias(Eigen::Vector3f(0.1f, 0.2f, 0.3f), common::kCalSourceBatch, 10);
  batch.SetTraceMetadata(gyro);  // another sensor's record: ignored
  EXPECT_EQ(batch.calibrator(3)->calibration().bias(), Eigen::Vector3f::Zero());
  // The quality is still the one set at construction, so the gyroscope record changed neither bias
  // nor quality.
  EXPECT_EQ(batch.calibrator(3)->calibration().quality(), kMagCalNoQuality);

  ThreeAxisCalibrationData mag(3);
  mag.SetBias(Eigen::Vector3f(4.0f, 5.0f, 6.0f), common::kCalSourceBatch, 20);
  mag.SetQuality(2.0f);
  batch.SetTraceMetadata(mag);
  const ThreeAxisCalibrationData& own = batch.calibrator(3)->calibration();
  EXPECT_EQ(own.bias(), Eigen::Vector3f(4.0f, 5.0f, 6.0f));
  // A record handed in keeps its own source; the internal source configured for the calibrator
  // marks the estimates it makes itself.
  EXPECT_EQ(own.source(), common::kCalSourceBatch);
  EXPECT_EQ(own.bias_timestamp_ns(), 20);
  EXPECT_EQ(own.quality(), 2.0f);

  common::TemperatureSample temperature;
  temperature.first_word = 7;
  temperature.temperature_c = 31.5f;
  temperature.timestamp_ns = 99;
  batch.SetTemperature(temperature);
  EXPECT_EQ(batch.calibrator(3)->temperature().temperature_c, 31.5f);
  EXPECT_EQ(batch.calibrator(3)->temperature().timestamp_ns, 99);

  // Nothing to hand on to without calibrators.
  InSituBatchCal empty;
  empty.SetTraceMetadata(mag);
  empty.SetTemperature(temperature);
  empty.AddSample(RotatingDevice::Sample(3, Eigen::Vector3d(1.0, 2.0, 3.0), 5));
}

}  // namespace
}  // namespace calibration
}  // namespace motion
