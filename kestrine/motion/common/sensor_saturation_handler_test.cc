/*
 * Runs samples through a handler that has one callback for each of the three supported sensor
 * types. Each callback records its sample's type, so the vector shows which checks ended in
 * saturation and in what order. Log capture confirms the warning for a saturated sample and the
 * error for a refused registration.
 */
#include "motion/common/sensor_saturation_handler.h"

#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/testing/log_capture.h"

namespace motion {
namespace common {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

Sensor3Axis Sample(int32_t type, float x, float y, float z, int64_t t = 5) {
  Sensor3Axis s;
  s.sensor_type = type;
  s.value = Eigen::Vector3f(x, y, z);
  s.timestamp_ns = t;
  return s;
}

class SensorSaturationHandlerTest : public testing::Test {
 protected:
  // Limits for types 1, 2 and 3 in that order; they differ, so a mixed-up index would show.
  SensorSaturationHandlerTest() : handler_({20.0f, 10.0f, 1000.0f}) {
    for (int32_t type : {1, 2, 3}) {
      EXPECT_TRUE(handler_.RegisterSaturationCallback(
          type, [this](const Sensor3Axis& s) { seen_.push_back(s.sensor_type); }));
    }
  }
  SensorSaturationHandler handler_;
  std::vector<int32_t> seen_;
};

TEST_F(SensorSaturationHandlerTest, AnAxisAtItsLimitIsSaturated) {
  ScopedLogCapture capture;
  // The magnitude equals the limit exactly and the sign is negative, which covers both the
  // absolute value and the inclusive comparison.
  EXPECT_FALSE(handler_.CheckMeasurement(Sample(2, 0.0f, -10.0f, 0.0f, 123456789)));
  EXPECT_THAT(seen_, testing::ElementsAre(2));
  EXPECT_THAT(capture.entries(),
              testing::ElementsAre(LogEntry{VELMORA_LOG_WARN, "stead-mark",
                                            "Detected sensor type: 2 saturation at timestamp: "
                                            "123456789"}));
}

TEST_F(SensorSaturationHandlerTest, SamplesBelowTheirLimitAndOtherTypesPass) {
  ScopedLogCapture capture;
  // The 1e9 readings pass because types 4 and 6 have no limit to reach.
  const Sensor3Axis passing[] = {Sample(1, 19.99f, -19.99f, 0.0f), Sample(2, 9.9f, 0.0f, -9.9f),
                                 Sample(3, 999.0f, 0.0f, 0.0f), Sample(6, 1e9f, 1e9f, 1e9f),
                                 Sample(4, 1e9f, 0.0f, 0.0f)};
  for (const Sensor3Axis& s : passing) EXPECT_TRUE(handler_.CheckMeasurement(s));
  // Saturation on z alone, then on x alone, is enough; the recorded types 1 and 3 also prove that
  // no passing sample ran a callback.
  EXPECT_FALSE(handler_.CheckMeasurement(Sample(1, 0.0f, 0.0f, 25.0f)));
  EXPECT_FALSE(handler_.CheckMeasurement(Sample(3, 1000.0f, 0.0f, 0.0f)));
  EXPECT_THAT(seen_, testing::ElementsAre(1, 3));
  EXPECT_EQ(capture.entries().size(), 2u);
}

TEST_F(SensorSaturationHandlerTest, UnsupportedTypeIsRefused) {
  ScopedLogCapture capture;
  EXPECT_FALSE(handler_.RegisterSaturationCallback(4, [this](const Sensor3Axis&) {
    seen_.push_back(4);
  }));
  // The refused registration leaves the handler working: type 3 still reports, and its warning
  // follows the error in the log.
  EXPECT_FALSE(handler_.CheckMeasurement(Sample(3, 0.0f, 2000.0f, 0.0f)));
  EXPECT_THAT(seen_, testing::ElementsAre(3));
  ASSERT_GE(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0],
            (LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                      "SensorSaturationHandler does not support sensor type: 4 .This function "
                      "call will be ignored."}));
}

}  // namespace
}  // namespace common
}  // namespace motion
