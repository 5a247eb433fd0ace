// Tells whether a new calibration's bias moved far enough from the previous
// one of the same sensor to warrant a filter re-initialisation.
#ifndef MOTION_CALIBRATION_CALIBRATION_CHANGE_MANAGER_CALIBRATION_CHANGE_DETECTOR_H_
#define MOTION_CALIBRATION_CALIBRATION_CHANGE_MANAGER_CALIBRATION_CHANGE_DETECTOR_H_

#include "motion/common/calibration_data.h"

namespace motion {
namespace calibration {

class CalibrationChangeDetector {
 public:
  // threshold: largest per-axis bias change that is not significant, in the
  // sensor's bias unit.
  explicit CalibrationChangeDetector(float threshold) : threshold_(threshold) {}

  // Compares with the last record seen (at first a zero bias), remembers
  // record, and returns true (with a warning) when the change exceeds the
  // threshold.
  bool OnCalibration(const common::ThreeAxisCalibrationData& record);

  float threshold() const { return threshold_; }

 private:
  float threshold_;
  common::ThreeAxisCalibrationData last_;
};

}  // namespace calibration
}  // namespace motion

#endif  // MOTION_CALIBRATION_CALIBRATION_CHANGE_MANAGER_CALIBRATION_CHANGE_DETECTOR_H_
