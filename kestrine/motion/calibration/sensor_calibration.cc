#include "motion/calibration/sensor_calibration.h"

#include <utility>

#include "motion/common/logging.h"

namespace motion {
namespace calibration {

void SensorCal::SetTemperature(const common::TemperatureSample& temperature) {
  temperature_ = temperature;
}

void SensorCal::SetCalibration(const common::ThreeAxisCalibrationData& record) {
  if (record.sensor_type() == calibration_.sensor_type()) calibration_ = record;
}

bool SensorCal::RegisterCalibrationNotificationSubscriber(SensorCalCallback callback) {
  if (!callback) {
    SM_LOG(ERROR) << "[SensorCal]: Tried to register an empty callback.";
    return false;
  }
  subscribers_.push_back(std::move(callback));
  return true;
}

void SensorCal::NotifySubscribers(CalibrationTypeFlags flags) {
  // A subscriber may register another one while it is being told, which can
  // move the list: call a copy, found by index.
  for (size_t i = 0; i < subscribers_.size(); ++i) {
    const SensorCalCallback callback = subscribers_[i];
    callback(calibration_, flags);
  }
}

}  // namespace calibration
}  // namespace motion
