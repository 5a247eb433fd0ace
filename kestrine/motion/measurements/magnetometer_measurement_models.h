#ifndef MOTION_MEASUREMENTS_MAGNETOMETER_MEASUREMENT_MODELS_H_
#define MOTION_MEASUREMENTS_MAGNETOMETER_MEASUREMENT_MODELS_H_

#include <limits>
#include <memory>

#include <Eigen/Core>

#include "motion/estimator/model_verifier.h"
#include "motion/measurements/adapters/norm_based_noise_adapter.h"
#include "motion/measurements/gain_modifier.h"
#include "motion/measurements/three_axis_sensor_pose_measurement_model_interface.h"

namespace motion {
namespace measurements {

// The local reference field: strength F, inclination i, declination d and its
// navigation-frame vector F (sin d cos i, cos d cos i, -sin i) (x east,
// y north, z up). Invariant: the vector always matches the three parameters.
class MagnetometerMeasurementModel {
 public:
  static constexpr double kDefaultFieldStrengthUt = 46.483;
  static constexpr double kDefaultInclinationRad = 1.0129842497207;
  static constexpr double kDefaultDeclinationRad = 0.203936874958726;
  static constexpr double kMinInclinationRad = -1.5707963267949;
  static constexpr double kMaxInclinationRad = 1.5707963267949;
  static constexpr double kMinFieldStrengthUt = 10.0;
  static constexpr double kMaxFieldStrengthUt = 80.0;

  MagnetometerMeasurementModel();
  MagnetometerMeasurementModel(const MagnetometerMeasurementModel&) = default;
  MagnetometerMeasurementModel& operator=(const MagnetometerMeasurementModel&) = default;
  virtual ~MagnetometerMeasurementModel() = default;

  virtual const Eigen::Vector3d& ReferenceVector() const { return reference_vector_; }

  // Refuses, with an ERROR line and the old value kept, an inclination
  // outside [-pi/2, pi/2] or a strength outside [10, 80] uT (NaN included).
  bool SetInclination(double inclination);
  bool SetFieldStrength(double field_strength);
  void SetDeclination(double declination);

  static bool IsValidInclination(double inclination) {
    return inclination >= kMinInclinationRad && inclination <= kMaxInclinationRad;
  }
  static bool IsValidFieldStrength(double field_strength) {
    return field_strength >= kMinFieldStrengthUt && field_strength <= kMaxFieldStrengthUt;
  }

  // F (sin d cos i, cos d cos i, -sin i).
  static Eigen::Vector3d ComputeReferenceVector(double field_strength, double declination,
                                                double inclination);

  double field_strength() const { return field_strength_; }
  double inclination() const { return inclination_; }
  double declination() const { return declination_; }

 protected:
  void LogInvalidInclination(double inclination) const;
  void LogInvalidFieldStrength(double field_strength) const;

 private:
  void UpdateReferenceVector();

  double field_strength_ = kDefaultFieldStrengthUt;  // uT
  double inclination_ = kDefaultInclinationRad;      // rad
  double declination_ = kDefaultDeclinationRad;      // rad
  Eigen::Vector3d reference_vector_;                 // uT, navigation frame
};

// Everything one magnetometer sensor-pose model owns besides its geometry.
struct MagnetometerModelObjects {
  float sigma_ut = 0.0f;                       // measurement standard deviation, uT
  float initial_inclination_sigma_rad = 0.0f;  // initial covariance of the inclination state
  float process_inclination_sigma_rad = 0.0f;  // process noise of the inclination, per sqrt(s)
  bool normalize = false;                      // measurement and prediction are unit vectors
  std::unique_ptr<estimator::ModelVerifier> verifier;                         // or none
  std::unique_ptr<NormBasedNoiseAdapter> noise_adapter;                       // or none
  std::unique_ptr<gain_modifiers::MagnetometerGainModifier> gain_modifier;   // or none
};

// A magnetometer sensor-pose measurement model with its owned objects.
class MagnetometerModelInterface : public ThreeAxisSensorPoseMeasurementModelInterface {
 public:
  virtual const MagnetometerModelObjects& model_objects() const = 0;
  virtual MagnetometerModelObjects* mutable_model_objects() = 0;
};

// Bound on the heading error left by a magnetometer calibration of residual
// deviation D: acos((2h^2 - D^2) / (2h^2)) with h the horizontal field
// strength, pi while no bound exists.
class MagneticHeadingUncertainty {
 public:
  static constexpr float kNoBoundRad = 3.1415927f;

  void SetDeviation(float deviation_ut) { deviation_ut_ = deviation_ut; }
  void KeepSmallerDeviation(float deviation_ut);
  void SetReferenceField(const MagnetometerMeasurementModel& reference);
  float HeadingError() const;
  // Writes the heading error into the state.
  void Apply(common::PoseState* state) const;

  float deviation_ut() const { return deviation_ut_; }

 private:
  float deviation_ut_ = std::numeric_limits<float>::infinity();  // +inf: no calibration yet
  float inclination_rad_ = 1.0129843f;
  float field_strength_ut_ = 46.483f;
};

}  // namespace measurements
}  // namespace motion

#endif  // MOTION_MEASUREMENTS_MAGNETOMETER_MEASUREMENT_MODELS_H_
