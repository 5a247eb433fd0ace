#ifndef MOTION_COMMON_ORIENTATION_MATH_H_
#define MOTION_COMMON_ORIENTATION_MATH_H_

#include <Eigen/Core>

namespace motion {
namespace common {

// Attitude from gravity and magnetic field directions. Vectors are body-frame
// measurements or navigation-frame references (x east, y north, z up);
// rotations B_R_G map navigation-frame vectors into the body frame.

// Smallest norm a measured vector may have to carry a direction.
constexpr float kMinValidVectorNorm = 0.001f;

// |a x m| below |a| |m| times this (about 5 degrees) is too close to parallel
// to define a frame.
constexpr float kTriadMinSineAngle = 0.08716f;

// False, with the ERROR line, when the vector's norm is not at least
// kMinValidVectorNorm (zero and NaN included).
bool IsValidAccelerometerVector(const Eigen::Vector3f& accel);
bool IsValidMagnetometerVector(const Eigen::Vector3f& mag);

// Inclination of the field seen in the body frame: acos(a.m) - pi/2.
bool AngleBetweenVectors(const Eigen::Vector3f& accel, const Eigen::Vector3f& mag,
                         double* angle);

// Heading defined by the device's y axis (z axis when y is near vertical).
bool ComputeAttitudeFromAccel(const Eigen::Vector3f& accel, Eigen::Matrix3f* B_R_G);

// The magnetometer vector ComputeAttitudeFromAccel pretends to have measured.
Eigen::Vector3f SyntheticMagnetometerForAccel(const Eigen::Vector3f& accel);

bool ComputeAttitudeFromAccelMag(const Eigen::Vector3f& accel, const Eigen::Vector3f& mag,
                                 const Eigen::Vector3f& reference_field,
                                 Eigen::Matrix3f* B_R_G);

// Reference field north along +y with the inclination of the measurement.
bool ComputeAttitudeFromAccelMagSelfReferenced(const Eigen::Vector3f& accel,
                                               const Eigen::Vector3f& mag,
                                               Eigen::Vector3f* reference_field,
                                               Eigen::Matrix3f* B_R_G);

// B_R_G = T_body * T_ref^T from two vector pairs; fails when either pair is
// within about 5 degrees of parallel.
bool TriadRotation(const Eigen::Vector3f& reference_primary, const Eigen::Vector3f& body_primary,
                   const Eigen::Vector3f& reference_secondary,
                   const Eigen::Vector3f& body_secondary, Eigen::Matrix3f* B_R_G);

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_ORIENTATION_MATH_H_
