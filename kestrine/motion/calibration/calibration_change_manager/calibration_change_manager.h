// One calibration change detector per configured sensor type; the filter asks
// it whether a new calibration should re-initialise it.
#ifndef MOTION_CALIBRATION_CALIBRATION_CHANGE_MANAGER_CALIBRATION_CHANGE_MANAGER_H_
#define MOTION_CALIBRATION_CALIBRATION_CHANGE_MANAGER_CALIBRATION_CHANGE_MANAGER_H_

#include <array>
#include <cstdint>
#include <memory>

#include "motion/calibration/calibration_change_manager/calibration_change_detector.h"
#include "motion/common/calibration_data.h"
#include "motion/estimator/configuration.h"

namespace motion {
namespace calibration {

class CalibrationChangeManager {
 public:
  static constexpr int kSlotCount = 9;  // sensor types 0..8

  // One detector per entry; a repeated sensor type keeps the first entry.
  explicit CalibrationChangeManager(const estimator::CalibrationChangeDetectionParameters& entries);

  // False for a type outside 0..8 (error line) or one that has a detector.
  bool AddDetector(int32_t sensor_type, const estimator::CalibrationChangeDetectorConfiguration& entry);

  // The verdict of the record's detector; false when its type has none.
  bool OnCalibration(const common::ThreeAxisCalibrationData& record);

  bool HasDetector(int32_t sensor_type) const;

 private:
  // The slot of sensor_type, or null with the range error line.
  std::unique_ptr<CalibrationChangeDetector>* Slot(int32_t sensor_type);

  std::array<std::unique_ptr<CalibrationChangeDetector>, kSlotCount> detectors_;
};

}  // namespace calibration
}  // namespace motion

#endif  // MOTION_CALIBRATION_CALIBRATION_CHANGE_MANAGER_CALIBRATION_CHANGE_MANAGER_H_
