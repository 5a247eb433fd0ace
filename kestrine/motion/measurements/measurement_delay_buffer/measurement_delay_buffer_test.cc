/*
 * Feeds hand-made samples to a delay buffer and checks which ones reach its output callback, in
 * what order, and which are refused. The fixture owns a 50 ms buffer whose callback appends to
 * released_, so a test can compare what came out with what held_count() says is still inside. The
 * expectations treat last timestamps as kept per sensor type: streams of different types may
 * overlap in time, while one stream must strictly increase. Further tests cover ties, the cap on
 * held samples, Reset() and a buffer that has no callback.
 */
#include "motion/measurements/measurement_delay_buffer/measurement_delay_buffer.h"

#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/testing/log_capture.h"

namespace motion {
namespace api {
namespace internal {
namespace {

using common::Sensor3Axis;
using testing::ElementsAre;
using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// Nanoseconds per millisecond, so times below can be written in milliseconds.
constexpr int64_t kMs = 1000000;

// The value is fixed and non-zero so that a test can tell whether the payload survives the trip
// through the buffer.
Sensor3Axis Sample(int32_t type, int64_t t) {
  Sensor3Axis s;
  s.sensor_type = type;
  s.timestamp_ns = t;
  s.value = Eigen::Vector3f(1, 2, 3);
  s.input_flag = common::kInputFlagUncalibrated;
  return s;
}

class MeasurementDelayBufferTest : public testing::Test {
 protected:
  // The callback captures this and writes to released_, so the buffer must not call it once the
  // fixture is gone. The delay is a parameter so that a derived fixture can choose another one.
  explicit MeasurementDelayBufferTest(int64_t delay = 50 * kMs) : buffer_(delay) {
    buffer_.SetOutputCallback([this](const Sensor3Axis& s) { released_.push_back(s); });
  }
  // Renders releases as "type@milliseconds", such as "2@30". The division truncates, so a sample
  // at 5 ns would read as 0.
  std::vector<std::string> Released() const {
    std::vector<std::string> out;
    for (const Sensor3Axis& s : released_) {
      out.push_back(std::to_string(s.sensor_type) + "@" + std::to_string(s.timestamp_ns / kMs));
    }
    return out;
  }
  MeasurementDelayBuffer buffer_;
  std::vector<Sensor3Axis> released_;
};

TEST_F(MeasurementDelayBufferTest, ReleasesTheOldestOnceTheDelayIsSpanned) {
  for (int64_t t = 0; t <= 40; t += 10) EXPECT_TRUE(buffer_.AddMeasurement(Sample(2, t * kMs)));
  EXPECT_TRUE(released_.empty());
  // The span from 0 to 50 ms equals the delay exactly, and that is already enough to release the
  // oldest sample.
  EXPECT_TRUE(buffer_.AddMeasurement(Sample(2, 50 * kMs)));
  EXPECT_THAT(Released(), ElementsAre("2@0"));
  EXPECT_EQ(released_[0].value, Eigen::Vector3f(1, 2, 3));
  EXPECT_EQ(buffer_.held_count(), 5u);
}

TEST_F(MeasurementDelayBufferTest, OutOfOrderArrivalsLeaveInTimeOrder) {
  // Three sensors with their own jittered delivery; each stream is in order.
  std::mt19937 rng(7);
  std::vector<Sensor3Axis> arrivals;
  for (int64_t i = 0; i < 60; ++i) {
    for (int32_t type : {1, 2, 3}) arrivals.push_back(Sample(type, (i * 5 + type % 2) * kMs));
  }
  // Swap neighbouring samples of different types, which keeps each type in order.
  for (size_t i = 0; i + 1 < arrivals.size(); ++i) {
    if (arrivals[i].sensor_type != arrivals[i + 1].sensor_type && rng() % 2) {
      std::swap(arrivals[i], arrivals[i + 1]);
    }
  }
  for (const Sensor3Axis& s : arrivals) EXPECT_TRUE(buffer_.AddMeasurement(s));
  // Keeps the order check below from passing on a handful of releases; 180 samples went in.
  ASSERT_GT(released_.size(), 100u);
  for (size_t i = 1; i < released_.size(); ++i) {
    EXPECT_LE(released_[i - 1].timestamp_ns, released_[i].timestamp_ns) << i;
  }
}

TEST_F(MeasurementDelayBufferTest, EqualTimesGoMagnetometerAccelerometerGyroscope) {
  buffer_.AddMeasurement(Sample(2, 10 * kMs));
  buffer_.AddMeasurement(Sample(1, 10 * kMs));
  buffer_.AddMeasurement(Sample(3, 10 * kMs));
  // Three later samples are added to push out the three tied ones.
  buffer_.AddMeasurement(Sample(1, 100 * kMs));
  buffer_.AddMeasurement(Sample(2, 100 * kMs));
  buffer_.AddMeasurement(Sample(3, 100 * kMs));
  EXPECT_THAT(Released(), ElementsAre("3@10", "1@10", "2@10"));
  EXPECT_TRUE(MeasurementDelayBuffer::ComesFirst(3, 1));
  EXPECT_FALSE(MeasurementDelayBuffer::ComesFirst(1, 3));
  EXPECT_TRUE(MeasurementDelayBuffer::ComesFirst(1, 2));
  EXPECT_FALSE(MeasurementDelayBuffer::ComesFirst(2, 1));
}

TEST_F(MeasurementDelayBufferTest, RejectsBackwardsNegativeAndUnsupportedSamples) {
  EXPECT_TRUE(buffer_.AddMeasurement(Sample(2, 30 * kMs)));
  ScopedLogCapture capture;
  // Both an earlier and an equal time are refused for the same type.
  EXPECT_FALSE(buffer_.AddMeasurement(Sample(2, 20 * kMs)));
  EXPECT_FALSE(buffer_.AddMeasurement(Sample(2, 30 * kMs)));
  EXPECT_FALSE(buffer_.AddMeasurement(Sample(1, -1)));
  EXPECT_FALSE(buffer_.AddMeasurement(Sample(1, std::numeric_limits<int64_t>::min())));
  EXPECT_FALSE(buffer_.AddMeasurement(Sample(6, 40 * kMs)));
  auto warn = [](const std::string& t) { return LogEntry{VELMORA_LOG_WARN, "stead-mark", t}; };
  auto error = [](const std::string& t) { return LogEntry{VELMORA_LOG_ERROR, "stead-mark", t}; };
  EXPECT_THAT(capture.entries(),
              ElementsAre(warn("Rejected backwards timestamped measurement for meas type:2 . "
                               "Input timestamp: 20000000 must be greater than the last "
                               "timestamp: 30000000"),
                          warn("Rejected backwards timestamped measurement for meas type:2 . "
                               "Input timestamp: 30000000 must be greater than the last "
                               "timestamp: 30000000"),
                          error("Rejected negative timestamp: -1 for meas type:1"),
                          error("Rejected negative timestamp: -9223372036854775808 for meas "
                                "type:1"),
                          error("Measurement type:6 is not supported.")));
  // Another type at an earlier time is accepted and goes before the held one.
  EXPECT_TRUE(buffer_.AddMeasurement(Sample(1, 20 * kMs)));
  // The five refused samples left nothing behind: 2@30 and 1@20 are held.
  EXPECT_EQ(buffer_.held_count(), 2u);
  // Sample 2@30 is now 50 ms old as well, yet the expected output is 1@20 alone, so this call
  // releases a single sample.
  EXPECT_TRUE(buffer_.AddMeasurement(Sample(1, 80 * kMs)));
  EXPECT_THAT(Released(), ElementsAre("1@20"));
}

TEST_F(MeasurementDelayBufferTest, FirstSampleOfEachTypeIsAcceptedAtAnyTime) {
  EXPECT_TRUE(buffer_.AddMeasurement(Sample(3, 0)));
  // The largest timestamp must not upset the span calculation: 3@0 still comes out.
  EXPECT_TRUE(buffer_.AddMeasurement(Sample(1, std::numeric_limits<int64_t>::max())));
  EXPECT_THAT(Released(), ElementsAre("3@0"));
  EXPECT_TRUE(buffer_.AddMeasurement(Sample(2, 5)));
  buffer_.Reset();
  EXPECT_EQ(buffer_.held_count(), 0u);
  EXPECT_TRUE(buffer_.AddMeasurement(Sample(1, 1)));  // last timestamps forgotten too
}

class LongDelayBufferTest : public MeasurementDelayBufferTest {
 protected:
  LongDelayBufferTest() : MeasurementDelayBufferTest(10000 * kMs) {}
};

TEST_F(LongDelayBufferTest, NeverHoldsMoreThan31SamplesBetweenCalls) {
  // These 31 samples span 150 ms of a 10 s delay, so the release that follows is caused by the
  // count and not by time.
  for (int64_t i = 0; i < 31; ++i) buffer_.AddMeasurement(Sample(2, i * 5 * kMs));
  EXPECT_TRUE(released_.empty());
  EXPECT_EQ(buffer_.held_count(), 31u);
  buffer_.AddMeasurement(Sample(2, 31 * 5 * kMs));
  EXPECT_THAT(Released(), ElementsAre("2@0"));
  for (int64_t i = 32; i < 100; ++i) {
    buffer_.AddMeasurement(Sample(2, i * 5 * kMs));
    EXPECT_EQ(buffer_.held_count(), 31u);
  }
  // 100 samples went in and 31 are still held, which leaves 69.
  EXPECT_EQ(released_.size(), 69u);
}

TEST(MeasurementDelayBufferGuardTest, EmptyOutputIsRefusedAndWithoutOutputSamplesAreDropped) {
  MeasurementDelayBuffer buffer(1);
  ScopedLogCapture capture;
  buffer.SetOutputCallback(MeasurementDelayBuffer::OutputCallback());
  EXPECT_THAT(capture.entries(),
              ElementsAre(LogEntry{VELMORA_LOG_ERROR, "stead-mark", "FATAL ERROR. "}));
  EXPECT_TRUE(buffer.AddMeasurement(Sample(1, 0)));
  // The 10 ns span exceeds the 1 ns delay, so the first sample leaves the buffer although there is
  // nobody to receive it.
  EXPECT_TRUE(buffer.AddMeasurement(Sample(1, 10)));
  EXPECT_EQ(buffer.held_count(), 1u);
}

}  // namespace
}  // namespace internal
}  // namespace api
}  // namespace motion
