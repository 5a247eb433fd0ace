#ifndef MOTION_MEASUREMENTS_MAGNETOMETER_META_MODEL_H_
#define MOTION_MEASUREMENTS_MAGNETOMETER_META_MODEL_H_

#include <memory>

#include "motion/common/measurement_data.h"
#include "motion/debug/debug_matrix_logger_interface.h"
#include "motion/estimator/configuration.h"
#include "motion/estimator/pending_measurement_update.h"
#include "motion/measurements/magnetometer_measurement_models.h"

namespace motion {
namespace measurements {

// The filter's whole magnetometer: the reference field (this object's
// MagnetometerMeasurementModel base), a nominal sensor-pose model and an
// optional low-quality one for a poorly calibrated sensor, and which of the
// two is active. Invariant: the active model is the nominal or the
// low-quality model, never null.
class MagnetometerMetaModel : public MagnetometerMeasurementModel {
 public:
  // Expected norm, gain and tracer weight of the magnetometer noise adapters.
  static constexpr float kAdapterExpectedNormUt = 46.483f;
  static constexpr float kAdapterGain = 1.0f / 3.0f;
  static constexpr float kAdapterTracerWeight = 0.1f;
  // Standard deviations used when the configuration gives none, uT.
  static constexpr float kDefaultNominalSigmaUt = 9.0f;
  static constexpr float kDefaultLowQualitySigmaUt = 60.0f;

  // low_quality_flags may be null: then there is no low-quality model. The
  // inclination sigmas are the filter's configured values (the heading-only
  // model uses its own).
  MagnetometerMetaModel(const estimator::MeasurementNoiseParameters& measurement_noise_parameters,
                        const estimator::MagnetometerModelFlags& nominal_flags,
                        const estimator::MagnetometerModelFlags* low_quality_flags,
                        float process_inclination_sigma, float initial_inclination_sigma,
                        std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger);
  // The sensor-pose models point back at this object.
  MagnetometerMetaModel(const MagnetometerMetaModel&) = delete;
  MagnetometerMetaModel& operator=(const MagnetometerMetaModel&) = delete;

  // All or nothing: strength, inclination and declination are all checked
  // before any of them (or the adapters' expected norm) changes.
  bool SetReferenceField(const estimator::MagneticFieldReference& field);
  bool SetReferenceField(double field_strength, double inclination, double declination);

  // The active model's update for one magnetometer sample: covariance from
  // its sigma, inflated by its noise adapter, normalised when it says so.
  estimator::PendingMeasurementUpdate MakeMeasurementUpdate(const common::Sensor3Axis& sample);

  // False when there is nothing to switch to. A switch resets the newly
  // active model's verifier and noise-adapter tracer.
  bool SwitchToLowQualityModel();
  bool SwitchToNominalModel();

  MagnetometerModelInterface* active_model() const { return active_; }
  MagnetometerModelInterface* nominal_model() const { return nominal_.get(); }
  MagnetometerModelInterface* low_quality_model() const { return low_quality_.get(); }
  bool IsNominalModelActive() const { return active_ == nominal_.get(); }
  // The reference field by itself, for copies that may take another
  // inclination without touching the filter's.
  const MagnetometerMeasurementModel& reference_model() const { return *this; }

 private:
  std::unique_ptr<MagnetometerModelInterface> BuildModel(
      const estimator::MagnetometerModelFlags& flags, float sigma, float process_inclination_sigma,
      float initial_inclination_sigma);
  void Activate(MagnetometerModelInterface* model);

  std::unique_ptr<MagnetometerModelInterface> nominal_;
  std::unique_ptr<MagnetometerModelInterface> low_quality_;
  MagnetometerModelInterface* active_ = nullptr;
  std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger_;
};

}  // namespace measurements
}  // namespace motion

#endif  // MOTION_MEASUREMENTS_MAGNETOMETER_META_MODEL_H_
