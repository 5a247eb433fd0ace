// The calibration of one three-axis sensor as the estimator keeps it: bias,
// scale and cross-axis matrix, alignment rotation, a quality figure and
// temperature information, each timed part with its own timestamp.
#ifndef MOTION_COMMON_CALIBRATION_DATA_H_
#define MOTION_COMMON_CALIBRATION_DATA_H_

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include <Eigen/Core>

#include "motion/estimator/configuration.h"

namespace motion {
namespace common {

// Calibration sources (values of the record's source).
enum CalibrationSource : int32_t {
  kCalSourceUnspecified = 0,
  kCalSourceSensorHub = 1,  // deprecated
  kCalSourceRobot = 2,
  kCalSourceBatch = 3,
  kCalSourceInitialization = 4,
  kCalSourceInternal = 5,
  kCalSourceUncalSensor = 6,
};

inline constexpr int kCalibrationSourceNameCount = 7;

// The name of a source; "CAL_SOURCE_UNKNOWN" for a value outside 0..6.
const char* CalibrationSourceName(int32_t source);

inline constexpr int64_t kUnsetTimestampNs = -1;
inline constexpr float kUnsetTemperatureC = -274.0f;

// One point of the temperature model as received; stored, never applied.
struct TemperaturePoint {
  Eigen::Vector3f values = Eigen::Vector3f::Zero();
  float temperature_c = kUnsetTemperatureC;
  int64_t timestamp_ns = kUnsetTimestampNs;
};

// Invariant: inverse_scale_matrix() is the inverse of scale_matrix() and
// rotation() is a unit quaternion (x, y, z, w); both are kept by the setters,
// which are the only way to change those parts.
struct ThreeAxisCalibrationData {
 public:
  ThreeAxisCalibrationData() { Reset(); }
  explicit ThreeAxisCalibrationData(int32_t sensor_type) : sensor_type_(sensor_type) { Reset(); }

  // Every field back to its unset value; the sensor type stays.
  void Reset();

  // The record a received calibration message describes. Scale factors below
  // 0.7 (or not finite) fall back to unity, a quaternion of norm below 0.001
  // (or not finite) to the unit quaternion, each with one line.
  static ThreeAxisCalibrationData FromProto(const estimator::CalibrationProto& proto);

  // R(q)^-1 * M * (x - bias).
  Eigen::Vector3f Apply(const Eigen::Vector3f& x) const;

  void SetBias(const Eigen::Vector3f& bias, int32_t source, int64_t timestamp_ns);
  // Stores M and its inverse.
  void SetScaleMatrix(const Eigen::Matrix3f& matrix, int32_t source, int64_t timestamp_ns);
  // Takes a matrix in the form GetRotationMatrix returns.
  void SetRotation(const Eigen::Matrix3f& rotation_matrix, int32_t source, int64_t timestamp_ns);
  // The rotation matrix of the inverse of the stored quaternion.
  Eigen::Matrix3f GetRotationMatrix() const;
  void SetQuality(float quality) { quality_ = quality; }

  int32_t source() const { return source_; }
  int32_t sensor_type() const { return sensor_type_; }
  float quality() const { return quality_; }
  int64_t bias_timestamp_ns() const { return bias_timestamp_ns_; }
  int64_t scale_timestamp_ns() const { return scale_timestamp_ns_; }
  int64_t rotation_timestamp_ns() const { return rotation_timestamp_ns_; }
  int64_t temperature_model_timestamp_ns() const { return temperature_model_timestamp_ns_; }
  float temperature_c() const { return temperature_c_; }
  float extra_value() const { return extra_value_; }
  const Eigen::Vector3f& bias() const { return bias_; }
  const Eigen::Matrix3f& scale_matrix() const { return scale_matrix_; }
  const Eigen::Matrix3f& inverse_scale_matrix() const { return inverse_scale_matrix_; }
  const Eigen::Vector4f& rotation() const { return rotation_; }  // x, y, z, w
  const std::array<float, 6>& temperature_model() const { return temperature_model_; }
  const std::vector<TemperaturePoint>& temperature_points() const { return temperature_points_; }

 private:
  int32_t source_ = kCalSourceUnspecified;
  int32_t sensor_type_ = 0;
  float quality_ = std::numeric_limits<float>::infinity();  // smaller is better
  int64_t bias_timestamp_ns_ = kUnsetTimestampNs;
  int64_t scale_timestamp_ns_ = kUnsetTimestampNs;
  int64_t rotation_timestamp_ns_ = kUnsetTimestampNs;
  int64_t temperature_model_timestamp_ns_ = kUnsetTimestampNs;
  float temperature_c_ = kUnsetTemperatureC;
  float extra_value_ = 0.0f;
  Eigen::Vector3f bias_ = Eigen::Vector3f::Zero();  // sensor unit
  // Diagonal: scale factors; below it the cross-axis terms yx, zx, zy.
  Eigen::Matrix3f scale_matrix_ = Eigen::Matrix3f::Identity();
  Eigen::Matrix3f inverse_scale_matrix_ = Eigen::Matrix3f::Identity();
  Eigen::Vector4f rotation_ = Eigen::Vector4f(0.0f, 0.0f, 0.0f, 1.0f);
  std::array<float, 6> temperature_model_{};
  std::vector<TemperaturePoint> temperature_points_;
};

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_CALIBRATION_DATA_H_
