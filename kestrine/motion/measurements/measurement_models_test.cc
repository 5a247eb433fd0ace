/*
 * Checks the pose measurement models against numerical derivatives and hand-computed values, then
 * the noise adapter and the peak tracer it builds on. The Jacobian test runs once per ModelCase:
 * it builds a model, perturbs a tilted state along the error-state elements and compares the
 * change in Predict() with the columns of Jacobian(). The adapter tests follow a measurement's
 * norm through to its inflated covariance and debug record. The magnetometer models share one
 * static reference, so a test that changed it would affect the others.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "motion/common/decaying_peak_tracer.h"
#include "motion/measurements/accelerometer_sensor_pose_measurement_model.h"
#include "motion/measurements/adapters/norm_based_noise_adapter.h"
#include "motion/measurements/default_three_axis_measurement_model.h"
#include "motion/measurements/magnetometer_sensor_pose_heading_only_measurement_models.h"
#include "motion/measurements/magnetometer_sensor_pose_measurement_model.h"
#include "motion/testing/recording_debug_logger.h"

namespace motion {
namespace measurements {
namespace {

namespace ni = common::nominal_index;
namespace ei = common::error_index;

// The attitude mixes all three axes and the state is mostly non-zero, so a wrong sign or swapped
// axis in a Jacobian is unlikely to cancel out. The quaternion needs normalizing because its
// squared length is 0.94.
common::PoseState TiltedState() {
  common::PoseState state;
  state.set_attitude(Eigen::Quaterniond(0.7, 0.2, -0.5, 0.4).normalized());
  auto& x = state.mutable_nominal_state();
  x.segment<3>(ni::kPosition) << 1, 2, 3;
  x.segment<3>(ni::kVelocity) << -1, 0.5, 0.25;
  x.segment<3>(ni::kAccelBias) << 0.1, -0.05, 0.02;
  x[ni::kInclination] = 0.9;
  return state;
}

// The state moved by a small error-state step along one element.
common::PoseState Perturbed(const common::PoseState& state, int error_index, double eps) {
  common::PoseState p = state;
  auto& x = p.mutable_nominal_state();
  // The branches rely on the error-state order: position and velocity, attitude, gyroscope bias,
  // inclination, accelerometer bias. Attitude is tested first because it has no additive element
  // to step.
  if (error_index >= ei::kAttitude && error_index < ei::kAttitude + 3) {
    Eigen::Vector3d half = Eigen::Vector3d::Zero();
    half[error_index - ei::kAttitude] = eps / 2;
    // A small rotation of eps has the quaternion (1, eps/2), multiplied on the right so that the
    // step is taken in the local frame of the attitude. Its length exceeds 1 by only about 1.25e-7
    // at eps = 1e-3, equally for both signs of the step.
    p.set_attitude(state.attitude() * Eigen::Quaterniond(1.0, half.x(), half.y(), half.z()));
  } else if (error_index < ei::kAttitude) {
    x[error_index] += eps;  // position and velocity share indices
  } else if (error_index < ei::kInclination) {
    // Error and nominal indices may differ from here on, so the offset within the block is carried
    // over from one layout to the other.
    x[ni::kGyroBias + error_index - ei::kGyroBias] += eps;
  } else if (error_index == ei::kInclination) {
    x[ni::kInclination] += eps;
  } else {
    x[ni::kAccelBias + error_index - ei::kAccelBias] += eps;
  }
  return p;
}

// Holds a factory and not a model, because test parameters are copied and a unique_ptr cannot be.
struct ModelCase {
  std::string name;
  std::function<std::unique_ptr<ThreeAxisSensorPoseMeasurementModelInterface>()> make;
};

class JacobianTest : public ::testing::TestWithParam<ModelCase> {};

// The models take this as a raw pointer; being a function-local static, it outlives the models the
// tests build.
MagnetometerMeasurementModel* Reference() {
  static MagnetometerMeasurementModel reference;
  return &reference;
}

std::unique_ptr<MagnetometerModelObjects> Objects(bool normalize) {
  auto objects = std::make_unique<MagnetometerModelObjects>();
  objects->normalize = normalize;
  return objects;
}

// Every column of H against a central difference of the prediction.
TEST_P(JacobianTest, MatchesNumericalDerivativeOfPrediction) {
  const auto model = GetParam().make();
  EXPECT_EQ(model->Name(), GetParam().name);
  const common::PoseState state = TiltedState();
  MeasurementJacobian h;
  model->Jacobian(state, &h);
  // Predictions are floats, which sets a lower limit on the step. Near 9.8 adjacent floats are
  // about 1e-6 apart, which becomes about 5e-4 after dividing by 2 * eps = 0.002, still under the
  // tolerance of 1e-3. A much smaller eps would drown the derivative in rounding.
  const double eps = 1e-3;
  for (int j = 0; j < 16; ++j) {
    // The heading-only model leaves the inclination out of its Jacobian on
    // purpose: its updates must not move the inclination state.
    if (GetParam().name == "mag_heading_model" && j == ei::kInclination) {
      EXPECT_TRUE(h.col(j).isZero());
      continue;
    }
    Eigen::Vector3f plus, minus;
    model->Predict(Perturbed(state, j, eps), &plus);
    model->Predict(Perturbed(state, j, -eps), &minus);
    const Eigen::Vector3d numeric = (plus - minus).cast<double>() / (2 * eps);
    // Makes the tolerance absolute for small columns and relative for large ones: 0.001 for a zero
    // column, 0.0098 for one of length 9.8.
    const double scale = std::max(1.0, numeric.norm());
    EXPECT_LT((numeric - h.col(j).cast<double>()).norm(), 1e-3 * scale)
        << GetParam().name << " column " << j;
  }
}

// The case name doubles as the test name suffix, so it may hold only letters, digits and
// underscores, and it must equal the model's Name().
INSTANTIATE_TEST_SUITE_P(
    Models, JacobianTest,
    ::testing::Values(
        ModelCase{"velocity_model", [] { return std::make_unique<VelocitySensorPoseMeasurementModel>(); }},
        ModelCase{"wifi_model", [] { return std::make_unique<WifiSensorPoseMeasurementModel>(); }},
        ModelCase{"accel_model", [] { return std::make_unique<AccelerometerSensorPoseMeasurementModel>(); }},
        ModelCase{"mag_model",
                  [] { return std::make_unique<MagnetometerSensorPoseMeasurementModel>(Reference(), Objects(false)); }},
        ModelCase{"mag_heading_model",
                  [] { return std::make_unique<MagnetometerSensorPoseHeadingOnlyMeasurementModel>(Reference(), Objects(true)); }}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

TEST(AccelerometerModelTest, LevelDevicePredictsUpAndInnovationIsMeasuredMinusPredicted) {
  AccelerometerSensorPoseMeasurementModel model;
  common::PoseState level;
  model.SetNormalize(true);
  Eigen::Vector3f predicted;
  model.Predict(level, &predicted);
  EXPECT_EQ(predicted, Eigen::Vector3f(0, 0, 1));
  model.SetNormalize(false);
  model.SetGravity(9.8);
  model.Predict(level, &predicted);
  EXPECT_FLOAT_EQ(predicted.z(), 9.8f);

  common::ThreeAxisMeasurement m;
  m.value = Eigen::Vector3f(0.5f, 0, 9.0f);
  Eigen::Vector3f innovation, truth;
  model.Innovation(level, m, &innovation, &predicted, &truth);
  // The measured z of 9.0 minus the predicted 9.8 gives -0.8.
  EXPECT_TRUE(innovation.isApprox(Eigen::Vector3f(0.5f, 0, -0.8f)));
  EXPECT_EQ(truth, m.value);
}

TEST(MagnetometerModelTest, HeadingOnlyKeepsHorizontalPartAtPredictedLength) {
  MagnetometerSensorPoseHeadingOnlyMeasurementModel model(Reference(), Objects(true));
  common::PoseState level;
  // Matching the state's inclination to the reference makes the expected horizontal length the
  // cosine of that angle.
  level.mutable_nominal_state()[ni::kInclination] = Reference()->inclination();
  common::ThreeAxisMeasurement m;
  // The horizontal part (3, 4) has length 5. The model rescales it to the predicted length, which
  // keeps its direction and so the ratio 3 / 4 = 0.75.
  m.value = Eigen::Vector3f(3.0f, 4.0f, -40.0f);  // vertical part must not matter
  Eigen::Vector3f innovation, predicted, truth;
  model.Innovation(level, m, &innovation, &predicted, &truth);
  EXPECT_NEAR(predicted.z(), 0.0f, 1e-7);
  EXPECT_NEAR(predicted.norm(), std::cos(Reference()->inclination()), 1e-6);
  EXPECT_NEAR(truth.z(), 0.0f, 1e-7);
  EXPECT_NEAR(truth.norm(), predicted.norm(), 1e-6);
  EXPECT_NEAR(truth.x() / truth.y(), 0.75f, 1e-6);
  EXPECT_TRUE(innovation.isApprox(truth - predicted));
}

TEST(NormBasedNoiseAdapterTest, InflatesCovarianceByNormDeviation) {
  struct Case {
    float norm;
    float tracer_weight;
    float expected_inflation;
  };
  const float k = 1.0f / 3.0f;
  // The expected variance added is (deviation * k)^2. A norm of 19.62 deviates by 9.81 and adds
  // 3.27^2, about 10.69; a norm 2 too small adds (2/3)^2, about 0.44, since the sign drops out.
  for (const Case& c : {Case{9.81f, -1.0f, 0.0f},
                        Case{19.62f, -1.0f, (9.81f / 3) * (9.81f / 3)},
                        Case{9.81f - 2.0f, -1.0f, (2.0f * k) * (2.0f * k)}}) {
    // A new adapter per case keeps a peak from one case out of the next.
    NormBasedNoiseAdapter adapter(9.81f, k, c.tracer_weight, nullptr);
    common::ThreeAxisMeasurement m;
    m.value = Eigen::Vector3f(0, 0, c.norm);
    m.SetDiagonalCovariance(1.0f);
    adapter.Update(&m, "accel");
    EXPECT_NEAR(m.covariance(0, 0), 1.0f + c.expected_inflation, 1e-4) << c.norm;
    EXPECT_NEAR(m.covariance(2, 2), 1.0f + c.expected_inflation, 1e-4) << c.norm;
    EXPECT_EQ(m.covariance(0, 1), 0.0f);
  }
}

TEST(NormBasedNoiseAdapterTest, TracedPeakKeepsInflatingAfterTheDisturbance) {
  auto logger = std::make_shared<testing::RecordingDebugLogger>();
  NormBasedNoiseAdapter adapter(9.81f, 1.0f / 3.0f, 0.1f, logger);
  common::ThreeAxisMeasurement m;
  m.value = Eigen::Vector3f(0, 0, 12.81f);  // deviation 3: a new peak
  adapter.Update(&m, "accel");
  EXPECT_NEAR(adapter.latest_relative_deviation(), 3.0f / 9.81f, 1e-6);
  m.value = Eigen::Vector3f(0, 0, 9.81f);
  // The first Update() changed the covariance, so it is set back to 1 to isolate what the second
  // one adds.
  m.SetDiagonalCovariance(1.0f);
  m.timestamp_ns = 77;
  adapter.Update(&m, "accel");
  // Decayed peak (0.1 * 0 + 3 * 1) / (0.1 + 1).
  const float p = 3.0f / 1.1f;
  // The norm is back to nominal, yet the decayed peak of about 2.73 still adds about 0.83.
  EXPECT_NEAR(m.covariance(1, 1), 1.0f + (p / 3) * (p / 3), 1e-5);
  ASSERT_EQ(logger->records.size(), 2u);
  EXPECT_EQ(logger->records[1].name, "accel_filtered_norm");
  EXPECT_EQ(logger->records[1].timestamp_ns, 77);
  EXPECT_NEAR(logger->records[1].data[0], p, 1e-6);
}

TEST(DecayingPeakTracerTest, JumpsToPeaksAndDecaysEverMoreSlowly) {
  common::DecayingPeakTracer tracer(0.5f);
  EXPECT_EQ(tracer.Update(2.0f), 2.0f);
  // n = 1: (0.5 * 0 + 2 * 1) / 1.5; weight grows to 0.55.
  EXPECT_NEAR(tracer.Update(0.0f), 2.0f / 1.5f, 1e-6);
  // n = 2: (0.55 * 0 + p * 2) / 2.55.
  EXPECT_NEAR(tracer.Update(0.0f), (2.0f / 1.5f) * 2 / 2.55f, 1e-6);
  // A value above the trace replaces it at once and restarts the sample count.
  EXPECT_EQ(tracer.Update(5.0f), 5.0f);
  EXPECT_EQ(tracer.samples_since_peak(), 0);
  tracer.Reset();
  // After Reset() the first value is adopted even when negative; blending it with a leftover zero
  // would not return -1.
  EXPECT_EQ(tracer.Update(-1.0f), -1.0f);
}

TEST(DecayingPeakTracerTest, LongQuietRunStaysFinite) {
  // The weight grows by 10% per sample and reaches the float limit after
  // about 900 samples; the traced value must stay between the inputs.
  common::DecayingPeakTracer tracer(0.1f);
  tracer.Update(10.0f);
  float value = 10.0f;
  for (int i = 0; i < 5000; ++i) value = tracer.Update(2.0f);
  // An infinite weight would turn the weighted mean into infinity over infinity, which is NaN.
  EXPECT_TRUE(std::isfinite(value));
  EXPECT_GE(value, 2.0f);
  EXPECT_LE(value, 10.0f);
  EXPECT_NEAR(value, 2.0f, 1e-3);
}

}  // namespace
}  // namespace measurements
}  // namespace motion
