/*
 * Feeds the rate estimator made-up nanosecond timestamps and checks what it reports through its
 * two callbacks, its return value and its log lines. The fixture's callbacks append to two
 * vectors, so a test can see how often, in what order and with what value a report came. Time only
 * moves forward through one shared clock, which makes every step depend on the ones before it. The
 * debug test stands apart with its own estimator and a mock logger.
 */
#include "motion/common/sample_rate_estimator.h"

#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/debug/mock_debug_matrix_logger.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace common {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// Nanoseconds in a millisecond: a 10 ms step is 10'000'000 ns, which is 100 Hz.
constexpr int64_t kMs = 1'000'000;

// The logger is handed a pointer to the data, so the matcher compares the float behind it,
// allowing for rounding.
testing::Matcher<const float*> FloatAt(float value) {
  return testing::Pointee(testing::FloatEq(value));
}

class SampleRateEstimatorTest : public testing::Test {
 protected:
  SampleRateEstimatorTest() : estimator_(1.0f, 0.1f, "gyro", nullptr) {
    // Registered in the body, when all members exist, because the lambdas write to vectors
    // declared after the estimator.
    EXPECT_TRUE(estimator_.RegisterRateChangeCallback([this](float r) { rates_.push_back(r); }));
    EXPECT_TRUE(estimator_.RegisterTimeGapCallback([this](float g) { gaps_.push_back(g); }));
  }

  // Adds count timestamps step_ms apart after the last one.
  void Feed(int count, int64_t step_ms) {
    for (int i = 0; i < count; ++i) {
      t_ += step_ms * kMs;
      estimator_.AddTimestamp(t_);
    }
  }

  SampleRateEstimator estimator_;
  std::vector<float> rates_;
  std::vector<float> gaps_;
  // Last time fed, in ns. Tests also advance it by hand to make a pause, and Feed then continues
  // from there.
  int64_t t_ = 0;
};

TEST_F(SampleRateEstimatorTest, InitialEstimateAfterElevenTimestampsReportedOnce) {
  EXPECT_FALSE(estimator_.AddTimestamp(t_));  // first timestamp is not used
  // Ten timestamps give nine periods, one short of the ten that the first report needs.
  Feed(9, 10);
  EXPECT_TRUE(rates_.empty());
  Feed(1, 10);
  ASSERT_THAT(rates_, testing::ElementsAre(testing::FloatEq(100.0f)));
  Feed(30, 10);
  EXPECT_EQ(rates_.size(), 1u);
  EXPECT_FLOAT_EQ(estimator_.rate_estimate_hz(), 100.0f);
}

TEST_F(SampleRateEstimatorTest, PauseLongerThanTheMaximumPeriodIsATimeGap) {
  estimator_.AddTimestamp(t_);
  Feed(5, 10);
  // The pause reaches the estimator as one 1500 ms period and is reported in seconds, 1.5.
  t_ += 1500 * kMs;
  EXPECT_TRUE(estimator_.AddTimestamp(t_));
  ASSERT_THAT(gaps_, testing::ElementsAre(testing::FloatEq(1.5f)));
  // The gap added no rate: ten more regular steps complete the window.
  Feed(4, 10);
  // Five periods before the pause and four after it make nine, so the earlier periods still count
  // and the next step triggers the report.
  EXPECT_TRUE(rates_.empty());
  Feed(1, 10);
  EXPECT_THAT(rates_, testing::ElementsAre(testing::FloatEq(100.0f)));
}

TEST_F(SampleRateEstimatorTest, StepFromOneHundredToFiftyHertzReportedOnceTheWindowRefills) {
  estimator_.AddTimestamp(t_);
  Feed(10, 10);
  ASSERT_EQ(rates_.size(), 1u);
  Feed(9, 20);
  // The estimate already reads 50 Hz after nine 20 ms steps, but the callback waits for the tenth.
  EXPECT_FLOAT_EQ(estimator_.rate_estimate_hz(), 50.0f);
  EXPECT_EQ(rates_.size(), 1u);
  Feed(1, 20);
  ASSERT_THAT(rates_, testing::ElementsAre(testing::FloatEq(100.0f), testing::FloatEq(50.0f)));
  Feed(20, 20);
  EXPECT_EQ(rates_.size(), 2u);
}

TEST_F(SampleRateEstimatorTest, SmallRateWobbleIsNotAChange) {
  estimator_.AddTimestamp(t_);
  Feed(10, 10);
  // Periods alternate between 11 and 10 ms, 10.5 ms on average, so the rate stays within about 5 %
  // of the reported 100 Hz.
  for (int i = 0; i < 40; ++i) Feed(1, i % 2 ? 10 : 11);  // about 95 Hz on average
  EXPECT_EQ(rates_.size(), 1u);
}

TEST_F(SampleRateEstimatorTest, BadTimestampsAreRefusedWithTheirErrorLines) {
  ScopedLogCapture capture;
  EXPECT_FALSE(estimator_.AddTimestamp(-5));
  // Returns false as well, but only for want of a predecessor: it logs nothing, hence three log
  // lines for four calls.
  EXPECT_FALSE(estimator_.AddTimestamp(100));
  EXPECT_FALSE(estimator_.AddTimestamp(100));
  EXPECT_FALSE(estimator_.AddTimestamp(99));
  EXPECT_THAT(
      capture.entries(),
      testing::ElementsAre(
          LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                   "Rate change detector type: gyro: The negative timestamp: -5 will be ignored."},
          LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                   "Rate change detector type: gyro: The entered timestamp: 100 cannot be smaller "
                   "than or equal to the previous timestamp: 100"},
          testing::Field(&LogEntry::text, testing::HasSubstr("The entered timestamp: 99 "))));
}

TEST_F(SampleRateEstimatorTest, EmptyCallbacksAreRefused) {
  ScopedLogCapture capture;
  EXPECT_FALSE(estimator_.RegisterRateChangeCallback(nullptr));
  EXPECT_FALSE(estimator_.RegisterTimeGapCallback(SampleRateEstimator::Callback()));
  const LogEntry expected{VELMORA_LOG_ERROR, "stead-mark",
                          "Rate change detector type: gyro: The callback function pointer cannot "
                          "be nullptr."};
  EXPECT_THAT(capture.entries(), testing::ElementsAre(expected, expected));
}

TEST(SampleRateEstimatorDebugTest, ReportsPeriodRawRateAndEstimate) {
  // A strict mock fails on any unexpected call, so the first timestamp must log nothing.
  auto logger = std::make_shared<testing::StrictMock<debug::MockDebugMatrixLogger>>();
  SampleRateEstimator estimator(1.0f, 0.1f, "pose", logger);
  testing::InSequence sequence;
  // The period is 30 - 10 = 20 ms, or 0.02 s, giving 1 / 0.02 = 50 Hz. Each line carries the later
  // timestamp, and the estimate is logged after a single period.
  EXPECT_CALL(*logger, LogMatrix("pose sample_period", 30 * kMs,
                                 FloatAt(0.02f), 1, 1, 0));
  EXPECT_CALL(*logger, LogMatrix("pose_raw_freq_input_hz", 30 * kMs,
                                 FloatAt(50.0f), 1, 1, 0));
  EXPECT_CALL(*logger, LogMatrix("pose_sample_rate_estimate_hz", 30 * kMs,
                                 FloatAt(50.0f), 1, 1, 0));
  estimator.AddTimestamp(10 * kMs);
  estimator.AddTimestamp(30 * kMs);
}

}  // namespace
}  // namespace common
}  // namespace motion
