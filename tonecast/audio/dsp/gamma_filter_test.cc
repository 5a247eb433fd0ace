/*
 * Feeds a unit impulse through the filter and compares the moments of the response with the
 * requested spread, then checks exact pass-through at coefficient zero and the messages of failing
 * constructor checks.
 */
#include "audio/dsp/gamma_filter.h"

#include <cmath>

#include "gtest/gtest.h"

namespace audio_dsp {
namespace {

TEST(GammaFilterTest, ImpulseResponseHasRequestedSpread) {
  for (int order : {1, 2, 4}) {
    for (double stddev : {3.0, 10.0}) {
      GammaFilter filter = GammaFilterFromStddev(16000.0, order, stddev);
      double sum = 0.0, mean = 0.0, second = 0.0;
      for (int t = 0; t < 4000; ++t) {
        const float in = t == 0 ? 1.0f : 0.0f;
        const double h = filter.ProcessSample(&in);
        sum += h;
        mean += h * t;
        second += h * t * t;
      }
      mean /= sum;
      // Dividing both moments by sum keeps the measured spread independent of the overall gain,
      // which is checked separately.
      const double variance = second / sum - mean * mean;
      EXPECT_NEAR(sum, 1.0, 1e-3) << order << " " << stddev;
      EXPECT_NEAR(std::sqrt(variance), stddev, 0.01 * stddev) << order << " " << stddev;
    }
  }
}

TEST(GammaFilterTest, ZeroCoefficientPassesInput) {
  GammaFilter filter(100.0, 3, 0.0);
  // With a gain of 1 each stage becomes stage + (v - stage), which is exact in float for these
  // values.
  for (float v : {1.5f, -2.0f, 7.0f}) EXPECT_EQ(filter.ProcessSample(&v), v);
}

TEST(GammaFilterDeathTest, RejectsBadConfiguration) {
  EXPECT_DEATH(GammaFilter(0.0, 1, 0.5), "gamma_filter.h:80 Check failed: sample_rate > 0.0");
  EXPECT_DEATH(GammaFilter(1.0, 0, 0.5), "gamma_filter.h:81 Check failed: order >= 1");
}

}  // namespace
}  // namespace audio_dsp
