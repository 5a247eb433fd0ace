#ifndef MOTION_ESTIMATOR_PENDING_MEASUREMENT_UPDATE_H_
#define MOTION_ESTIMATOR_PENDING_MEASUREMENT_UPDATE_H_

#include "motion/common/measurement_data.h"
#include "motion/estimator/model_verifier.h"
#include "motion/measurements/gain_modifier.h"
#include "motion/measurements/three_axis_sensor_pose_measurement_model_interface.h"

namespace motion {
namespace estimator {

// One queued measurement update. The model, verifier and gain modifier are
// not owned: they belong to the filter and outlive the queue.
struct PendingMeasurementUpdate {
  common::ThreeAxisMeasurement measurement;
  const measurements::ThreeAxisSensorPoseMeasurementModelInterface* model = nullptr;
  ModelVerifier* verifier = nullptr;                                     // may be null
  const measurements::gain_modifiers::GainModifier* gain_modifier = nullptr;  // may be null
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_PENDING_MEASUREMENT_UPDATE_H_
