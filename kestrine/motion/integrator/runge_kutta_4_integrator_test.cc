/*
 * Checks the integrator and the dynamics models it runs on against results known by other means:
 * closed-form rotation and parabola, numerical derivatives, and a dense covariance update in
 * double. Most inputs are synthetic buffers holding one constant IMU sample at a fixed period, so
 * the exact motion is easy to write down. Other cases look at which records a step consumes and
 * what is left in the output state when integration stops early.
 */
#include "motion/integrator/runge_kutta_4_integrator.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "motion/dynamics/pose_kinematics.h"
#include "motion/dynamics/sensor_pose_attitude_dynamics.h"
#include "motion/dynamics/sensor_pose_simple_dynamics.h"
#include "motion/testing/random_factors.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace integrator {
namespace {

namespace ni = common::nominal_index;
using Md = Eigen::Matrix<double, 16, 16>;

estimator::ImuMeasurement Imu(int64_t t_ns, const Eigen::Vector3f& gyro,
                              const Eigen::Vector3f& accel) {
  estimator::ImuMeasurement imu;
  imu.timestamp_ns = t_ns;
  imu.gyro.value = gyro;
  imu.accel.value = accel;
  return imu;
}

// Records every period_ns from 0 with the same sample.
ImuBuffer ConstantBuffer(int count, int64_t period_ns, const Eigen::Vector3f& gyro,
                         const Eigen::Vector3f& accel) {
  // Capacity is at least one even for count 0, which then gives an empty buffer.
  ImuBuffer buffer(static_cast<size_t>(count > 0 ? count : 1));
  for (int i = 0; i < count; ++i) buffer.push_back(Imu(i * period_ns, gyro, accel));
  return buffer;
}

// 201 records at 10 ms cover 2 s. A step spans three records, or 20 ms, which is why the last step
// rate is 50 Hz.
TEST(RungeKutta4IntegratorTest, ConstantRateGivesClosedFormQuaternion) {
  const Eigen::Vector3f w(0.3f, -0.5f, 0.8f);
  const ImuBuffer buffer = ConstantBuffer(201, 10'000'000, w, Eigen::Vector3f(0, 0, 9.81f));
  common::PoseState initial;
  const Eigen::Quaterniond q0 = Eigen::Quaterniond(0.9, 0.1, -0.3, 0.2).normalized();
  initial.set_attitude(q0);
  dynamics::SensorPoseAttitudeDynamics dynamics;
  RungeKutta4Integrator rk4(false, 3);
  common::PoseState final_state;
  // This overload comes from the interface and forwards a null process noise, so only the nominal
  // state is integrated.
  ASSERT_TRUE(rk4.Integrate(dynamics, buffer, initial, &final_state));
  const double t = 2.0;
  EXPECT_EQ(final_state.timestamp_ns(), 2'000'000'000);
  EXPECT_FLOAT_EQ(rk4.LastStepRate(), 50.0f);
  // half is half the rotation vector, so the angle below is |w| t, about 1.98 rad. The rotation
  // multiplies q0 from the right because the gyro measures rates in the body frame.
  const Eigen::Vector3d half = w.cast<double>() * t / 2.0;
  const Eigen::Quaterniond expected =
      q0 * Eigen::Quaterniond(Eigen::AngleAxisd(2.0 * half.norm(), half.normalized()));
  EXPECT_NEAR(final_state.attitude().angularDistance(expected), 0.0, 1e-6);
  // Attitude dynamics never move position or velocity.
  EXPECT_TRUE(final_state.nominal_state().head<6>().isZero());
}

// Under constant acceleration the position is quadratic in time, which fourth-order Runge-Kutta
// reproduces exactly; the 1e-9 tolerance only has to absorb rounding.
TEST(RungeKutta4IntegratorTest, ConstantAccelerationGivesParabola) {
  // Level device with a known bias, accelerating at a = (0.5, -0.2, 0.1).
  const Eigen::Vector3d a(0.5, -0.2, 0.1), bias(0.05, 0.02, -0.03), v0(1.0, 2.0, -0.5);
  const Eigen::Vector3f measured = (a + Eigen::Vector3d(0, 0, 9.81) + bias).cast<float>();
  const ImuBuffer buffer = ConstantBuffer(101, 10'000'000, Eigen::Vector3f::Zero(), measured);
  common::PoseState initial;
  initial.mutable_nominal_state().segment<3>(ni::kVelocity) = v0;
  initial.mutable_nominal_state().segment<3>(ni::kAccelBias) = bias;
  dynamics::SensorPoseSimpleDynamics dynamics;
  RungeKutta4Integrator rk4(false, 3);
  common::PoseState final_state;
  ASSERT_TRUE(rk4.Integrate(dynamics, buffer, initial, &final_state));
  const double t = 1.0;
  // The acceleration is rebuilt from the float sample, because rounding a value near 9.88 to float
  // can shift it by several 1e-7, more than the tolerance allows. Subtracting 9.81 relies on that
  // being the model's default gravity, as this test does not set it.
  const Eigen::Vector3d a_used = (measured.cast<double>() - bias) - Eigen::Vector3d(0, 0, 9.81);
  EXPECT_LT((final_state.nominal_state().segment<3>(ni::kPosition) -
             (v0 * t + 0.5 * a_used * t * t)).norm(), 1e-9);
  EXPECT_LT((final_state.nominal_state().segment<3>(ni::kVelocity) - (v0 + a_used * t)).norm(),
            1e-9);

  // Zero-velocity dynamics integrate the same velocity but hold the position.
  dynamics::ZeroVelocityAttitudeDynamics zero_velocity;
  // The initial velocity is not zero here, so a position that stays at zero shows the model
  // ignores velocity when moving the position.
  ASSERT_TRUE(rk4.Integrate(zero_velocity, buffer, initial, &final_state));
  EXPECT_TRUE(final_state.nominal_state().segment<3>(ni::kPosition).isZero());
  EXPECT_LT((final_state.nominal_state().segment<3>(ni::kVelocity) - (v0 + a_used * t)).norm(),
            1e-9);
}

TEST(DynamicsTest, StationaryLevelDeviceHasZeroVelocityRate) {
  common::PoseState state;
  const estimator::ImuMeasurement imu = Imu(0, Eigen::Vector3f::Zero(), Eigen::Vector3f(0, 0, 9.81f));
  dynamics::SensorPoseSimpleDynamics dynamics;
  dynamics.SetGravity(9.81);
  dynamics::SensorPoseDynamicsModelInterface::StateDerivative d;
  dynamics.Derivative(state, imu, &d);
  // The tolerance covers the gap between 9.81f in the sample and 9.81 in the model, about 4e-7.
  EXPECT_NEAR(d.segment<3>(ni::kVelocity).norm(), 0.0, 1e-6);
  EXPECT_TRUE(d.segment<4>(ni::kQuaternion).isZero());

  dynamics::SensorPoseAttitudeDynamics attitude;
  attitude.SetGravity(1.0);  // no effect
  const estimator::ImuMeasurement moving = Imu(0, Eigen::Vector3f(0.1f, 0, 0), Eigen::Vector3f(3, 4, 5));
  attitude.Derivative(state, moving, &d);
  EXPECT_TRUE(d.head<6>().isZero());
  // At identity attitude the quaternion rate is half the body rate, so 0.1 rad/s about x gives
  // 0.05. The value sits at the first index of the block, so x is stored there rather than the
  // scalar part.
  EXPECT_NEAR(d[ni::kQuaternion], 0.05, 1e-9);
}

// The velocity rows of the Jacobian against a numerical derivative of the
// velocity rate with respect to a body-frame attitude error and an
// accelerometer-bias error.
TEST(DynamicsTest, VelocityJacobianMatchesNumericalDerivative) {
  common::PoseState state;
  state.set_attitude(Eigen::Quaterniond(0.8, 0.3, -0.4, 0.2).normalized());
  state.mutable_nominal_state().segment<3>(ni::kAccelBias) << 0.1, -0.2, 0.05;
  const estimator::ImuMeasurement imu =
      Imu(0, Eigen::Vector3f(0.2f, 0.1f, -0.3f), Eigen::Vector3f(1.0f, -2.0f, 9.0f));
  dynamics::SensorPoseSimpleDynamics dynamics;
  dynamics::SensorPoseDynamicsModelInterface::ErrorStateJacobian f;
  dynamics.Jacobian(state, imu, &f);
  dynamics::SensorPoseDynamicsModelInterface::StateDerivative d0, d1;
  dynamics.Derivative(state, imu, &d0);
  // The state is double, so a step this small still leaves enough digits in a one-sided difference
  // for the 1e-4 tolerance.
  const double eps = 1e-6;
  for (int axis = 0; axis < 3; ++axis) {
    common::PoseState perturbed = state;
    Eigen::Vector3d dtheta = Eigen::Vector3d::Zero();
    dtheta[axis] = eps;
    // (1, dtheta / 2) is the first-order quaternion of a small rotation. Multiplying on the right
    // makes it a body-frame error, the convention the Jacobian columns are checked in; its length
    // is off by second order in eps only.
    perturbed.set_attitude(state.attitude() * Eigen::Quaterniond(1.0, dtheta.x() / 2,
                                                                 dtheta.y() / 2, dtheta.z() / 2));
    dynamics.Derivative(perturbed, imu, &d1);
    const Eigen::Vector3d numeric = (d1 - d0).segment<3>(ni::kVelocity) / eps;
    // Rows 3 to 5 are the velocity error and columns 6 to 8 the attitude error.
    EXPECT_LT((numeric - f.block<3, 1>(3, 6 + axis).cast<double>()).norm(), 1e-4) << axis;

    // Start again from the unperturbed state, otherwise the attitude error would leak into the
    // bias column.
    perturbed = state;
    perturbed.mutable_nominal_state()[ni::kAccelBias + axis] += eps;
    dynamics.Derivative(perturbed, imu, &d1);
    const Eigen::Vector3d numeric_bias = (d1 - d0).segment<3>(ni::kVelocity) / eps;
    // Accelerometer bias occupies columns 13 to 15 of the error state.
    EXPECT_LT((numeric_bias - f.block<3, 1>(3, 13 + axis).cast<double>()).norm(), 1e-4) << axis;
  }
  // Position changes at the rate of the velocity error, hence the identity block.
  EXPECT_TRUE((f.block<3, 3>(0, 3).isIdentity()));
  EXPECT_TRUE((f.block<3, 3>(6, 9).isApprox(-Eigen::Matrix3f::Identity())));
}

TEST(RungeKutta4IntegratorTest, StepsOverBufferedRecords) {
  dynamics::SensorPoseAttitudeDynamics dynamics;
  RungeKutta4Integrator rk4(false, 3);
  common::PoseState final_state;
  const common::PoseState initial;
  struct Case {
    int records;
    bool ok;
    int64_t final_time;
  };
  // Steps take records 0-1-2, then 2-3-4.
  for (const Case& c : {Case{5, true, 40}, Case{4, true, 20}, Case{3, true, 20},
                        Case{2, false, 0}, Case{0, false, 0}}) {
    const ImuBuffer buffer = ConstantBuffer(c.records, 10, Eigen::Vector3f(0.1f, 0, 0),
                                            Eigen::Vector3f::Zero());
    // final_state is reused between cases, but Integrate first overwrites it with initial. The
    // expected time 0 for too few records therefore shows that copy, not a leftover from the case
    // before.
    EXPECT_EQ(rk4.Integrate(dynamics, buffer, initial, &final_state), c.ok) << c.records;
    EXPECT_EQ(final_state.timestamp_ns(), c.final_time) << c.records;
  }
}

TEST(RungeKutta4IntegratorTest, NonIncreasingTimeFailsWithError) {
  dynamics::SensorPoseAttitudeDynamics dynamics;
  RungeKutta4Integrator rk4(false, 3);
  ImuBuffer buffer = ConstantBuffer(5, 10, Eigen::Vector3f(0.1f, 0, 0), Eigen::Vector3f::Zero());
  // Both records now carry 20 ns. The first step, over records 0 to 2, is still valid, and the
  // failure is reported at i = 2.
  buffer[4].timestamp_ns = buffer[2].timestamp_ns;  // second step has h = 0
  common::PoseState final_state;
  velmora_testing::ScopedLogCapture capture;
  EXPECT_FALSE(rk4.Integrate(dynamics, buffer, common::PoseState(), &final_state));
  // The first step stays in the final state.
  EXPECT_EQ(final_state.timestamp_ns(), 20);
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_ERROR);
  EXPECT_EQ(capture.entries()[0].text,
            "The current integration time step h equals 0 seconds at position i = 2 in the "
            "calibrated IMU measurements vector. The function returns false since the time step "
            "must be positive.");
}

TEST(RungeKutta4IntegratorTest, InterpolatedMidpointStepsOverPairs) {
  dynamics::SensorPoseAttitudeDynamics dynamics;
  // Two records per step give a stride of one record, matching the pair that the interpolated
  // midpoint lies between. Eleven records make ten steps of 0.1 s, turning 1 rad about z in total.
  RungeKutta4Integrator rk4(true, 2);
  const Eigen::Vector3f w(0, 0, 1.0f);
  const ImuBuffer buffer = ConstantBuffer(11, 100'000'000, w, Eigen::Vector3f::Zero());
  common::PoseState final_state;
  ASSERT_TRUE(rk4.Integrate(dynamics, buffer, common::PoseState(), &final_state));
  EXPECT_EQ(final_state.timestamp_ns(), 1'000'000'000);
  EXPECT_NEAR(final_state.attitude().angularDistance(
                  Eigen::Quaterniond(Eigen::AngleAxisd(1.0, Eigen::Vector3d::UnitZ()))),
              0.0, 1e-6);
}

// One step with process noise against P <- Phi P Phi^T + h Q, Phi built in
// double from the same three Jacobians.
TEST(RungeKutta4IntegratorTest, CovarianceStepMatchesDenseReference) {
  // A fixed seed keeps the random factor and noise the same on each run.
  std::mt19937 rng(3);
  common::PoseState initial;
  initial.set_attitude(Eigen::Quaterniond(0.9, -0.2, 0.3, 0.1).normalized());
  initial.mutable_nominal_state().segment<3>(ni::kVelocity) << 1, 2, 3;
  initial.SetCovarianceFactor(0.1f * testing::RandomUpperFactor(&rng), true);
  const Eigen::Vector3f w(0.4f, -0.3f, 0.9f), a(0.5f, 1.0f, 9.5f);
  // Three records at 20 ms form exactly one step of h = 0.04 s, so the reference needs a single
  // transition matrix.
  const ImuBuffer buffer = ConstantBuffer(3, 20'000'000, w, a);
  // Only the diagonal is filled, since that is the part of the process noise the integrator uses.
  ProcessNoise q = ProcessNoise::Zero();
  q.diagonal() = testing::RandomMatrix<16, 1>(&rng, 0.0f, 0.01f);

  dynamics::SensorPoseSimpleDynamics dynamics;
  RungeKutta4Integrator rk4(false, 3);
  common::PoseState final_state;
  ASSERT_TRUE(rk4.Integrate(dynamics, buffer, &q, initial, &final_state));
  EXPECT_TRUE(final_state.factor_is_upper_triangular());

  // Reference: Jacobians at the start, the RK4 mid state and the end state.
  const double h = 0.04;
  // The nominal path does not depend on process noise, so this run provides the end state from
  // which the mean slope of the step is recovered.
  common::PoseState without_noise;
  ASSERT_TRUE(rk4.Integrate(dynamics, buffer, initial, &without_noise));
  const auto d = (without_noise.nominal_state() - initial.nominal_state()) / h;
  common::PoseState mid = initial;
  mid.AssignPropagated(initial.nominal_state() + (h / 2) * d);
  common::PoseState end = initial;
  end.AssignPropagated(initial.nominal_state() + h * d);
  Eigen::Matrix<float, 16, 16> f1, f2, f3;
  dynamics.Jacobian(initial, buffer[0], &f1);
  dynamics.Jacobian(mid, buffer[1], &f2);
  dynamics.Jacobian(end, buffer[2], &f3);
  // The same four stages as the integrator's transition matrix, but in double, so float rounding
  // in the filter shows up as a difference.
  const Md i = Md::Identity();
  const Md k1 = f1.cast<double>();
  const Md k2 = f2.cast<double>() * (i + h / 2 * k1);
  const Md k3 = f2.cast<double>() * (i + h / 2 * k2);
  const Md k4 = f3.cast<double>() * (i + h * k3);
  const Md phi = i + h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
  const Md s0 = initial.covariance_factor().cast<double>();
  // The stored factor S satisfies P = S^T S, so the transposed factor stands on the left. The
  // noise is given per second and is scaled by the step length.
  const Md p_ref = phi * s0.transpose() * s0 * phi.transpose() +
                   Md(q.diagonal().cast<double>().asDiagonal()) * h;
  const Md s1 = final_state.covariance_factor().cast<double>();
  // Products are compared rather than factors, because flipping the sign of a row of S leaves S^T
  // S unchanged. The bound is relative to the largest reference entry, as the factor is kept in
  // float.
  EXPECT_LT(testing::MaxAbs(s1.transpose() * s1 - p_ref), 1e-5 * testing::MaxAbs(p_ref));
  // Without process noise the factor is carried over unchanged.
  EXPECT_EQ(without_noise.covariance_factor(), initial.covariance_factor());
}

}  // namespace
}  // namespace integrator
}  // namespace motion
