// The estimator's in-situ calibrators, one slot per calibrated sensor type.
// Samples, temperatures and known calibrations go to every present
// calibrator; only the magnetometer slot is ever filled.
#ifndef MOTION_CALIBRATION_INSITU_BATCH_CALIBRATION_H_
#define MOTION_CALIBRATION_INSITU_BATCH_CALIBRATION_H_

#include <cstdint>
#include <memory>

#include "motion/calibration/sensor_calibration.h"
#include "motion/estimator/configuration.h"

namespace motion {
namespace calibration {

// Values of magnetometer_calibration_mode that build a calibrator.
inline constexpr uint32_t kMagnetometerCalibrationKasa = 1;         // Kasa stages only
inline constexpr uint32_t kMagnetometerCalibrationKasaAndGyro = 3;  // plus the gyroscope stage

class InSituBatchCal {
 public:
  // No calibrators.
  InSituBatchCal() = default;
  explicit InSituBatchCal(const estimator::InSituCalibrationConfiguration& config);

  // Each present calibrator, in the order accelerometer, gyroscope, magnetometer.
  void AddSample(const common::Sensor3Axis& sample);
  void SetTemperature(const common::TemperatureSample& temperature);
  void SetTraceMetadata(const common::ThreeAxisCalibrationData& record);

  // False for a type outside 1..3 or an empty slot.
  bool RegisterCalibrationNotificationSubscriber(int32_t sensor_type, SensorCalCallback callback);

  // Null when the slot is empty.
  const SensorCal* calibrator(int32_t sensor_type) const;

 private:
  SensorCal* Slot(int32_t sensor_type) const;

  std::unique_ptr<SensorCal> accelerometer_;
  std::unique_ptr<SensorCal> gyroscope_;
  std::unique_ptr<SensorCal> magnetometer_;
};

}  // namespace calibration
}  // namespace motion

#endif  // MOTION_CALIBRATION_INSITU_BATCH_CALIBRATION_H_
