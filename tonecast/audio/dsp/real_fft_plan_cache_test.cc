/*
 * Checks that a returned plan is handed out again and computes the same as a fresh one, and that
 * two live leases hold different transformers. Reuse is recognised by comparing transformer
 * addresses.
 */
#include "audio/dsp/real_fft_plan_cache.h"

#include <complex>
#include <random>
#include <vector>

#include "audio/dsp/kiss_fft.h"
#include "gtest/gtest.h"

namespace audio_dsp {
namespace {

std::vector<float> Noise(int n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (float& v : x) v = dist(rng);
  return x;
}

TEST(RealFftPlanCacheTest, AReturnedPlanIsReusedAndGivesTheFreshPlansResult) {
  // 35249 = 101 x 349: a Bluestein length.
  const int n = 35249;
  const std::vector<float> x = Noise(n);
  std::vector<std::complex<float>> fresh;
  RealFFTTransformer(n, false).Forward(x, &fresh);
  std::vector<float> fresh_back;
  RealFFTTransformer(n, true).Inverse(fresh, &fresh_back);

  RealFftPlanCache cache;
  const RealFFTTransformer* first = nullptr;
  for (int round = 0; round < 3; ++round) {
    // The lease ends with each pass and returns its transformer, so the next Acquire must find
    // that same one.
    RealFftPlanCache::Lease plan = cache.Acquire(n, false);
    if (first == nullptr) first = plan.operator->();
    EXPECT_EQ(plan.operator->(), first);
    std::vector<std::complex<float>> spectrum;
    plan->Forward(x, &spectrum);
    EXPECT_EQ(spectrum, fresh);
  }
  // The inverse scaling is part of the plan.
  std::vector<float> back;
  // The temporary lease lasts until the end of the statement, so the inverse finishes before the
  // transformer goes back.
  cache.Acquire(n, true)->Inverse(fresh, &back);
  EXPECT_EQ(back, fresh_back);
}

TEST(RealFftPlanCacheTest, PlansInUseAreNeverShared) {
  RealFftPlanCache cache;
  RealFftPlanCache::Lease a = cache.Acquire(1905, false);
  RealFftPlanCache::Lease b = cache.Acquire(1905, false);
  EXPECT_NE(a.operator->(), b.operator->());
  EXPECT_EQ(a->GetSize(), 1905);
  EXPECT_EQ(b->GetSize(), 1905);
}

}  // namespace
}  // namespace audio_dsp
