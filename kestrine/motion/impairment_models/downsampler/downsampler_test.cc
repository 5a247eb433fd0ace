/*
 * Drives a Downsampler through its public calls and compares the step, the achieved rate, the
 * shift and the exact samples kept. Sample positions come from a helper that calls Keep()
 * repeatedly, so they depend on the counter left by earlier calls. Cases that should log install a
 * capture before the calls and compare the full text of the lines.
 */
#include "motion/impairment_models/downsampler/downsampler.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/testing/log_capture.h"

namespace motion {
namespace impairment_models {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// Positions are 1-based and count from this call, while the phase continues from wherever d's
// counter stands.
std::vector<int> KeptIndices(Downsampler& d, int samples) {
  std::vector<int> kept;
  for (int i = 1; i <= samples; ++i) {
    if (d.Keep()) kept.push_back(i);
  }
  return kept;
}

TEST(DownsamplerTest, RatesGiveNearestIntegerStep) {
  struct Case {
    float input, requested;
    int32_t n;
    float output;
  };
  // 120 / 50 = 2.4 rounds to 2, so the achieved rate is 60 Hz, not the 50 Hz requested.
  const Case cases[] = {{100.0f, 50.0f, 2, 50.0f}, {120.0f, 50.0f, 2, 60.0f},
                        {125.0f, 50.0f, 3, 125.0f / 3.0f},  // 2.5 rounds away from zero
                        {200.0f, 50.0f, 4, 50.0f},  {50.0f, 50.0f, 1, 50.0f}};
  for (const Case& c : cases) {
    Downsampler d;
    EXPECT_FLOAT_EQ(d.SetFrequencies(c.input, c.requested, 0), c.output) << c.input;
    EXPECT_EQ(d.nth_sample(), c.n) << c.input;
  }
}

TEST(DownsamplerTest, KeepsFirstThenEveryNthAtTheShift) {
  Downsampler d;
  d.SetFrequencies(100.0f, 50.0f, 0);
  EXPECT_THAT(KeptIndices(d, 7), testing::ElementsAre(1, 3, 5, 7));
  // With n = 4 the phases run 0, 1, 2, 3, so shift 2 passes the third sample and then each fourth
  // one after it.
  d.SetFrequencies(200.0f, 50.0f, 2);
  EXPECT_THAT(KeptIndices(d, 12), testing::ElementsAre(3, 7, 11));
  // Reset rewinds the counter only; step 4 and shift 2 stay in force.
  d.Reset();
  EXPECT_THAT(KeptIndices(d, 4), testing::ElementsAre(3));
}

TEST(DownsamplerTest, RequestsItCannotMeetKeepTheInputRate) {
  ScopedLogCapture capture;
  Downsampler d;
  EXPECT_EQ(d.SetFrequencies(40.0f, 50.0f, 0), 40.0f);
  EXPECT_EQ(d.nth_sample(), 1);
  EXPECT_EQ(d.SetFrequencies(40.0f, 0.0f, 0), 40.0f);
  EXPECT_EQ(d.nth_sample(), 1);
  EXPECT_THAT(capture.entries(),
              testing::ElementsAre(
                  LogEntry{VELMORA_LOG_WARN, "stead-mark",
                           "Requested frequency fs_requested = 50 is larger than source frequency "
                           "fs_input = 40. Downsampler is keeping input sampling frequency."},
                  LogEntry{VELMORA_LOG_WARN, "stead-mark",
                           "Requested frequency is equal or smaller than 0. fs_requested = 0. "
                           "Downsampler is keeping input sampling frequency."}));
  // With n = 1 the phase is 0 on each call, so nothing is dropped.
  EXPECT_THAT(KeptIndices(d, 3), testing::ElementsAre(1, 2, 3));
}

TEST(DownsamplerTest, ShiftOutsideTheStepIsReducedToANonNegativeRemainder) {
  struct Case {
    int32_t requested, shift;
  };
  // For n = 4, -6 % 4 is -2 in C++, and adding 4 gives 2; -4 leaves remainder 0 and needs no
  // correction.
  const Case cases[] = {{5, 1}, {4, 0}, {-1, 3}, {-6, 2}, {-4, 0}};
  for (const Case& c : cases) {
    ScopedLogCapture capture;
    Downsampler d;
    // Shift 0 is in range and logs nothing, so the single entry expected below comes from
    // SetShift.
    d.SetFrequencies(200.0f, 50.0f, 0);
    d.SetShift(c.requested);
    EXPECT_EQ(d.shift(), c.shift) << c.requested;
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0],
              (LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                        "Requested sample shift = " + std::to_string(c.requested) +
                            " is equal, negative or larger than nth_sample = 4 Sample shift is "
                            "set = " + std::to_string(c.shift)}));
  }
}

TEST(DownsamplerTest, NotANumberRateKeepsEverySample) {
  Downsampler d;
  d.SetFrequencies(std::nanf(""), 50.0f, 0);
  EXPECT_EQ(d.nth_sample(), 1);
  d.SetFrequencies(std::numeric_limits<float>::infinity(), 50.0f, 0);
  EXPECT_GE(d.nth_sample(), 1);
  // The quotient overflows float to infinity, which is clamped to the largest int32; phase 0 still
  // matches shift 0, so the first sample passes.
  d.SetFrequencies(1e38f, 1e-30f, 0);
  EXPECT_GE(d.nth_sample(), 1);
  EXPECT_TRUE(d.Keep());
}

}  // namespace
}  // namespace impairment_models
}  // namespace motion
