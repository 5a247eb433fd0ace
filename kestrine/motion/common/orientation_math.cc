/*
 * Builds the rotation from the navigation frame to the body frame out of measured directions. The
 * entry points first reject vectors too short to carry a direction, then pair the accelerometer
 * with the navigation z axis and a second direction with a reference field, and leave the rest to
 * the TRIAD method. With no magnetometer, a device axis stands in for the second direction.
 */
#include "motion/common/orientation_math.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

#include "motion/common/logging.h"

namespace motion {
namespace common {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

// Testing for norm >= limit, not norm < limit, also sends NaN to the error path.
bool IsValidVector(const Eigen::Vector3f& v, const char* what) {
  const float norm = v.norm();
  if (norm >= kMinValidVectorNorm) return true;
  SM_LOG(ERROR) << what << " measurement with invalid norm of " << norm
              << " passed to attitude initialization." << "  Must be >= " << kMinValidVectorNorm
              << ".";
  return false;
}

// Builds an orthonormal frame whose first column is p exactly; q only fixes the turn about p. The
// negated comparison also refuses NaN.
bool TriadFrame(const Eigen::Vector3f& p, const Eigen::Vector3f& q, Eigen::Matrix3f* frame) {
  const Eigen::Vector3f t2 = p.cross(q);
  if (!(t2.norm() >= p.norm() * q.norm() * kTriadMinSineAngle)) {
    SM_LOG(SEVERITY6) << "Triad rotation algorithm applied with parallel vectors"
                    << " (angle<v1, v2> less than minimum of " << 4.98758 << " degrees).";
    return false;
  }
  const Eigen::Vector3f t3 = p.cross(t2);
  frame->col(0) = p.normalized();
  frame->col(1) = t2.normalized();
  frame->col(2) = t3.normalized();
  return true;
}

}  // namespace

bool IsValidAccelerometerVector(const Eigen::Vector3f& accel) {
  return IsValidVector(accel, "Accelerometer");
}

bool IsValidMagnetometerVector(const Eigen::Vector3f& mag) {
  return IsValidVector(mag, "Magnetometer");
}

// Both frames are orthonormal, so the transpose of the reference frame is its inverse. The primary
// pair is matched exactly, and any disagreement between the pairs falls on the secondary. B_R_G is
// untouched on failure.
bool TriadRotation(const Eigen::Vector3f& reference_primary, const Eigen::Vector3f& body_primary,
                   const Eigen::Vector3f& reference_secondary,
                   const Eigen::Vector3f& body_secondary, Eigen::Matrix3f* B_R_G) {
  Eigen::Matrix3f t_ref, t_body;
  if (!TriadFrame(reference_primary, reference_secondary, &t_ref)) return false;
  if (!TriadFrame(body_primary, body_secondary, &t_body)) return false;
  *B_R_G = t_body * t_ref.transpose();
  return true;
}

bool ComputeAttitudeFromAccelMag(const Eigen::Vector3f& accel, const Eigen::Vector3f& mag,
                                 const Eigen::Vector3f& reference_field,
                                 Eigen::Matrix3f* B_R_G) {
  if (!IsValidAccelerometerVector(accel) || !IsValidMagnetometerVector(mag)) return false;
  return TriadRotation(Eigen::Vector3f::UnitZ(), accel.normalized(), reference_field.normalized(),
                       mag.normalized(), B_R_G);
}

// The reference gets the measured field's horizontal and vertical parts, so both pairs fit
// exactly. For a = (0, 0, 1) and m = (0, 0.6, -0.8) it equals m and the rotation is the identity.
// It is already written if TRIAD then fails.
bool ComputeAttitudeFromAccelMagSelfReferenced(const Eigen::Vector3f& accel,
                                               const Eigen::Vector3f& mag,
                                               Eigen::Vector3f* reference_field,
                                               Eigen::Matrix3f* B_R_G) {
  if (!IsValidAccelerometerVector(accel) || !IsValidMagnetometerVector(mag)) return false;
  const Eigen::Vector3f a = accel.normalized();
  const Eigen::Vector3f m = mag.normalized();
  *reference_field = Eigen::Vector3f(0.0f, a.cross(m).norm(), a.dot(m));
  return TriadRotation(Eigen::Vector3f::UnitZ(), a, *reference_field, m, B_R_G);
}

// Either choice lies at least about 45 degrees from accel, well clear of the TRIAD limit.
Eigen::Vector3f SyntheticMagnetometerForAccel(const Eigen::Vector3f& accel) {
  return std::fabs(accel.y()) / accel.norm() > 0.707107f ? Eigen::Vector3f::UnitZ()
                                                         : Eigen::Vector3f::UnitY();
}

bool ComputeAttitudeFromAccel(const Eigen::Vector3f& accel, Eigen::Matrix3f* B_R_G) {
  // This check must come before the synthetic vector is chosen, which divides by the norm.
  if (!IsValidAccelerometerVector(accel)) return false;
  Eigen::Vector3f reference_field;
  return ComputeAttitudeFromAccelMagSelfReferenced(accel, SyntheticMagnetometerForAccel(accel),
                                                   &reference_field, B_R_G);
}

// Perpendicular vectors give 0, and a field pointing straight against accel gives +pi/2.
bool AngleBetweenVectors(const Eigen::Vector3f& accel, const Eigen::Vector3f& mag,
                         double* angle) {
  if (!IsValidAccelerometerVector(accel) || !IsValidMagnetometerVector(mag)) return false;
  const Eigen::Vector3d a = accel.cast<double>().normalized();
  const Eigen::Vector3d m = mag.cast<double>().normalized();
  // Rounding can push the cosine of (anti)parallel unit vectors past 1.
  *angle = std::acos(std::clamp(a.dot(m), -1.0, 1.0)) - kHalfPi;
  return true;
}

}  // namespace common
}  // namespace motion
