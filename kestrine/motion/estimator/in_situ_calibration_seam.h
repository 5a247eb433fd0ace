// Stand-in for the in-situ calibrators until they are linked in: the same
// operations, holding no calibrator, so every call is a no-op and no
// calibration is ever produced.
#ifndef MOTION_ESTIMATOR_IN_SITU_CALIBRATION_SEAM_H_
#define MOTION_ESTIMATOR_IN_SITU_CALIBRATION_SEAM_H_

#include <cstdint>
#include <functional>

#include "motion/calibration/calibration_type_flags.h"
#include "motion/common/calibration_data.h"
#include "motion/common/measurement_data.h"
#include "motion/common/temperature_sample.h"
#include "motion/estimator/configuration.h"

namespace motion {
namespace estimator {

class InSituCalibrationSeam {
 public:
  using Subscriber = std::function<void(const common::ThreeAxisCalibrationData&,
                                        calibration::CalibrationTypeFlags)>;

  InSituCalibrationSeam() = default;
  explicit InSituCalibrationSeam(const InSituCalibrationConfiguration& /*section*/) {}

  void AddSample(const common::Sensor3Axis& /*sample*/) {}
  void SetTemperature(const common::TemperatureSample& /*temperature*/) {}
  void SetTraceMetadata(const common::ThreeAxisCalibrationData& /*record*/) {}
  // False: there is no calibrator to register on.
  bool RegisterCalibrationNotificationSubscriber(int32_t /*sensor_type*/, Subscriber /*callback*/) {
    return false;
  }
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_IN_SITU_CALIBRATION_SEAM_H_
