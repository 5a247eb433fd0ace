/*
 * Checks how the reference magnetic field, the nominal and low-quality models built from flags,
 * and the state update fit together. Small builders supply noise parameters and flags, and each
 * test creates its own objects, so no model state passes between tests. Where a log capture opens
 * matters, because construction can itself log a warning. Later tests follow a sample through
 * MakeMeasurementUpdate and the Kalman filter, and the last one covers the heading uncertainty.
 */
#include "motion/measurements/magnetometer_meta_model.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "motion/estimator/error_state_kalman_filter.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace measurements {
namespace {

namespace ni = common::nominal_index;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets the nominal sigma alone. The low-quality sigma stays absent, so a meta model that also gets
// low-quality flags uses 60 for it and logs a warning.
estimator::MeasurementNoiseParameters NoiseWithMagSigma(float sigma) {
  estimator::MeasurementNoiseParameters noise{};
  noise.has_meas_sigma_mag_ut = true;
  noise.meas_sigma_mag_ut = sigma;
  return noise;
}

// The default nominal flags: normalised full model with a noise adapter.
estimator::MagnetometerModelFlags DefaultFlags() {
  estimator::MagnetometerModelFlags flags{};
  flags.has_normalize_measurement = true;
  flags.normalize_measurement = true;
  flags.has_norm_based_noise_adapter_enabled = true;
  flags.norm_based_noise_adapter_enabled = true;
  return flags;
}

estimator::MagnetometerModelFlags HeadingOnlyFlags() {
  estimator::MagnetometerModelFlags flags{};
  flags.has_model_type = true;
  flags.model_type = 1;
  flags.gain_modifier_enabled = true;
  flags.model_verifier_enabled = true;
  return flags;
}

std::vector<std::string> Texts(const velmora_testing::ScopedLogCapture& capture) {
  std::vector<std::string> texts;
  for (const auto& e : capture.entries()) texts.push_back(e.text);
  return texts;
}

TEST(MagnetometerMeasurementModelTest, InclinationAndStrengthBounds) {
  MagnetometerMeasurementModel model;
  // The upper limit itself is accepted. At pi/2 the cosine is practically zero, so the whole
  // strength falls on z with a minus sign: -46.483.
  EXPECT_TRUE(model.SetInclination(M_PI / 2));
  EXPECT_NEAR(model.ReferenceVector().z(), -46.483, 1e-9);
  velmora_testing::ScopedLogCapture capture;
  // pi/2 is about 1.570796, so 1.5708 is just too large. The log prints few enough digits that the
  // refused value, the limit and the kept value all read 1.5708 below.
  EXPECT_FALSE(model.SetInclination(1.5708));
  EXPECT_FALSE(model.SetFieldStrength(80.5));
  // 10 is the inclusive lower bound. It comes after the refused 80.5, so that message still quotes
  // 46.483 as the previous strength, and success adds no third line.
  EXPECT_TRUE(model.SetFieldStrength(10.0));
  EXPECT_EQ(model.inclination(), M_PI / 2);
  EXPECT_EQ(Texts(capture),
            (std::vector<std::string>{
                "Provided invalid inclination value of 1.5708. Value must be between -1.5708 and "
                "1.5708. Maintaining previous value of: 1.5708",
                "Provided invalid field norm value of 80.5. Value must be between 10 and 80. "
                "Maintaining previous value of: 46.483"}));
  EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_ERROR);
}

TEST(MagnetometerMeasurementModelTest, DefaultReferenceVector) {
  MagnetometerMeasurementModel model;
  const double f = 46.483, i = 1.0129842497207, d = 0.203936874958726;
  EXPECT_NEAR(model.ReferenceVector().x(), f * std::sin(d) * std::cos(i), 1e-12);
  EXPECT_NEAR(model.ReferenceVector().y(), f * std::cos(d) * std::cos(i), 1e-12);
  EXPECT_NEAR(model.ReferenceVector().z(), -f * std::sin(i), 1e-12);
}

// A refused field must leave every part of the model as it was, including
// the noise adapters' expected norm.
TEST(MagnetometerMetaModelTest, SetReferenceFieldIsAllOrNothing) {
  struct Case {
    double strength, inclination, declination;
    bool accepted;
  };
  // Each refused row breaks one parameter only, which is why a single error line is expected for
  // it. 85 exceeds 80, 1.6 exceeds pi/2, and strength 0 lies below 10 although its two zero angles
  // are valid.
  const Case cases[] = {
      {50.0, 1.1, 0.1, true},    {85.0, 1.1, 0.1, false},  {50.0, 1.6, 0.1, false},
      {kNaN, 1.1, 0.1, false},   {50.0, kNaN, 0.1, false}, {50.0, 1.1, kNaN, false},
      {kInf, 1.1, 0.1, false},   {50.0, 1.1, kInf, false}, {0.0, 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    const auto noise = NoiseWithMagSigma(9.0f);
    const auto flags = DefaultFlags();
    // Passing the same flags twice gives both models a noise adapter, so the expected norms of
    // both can be read below. A fresh meta model per row keeps the accepted field of the first row
    // from reaching the later ones.
    MagnetometerMetaModel meta(noise, flags, &flags, 0.0f, 0.1f, nullptr);
    const Eigen::Vector3d vector_before = meta.ReferenceVector();
    // Opened after construction: the low-quality sigma is absent, and the warning for that would
    // otherwise be counted with the lines of SetReferenceField.
    velmora_testing::ScopedLogCapture capture;
    EXPECT_EQ(meta.SetReferenceField(c.strength, c.inclination, c.declination), c.accepted)
        << c.strength << " " << c.inclination << " " << c.declination;
    const float adapter_norm = meta.nominal_model()->model_objects().noise_adapter->expected_norm();
    const float low_quality_norm =
        meta.low_quality_model()->model_objects().noise_adapter->expected_norm();
    if (c.accepted) {
      EXPECT_EQ(meta.field_strength(), c.strength);
      EXPECT_EQ(meta.inclination(), c.inclination);
      EXPECT_EQ(meta.declination(), c.declination);
      // The argument order differs: SetReferenceField takes inclination before declination,
      // ComputeReferenceVector declination before inclination. Both are doubles, so a swap would
      // compile.
      EXPECT_TRUE(meta.ReferenceVector().isApprox(
          MagnetometerMeasurementModel::ComputeReferenceVector(c.strength, c.declination,
                                                               c.inclination)));
      EXPECT_EQ(adapter_norm, 50.0f);
      EXPECT_EQ(low_quality_norm, 50.0f);
      EXPECT_TRUE(capture.entries().empty());
    } else {
      EXPECT_EQ(meta.field_strength(), MagnetometerMeasurementModel::kDefaultFieldStrengthUt);
      EXPECT_EQ(meta.inclination(), MagnetometerMeasurementModel::kDefaultInclinationRad);
      EXPECT_EQ(meta.declination(), MagnetometerMeasurementModel::kDefaultDeclinationRad);
      EXPECT_EQ(meta.ReferenceVector(), vector_before);
      EXPECT_EQ(adapter_norm, MagnetometerMetaModel::kAdapterExpectedNormUt);
      EXPECT_EQ(low_quality_norm, MagnetometerMetaModel::kAdapterExpectedNormUt);
      ASSERT_EQ(capture.entries().size(), 1u);
      EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_ERROR);
    }
  }
}

TEST(MagnetometerMetaModelTest, BuildsModelsFromFlags) {
  velmora_testing::ScopedLogCapture capture;
  const auto flags = DefaultFlags();
  MagnetometerMetaModel defaults(NoiseWithMagSigma(9.0f), flags, nullptr, 0.002f, 0.08f, nullptr);
  const MagnetometerModelObjects& nominal = defaults.active_model()->model_objects();
  EXPECT_TRUE(defaults.IsNominalModelActive());
  EXPECT_EQ(defaults.active_model()->Name(), "mag_model");
  EXPECT_TRUE(nominal.normalize);
  EXPECT_NE(nominal.noise_adapter, nullptr);
  EXPECT_EQ(nominal.verifier, nullptr);
  EXPECT_EQ(nominal.gain_modifier, nullptr);
  EXPECT_EQ(nominal.sigma_ut, 9.0f);
  EXPECT_EQ(nominal.process_inclination_sigma_rad, 0.002f);
  EXPECT_EQ(nominal.initial_inclination_sigma_rad, 0.08f);
  EXPECT_EQ(defaults.low_quality_model(), nullptr);
  EXPECT_TRUE(capture.entries().empty());

  // Low-quality heading-only model without its own sigma: 60 with a warning.
  const auto heading = HeadingOnlyFlags();
  // The capture was still empty before this line, so the single warning checked below comes from
  // this construction. Given low-quality flags, the meta model starts on the low-quality model.
  MagnetometerMetaModel with_low(NoiseWithMagSigma(9.0f), flags, &heading, 0.002f, 0.08f, nullptr);
  EXPECT_FALSE(with_low.IsNominalModelActive());
  const MagnetometerModelObjects& low = with_low.active_model()->model_objects();
  EXPECT_EQ(with_low.active_model()->Name(), "mag_heading_model");
  EXPECT_EQ(low.sigma_ut, 60.0f);
  // The 0.002 and 0.08 passed above do not reach this model. The heading-only Jacobian leaves the
  // inclination column at zero, so its updates carry no direct information on inclination.
  EXPECT_EQ(low.process_inclination_sigma_rad, 0.0f);
  EXPECT_EQ(low.initial_inclination_sigma_rad, 1e-05f);
  EXPECT_NE(low.verifier, nullptr);
  EXPECT_NE(low.gain_modifier, nullptr);
  EXPECT_EQ(low.noise_adapter, nullptr);
  EXPECT_EQ(Texts(capture), (std::vector<std::string>{
                                "low-quality magnetometer measurement model noise is not "
                                "specified.  Using default."}));
  EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_WARN);
}

TEST(MagnetometerMetaModelTest, MissingNominalSigmaFallsBackWithWarning) {
  velmora_testing::ScopedLogCapture capture;
  const estimator::MeasurementNoiseParameters empty{};
  MagnetometerMetaModel meta(empty, DefaultFlags(), nullptr, 0.0f, 0.0f, nullptr);
  EXPECT_EQ(meta.active_model()->model_objects().sigma_ut, 9.0f);
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_WARN);
}

TEST(MagnetometerMetaModelTest, MeasurementUpdateUsesActiveModel) {
  const auto flags = DefaultFlags();
  MagnetometerMetaModel meta(NoiseWithMagSigma(9.0f), flags, nullptr, 0.0f, 0.0f, nullptr);
  common::Sensor3Axis sample;
  sample.sensor_type = 3;
  sample.value = Eigen::Vector3f(0.0f, 20.0f, -41.9f);  // norm 46.43 < 46.483
  sample.timestamp_ns = 99;
  const estimator::PendingMeasurementUpdate update = meta.MakeMeasurementUpdate(sample);
  EXPECT_EQ(update.model, meta.active_model());
  EXPECT_EQ(update.verifier, nullptr);
  EXPECT_EQ(update.gain_modifier, nullptr);
  EXPECT_EQ(update.measurement.timestamp_ns, 99);
  const float n = sample.value.norm();
  EXPECT_NEAR(update.measurement.value.norm(), 1.0f, 1e-6);
  const float d = 46.483f - n;
  // Sigma 9 gives 81. The adapter adds the square of a third of the norm difference d, here about
  // 0.054 / 3 squared or 0.0003. The measurement is divided by its norm n, so its variance is
  // divided by n * n: about 81.0003 / 2155.6 = 0.0376.
  const float variance = (81.0f + (d / 3) * (d / 3)) / (n * n);
  EXPECT_NEAR(update.measurement.covariance(0, 0), variance, 1e-6);
  EXPECT_EQ(update.measurement.covariance(0, 1), 0.0f);
}

TEST(MagnetometerMetaModelTest, SwitchingResetsTheNewlyActiveModel) {
  const auto flags = DefaultFlags();
  auto heading = HeadingOnlyFlags();
  // HeadingOnlyFlags leaves the adapter out; without this line noise_adapter would be null and
  // there would be no peak tracer to test.
  heading.norm_based_noise_adapter_enabled = true;
  MagnetometerMetaModel nominal_only(NoiseWithMagSigma(9.0f), flags, nullptr, 0, 0, nullptr);
  EXPECT_FALSE(nominal_only.SwitchToNominalModel());
  EXPECT_FALSE(nominal_only.SwitchToLowQualityModel());

  MagnetometerMetaModel meta(NoiseWithMagSigma(9.0f), flags, &heading, 0, 0, nullptr);
  MagnetometerModelObjects* low = meta.low_quality_model()->mutable_model_objects();
  EXPECT_FALSE(meta.SwitchToLowQualityModel());  // already active
  low->verifier->Update(100.0f);
  low->noise_adapter->peak_tracer()->Update(5.0f);
  EXPECT_FALSE(low->verifier->IsValid());
  EXPECT_TRUE(meta.SwitchToNominalModel());
  EXPECT_FALSE(meta.SwitchToNominalModel());
  EXPECT_FALSE(low->verifier->IsValid());  // not reset by switching away
  EXPECT_TRUE(meta.SwitchToLowQualityModel());
  EXPECT_TRUE(low->verifier->IsValid());
  EXPECT_EQ(low->verifier->last_nis(), 0.0f);
  // The tracer is back at the lowest finite float, so the 5 from before the switches is gone.
  EXPECT_EQ(low->noise_adapter->peak_tracer()->peak(), -std::numeric_limits<float>::max());
}

TEST(MagnetometerGainModifierTest, RejectedUpdateChangesOnlyInclination) {
  // Full model without normalisation against a field 30 degrees off: the
  // verifier rejects it, the gain modifier keeps only the inclination row.
  estimator::MagnetometerModelFlags flags{};
  flags.gain_modifier_enabled = true;
  flags.model_verifier_enabled = true;
  MagnetometerMetaModel meta(NoiseWithMagSigma(1.0f), flags, nullptr, 0, 0, nullptr);
  common::PoseState state;
  Eigen::Matrix<float, 16, 16> s = Eigen::Matrix<float, 16, 16>::Identity() * 0.1f;
  state.SetCovarianceFactor(s, true);
  const common::PoseState before = state;
  common::Sensor3Axis sample;
  const Eigen::Vector3d field = meta.ReferenceVector();
  // Turns the horizontal field by 0.5 rad, about 28.6 degrees; the next line shortens z from about
  // -39.4 to -35.5, so the apparent inclination is wrong as well.
  sample.value = (Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ()) * field).cast<float>();
  sample.value.z() *= 0.9f;
  auto update = meta.MakeMeasurementUpdate(sample);
  // Update returns true even though the verifier rejects the sample: rejection narrows the gain
  // and does not cancel the update.
  ASSERT_TRUE(estimator::ErrorStateKalmanFilter::Update(update.measurement, *update.model,
                                                        update.gain_modifier, update.verifier,
                                                        &state, nullptr));
  EXPECT_FALSE(update.verifier->IsValid());
  // The nominal state has 17 entries against 16 error states. Equality is exact because a zero
  // gain row must leave its state untouched, not merely close.
  for (int i = 0; i < 17; ++i) {
    if (i == ni::kInclination) {
      EXPECT_NE(state.nominal_state()[i], before.nominal_state()[i]);
    } else {
      EXPECT_EQ(state.nominal_state()[i], before.nominal_state()[i]) << i;
    }
  }

  // Valid: the gyroscope-bias rows are cleared.
  measurements::gain_modifiers::KalmanGain k = measurements::gain_modifiers::KalmanGain::Ones();
  measurements::gain_modifiers::MagnetometerGainModifier().ModifyGain(true, &k);
  EXPECT_TRUE(k.middleRows<3>(9).isZero());
  // The gain has 16 rows of 3 ones, 48 in total. Clearing rows 9 to 11 removes 9, leaving 27 from
  // the first nine rows and 12 from the last four.
  EXPECT_EQ(k.middleRows<9>(0).sum() + k.bottomRows<4>().sum(), 39.0f);
}

TEST(MagneticHeadingUncertaintyTest, HeadingErrorCases) {
  MagneticHeadingUncertainty uncertainty;
  EXPECT_FLOAT_EQ(uncertainty.HeadingError(), 3.1415927f);
  MagnetometerMeasurementModel reference;
  reference.SetInclination(0.5);
  reference.SetFieldStrength(50.0);
  uncertainty.SetReferenceField(reference);
  // Horizontal strength, about 43.9. The expected values fit an isosceles triangle with two sides
  // h and the deviation as base: cos = 1 - deviation^2 / (2 h^2). A deviation of 0 gives 0, 2h
  // gives cos = -1 and so pi, and h gives 1/2.
  const float h = std::cos(0.5f) * 50.0f;
  uncertainty.SetDeviation(0.0f);
  EXPECT_FLOAT_EQ(uncertainty.HeadingError(), 0.0f);
  uncertainty.SetDeviation(2.0f * h);
  EXPECT_FLOAT_EQ(uncertainty.HeadingError(), 3.1415927f);
  uncertainty.SetDeviation(h);  // cos = 1/2
  EXPECT_NEAR(uncertainty.HeadingError(), M_PI / 3, 1e-6);
  uncertainty.KeepSmallerDeviation(100.0f);
  EXPECT_EQ(uncertainty.deviation_ut(), h);
  common::PoseState state;
  uncertainty.Apply(&state);
  EXPECT_NEAR(state.heading_error_rad(), M_PI / 3, 1e-6);
  // A horizontal field too weak to carry a heading.
  reference.SetInclination(M_PI / 2);
  uncertainty.SetReferenceField(reference);
  EXPECT_FLOAT_EQ(uncertainty.HeadingError(), 3.1415927f);
}

}  // namespace
}  // namespace measurements
}  // namespace motion
