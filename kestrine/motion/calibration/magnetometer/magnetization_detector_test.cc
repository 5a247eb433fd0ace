/*
 * Runs the detector over simulated excursions of different lengths and checks which reports come
 * out and when. RunExcursion builds the signal and gathers the nonzero results with their times,
 * and the tests vary only the length and the hold time.
 */
#include "motion/calibration/magnetometer/magnetization_detector.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int64_t kSampleNs = 100000000;  // 10 Hz

// The in-situ calibrator's detector: 500 uT, 1 s, 10 s, no hold.
constexpr MagnetizationDetectorParameters kParameters = {250000.0f, 1000000000, 10000000000, 0};

struct Report {
  int result;
  double t_s;
};

// 5 s of normal field, an excursion to 600 uT for excursion_s, then 5 s normal.
std::vector<Report> RunExcursion(double excursion_s, const MagnetizationDetectorParameters& p) {
  MagnetizationDetector detector;
  magnetization_detector_init(&detector, p);
  magnetization_detector_set_reference(&detector, 10.0f, -5.0f, 0.0f);
  std::vector<Report> reports;
  const int start = 50;
  // Ten samples per second; adding 0.5 rounds to the nearest count, so 2.0 s gives 20 samples and
  // end = 70.
  const int end = start + static_cast<int>(excursion_s * 10 + 0.5);
  for (int k = 0; k < end + 50; ++k) {
    // Squared distance from the reference is 590^2 + 5^2 = 348125 at 600 uT, above the 250000
    // threshold, and 30^2 + 5^2 = 925 at 40 uT.
    const float x = (k >= start && k < end) ? 600.0f : 40.0f;
    const int r = magnetization_detector_update(&detector, k * kSampleNs, x, 0.0f, 0.0f);
    if (r != 0) reports.push_back({r, k * 0.1});
  }
  return reports;
}

TEST(MagnetizationDetectorTest, ReportsExcursionsByTheirLength) {
  const std::vector<Report> short_one = RunExcursion(0.5, kParameters);
  EXPECT_TRUE(short_one.empty());

  const std::vector<Report> two_s = RunExcursion(2.0, kParameters);
  ASSERT_EQ(two_s.size(), 1u);
  EXPECT_EQ(two_s[0].result, kMagnetizationSuspected);
  EXPECT_NEAR(two_s[0].t_s, 7.0, 1e-9);  // the first normal sample

  const std::vector<Report> twelve_s = RunExcursion(12.0, kParameters);
  ASSERT_EQ(twelve_s.size(), 2u);
  EXPECT_EQ(twelve_s[0].result, kMagnetizationLongStrongField);
  // At 15.0 s exactly 10 s have passed, which is not yet longer than the limit, so the next sample
  // reports.
  EXPECT_NEAR(twelve_s[0].t_s, 15.1, 1e-9);  // just over 10 s in
  EXPECT_EQ(twelve_s[1].result, kMagnetizationSuspected);
  EXPECT_NEAR(twelve_s[1].t_s, 17.0, 1e-9);
}

TEST(MagnetizationDetectorTest, HoldTimeDelaysTheReport) {
  MagnetizationDetectorParameters p = kParameters;
  p.hold_ns = 1000000000;
  const std::vector<Report> reports = RunExcursion(2.0, p);
  ASSERT_EQ(reports.size(), 1u);
  // The field falls back at 7.0 s, and the 1 s hold ends at 8.0 s.
  EXPECT_NEAR(reports[0].t_s, 8.0, 1e-9);
}

}  // namespace
