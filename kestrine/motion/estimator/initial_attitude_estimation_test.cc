/*
 * Checks the initial attitude estimate, and the orientation and statistics helpers, against
 * answers known in advance. Several tests build body-frame readings from a chosen rotation or
 * tilt, run the estimator or a helper and compare the result with what went in. Output matrices
 * are pre-filled with marker values in some tests, to tell a written result from an untouched one.
 * Where log lines matter, a scoped capture records them and their number, priority or text is
 * compared.
 */
#include "motion/estimator/initial_attitude_estimation.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "motion/common/orientation_math.h"
#include "motion/common/statistics/statistics.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace estimator {
namespace {

// Normalising four independent normal draws gives a unit quaternion spread evenly over all
// rotations. The work is done in double and cast to float only at the end.
Eigen::Matrix3f RandomRotation(std::mt19937* rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  return Eigen::Quaterniond(n(*rng), n(*rng), n(*rng), n(*rng)).normalized()
      .toRotationMatrix().cast<float>();
}

estimator::MeasurementNoiseParameters Noise() {
  estimator::MeasurementNoiseParameters noise{};
  noise.has_meas_sigma_mag_ut = true;
  noise.meas_sigma_mag_ut = 9.0f;
  return noise;
}

// Each test builds its own model because EstimateInitialAttitude writes the measured inclination
// into it, which would otherwise carry over.
measurements::MagnetometerMetaModel MakeMetaModel() {
  estimator::MagnetometerModelFlags flags{};
  flags.normalize_measurement = true;
  return measurements::MagnetometerMetaModel(Noise(), flags, nullptr, 0.0f, 0.0f, nullptr);
}

class RandomRotationTest : public ::testing::TestWithParam<unsigned> {};

// Body readings of gravity and the default field under a random attitude
// give that attitude back.
TEST_P(RandomRotationTest, TriadAndInitialAttitudeRecoverRotation) {
  std::mt19937 rng(GetParam());
  const Eigen::Matrix3f b_r_g = RandomRotation(&rng);
  measurements::MagnetometerMeasurementModel reference;
  const Eigen::Vector3f field = reference.ReferenceVector().cast<float>();
  // B_R_G takes global vectors into the body frame, so applying it to upward gravity and to the
  // reference field gives noise-free readings for this attitude.
  const Eigen::Vector3f accel = b_r_g * Eigen::Vector3f(0, 0, 9.81f);
  const Eigen::Vector3f mag = b_r_g * field;

  Eigen::Matrix3f r;
  ASSERT_TRUE(common::ComputeAttitudeFromAccelMag(accel, mag, field, &r));
  EXPECT_LT((r - b_r_g).cwiseAbs().maxCoeff(), 1e-5);

  auto meta = MakeMetaModel();
  // 0.3 rad is far from the default field's roughly 1.013, so the inclination check below fails if
  // the estimator leaves the model alone.
  meta.SetInclination(0.3);  // replaced by the measured inclination
  Eigen::Matrix3f covariance = Eigen::Matrix3f::Constant(-1.0f);
  ASSERT_TRUE(EstimateInitialAttitude({accel, accel, accel}, {mag, mag}, 0.0f, &meta, &r,
                                      &covariance));
  EXPECT_LT((r - b_r_g).cwiseAbs().maxCoeff(), 1e-5);
  EXPECT_NEAR(meta.inclination(), reference.inclination(), 1e-5);
  EXPECT_TRUE(covariance.allFinite());
  // Identical samples: only the 1e-5 floor remains.
  EXPECT_LT((covariance - 1e-5f * Eigen::Matrix3f::Identity()).cwiseAbs().maxCoeff(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRotationTest, ::testing::Values(1u, 2u, 3u, 4u, 5u));

// The expected value, about 58 degrees, is measured from the plane perpendicular to the first
// vector, which is why the antiparallel pair below expects pi/2 and not pi.
TEST(OrientationMathTest, AngleBetweenVectorsOfDefaultFieldIsItsInclination) {
  measurements::MagnetometerMeasurementModel reference;
  double angle = 0.0;
  ASSERT_TRUE(common::AngleBetweenVectors(Eigen::Vector3f(0, 0, 9.81f),
                                          reference.ReferenceVector().cast<float>(), &angle));
  EXPECT_NEAR(angle, 1.0129842497207, 1e-6);
  // Exactly antiparallel unit vectors stay defined.
  ASSERT_TRUE(common::AngleBetweenVectors(Eigen::Vector3f(0, 0, 1), Eigen::Vector3f(0, 0, -3), &angle));
  EXPECT_NEAR(angle, M_PI / 2, 1e-12);
}

TEST(OrientationMathTest, NearlyParallelVectorsFailTriad) {
  const Eigen::Vector3f a(0, 0, 9.81f);
  // 4.9 degrees lies just under the 4.98758 degree minimum in the expected message, so the pair is
  // rejected without being exactly parallel.
  const Eigen::Vector3f m = Eigen::AngleAxisf(4.9f * float(M_PI) / 180, Eigen::Vector3f::UnitX()) * a;
  Eigen::Matrix3f r;
  Eigen::Vector3f ref;
  velmora_testing::ScopedLogCapture capture;
  EXPECT_FALSE(common::ComputeAttitudeFromAccelMag(a, m, Eigen::Vector3f(0, 20, -40), &r));
  EXPECT_FALSE(common::ComputeAttitudeFromAccelMagSelfReferenced(a, m, &ref, &r));
  EXPECT_FALSE(common::TriadRotation(Eigen::Vector3f::UnitZ(), a, Eigen::Vector3f(0, 1, 0), m, &r));
  ASSERT_FALSE(capture.entries().empty());
  EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_DEFAULT);
  EXPECT_EQ(capture.entries()[0].text,
            "Triad rotation algorithm applied with parallel vectors (angle<v1, v2> less than "
            "minimum of 4.98758 degrees).");
}

TEST(OrientationMathTest, AccelOnlyHeadingFollowsDeviceYAxis) {
  Eigen::Matrix3f r;
  ASSERT_TRUE(common::ComputeAttitudeFromAccel(Eigen::Vector3f(0, 0, 9.81f), &r));
  EXPECT_LT((r - Eigen::Matrix3f::Identity()).cwiseAbs().maxCoeff(), 1e-6);
  // Device standing on its bottom edge (y up): the z axis defines heading.
  ASSERT_TRUE(common::ComputeAttitudeFromAccel(Eigen::Vector3f(0, 9.81f, 0), &r));
  // With y along gravity, y has no horizontal part to give a heading. Only the place where global
  // up lands in the body frame is compared, whatever heading was chosen.
  EXPECT_LT((r * Eigen::Vector3f(0, 0, 1) - Eigen::Vector3f(0, 1, 0)).norm(), 1e-6);
  velmora_testing::ScopedLogCapture capture;
  EXPECT_FALSE(common::ComputeAttitudeFromAccel(Eigen::Vector3f(0, 0, 0.0005f), &r));
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].text,
            "Accelerometer measurement with invalid norm of 0.0005 passed to attitude "
            "initialization.  Must be >= 0.001.");
}

TEST(InitialAttitudeTest, AnomalousMagnetometerCases) {
  // 25 percent of 46.483 is about 11.62, so the accepted norms run from roughly 34.86 to 58.10 uT.
  const float e = 46.483f;
  struct Case {
    std::vector<float> norms;
    float percent, range;
    bool anomalous;
    const char* starts_with;
  };
  // The first case breaks both the maximum and the range limit (spread 20 over 10) yet expects one
  // line, so the maximum is reported first and ends the test. The second allows a range of 100 to
  // isolate the minimum. In the last two, one non-positive limit turns off the whole detection,
  // although the spread of 20 or the norm of 60 would otherwise be flagged.
  const Case cases[] = {
      {{60.0f, 40.0f}, 25.0f, 10.0f, true, "Initial mag measurements have a max norm of 60uT"},
      {{46.0f, 30.0f}, 25.0f, 100.0f, true, "Initial mag measurements have a min norm of 30uT"},
      {{50.0f, 39.0f}, 25.0f, 10.0f, true, "Initial mag measurements have a norm range of 11uT"},
      {{47.0f, 45.0f}, 25.0f, 10.0f, false, nullptr},
      {{}, 25.0f, 10.0f, false, nullptr},
      {{60.0f, 40.0f}, 0.0f, 10.0f, false, "Max norm deviation percent value of 0 is non-positive."},
      {{60.0f, 40.0f}, 25.0f, -1.0f, false, "Max norm range value of -1 is non-positive."},
  };
  for (const Case& c : cases) {
    std::vector<Eigen::Vector3f> samples;
    for (float n : c.norms) samples.push_back(Eigen::Vector3f(0, 0, n));
    velmora_testing::ScopedLogCapture capture;
    EXPECT_EQ(DetectAnomalousInitialMag(samples, c.percent, c.range, e), c.anomalous);
    if (c.starts_with == nullptr) {
      EXPECT_TRUE(capture.entries().empty());
    } else {
      ASSERT_EQ(capture.entries().size(), 1u);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(capture.entries()[0].text.rfind(c.starts_with, 0), 0u) << capture.entries()[0].text;
      EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_WARN);
    }
  }
}

TEST(InitialAttitudeTest, InvalidSamplesAreDroppedAndNoneLeftFails) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Eigen::Vector3f good_accel(0, 0, 9.81f), good_mag(0, 20, -40);
  auto meta = MakeMetaModel();
  Eigen::Matrix3f r, covariance;
  velmora_testing::ScopedLogCapture capture;
  // Dropped samples do not spoil the estimate.
  ASSERT_TRUE(EstimateInitialAttitude({good_accel, Eigen::Vector3f::Zero(), good_accel,
                                       Eigen::Vector3f(nan, 0, 0)},
                                      {good_mag, Eigen::Vector3f::Zero(), good_mag}, 0.0f, &meta,
                                      &r, &covariance));
  EXPECT_TRUE(r.allFinite());
  EXPECT_TRUE(covariance.allFinite());
  // One line per dropped sample: two accelerometer readings and one magnetometer reading. The
  // count is taken before the failing calls below, which run under the same capture.
  EXPECT_EQ(capture.entries().size(), 3u);
  EXPECT_FALSE(EstimateInitialAttitude({Eigen::Vector3f::Zero()}, {}, 0.0f, &meta, &r, &covariance));
  // A usable accelerometer sample does not rescue this call. An empty magnetometer list, by
  // contrast, is accepted, as the next test shows.
  EXPECT_FALSE(EstimateInitialAttitude({good_accel}, {Eigen::Vector3f(nan, nan, nan)}, 0.0f, &meta,
                                       &r, &covariance));
  EXPECT_FALSE(EstimateInitialAttitude({}, {good_mag}, 0.0f, &meta, &r, &covariance));
}

TEST(InitialAttitudeTest, SingleAccelSampleGivesAttitudeWithoutCovariance) {
  auto meta = MakeMetaModel();
  Eigen::Matrix3f r;
  // One sample has no spread to estimate; the fill of 7 reveals any write to the matrix.
  Eigen::Matrix3f covariance = Eigen::Matrix3f::Constant(7.0f);
  ASSERT_TRUE(EstimateInitialAttitude({Eigen::Vector3f(0, 0, 9.81f)}, {}, 0.0f, &meta, &r,
                                      &covariance));
  EXPECT_LT((r - Eigen::Matrix3f::Identity()).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_EQ(covariance, Eigen::Matrix3f::Constant(7.0f));
}

TEST(InitialAttitudeTest, CovarianceGrowsWithSpreadOfSamples) {
  auto meta = MakeMetaModel();
  const Eigen::Vector3f mag(0, 20, -40);
  std::vector<Eigen::Vector3f> accel;
  // Tilting 0.02 rad either way about x moves the y reading by about 0.196 (9.81 times sin 0.02)
  // while the mean stays level, so the spread appears in the x variance.
  for (float tilt : {-0.02f, 0.0f, 0.02f}) {
    accel.push_back(Eigen::AngleAxisf(tilt, Eigen::Vector3f::UnitX()) * Eigen::Vector3f(0, 0, 9.81f));
  }
  Eigen::Matrix3f r, covariance, wider;
  ASSERT_TRUE(EstimateInitialAttitude(accel, {mag}, 0.0f, &meta, &r, &covariance));
  // Only the normalized deviation changes, from 0 to 0.1, so growth in the covariance must come
  // from it.
  ASSERT_TRUE(EstimateInitialAttitude(accel, {mag}, 0.1f, &meta, &r, &wider));
  EXPECT_GT(covariance(0, 0), 1e-5f);
  // The magnetometer deviation enters the variance along the accelerometer.
  EXPECT_GT(wider(2, 2), covariance(2, 2));

  // A configured deviation that makes the covariance non-finite is a failure.
  Eigen::Matrix3f untouched = Eigen::Matrix3f::Constant(3.0f);
  velmora_testing::ScopedLogCapture capture;
  EXPECT_FALSE(EstimateInitialAttitude(accel, {mag}, std::numeric_limits<float>::infinity(), &meta,
                                       &r, &untouched));
  EXPECT_EQ(untouched, Eigen::Matrix3f::Constant(3.0f));
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].text, "FATAL ERROR. ");
}

TEST(StatisticsTest, MeanAndCovariance) {
  Eigen::Matrix<float, Eigen::Dynamic, 3> data(3, 3);
  // Values fill row by row, so the columns are (1, 3, 2), (2, 2, 5) and (3, 1, 2), with means 2, 3
  // and 2. Dividing by n - 1 = 2 gives (1 + 1 + 4) / 2 = 3 for the second variance and (-1 - 1 +
  // 0) / 2 = -1 between first and third.
  data << 1, 2, 3, 3, 2, 1, 2, 5, 2;
  Eigen::Vector3f mean;
  Eigen::Matrix3f covariance;
  ASSERT_TRUE(common::statistics::CalculateMeanAndCovarianceMatrix(data, &mean, &covariance));
  EXPECT_TRUE(mean.isApprox(Eigen::Vector3f(2, 3, 2)));
  EXPECT_FLOAT_EQ(covariance(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(covariance(1, 1), 3.0f);
  EXPECT_FLOAT_EQ(covariance(0, 2), -1.0f);
  velmora_testing::ScopedLogCapture capture;
  EXPECT_FALSE(common::statistics::CalculateMeanAndCovarianceMatrix(
      Eigen::Matrix<float, Eigen::Dynamic, 3>(0, 3), &mean, &covariance));
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].text, "The input matrix has zero rows.Returning false.");
}

}  // namespace
}  // namespace estimator
}  // namespace motion
