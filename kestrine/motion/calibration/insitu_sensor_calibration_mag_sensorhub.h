// The in-situ magnetometer calibrator. Two Kasa bias calibrators of different
// strictness give high- and medium-quality biases; an optional calibrator
// uses the gyroscope to find the bias while the device turns; a magnetization
// detector marks the calibration as poor after strong fields. An optional
// sphere-fit stage adds the scale and cross-axis matrix.
#ifndef MOTION_CALIBRATION_INSITU_SENSOR_CALIBRATION_MAG_SENSORHUB_H_
#define MOTION_CALIBRATION_INSITU_SENSOR_CALIBRATION_MAG_SENSORHUB_H_

#include <cstdint>

#include "motion/calibration/magnetometer/mag_cal.h"
#include "motion/calibration/magnetometer/mag_gyro_cal.h"
#include "motion/calibration/magnetometer/magnetization_detector.h"
#include "motion/calibration/magnetometer/sphere_fit_cal.h"
#include "motion/calibration/sensor_calibration.h"
#include "motion/estimator/measurement_synchronizer.h"

namespace motion {
namespace calibration {

// Quality figures of the own record (smaller is better).
inline constexpr float kMagCalHighQuality = 5.0f;
inline constexpr float kMagCalMediumQuality = 10.0f;
inline constexpr float kMagCalNoQuality = 1000.0f;  // no estimate, or spoilt by a strong field

// Flag of a notification that the calibration was downgraded; it carries no
// part of the record.
inline constexpr CalibrationTypeFlags kCalibrationTypeMagnetization = 32;

struct MagSensorHubStages {
  bool mag_gyro = false;       // gyroscope-assisted bias
  bool magnetization = false;  // downgrade after strong fields
  bool sphere_fit = false;     // scale and cross-axis matrix
};

class SensorCalMagSensorHub : public SensorCal {
 public:
  explicit SensorCalMagSensorHub(const MagSensorHubStages& stages);

  // Magnetometer samples feed the Kasa, sphere-fit and magnetization stages;
  // magnetometer and gyroscope samples feed the gyroscope-assisted stage.
  // Samples with a negative time, or with a value that is not finite or
  // beyond any sensor's range (10000 uT, 100 rad/s), are ignored with an
  // error line; other types, and gyroscope samples while that stage
  // is off, are ignored silently.
  void AddSample(const common::Sensor3Axis& sample) override;

  const MagSensorHubStages& stages() const { return stages_; }

 private:
  void RunKasaStage(int64_t t_ns, const Eigen::Vector3f& m);
  void RunSphereFitStage(int64_t t_ns, const Eigen::Vector3f& m);
  void RunMagnetizationStage(int64_t t_ns, const Eigen::Vector3f& m);
  void SendSampleToMagGyroCal(const common::Sensor3Axis& sample);
  bool OnMagGyroPair(const common::Sensor3Axis& magnetometer, const common::Sensor3Axis& gyro);
  void SetBias(const float bias[3], float quality, int64_t t_ns);
  void PublishCalibration(CalibrationTypeFlags flags);

  // Magnetometer samples enter posing as accelerometer samples, the timebase,
  // so each is paired with the gyroscope interpolated to its time.
  estimator::MeasurementSynchronizer synchronizer_;
  MagCal high_quality_kasa_;
  MagCal medium_quality_kasa_;
  MagGyroCal mag_gyro_cal_;
  MagnetizationDetector magnetization_detector_;
  SphereFitCal sphere_fit_cal_;
  MagSensorHubStages stages_;
};

}  // namespace calibration
}  // namespace motion

#endif  // MOTION_CALIBRATION_INSITU_SENSOR_CALIBRATION_MAG_SENSORHUB_H_
