/*
 * Owns the filter's magnetometer models and turns raw samples into pending updates. The
 * constructor builds the nominal model, and the low-quality one if its flags are given, through
 * BuildModel. SetReferenceField keeps the reference field and the adapters' expected norms in
 * step. MakeMeasurementUpdate packs a sample with the active model's objects, and the two switch
 * methods change which model that is. Updates carry plain pointers into this object, so it must
 * outlive them.
 */
#include "motion/measurements/magnetometer_meta_model.h"

#include <cmath>
#include <string>

#include "motion/common/logging.h"
#include "motion/measurements/magnetometer_sensor_pose_heading_only_measurement_models.h"
#include "motion/measurements/magnetometer_sensor_pose_measurement_model.h"

namespace motion {
namespace measurements {
namespace {

constexpr uint32_t kHeadingOnlyModelType = 1;
// The heading-only model leaves the inclination alone.
constexpr float kHeadingOnlyInitialInclinationSigma = 1e-05f;

}  // namespace

MagnetometerMetaModel::MagnetometerMetaModel(
    const estimator::MeasurementNoiseParameters& measurement_noise_parameters,
    const estimator::MagnetometerModelFlags& nominal_flags,
    const estimator::MagnetometerModelFlags* low_quality_flags, float process_inclination_sigma,
    float initial_inclination_sigma,
    std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger)
    : debug_logger_(std::move(debug_logger)) {
  // The noise section comes from Java and may lack the sigma: fall back to
  // the built-in value rather than end the process.
  float nominal_sigma = kDefaultNominalSigmaUt;
  if (measurement_noise_parameters.has_meas_sigma_mag_ut) {
    nominal_sigma = measurement_noise_parameters.meas_sigma_mag_ut;
  } else {
    SM_LOG(WARNING) << "nominal magnetometer measurement model noise is not specified.  Using "
                       "default.";
  }
  // BuildModel reads debug_logger_ and passes this to the models. The base constructor and the
  // initialiser list have finished by now, so the reference field and the logger are ready.
  nominal_ = BuildModel(nominal_flags, nominal_sigma, process_inclination_sigma,
                        initial_inclination_sigma);
  active_ = nominal_.get();
  if (low_quality_flags != nullptr) {
    float sigma = kDefaultLowQualitySigmaUt;
    if (measurement_noise_parameters.has_meas_sigma_low_quality_mag_ut) {
      sigma = measurement_noise_parameters.meas_sigma_low_quality_mag_ut;
    } else {
      SM_LOG(WARNING) << "low-quality magnetometer measurement model noise is not specified.  "
                         "Using default.";
    }
    low_quality_ = BuildModel(*low_quality_flags, sigma, process_inclination_sigma,
                              initial_inclination_sigma);
    // When both models exist, the low-quality one is active first and stays so until
    // SwitchToNominalModel is called.
    active_ = low_quality_.get();
  }
}

std::unique_ptr<MagnetometerModelInterface> MagnetometerMetaModel::BuildModel(
    const estimator::MagnetometerModelFlags& flags, float sigma, float process_inclination_sigma,
    float initial_inclination_sigma) {
  auto objects = std::make_unique<MagnetometerModelObjects>();
  objects->sigma_ut = sigma;
  if (flags.gain_modifier_enabled) {
    objects->gain_modifier = std::make_unique<gain_modifiers::MagnetometerGainModifier>();
  }
  if (flags.norm_based_noise_adapter_enabled) {
    // The tracer weight is not negative, so the adapter gets a peak tracer. The expected norm is
    // the default until SetReferenceField replaces it.
    objects->noise_adapter = std::make_unique<NormBasedNoiseAdapter>(
        kAdapterExpectedNormUt, kAdapterGain, kAdapterTracerWeight, debug_logger_);
  }
  if (flags.model_verifier_enabled) {
    objects->verifier = std::make_unique<estimator::ModelVerifier>(
        estimator::ModelVerifier::kDefaultUpperBound, estimator::ModelVerifier::kDefaultLowerBound);
  }
  objects->normalize = flags.normalize_measurement;
  // Any other model type value builds the full model below.
  if (flags.model_type == kHeadingOnlyModelType) {
    // The inclination sigmas passed in are ignored on this path; zero process noise adds no
    // uncertainty to the inclination over time.
    objects->process_inclination_sigma_rad = 0.0f;
    objects->initial_inclination_sigma_rad = kHeadingOnlyInitialInclinationSigma;
    return std::make_unique<MagnetometerSensorPoseHeadingOnlyMeasurementModel>(this,
                                                                                std::move(objects));
  }
  objects->process_inclination_sigma_rad = process_inclination_sigma;
  objects->initial_inclination_sigma_rad = initial_inclination_sigma;
  return std::make_unique<MagnetometerSensorPoseMeasurementModel>(this, std::move(objects));
}

bool MagnetometerMetaModel::SetReferenceField(const estimator::MagneticFieldReference& field) {
  return SetReferenceField(field.field_strength_ut, field.inclination_rad, field.declination_rad);
}

bool MagnetometerMetaModel::SetReferenceField(double field_strength, double inclination,
                                              double declination) {
  // Nothing may change unless every value is acceptable: a refused strength
  // must not leave the adapters or the declination half-updated.
  if (!IsValidInclination(inclination)) {
    LogInvalidInclination(inclination);
    return false;
  }
  if (!IsValidFieldStrength(field_strength)) {
    LogInvalidFieldStrength(field_strength);
    return false;
  }
  if (!std::isfinite(declination)) {
    SM_LOG(ERROR) << "Provided invalid declination value of " << declination
                  << ". Maintaining previous value of: " << this->declination();
    return false;
  }
  // Both models are updated, not just the active one, so that a later switch finds the right norm.
  // The strength is at least 10 here, which satisfies the adapter's own check for a positive norm.
  for (MagnetometerModelInterface* model : {nominal_.get(), low_quality_.get()}) {
    if (model != nullptr && model->model_objects().noise_adapter != nullptr) {
      model->mutable_model_objects()->noise_adapter->SetExpectedNorm(
          static_cast<float>(field_strength));
    }
  }
  SetDeclination(declination);
  // The checks above are the same tests that these setters make, so neither can refuse here and
  // the method returns true.
  SetInclination(inclination);
  return SetFieldStrength(field_strength);
}

// Each call feeds the sample to the active adapter's peak tracer, if it has one, so make one call
// per sample.
estimator::PendingMeasurementUpdate MagnetometerMetaModel::MakeMeasurementUpdate(
    const common::Sensor3Axis& sample) {
  static const std::string kAdapterName = "mag";
  MagnetometerModelObjects* objects = active_->mutable_model_objects();
  estimator::PendingMeasurementUpdate update;
  update.measurement.value = sample.value;
  update.measurement.SetDiagonalCovariance(objects->sigma_ut);
  update.measurement.timestamp_ns = sample.timestamp_ns;
  // Must come before Normalize, since the adapter compares norms in uT. A unit vector against an
  // expected norm of 46 would give an untraced d of 45 and add (45 / 3)^2 = 225 to each variance.
  if (objects->noise_adapter != nullptr) {
    objects->noise_adapter->Update(&update.measurement, kAdapterName);
  }
  if (objects->normalize) update.measurement.Normalize();
  update.model = active_;
  // This pointer and the gain modifier are null when the model's flags left them out.
  update.verifier = objects->verifier.get();
  update.gain_modifier = objects->gain_modifier.get();
  return update;
}

void MagnetometerMetaModel::Activate(MagnetometerModelInterface* model) {
  active_ = model;
  MagnetometerModelObjects* objects = model->mutable_model_objects();
  // What the verifier and tracer gathered in an earlier active period belongs to old samples and
  // must not affect how new ones are judged or weighted.
  if (objects->verifier != nullptr) objects->verifier->Reset();
  if (objects->noise_adapter != nullptr && objects->noise_adapter->peak_tracer() != nullptr) {
    objects->noise_adapter->peak_tracer()->Reset();
  }
}

bool MagnetometerMetaModel::SwitchToLowQualityModel() {
  // A model that is already active counts as nothing to switch to, so repeated calls do not reset
  // its verifier and tracer.
  if (low_quality_ == nullptr || active_ == low_quality_.get()) return false;
  Activate(low_quality_.get());
  return true;
}

bool MagnetometerMetaModel::SwitchToNominalModel() {
  // The constructor always builds the nominal model, so no null test is needed here.
  if (active_ == nominal_.get()) return false;
  Activate(nominal_.get());
  return true;
}

}  // namespace measurements
}  // namespace motion
