/*
 * Checks the detector from rate setup through window filling to scoring, with inputs whose norms
 * and variances can be worked out by hand. The refusal tests also compare the log text, so
 * rewording a message breaks them.
 */
#include "motion/common/norm_stillness_detector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/testing/log_capture.h"

namespace motion {
namespace common {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// The limit is 0.9 * 50 = 45 Hz and the comparison is strict, so 44 is refused and 45 accepted.
// The refused call leaves the detector without a rate.
TEST(NormStillnessDetectorTest, NeedsAnInputRateOfAtLeastNinetyPercentOfFiftyHertz) {
  ScopedLogCapture capture;
  NormStillnessDetector detector;
  EXPECT_EQ(detector.Update(Eigen::Vector3f::Ones()), NormStillnessDetector::kInputRateNotSet);
  EXPECT_FALSE(detector.SetInputRate(44.0f));
  EXPECT_THAT(capture.entries(),
              testing::ElementsAre(LogEntry{
                  VELMORA_LOG_DEFAULT, "stead-mark",
                  "The input sampling rate: 44 Hz cannot be smaller than the 90% of the fixed 50 "
                  "Hz sampling rate of the norm stillness tracker"}));
  EXPECT_TRUE(detector.SetInputRate(45.0f));
}

// Halving 100 Hz keeps the even indices, so the 51st kept sample arrives at i = 100. A single norm
// of 100 let through would spoil both the mean and the zero variance.
TEST(NormStillnessDetectorTest, FillsItsWindowWithEveryOtherNormAtOneHundredHertz) {
  NormStillnessDetector detector;
  ASSERT_TRUE(detector.SetInputRate(100.0f));
  // Kept samples (1st, 3rd, ...) have norm 5; dropped ones norm 100.
  for (int i = 0; i < 101; ++i) {
    const Eigen::Vector3f v = (i % 2 == 0) ? Eigen::Vector3f(3, 4, 0) : Eigen::Vector3f(100, 0, 0);
    const int32_t status = detector.Update(v);
    EXPECT_EQ(status, i < 100 ? NormStillnessDetector::kWindowFilling
                              : NormStillnessDetector::kWindowFull)
        << i;
  }
  EXPECT_FLOAT_EQ(detector.statistics().mean(), 5.0f);
  EXPECT_EQ(detector.statistics().variance(), 0.0f);
  EXPECT_EQ(detector.StillnessScore(4.0f, 0.4f), 1.0f);
}

// There are 26 ones and 25 threes, and with division by n - 1 the variance is 2600 / 2550, about
// 1.02. In the last case the variance lies 0.25 above the centre: 0.25 / -1 + 0.5 = 0.25.
TEST(NormStillnessDetectorTest, ScoreFallsLinearlyAcrossTheBand) {
  NormStillnessDetector detector;
  ASSERT_TRUE(detector.SetInputRate(50.0f));
  // Alternating 1 and 3: variance close to 1 once the window is full.
  for (int i = 0; i < 51; ++i) detector.Update(Eigen::Vector3f(i % 2 ? 3.0f : 1.0f, 0, 0));
  const float v = detector.statistics().variance();
  EXPECT_NEAR(v, 1.02f, 0.01f);
  EXPECT_EQ(detector.StillnessScore(v - 1.0f, 0.5f), 0.0f);
  EXPECT_EQ(detector.StillnessScore(v + 1.0f, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(detector.StillnessScore(v, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(detector.StillnessScore(v - 0.25f, 0.5f), 0.25f);
}

TEST(NormStillnessDetectorTest, StatisticsRefuseAWindowBeyondFiftyOne) {
  ScopedLogCapture capture;
  NormStillnessDetector detector;
  EXPECT_FALSE(detector.mutable_statistics().Resize(52));
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].text,
            "Requested size: 52 cannot be greater than the max size: 51");
}

}  // namespace
}  // namespace common
}  // namespace motion
