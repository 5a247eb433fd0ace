#ifndef MOTION_INTEGRATOR_RUNGE_KUTTA_4_INTEGRATOR_H_
#define MOTION_INTEGRATOR_RUNGE_KUTTA_4_INTEGRATOR_H_

#include <cstdint>

#include "motion/integrator/integrator_interface.h"

namespace motion {
namespace integrator {

// Fourth-order Runge-Kutta over the IMU buffer. Each step spans
// samples_per_step records (start, middle, end); consecutive steps share
// their end and start record. The covariance factor follows by an RK4
// transition matrix and a QR of the stacked factor and process noise.
class RungeKutta4Integrator : public IntegratorInterface {
 public:
  static constexpr int8_t kDefaultSamplesPerStep = 3;

  // samples_per_step >= 2 (checked). With interpolate_midpoint each step
  // spans two records and the middle one is interpolated at their mid time.
  explicit RungeKutta4Integrator(bool interpolate_midpoint = false,
                                 int8_t samples_per_step = kDefaultSamplesPerStep);

  using IntegratorInterface::Integrate;
  bool Integrate(const dynamics::SensorPoseDynamicsModelInterface& dynamics,
                 const ImuBuffer& imu_buffer, const ProcessNoise* process_noise,
                 const common::PoseState& initial_state,
                 common::PoseState* final_state) override;

  int32_t SamplesPerStep() const override { return samples_per_step_; }
  float LastStepRate() const override { return last_step_rate_; }

 private:
  bool interpolate_midpoint_;
  int8_t samples_per_step_;
  float last_step_rate_ = 0.0f;
};

}  // namespace integrator
}  // namespace motion

#endif  // MOTION_INTEGRATOR_RUNGE_KUTTA_4_INTEGRATOR_H_
