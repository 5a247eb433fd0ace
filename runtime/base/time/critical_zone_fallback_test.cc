// Runs with TZDIR naming an empty folder: only the critical zone loads.
#include <string>

#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

TEST(CriticalZoneFallbackTest, LosAngelesLoadsWithAWarningAndNothingElse) {
  testing::internal::CaptureStderr();
  absl::TimeZone los_angeles;
  bool loaded = absl::LoadTimeZone("America/Los_Angeles", &los_angeles);
  std::string written = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded);
  EXPECT_THAT(written, testing::ContainsRegex(
                           "W0000 00:00:[0-9]+\\.[0-9]{6} +[0-9]+ zone_info_source\\.cc:132\\] RAW: "
                           "Falling back to critical America/Los_Angeles zoneinfo data"));
  // Summer and winter offsets of the zone.
  absl::Time summer = absl::FromUnixSeconds(1782907200);  // 2026-07-01 12:00 UTC
  absl::Time winter = absl::FromUnixSeconds(1767268800);  // 2026-01-01 12:00 UTC
  EXPECT_EQ(los_angeles.At(summer).offset, -7 * 3600);
  EXPECT_EQ(los_angeles.At(winter).offset, -8 * 3600);
  EXPECT_STREQ(los_angeles.At(summer).zone_abbr, "PDT");

  absl::TimeZone other;
  EXPECT_FALSE(absl::LoadTimeZone("Europe/Paris", &other));
}

}  // namespace
