/*
 * Estimates the magnetometer bias, and optionally a scale matrix, from a stream of samples by
 * running several estimators side by side. Each magnetometer sample passes the Kasa fits, then the
 * optional sphere fit and magnetization detector, and last the gyroscope-assisted fit, which first
 * needs its samples paired in time. All stages write to one shared calibration, whose quality
 * value, lower being better, decides whether a medium estimate may replace what is there. Results
 * leave through PublishCalibration, which also updates the detector and resets estimators before
 * subscribers are told.
 */
#include "motion/calibration/insitu_sensor_calibration_mag_sensorhub.h"

#include "motion/common/logging.h"
#include "motion/common/sensor_types.h"

namespace motion {
namespace calibration {
namespace {

constexpr float kExpectedFieldUt = 48.0f;
constexpr float kSphereFitSampleRateHz = 50.0f;
constexpr uint32_t kSphereFitMinPoints = 14;

// Indices 0, 4 and 8 are the diagonal of a 3x3 matrix, so the soft-iron correction starts as the
// identity; left at zero it would not be a neutral matrix.
MagCalBatchParameters BatchParameters(uint32_t min_batch_window_us) {
  MagCalBatchParameters a{};
  a.min_batch_window_us = min_batch_window_us;
  a.soft_iron[0] = a.soft_iron[4] = a.soft_iron[8] = 1.0f;
  return a;
}

// The expected field and the allowed far hits are common to all the fits; the arguments are what
// sets them apart.
MagCalQualityParameters QualityParameters(float variance, float spread, float near_factor,
                                          float far_factor, uint32_t min_diverse_points) {
  MagCalQualityParameters b{};
  b.variance_threshold = variance;
  b.spread_threshold = spread;
  b.expected_field = kExpectedFieldUt;
  b.near_factor = near_factor;
  b.far_factor = far_factor;
  b.min_diverse_points = min_diverse_points;
  b.allowed_far_hits = 1;
  return b;
}

// The batch times are in nanoseconds: at least 1.5 seconds and at most 420 seconds, or seven
// minutes.
constexpr MagGyroCalParameters kMagGyroParameters = {
    1500000000,    // min_batch_ns
    420000000000,  // max_batch_ns
    5e-5f,         // low_variance
    0.0008f,       // high_variance
    0.5f,          // initial_variance_limit
    15.0f,         // max_bias_jump
    2000.0f,       // unused
};

// The distance is compared squared: 250000 is 500 squared. The two strong-field times are 1 and 10
// seconds.
constexpr MagnetizationDetectorParameters kMagnetizationParameters = {
    250000.0f,    // distance_squared_threshold
    1000000000,   // min_strong_field_ns
    10000000000,  // long_strong_field_ns
    0,            // hold_ns
};

// Integer division drops the remainder, so 1999 ns becomes 1 us.
int64_t Microseconds(int64_t t_ns) { return t_ns / 1000; }

// Beyond the widest range of any phone sensor: such a reading is a fault, and
// one of them is enough to throw the gyroscope-assisted estimate far off
// (its sums are single precision) or to fill the sums with infinities.
constexpr float kMaxPlausibleFieldUt = 10000.0f;
constexpr float kMaxPlausibleRateRps = 100.0f;

// False for NaN too.
bool IsPlausible(const common::Sensor3Axis& sample) {
  const float limit = sample.sensor_type == common::kSensorTypeMagnetometer
                          ? kMaxPlausibleFieldUt
                          : kMaxPlausibleRateRps;
  // The limit applies to the largest absolute component and is inclusive: (0, -10000, 0) passes
  // for a magnetometer. allFinite is needed as well because maxCoeff gives no dependable result
  // when a component is NaN.
  return sample.value.cwiseAbs().maxCoeff() <= limit && sample.value.allFinite();
}

}  // namespace

SensorCalMagSensorHub::SensorCalMagSensorHub(const MagSensorHubStages& stages)
    : SensorCal(common::kSensorTypeMagnetometer), stages_(stages) {
  // Starting from the worst quality lets the first estimate through even if it is only a medium
  // one.
  calibration_.SetQuality(kMagCalNoQuality);
  synchronizer_.SetTimestampOrigin(estimator::MeasurementSynchronizer::kOriginImuPairs);
  // The synchronizer pairs accelerometer with gyroscope samples, and magnetometer samples are
  // passed to it under the accelerometer type, so that type is the timebase.
  synchronizer_.CheckTimebaseSensorType(common::kSensorTypeAccelerometer);
  // The two Kasa fits differ in batch window, 3 against 6 seconds, as well as in their limits.
  mag_cal_init(&high_quality_kasa_, BatchParameters(3000000),
               QualityParameters(5.0f, 10.0f, 0.45f, 2.552f, 13));
  mag_cal_init(&medium_quality_kasa_, BatchParameters(6000000),
               QualityParameters(3.0f, 10.0f, 0.35f, 2.552f, 14));
  mag_gyro_cal_init(&mag_gyro_cal_, kMagGyroParameters);
  magnetization_detector_init(&magnetization_detector_, kMagnetizationParameters);
  sphere_fit_cal_init(&sphere_fit_cal_, BatchParameters(6000000),
                      QualityParameters(5.0f, 5.0f, 0.35f, 2.5f, 15), kSphereFitSampleRateHz,
                      kSphereFitMinPoints);
}

void SensorCalMagSensorHub::AddSample(const common::Sensor3Axis& sample) {
  if (sample.timestamp_ns < 0) {
    SM_LOG(ERROR) << "Negative valued timestamp.  Ignoring this sample.";
    return;
  }
  const bool magnetometer = sample.sensor_type == common::kSensorTypeMagnetometer;
  const bool gyroscope = sample.sensor_type == common::kSensorTypeGyroscope;
  // Samples no stage needs are dropped silently, before the plausibility check, so an odd
  // accelerometer value does not cause an error line.
  if (!magnetometer && !(gyroscope && stages_.mag_gyro)) return;
  if (!IsPlausible(sample)) {
    SM_LOG(ERROR) << "Sample value not finite or out of range.  Ignoring this sample.";
    return;
  }
  // The order matters. The sphere fit publishes the bias held by the high-quality Kasa fit, so
  // that fit must have seen the sample first, and the detector should measure from a bias found on
  // this same sample. The gyroscope-assisted stage comes last, so after a magnetization reset its
  // new batch starts with this sample.
  if (magnetometer) {
    RunKasaStage(sample.timestamp_ns, sample.value);
    if (stages_.sphere_fit) RunSphereFitStage(sample.timestamp_ns, sample.value);
    if (stages_.magnetization) RunMagnetizationStage(sample.timestamp_ns, sample.value);
  }
  if (stages_.mag_gyro) SendSampleToMagGyroCal(sample);
}

// Bias and quality change together, so the quality always describes the bias beside it. Nothing is
// announced here; the caller publishes once its other parts are set.
void SensorCalMagSensorHub::SetBias(const float bias[3], float quality, int64_t t_ns) {
  calibration_.SetBias(Eigen::Vector3f(bias[0], bias[1], bias[2]), calibration_source_, t_ns);
  calibration_.SetQuality(quality);
}

void SensorCalMagSensorHub::RunKasaStage(int64_t t_ns, const Eigen::Vector3f& m) {
  const int64_t t_us = Microseconds(t_ns);
  if (mag_cal_update(&high_quality_kasa_, t_us, m.x(), m.y(), m.z()) == 1) {
    SetBias(high_quality_kasa_.bias, kMagCalHighQuality, t_ns);
    SM_LOG(INFO) << "Mag Cal: HIGH_QUALITY_UPDATE_BIAS";
    PublishCalibration(kCalibrationTypeBias);
  }
  // Both fits are fed on each sample, whatever the first one returned, so that neither batch has
  // gaps. If both finish on the same sample, the high-quality result is already in place and the
  // medium one is ignored.
  if (mag_cal_update(&medium_quality_kasa_, t_us, m.x(), m.y(), m.z()) == 1) {
    // Strictly lower, so a medium estimate may replace an earlier medium one but not a high one.
    // Medium estimates count again once the quality has been made worse, as the magnetization
    // stage does.
    if (calibration_.quality() < kMagCalMediumQuality) {
      SM_LOG(INFO) << "Mag Cal: Ignoring medium quality mag-kasa cal.";
      return;
    }
    SetBias(medium_quality_kasa_.bias, kMagCalMediumQuality, t_ns);
    SM_LOG(INFO) << "Mag Cal: MEDIUM_QUALITY_UPDATE_BIAS";
    PublishCalibration(kCalibrationTypeBias);
  }
}

void SensorCalMagSensorHub::RunSphereFitStage(int64_t t_ns, const Eigen::Vector3f& m) {
  // Only a return value of 2 delivers a new fit; with any other the stored calibration stays as it
  // is.
  if (sphere_fit_cal_update(&sphere_fit_cal_, Microseconds(t_ns), m.x(), m.y(), m.z()) != 2) {
    return;
  }
  // The bias of the fit itself is left unused; the Kasa bias stands.
  SetBias(high_quality_kasa_.bias, kMagCalHighQuality, t_ns);
  const float* r = sphere_fit_cal_.result.values;  // L00, L11, L22, L10, L20, L21, b
  Eigen::Matrix3f l;
  // The values arrive with the diagonal first, so r[3] goes to row 1, column 0, and r[4] and r[5]
  // fill row 2. The upper triangle is zero.
  l << r[0], 0.0f, 0.0f,  //
      r[3], r[1], 0.0f,   //
      r[4], r[5], r[2];
  calibration_.SetScaleMatrix(l, calibration_source_, t_ns);
  SM_LOG(INFO) << "Mag Cal: UPDATE_SPHERE_FIT";
  // Both matrix flags are set because the fit replaces diagonal and off-diagonal together; a
  // subscriber that merges by flags would otherwise keep half of the old matrix.
  PublishCalibration(kCalibrationTypeBias | kCalibrationTypeScaleFactors |
                     kCalibrationTypeCrossAxis);
}

void SensorCalMagSensorHub::RunMagnetizationStage(int64_t t_ns, const Eigen::Vector3f& m) {
  const int result =
      magnetization_detector_update(&magnetization_detector_, t_ns, m.x(), m.y(), m.z());
  if (result == kMagnetizationSuspected) {
    SM_LOG(WARNING) << "Magnetization strongly suspected! Setting calibration quality to a worse "
                       "(higher) value";
  } else if (result == kMagnetizationLongStrongField) {
    SM_LOG(WARNING) << "Strong magnetic field for a long time. Setting calibration quality to a "
                       "worse (higher) value";
  } else {
    return;
  }
  // The old bias stays in the record but is marked as having no quality, so the next estimate may
  // replace it, even a medium one. This must come before publishing, so that subscribers see the
  // worse value.
  calibration_.SetQuality(kMagCalNoQuality);
  PublishCalibration(kCalibrationTypeMagnetization);
}

void SensorCalMagSensorHub::SendSampleToMagGyroCal(const common::Sensor3Axis& sample) {
  common::Sensor3Axis copy = sample;
  // The relabelling is done on a copy because the synchronizer has no pairing of magnetometer with
  // gyroscope. The pair callback therefore receives the magnetometer reading as its first
  // argument, in the accelerometer's place.
  if (copy.sensor_type == common::kSensorTypeMagnetometer) {
    copy.sensor_type = common::kSensorTypeAccelerometer;
  }
  synchronizer_.AddMeasurement(copy);
  synchronizer_.ProcessQueues(
      [this](const common::Sensor3Axis& magnetometer, const common::Sensor3Axis& gyro) {
        return OnMagGyroPair(magnetometer, gyro);
      },
      nullptr, nullptr, nullptr, nullptr);
}

// Follows the same quality rule as the Kasa stage, and stamps the bias with the magnetometer's
// time instead of the gyroscope's. The return value is true whether or not an estimate came out.
bool SensorCalMagSensorHub::OnMagGyroPair(const common::Sensor3Axis& magnetometer,
                                          const common::Sensor3Axis& gyro) {
  const Eigen::Vector3f& m = magnetometer.value;
  const Eigen::Vector3f& w = gyro.value;
  const int result = mag_gyro_cal_update(&mag_gyro_cal_, magnetometer.timestamp_ns, m.x(), m.y(),
                                         m.z(), w.x(), w.y(), w.z());
  if (result == kMagGyroCalHighQuality) {
    SetBias(mag_gyro_cal_.bias, kMagCalHighQuality, magnetometer.timestamp_ns);
    SM_LOG(INFO) << "Mag Cal: UPDATE_BIAS_MAGGYRO_HIGH";
    PublishCalibration(kCalibrationTypeBias);
  } else if (result == kMagGyroCalMediumQuality) {
    if (calibration_.quality() < kMagCalMediumQuality) {
      SM_LOG(INFO) << "Mag Cal: Ignoring medium quality mag-gyro cal.";
    } else {
      SetBias(mag_gyro_cal_.bias, kMagCalMediumQuality, magnetometer.timestamp_ns);
      SM_LOG(INFO) << "Mag Cal: UPDATE_BIAS_MAGGYRO_MEDIUM";
      PublishCalibration(kCalibrationTypeBias);
    }
  }
  return true;
}

void SensorCalMagSensorHub::PublishCalibration(CalibrationTypeFlags flags) {
  // The detector judges readings by their distance from the current bias, so its reference has to
  // move with each new one.
  if (flags & kCalibrationTypeBias) {
    const Eigen::Vector3f& b = calibration_.bias();
    magnetization_detector_set_reference(&magnetization_detector_, b.x(), b.y(), b.z());
  }
  // Batches gathered before the device was magnetized would mix two different biases, so these
  // estimators start again from nothing.
  if (flags & kCalibrationTypeMagnetization) {
    mag_gyro_cal_reset(&mag_gyro_cal_);
    mag_cal_reset(&high_quality_kasa_);
    mag_cal_reset(&medium_quality_kasa_);
  }
  // Subscribers come last, when the detector and estimators already match the calibration being
  // announced.
  NotifySubscribers(flags);
}

}  // namespace calibration
}  // namespace motion
