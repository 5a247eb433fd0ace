/*
 * Chooses the in-situ calibrators from the configuration and passes samples, temperatures and
 * known calibrations on to those that exist. Empty slots are null pointers, which the forwarding
 * loops skip and which make registration fail. The calibrators are owned here; callers get bare
 * pointers that last as long as this object.
 */
#include "motion/calibration/insitu_batch_calibration.h"

#include <utility>

#include "motion/calibration/insitu_sensor_calibration_mag_sensorhub.h"
#include "motion/common/sensor_types.h"

namespace motion {
namespace calibration {

InSituBatchCal::InSituBatchCal(const estimator::InSituCalibrationConfiguration& config) {
  const uint32_t mode = config.magnetometer_calibration_mode;
  // Modes are compared as whole values and not as bits, so 2 builds nothing although 3 does.
  if (mode != kMagnetometerCalibrationKasa && mode != kMagnetometerCalibrationKasaAndGyro) return;
  MagSensorHubStages stages;
  stages.mag_gyro = mode == kMagnetometerCalibrationKasaAndGyro;
  stages.magnetization = true;
  // With the sphere fit off, the estimates of this calibrator update the bias but not the scale
  // matrix.
  stages.sphere_fit = false;
  magnetometer_ = std::make_unique<SensorCalMagSensorHub>(stages);
  magnetometer_->set_calibration_source(common::kCalSourceInternal);
}

void InSituBatchCal::AddSample(const common::Sensor3Axis& sample) {
  for (SensorCal* cal : {accelerometer_.get(), gyroscope_.get(), magnetometer_.get()}) {
    if (cal != nullptr) cal->AddSample(sample);
  }
}

void InSituBatchCal::SetTemperature(const common::TemperatureSample& temperature) {
  for (SensorCal* cal : {accelerometer_.get(), gyroscope_.get(), magnetometer_.get()}) {
    if (cal != nullptr) cal->SetTemperature(temperature);
  }
}

void InSituBatchCal::SetTraceMetadata(const common::ThreeAxisCalibrationData& record) {
  for (SensorCal* cal : {accelerometer_.get(), gyroscope_.get(), magnetometer_.get()}) {
    // The record is offered whatever its type; choosing the matching one is left to the
    // calibrator.
    if (cal != nullptr) cal->SetCalibration(record);
  }
}

bool InSituBatchCal::RegisterCalibrationNotificationSubscriber(int32_t sensor_type,
                                                               SensorCalCallback callback) {
  SensorCal* cal = Slot(sensor_type);
  // An empty slot ends the expression before the callback is moved from.
  return cal != nullptr && cal->RegisterCalibrationNotificationSubscriber(std::move(callback));
}

const SensorCal* InSituBatchCal::calibrator(int32_t sensor_type) const { return Slot(sensor_type); }

// A const method can return a mutable pointer here because unique_ptr does not pass constness on
// to its target; calibrator() adds the const back.
SensorCal* InSituBatchCal::Slot(int32_t sensor_type) const {
  switch (sensor_type) {
    case common::kSensorTypeAccelerometer:
      return accelerometer_.get();
    case common::kSensorTypeGyroscope:
      return gyroscope_.get();
    case common::kSensorTypeMagnetometer:
      return magnetometer_.get();
    default:
      return nullptr;
  }
}

}  // namespace calibration
}  // namespace motion
