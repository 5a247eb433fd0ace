#ifndef MOTION_INTEGRATOR_INTEGRATOR_INTERFACE_H_
#define MOTION_INTEGRATOR_INTEGRATOR_INTERFACE_H_

#include <cstdint>

#include <Eigen/Core>

#include "motion/common/measurement_data.h"
#include "motion/common/ring_buffer.h"
#include "motion/common/sensor_pose_state.h"
#include "motion/dynamics/sensor_pose_dynamics_model_interface.h"

namespace motion {
namespace integrator {

using ImuBuffer = common::RingBuffer<estimator::ImuMeasurement>;
using ProcessNoise = Eigen::Matrix<float, 16, 16>;

// Carries a pose across a buffer of calibrated IMU records.
class IntegratorInterface {
 public:
  virtual ~IntegratorInterface() = default;

  // The nominal state only; the covariance factor is carried over as it is.
  virtual bool Integrate(const dynamics::SensorPoseDynamicsModelInterface& dynamics,
                         const ImuBuffer& imu_buffer, const common::PoseState& initial_state,
                         common::PoseState* final_state) {
    return Integrate(dynamics, imu_buffer, nullptr, initial_state, final_state);
  }

  // process_noise (per second, only its diagonal is used) may be null: then
  // the covariance factor is not propagated.
  virtual bool Integrate(const dynamics::SensorPoseDynamicsModelInterface& dynamics,
                         const ImuBuffer& imu_buffer, const ProcessNoise* process_noise,
                         const common::PoseState& initial_state,
                         common::PoseState* final_state) = 0;

  virtual int32_t SamplesPerStep() const = 0;
  // 1/h of the latest step, Hz.
  virtual float LastStepRate() const = 0;
};

}  // namespace integrator
}  // namespace motion

#endif  // MOTION_INTEGRATOR_INTEGRATOR_INTERFACE_H_
