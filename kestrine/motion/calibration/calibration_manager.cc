/*
 * Holds one calibration record per sensor type and merges incoming records into it. SetCalibration
 * picks the stored record and subscriber list by sensor type, copies the parts chosen by the
 * flags, then calls the subscribers with the merged result. The magnetometer path has an extra
 * gate that can refuse a record before anything is changed. GetCalibration hands out copies, so
 * callers cannot alter the stored state.
 */
#include "motion/calibration/calibration_manager.h"

#include <utility>

#include "motion/common/logging.h"
#include "motion/common/sensor_types.h"

namespace motion {
namespace calibration {
namespace {

// The range test relies on the three type constants being consecutive, 1 to 3.
bool IsCalibratedType(int32_t sensor_type) {
  return sensor_type >= common::kSensorTypeAccelerometer &&
         sensor_type <= common::kSensorTypeMagnetometer;
}

Eigen::Matrix3f Diagonal(const Eigen::Matrix3f& m) {
  return Eigen::Matrix3f(m.diagonal().asDiagonal());
}

// The diagonal cancels to exactly zero for finite values, so adding the Diagonal of one matrix to
// the OffDiagonal of another picks elements without rounding.
Eigen::Matrix3f OffDiagonal(const Eigen::Matrix3f& m) { return m - Diagonal(m); }

}  // namespace

bool IsValidSensorType(const common::Sensor3Axis& sample) {
  return IsCalibratedType(sample.sensor_type);
}

bool IsValidSensorType(const common::ThreeAxisCalibrationData& record) {
  return IsCalibratedType(record.sensor_type());
}

CalibrationManager::CalibrationManager()
    : accelerometer_(common::kSensorTypeAccelerometer),
      gyroscope_(common::kSensorTypeGyroscope),
      magnetometer_(common::kSensorTypeMagnetometer) {}

bool CalibrationManager::RegisterCalibrationNotificationSubscriber(int32_t sensor_type,
                                                                   CalibrationCallback callback) {
  // An empty std::function would throw when called from SetCalibration, so it is kept out of the
  // lists here.
  if (!callback) {
    SM_LOG(ERROR) << "[CalibrationManager]: Tried to register an empty callback "
                  << "with the calibration manager.";
    return false;
  }
  std::vector<CalibrationCallback>* list = nullptr;
  switch (sensor_type) {
    case common::kSensorTypeAccelerometer:
      list = &accelerometer_subscribers_;
      break;
    case common::kSensorTypeGyroscope:
      list = &gyroscope_subscribers_;
      break;
    case common::kSensorTypeMagnetometer:
      list = &magnetometer_subscribers_;
      break;
    default:
      SM_LOG(ERROR) << "[CalibrationManager]: Tried to register a callback "
                    << "for an invalid sensor type.";
      return false;
  }
  list->push_back(std::move(callback));
  return true;
}

bool CalibrationManager::SetCalibration(const common::ThreeAxisCalibrationData& record,
                                        CalibrationTypeFlags flags) {
  common::ThreeAxisCalibrationData* stored = nullptr;
  const std::vector<CalibrationCallback>* subscribers = nullptr;
  switch (record.sensor_type()) {
    case common::kSensorTypeAccelerometer:
      stored = &accelerometer_;
      subscribers = &accelerometer_subscribers_;
      break;
    case common::kSensorTypeGyroscope:
      stored = &gyroscope_;
      subscribers = &gyroscope_subscribers_;
      break;
    case common::kSensorTypeMagnetometer:
      // The pending flag is cleared by the first magnetometer record even while the restriction is
      // off. If the restriction is switched on after that, a record from a source other than
      // internal is refused at once, without a log line or notification.
      if (magnetometer_restricted_ && !first_magnetometer_calibration_pending_ &&
          record.source() != common::kCalSourceInternal) {
        return false;
      }
      first_magnetometer_calibration_pending_ = false;
      stored = &magnetometer_;
      subscribers = &magnetometer_subscribers_;
      break;
    default:
      SM_LOG(ERROR) << "[CalibrationManager]: Unknown sensor_type used in SetCalibration.";
      return false;
  }

  if (flags & kCalibrationTypeBias) {
    stored->SetBias(record.bias(), record.source(), record.bias_timestamp_ns());
  }
  const bool scale = (flags & kCalibrationTypeScaleFactors) != 0;
  const bool cross_axis = (flags & kCalibrationTypeCrossAxis) != 0;
  // Scale factors and cross-axis terms share one matrix, so the half not selected is taken from
  // the stored record. With a stored diagonal of 1.0 and yx of 0.1, a scale-only update with
  // diagonal 1.1 and yx 0.4 gives 1.1 and 0.1. The source and timestamp of the incoming record
  // then apply to the whole matrix.
  if (scale || cross_axis) {
    const Eigen::Matrix3f& incoming = record.scale_matrix();
    const Eigen::Matrix3f& current = stored->scale_matrix();
    const Eigen::Matrix3f merged = (scale ? Diagonal(incoming) : Diagonal(current)) +
                                   (cross_axis ? OffDiagonal(incoming) : OffDiagonal(current));
    stored->SetScaleMatrix(merged, record.source(), record.scale_timestamp_ns());
  }
  if (flags & kCalibrationTypeRotation) {
    stored->SetRotation(record.GetRotationMatrix(), record.source(),
                        record.rotation_timestamp_ns());
  }
  // Subscribers run in registration order, after all parts are merged, and also when the flags
  // selected nothing. They receive a reference to the stored record, so one that needs the values
  // later must copy them. A callback must not register another for the same sensor type, since
  // that could reallocate the vector being walked.
  for (const CalibrationCallback& callback : *subscribers) callback(*stored);
  return true;
}

common::ThreeAxisCalibrationData CalibrationManager::GetCalibration(int32_t sensor_type) const {
  switch (sensor_type) {
    case common::kSensorTypeAccelerometer:
      return accelerometer_;
    case common::kSensorTypeGyroscope:
      return gyroscope_;
    case common::kSensorTypeMagnetometer:
      return magnetometer_;
    default:
      SM_LOG(ERROR) << "[CalibrationManager]: Sensor Type specified or not "
                    << "found. Returning default calibration data structure.";
      return common::ThreeAxisCalibrationData();
  }
}

}  // namespace calibration
}  // namespace motion
