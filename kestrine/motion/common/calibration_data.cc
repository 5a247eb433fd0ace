/*
 * Turns a received calibration message into a per-sensor record and corrects raw samples with it.
 * FromProto starts from the unset state, copies the plain fields, replaces unusable scale factors
 * or quaternions, and then derives the inverse matrix and unit rotation. The setters later change
 * one part at a time, but they share a single source value, so it names whoever wrote last. Apply
 * combines bias, matrix and rotation. Rotations are held as x, y, z, w vectors and become Eigen
 * quaternions only for arithmetic.
 */
#include "motion/common/calibration_data.h"

#include <cmath>

#include <Eigen/Geometry>
#include <Eigen/LU>

#include "motion/common/logging.h"

namespace motion {
namespace common {
namespace {

constexpr float kMinimumScaleFactor = 0.7f;
constexpr float kMinimumQuaternionNorm = 0.001f;

// Indexed by the source value, so the order must match CalibrationSource. A new source needs its
// name here and a larger kCalibrationSourceNameCount, or the lookup reports it as unknown.
const char* const kCalibrationSourceNames[kCalibrationSourceNameCount] = {
    "CAL_SOURCE_UNSPECIFIED", "CAL_SOURCE_SENSOR_HUB [deprecated]",
    "CAL_SOURCE_ROBOT",       "CAL_SOURCE_BATCH",
    "CAL_SOURCE_INITIALIZATION", "CAL_SOURCE_INTERNAL",
    "CAL_SOURCE_UNCAL_SENSOR",
};

// Eigen's four-argument constructor takes w first, while the stored vector has it last, hence the
// reordering.
Eigen::Quaternionf ToQuaternion(const Eigen::Vector4f& xyzw) {
  return Eigen::Quaternionf(xyzw[3], xyzw[0], xyzw[1], xyzw[2]);
}

Eigen::Vector4f FromQuaternion(const Eigen::Quaternionf& q) {
  return Eigen::Vector4f(q.x(), q.y(), q.z(), q.w());
}

}  // namespace

const char* CalibrationSourceName(int32_t source) {
  // FromProto stores the message's source unchecked, so out-of-range values can reach this lookup.
  if (source < 0 || source >= kCalibrationSourceNameCount) return "CAL_SOURCE_UNKNOWN";
  return kCalibrationSourceNames[source];
}

void ThreeAxisCalibrationData::Reset() {
  source_ = kCalSourceUnspecified;
  // Smaller is better, so infinity ranks behind any finite quality.
  quality_ = std::numeric_limits<float>::infinity();
  bias_timestamp_ns_ = kUnsetTimestampNs;
  scale_timestamp_ns_ = kUnsetTimestampNs;
  rotation_timestamp_ns_ = kUnsetTimestampNs;
  temperature_model_timestamp_ns_ = kUnsetTimestampNs;
  temperature_c_ = kUnsetTemperatureC;
  extra_value_ = 0.0f;
  bias_.setZero();
  // Identity matrix, identity rotation and zero bias together make Apply return its input
  // unchanged.
  scale_matrix_.setIdentity();
  inverse_scale_matrix_.setIdentity();
  rotation_ = Eigen::Vector4f(0.0f, 0.0f, 0.0f, 1.0f);
  temperature_model_.fill(0.0f);
  temperature_points_.clear();
}

ThreeAxisCalibrationData ThreeAxisCalibrationData::FromProto(
    const estimator::CalibrationProto& proto) {
  ThreeAxisCalibrationData data(proto.sensor_type);
  data.source_ = static_cast<int32_t>(proto.calibration_source);
  data.quality_ = proto.bias_quality;
  data.bias_timestamp_ns_ = proto.bias_timestamp_ns;
  data.scale_timestamp_ns_ = proto.scale_timestamp_ns;
  data.rotation_timestamp_ns_ = proto.rotation_timestamp_ns;
  data.extra_value_ = proto.extra_value;
  data.bias_ = Eigen::Vector3f(proto.bias_x, proto.bias_y, proto.bias_z);

  Eigen::Vector3f scale(proto.scale_x, proto.scale_y, proto.scale_z);
  // A NaN factor would poison every calibrated sample, so it counts as unset
  // like a factor below the minimum.
  if (!(scale.array() >= kMinimumScaleFactor).all() || !scale.allFinite()) {
    SM_LOG(VERBOSE) << "No scale factor specified, or scale factor < 0.7 factor as defined in "
                       "constants. Defaulting to unity scale factors.";
    // One bad factor resets all three: (1.1, 0.5, 0.9) becomes (1, 1, 1). The cross-axis terms
    // below are still taken from the message.
    scale.setOnes();
  }
  // The determinant of a lower triangular matrix is the product of its diagonal. Each factor is at
  // least 0.7 by now, so the cross-axis terms cannot make the matrix singular.
  Eigen::Matrix3f m = Eigen::Matrix3f::Zero();
  m(0, 0) = scale.x();
  m(1, 0) = proto.cross_axis_yx;
  m(1, 1) = scale.y();
  m(2, 0) = proto.cross_axis_zx;
  m(2, 1) = proto.cross_axis_zy;
  m(2, 2) = scale.z();
  data.scale_matrix_ = m;
  data.inverse_scale_matrix_ = m.inverse();

  Eigen::Vector4f rotation(proto.rotation_x, proto.rotation_y, proto.rotation_z,
                           proto.rotation_w);
  const float norm = rotation.norm();
  // The negated comparison also catches a NaN norm. An infinite norm passes it and needs the
  // second test, since normalizing such a vector would not give a unit quaternion.
  if (!(norm >= kMinimumQuaternionNorm) || !std::isfinite(norm)) {
    SM_LOG(VERBOSE) << "Calibration proto buffer set with invalid quaternion. Defaulting to "
                       "unit quaternion.";
    rotation = Eigen::Vector4f(0.0f, 0.0f, 0.0f, 1.0f);
  }
  data.rotation_ = rotation.normalized();
  data.temperature_c_ = proto.temperature_c;

  // Without the flag, the model timestamp stays at -1 and the point list stays empty, as the
  // constructor's Reset left them.
  if (proto.has_temperature_model) {
    const estimator::TemperatureModel& model = proto.temperature_model;
    data.temperature_model_ = {model.coefficient_1, model.coefficient_2, model.coefficient_3,
                               model.coefficient_4, model.coefficient_5, model.coefficient_6};
    data.temperature_model_timestamp_ns_ = model.timestamp_ns;
    for (pb_size_t i = 0; i < model.samples_count; ++i) {
      const estimator::TemperatureModelSample& sample = model.samples[i];
      TemperaturePoint point;
      point.values = Eigen::Vector3f(sample.value_x, sample.value_y, sample.value_z);
      point.temperature_c = sample.temperature_c;
      point.timestamp_ns = static_cast<int64_t>(sample.timestamp_ns);
      data.temperature_points_.push_back(point);
    }
  }
  return data;
}

// The conjugate equals the inverse only because rotation_ has unit length. With bias (1, 2, 3),
// matrix 2I and no rotation, (2, 2, 3) gives (2, 0, 0).
Eigen::Vector3f ThreeAxisCalibrationData::Apply(const Eigen::Vector3f& x) const {
  return ToQuaternion(rotation_).conjugate() * (scale_matrix_ * (x - bias_));
}

void ThreeAxisCalibrationData::SetBias(const Eigen::Vector3f& bias, int32_t source,
                                       int64_t timestamp_ns) {
  bias_ = bias;
  source_ = source;
  bias_timestamp_ns_ = timestamp_ns;
}

void ThreeAxisCalibrationData::SetScaleMatrix(const Eigen::Matrix3f& matrix, int32_t source,
                                              int64_t timestamp_ns) {
  scale_matrix_ = matrix;
  // Recomputed here so the two matrices never disagree; the caller must pass an invertible matrix.
  inverse_scale_matrix_ = matrix.inverse();
  source_ = source;
  scale_timestamp_ns_ = timestamp_ns;
}

void ThreeAxisCalibrationData::SetRotation(const Eigen::Matrix3f& rotation_matrix, int32_t source,
                                           int64_t timestamp_ns) {
  // The matrix is the inverse rotation (see GetRotationMatrix), so the stored
  // quaternion is the conjugate of the matrix's own.
  Eigen::Quaternionf q(rotation_matrix);
  rotation_ = FromQuaternion(q.conjugate().normalized());
  source_ = source;
  rotation_timestamp_ns_ = timestamp_ns;
}

// Returns the same rotation that Apply uses as its last step, and the form that SetRotation
// accepts, so a matrix survives the round trip up to rounding.
Eigen::Matrix3f ThreeAxisCalibrationData::GetRotationMatrix() const {
  return ToQuaternion(rotation_).conjugate().toRotationMatrix();
}

}  // namespace common
}  // namespace motion
