// The estimator's current calibration of accelerometer, gyroscope and
// magnetometer. Updates are merged part by part as their flags select, and
// every update is announced to the subscribers of its sensor type.
#ifndef MOTION_CALIBRATION_CALIBRATION_MANAGER_H_
#define MOTION_CALIBRATION_CALIBRATION_MANAGER_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "motion/calibration/calibration_type_flags.h"
#include "motion/common/calibration_data.h"
#include "motion/common/measurement_data.h"

namespace motion {
namespace calibration {

using CalibrationCallback = std::function<void(const common::ThreeAxisCalibrationData&)>;

// Sensor type 1, 2 or 3.
bool IsValidSensorType(const common::Sensor3Axis& sample);
bool IsValidSensorType(const common::ThreeAxisCalibrationData& record);

class CalibrationManager {
 public:
  CalibrationManager();

  // False, with an error line, for an empty callback or a type outside 1..3.
  bool RegisterCalibrationNotificationSubscriber(int32_t sensor_type, CalibrationCallback callback);

  // Merges the parts of record that flags select into the stored record of
  // its type and announces the result. True when a stored record was updated.
  bool SetCalibration(const common::ThreeAxisCalibrationData& record, CalibrationTypeFlags flags);

  // A copy of the stored record; a fresh record (with an error line) for a
  // type outside 1..3.
  common::ThreeAxisCalibrationData GetCalibration(int32_t sensor_type) const;

  // When on, only the first magnetometer calibration and later internal ones
  // are taken.
  void SetMagnetometerRestriction(bool restricted) { magnetometer_restricted_ = restricted; }

 private:
  common::ThreeAxisCalibrationData accelerometer_;
  common::ThreeAxisCalibrationData gyroscope_;
  common::ThreeAxisCalibrationData magnetometer_;
  std::vector<CalibrationCallback> accelerometer_subscribers_;
  std::vector<CalibrationCallback> gyroscope_subscribers_;
  std::vector<CalibrationCallback> magnetometer_subscribers_;
  bool magnetometer_restricted_ = false;
  bool first_magnetometer_calibration_pending_ = true;
};

}  // namespace calibration
}  // namespace motion

#endif  // MOTION_CALIBRATION_CALIBRATION_MANAGER_H_
