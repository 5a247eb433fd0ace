// An in-situ calibrator: watches the raw samples of one sensor, keeps its own
// calibration record and tells its subscribers about every new estimate.
#ifndef MOTION_CALIBRATION_SENSOR_CALIBRATION_H_
#define MOTION_CALIBRATION_SENSOR_CALIBRATION_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "motion/calibration/calibration_type_flags.h"
#include "motion/common/calibration_data.h"
#include "motion/common/measurement_data.h"
#include "motion/common/temperature_sample.h"

namespace motion {
namespace calibration {

// Takes the calibrator's record and the parts the update carries.
using SensorCalCallback =
    std::function<void(const common::ThreeAxisCalibrationData&, CalibrationTypeFlags)>;

class SensorCal {
 public:
  explicit SensorCal(int32_t sensor_type) : calibration_(sensor_type) {}
  virtual ~SensorCal() = default;
  SensorCal(const SensorCal&) = delete;
  SensorCal& operator=(const SensorCal&) = delete;

  // One raw (uncalibrated) sample of any type.
  virtual void AddSample(const common::Sensor3Axis& sample) = 0;
  // Keeps the latest temperature.
  virtual void SetTemperature(const common::TemperatureSample& temperature);
  // A record of the calibrator's own sensor type replaces the own record;
  // records of other types are ignored.
  virtual void SetCalibration(const common::ThreeAxisCalibrationData& record);

  // False, with an error line, for an empty callback.
  bool RegisterCalibrationNotificationSubscriber(SensorCalCallback callback);

  const common::ThreeAxisCalibrationData& calibration() const { return calibration_; }
  const common::TemperatureSample& temperature() const { return temperature_; }
  int32_t calibration_source() const { return calibration_source_; }
  void set_calibration_source(int32_t source) { calibration_source_ = source; }

 protected:
  // Every subscriber, in registration order, with the own record and flags.
  void NotifySubscribers(CalibrationTypeFlags flags);

  common::ThreeAxisCalibrationData calibration_;
  common::TemperatureSample temperature_;
  int32_t calibration_source_ = common::kCalSourceInternal;

 private:
  std::vector<SensorCalCallback> subscribers_;
};

}  // namespace calibration
}  // namespace motion

#endif  // MOTION_CALIBRATION_SENSOR_CALIBRATION_H_
