/*
 * Routes a calibration to the detector of its sensor type, held in a fixed array indexed by that
 * type. The constructor fills the array from the configuration, and Slot does the range check for
 * both adding and looking up.
 */
#include "motion/calibration/calibration_change_manager/calibration_change_manager.h"

#include "motion/common/logging.h"

namespace motion {
namespace calibration {

CalibrationChangeManager::CalibrationChangeManager(
    const estimator::CalibrationChangeDetectionParameters& entries) {
  for (pb_size_t i = 0; i < entries.detectors_count; ++i) {
    const estimator::CalibrationChangeDetectorConfiguration& entry = entries.detectors[i];
    if (AddDetector(entry.sensor_type, entry)) {
      SM_LOG(INFO) << "Created change detector for sensor type: " << entry.sensor_type;
    } else {
      SM_LOG(WARNING) << "The configuration proto has repeated the sensor type: "
                      << entry.sensor_type << ". The repeated entries will be ignored.";
    }
  }
}

// Returns the address of the slot, not the detector, so that callers can fill an empty slot and
// can tell an empty one from a type out of range.
std::unique_ptr<CalibrationChangeDetector>* CalibrationChangeManager::Slot(int32_t sensor_type) {
  // The check comes before the cast, which would turn a negative type into a huge index.
  if (sensor_type < 0 || sensor_type >= kSlotCount) {
    SM_LOG(ERROR) << ": array index out of range: " << sensor_type << ". Min is 0, max is "
                  << kSlotCount - 1;
    return nullptr;
  }
  return &detectors_[static_cast<size_t>(sensor_type)];
}

bool CalibrationChangeManager::AddDetector(
    int32_t sensor_type, const estimator::CalibrationChangeDetectorConfiguration& entry) {
  std::unique_ptr<CalibrationChangeDetector>* slot = Slot(sensor_type);
  if (slot == nullptr || *slot != nullptr) return false;
  *slot = std::make_unique<CalibrationChangeDetector>(entry.threshold);
  return true;
}

bool CalibrationChangeManager::OnCalibration(const common::ThreeAxisCalibrationData& record) {
  std::unique_ptr<CalibrationChangeDetector>* slot = Slot(record.sensor_type());
  if (slot == nullptr) return false;
  // A type within range but without a detector is not treated as an error: it gets a line at
  // another severity and never asks for a re-initialisation.
  if (*slot == nullptr) {
    SM_LOG(SEVERITY6) << "The sensor type: " << record.sensor_type()
                      << "is not included in the list of sensor types to be managed by this "
                         "object.";
    return false;
  }
  return (*slot)->OnCalibration(record);
}

bool CalibrationChangeManager::HasDetector(int32_t sensor_type) const {
  // Checks the range itself instead of calling Slot, so asking about type 9, say, returns false
  // without an error line.
  return sensor_type >= 0 && sensor_type < kSlotCount &&
         detectors_[static_cast<size_t>(sensor_type)] != nullptr;
}

}  // namespace calibration
}  // namespace motion
