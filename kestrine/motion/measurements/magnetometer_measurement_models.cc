/*
 * Keeps the local magnetic reference field as a vector and bounds the heading error that a
 * calibration residual can cause. A setter of the field model that accepts its value recomputes
 * the vector from all three parameters, so the stored vector does not lag behind.
 * MagneticHeadingUncertainty holds its own copies of strength and inclination, so its
 * SetReferenceField has to be called again after the field changes. Apply then evaluates the bound
 * and stores it in the pose state.
 */
#include "motion/measurements/magnetometer_measurement_models.h"

#include <algorithm>
#include <cmath>

#include "motion/common/logging.h"

namespace motion {
namespace measurements {

// Eigen does not zero a fixed-size vector, so without this call the vector would be uninitialised
// until the first setter ran.
MagnetometerMeasurementModel::MagnetometerMeasurementModel() { UpdateReferenceVector(); }

Eigen::Vector3d MagnetometerMeasurementModel::ComputeReferenceVector(double field_strength,
                                                                     double declination,
                                                                     double inclination) {
  // A positive inclination points below the horizon: strength 50 with declination 0 gives (0, 50,
  // 0) at inclination 0 and (0, 0, -50) at pi/2.
  return field_strength * Eigen::Vector3d(std::sin(declination) * std::cos(inclination),
                                          std::cos(declination) * std::cos(inclination),
                                          -std::sin(inclination));
}

void MagnetometerMeasurementModel::UpdateReferenceVector() {
  reference_vector_ = ComputeReferenceVector(field_strength_, declination_, inclination_);
}

void MagnetometerMeasurementModel::LogInvalidInclination(double inclination) const {
  SM_LOG(ERROR) << "Provided invalid inclination value of " << inclination
                << ". Value must be between " << kMinInclinationRad << " and "
                << kMaxInclinationRad << "." << " Maintaining previous value of: "
                << inclination_;
}

void MagnetometerMeasurementModel::LogInvalidFieldStrength(double field_strength) const {
  SM_LOG(ERROR) << "Provided invalid field norm value of " << field_strength
                << ". Value must be between " << kMinFieldStrengthUt << " and "
                << kMaxFieldStrengthUt << "." << " Maintaining previous value of: "
                << field_strength_;
}

bool MagnetometerMeasurementModel::SetInclination(double inclination) {
  if (!IsValidInclination(inclination)) {
    LogInvalidInclination(inclination);
    return false;
  }
  inclination_ = inclination;
  UpdateReferenceVector();
  return true;
}

bool MagnetometerMeasurementModel::SetFieldStrength(double field_strength) {
  if (!IsValidFieldStrength(field_strength)) {
    LogInvalidFieldStrength(field_strength);
    return false;
  }
  field_strength_ = field_strength;
  UpdateReferenceVector();
  return true;
}

void MagnetometerMeasurementModel::SetDeclination(double declination) {
  // Sine and cosine accept any finite angle, so no range applies; callers must pass a finite one.
  declination_ = declination;
  UpdateReferenceVector();
}

void MagneticHeadingUncertainty::KeepSmallerDeviation(float deviation_ut) {
  // The deviation starts at +infinity, so the first finite value wins. std::min keeps its first
  // argument when the comparison is false, so a NaN leaves the stored value unchanged.
  deviation_ut_ = std::min(deviation_ut_, deviation_ut);
}

void MagneticHeadingUncertainty::SetReferenceField(const MagnetometerMeasurementModel& reference) {
  field_strength_ut_ = static_cast<float>(reference.field_strength());
  inclination_rad_ = static_cast<float>(reference.inclination());
}

float MagneticHeadingUncertainty::HeadingError() const {
  if (std::isinf(deviation_ut_) && deviation_ut_ > 0.0f) return kNoBoundRad;
  const float h = std::cos(inclination_rad_) * field_strength_ut_;
  // Near a magnetic pole the horizontal field vanishes and gives no heading; leaving here also
  // prevents a division by zero below.
  if (std::fabs(h) < 1e-05f) return kNoBoundRad;
  const float two_h2 = 2.0f * h * h;
  // Law of cosines for two horizontal vectors of length h whose tips lie D apart. With h = 20 and
  // D = 20 the cosine is (800 - 400) / 800 = 0.5, a heading error of 60 degrees.
  const float cosine = (two_h2 - deviation_ut_ * deviation_ut_) / two_h2;
  // For D above 2h the quotient falls below -1, where acos returns NaN; the clamp turns that into
  // pi, the same as having no bound.
  return std::acos(std::clamp(cosine, -1.0f, 1.0f));
}

void MagneticHeadingUncertainty::Apply(common::PoseState* state) const {
  state->set_heading_error_rad(HeadingError());
}

}  // namespace measurements
}  // namespace motion
