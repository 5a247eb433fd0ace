/*
 * Feeds hand-made samples into a MeasurementSynchronizer and checks what ProcessQueues releases,
 * in what order and with what interpolated values. The tests share one path: Config builds the
 * settings, Sample builds a measurement, AddMeasurement queues it, and Recorder::Process collects
 * whatever is ready into a list that Kinds turns into labels such as "pair@5". The recorder keeps
 * appending across calls, so a test that wants only the new releases clears the list first. Log
 * texts are compared literally, which ties these tests to the wording of the messages.
 */
#include "motion/estimator/measurement_synchronizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/testing/log_capture.h"

namespace motion {
namespace estimator {
namespace {

using common::Sensor3Axis;
using testing::ElementsAre;
using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// Timestamps are nanoseconds; this factor lets the tests write milliseconds. A bare 100 is 100 ns.
constexpr int64_t kMs = 1000000;

Sensor3Axis Sample(int32_t type, int64_t t, float x = 0, float y = 0, float z = 0) {
  Sensor3Axis s;
  s.sensor_type = type;
  s.timestamp_ns = t;
  s.value = Eigen::Vector3f(x, y, z);
  s.input_flag = common::kInputFlagUncalibrated;
  return s;
}

// The timebase is a configuration value, not a sensor type: 1 selects sensor type 2, the
// gyroscope, and 2 selects type 1, the accelerometer. Origin 1 interpolates the aiding streams at
// the times of the timebase samples, origin 2 at the time the interpolation function returns.
SynchronizerConfiguration Config(uint32_t timebase, uint32_t origin, uint32_t accel_method = 0) {
  SynchronizerConfiguration c = location_saltmere_steadmark_SynchronizerConfiguration_init_zero;
  c.has_timebase_sensor = true;
  c.timebase_sensor = timebase;
  c.has_timestamp_origin = true;
  c.timestamp_origin = origin;
  c.has_accelerometer_interpolation_method = accel_method != 0;
  c.accelerometer_interpolation_method = accel_method;
  return c;
}

// Single-sensor kinds keep their value in accel and leave gyro zero, so accel on a "mag" entry is
// the magnetic value.
struct Released {
  std::string kind;  // "pair", "mag", "wifi", "vel", "pos"
  int64_t t;
  Eigen::Vector3f accel;
  Eigen::Vector3f gyro;
};

// Runs ProcessQueues with sinks that record what they receive.
class Recorder {
 public:
  bool Process(MeasurementSynchronizer* sync) {
    auto one = [this](const char* kind) {
      return [this, kind](const Sensor3Axis& s) {
        released.push_back({kind, s.timestamp_ns, s.value, Eigen::Vector3f::Zero()});
      };
    };
    return sync->ProcessQueues(
        [this](const Sensor3Axis& a, const Sensor3Axis& g) {
          EXPECT_EQ(a.sensor_type, 1);
          EXPECT_EQ(g.sensor_type, 2);
          // The interpolated half must carry the timebase sample's time, because the estimator
          // takes the time of the whole pair from the accelerometer half.
          EXPECT_EQ(a.timestamp_ns, g.timestamp_ns);
          released.push_back({"pair", a.timestamp_ns, a.value, g.value});
          // The estimator returns the filter's answer here. A constant true lets the tests read
          // the ProcessQueues result as "a pair was released".
          return true;
        },
        one("mag"), one("wifi"), one("vel"), one("pos"));
  }
  std::vector<std::string> Kinds() const {
    std::vector<std::string> out;
    // Integer division drops anything below a millisecond, so a sample at 100 ns shows as @0.
    for (const Released& r : released) out.push_back(r.kind + "@" + std::to_string(r.t / kMs));
    return out;
  }
  std::vector<Released> released;
};

TEST(MeasurementSynchronizerTest, GyroscopeTimebasePairsWithInterpolatedAccelerometer) {
  MeasurementSynchronizer sync(Config(1, 1));
  EXPECT_EQ(sync.timebase_sensor_type(), 2);
  sync.AddMeasurement(Sample(1, 0, 0, 0, 0));
  sync.AddMeasurement(Sample(1, 10 * kMs, 2, 4, 6));
  for (int64_t t : {0, 5, 10, 15}) sync.AddMeasurement(Sample(2, t * kMs, 0.1f * t, 0, 0));
  Recorder recorder;
  EXPECT_TRUE(recorder.Process(&sync));
  ASSERT_THAT(recorder.Kinds(), ElementsAre("pair@0", "pair@5", "pair@10"));
  EXPECT_EQ(recorder.released[0].accel, Eigen::Vector3f(0, 0, 0));   // same time: unchanged
  EXPECT_EQ(recorder.released[1].accel, Eigen::Vector3f(1, 2, 3));   // halfway: the mean
  EXPECT_EQ(recorder.released[2].accel, Eigen::Vector3f(2, 4, 6));
  EXPECT_EQ(recorder.released[1].gyro, Eigen::Vector3f(0.5f, 0, 0));
  // The gyroscope sample at 15 waits for a later accelerometer sample.
  EXPECT_FALSE(recorder.Process(&sync));
  // Brackets 15 between 10 and 20, so the accelerometer sample at 10 must have been kept after its
  // own pairing. The mean of (2, 4, 6) and (4, 8, 12) is (3, 6, 9).
  sync.AddMeasurement(Sample(1, 20 * kMs, 4, 8, 12));
  recorder.released.clear();
  EXPECT_TRUE(recorder.Process(&sync));
  ASSERT_THAT(recorder.Kinds(), ElementsAre("pair@15"));
  EXPECT_EQ(recorder.released[0].accel, Eigen::Vector3f(3, 6, 9));
}

TEST(MeasurementSynchronizerTest, AccelerometerTimebasePairsWithInterpolatedGyroscope) {
  MeasurementSynchronizer sync(Config(2, 1));
  EXPECT_EQ(sync.timebase_sensor_type(), 1);
  sync.AddMeasurement(Sample(2, 0, 0, 0, 0));
  sync.AddMeasurement(Sample(2, 4 * kMs, 4, 0, 0));
  // 1 ms is a quarter of the way from 0 to 4, so the gyroscope gives 4 * 1/4 = 1 while the
  // accelerometer value passes unchanged.
  sync.AddMeasurement(Sample(1, 1 * kMs, 9, 9, 9));
  Recorder recorder;
  EXPECT_TRUE(recorder.Process(&sync));
  ASSERT_THAT(recorder.Kinds(), ElementsAre("pair@1"));
  EXPECT_EQ(recorder.released[0].gyro, Eigen::Vector3f(1, 0, 0));
  EXPECT_EQ(recorder.released[0].accel, Eigen::Vector3f(9, 9, 9));
}

TEST(MeasurementSynchronizerTest, ReleasesVelocityPositionThenMagnetometerBeforeWifiThenPairs) {
  MeasurementSynchronizer sync(Config(1, 1));
  // Queued in another order than the expected release, so the result cannot come from order of
  // arrival. Each stream brackets the gyroscope time 10 with samples at 0 and 20.
  for (int32_t type : {6, 3, 8, 7}) {
    sync.AddMeasurement(Sample(type, 0, 0, 0, 0));
    sync.AddMeasurement(Sample(type, 20 * kMs, 20, 0, 0));
  }
  sync.AddMeasurement(Sample(1, 0));
  sync.AddMeasurement(Sample(1, 30 * kMs));
  sync.AddMeasurement(Sample(2, 10 * kMs));
  Recorder recorder;
  EXPECT_TRUE(recorder.Process(&sync));
  EXPECT_THAT(recorder.Kinds(), ElementsAre("vel@10", "pos@10", "mag@10", "wifi@10", "pair@10"));
  EXPECT_EQ(recorder.released[2].accel, Eigen::Vector3f(10, 0, 0));  // interpolated at the pair

  // Magnetometer and WiFi are merged by time: an earlier WiFi sample goes first.
  sync.AddMeasurement(Sample(6, 30 * kMs));
  sync.AddMeasurement(Sample(2, 22 * kMs));  // WiFi ready at 22, the magnetometer waits
  sync.AddMeasurement(Sample(2, 25 * kMs));
  sync.AddMeasurement(Sample(3, 40 * kMs));  // magnetometer ready at 25
  recorder.released.clear();
  EXPECT_TRUE(recorder.Process(&sync));
  // Both pairs come last, although the pair at 22 is older than the magnetometer value at 25: the
  // aiding streams go out before the pairs within one call.
  EXPECT_THAT(recorder.Kinds(), ElementsAre("wifi@22", "mag@25", "pair@22", "pair@25"));
}

TEST(MeasurementSynchronizerTest, TimeFunctionOriginInterpolatesAtTheFiltersTime) {
  MeasurementSynchronizer sync(Config(1, 2));
  Recorder recorder;
  // The default time function answers -1: nothing is ever released.
  sync.AddMeasurement(Sample(3, 0));
  sync.AddMeasurement(Sample(3, 10 * kMs, 10, 0, 0));
  EXPECT_FALSE(recorder.Process(&sync));
  EXPECT_TRUE(recorder.released.empty());

  int64_t now = 5 * kMs;
  // The lambda holds now by reference, so now must outlive the synchronizer's use of it.
  sync.SetMeasurementInterpolationTimeFunction([&now] { return now; });
  sync.AddMeasurement(Sample(3, 20 * kMs, 20, 0, 0));
  recorder.Process(&sync);
  ASSERT_THAT(recorder.Kinds(), ElementsAre("mag@5"));
  EXPECT_EQ(recorder.released[0].accel, Eigen::Vector3f(5, 0, 0));
}

TEST(MeasurementSynchronizerTest, GyroscopeSamplesBeforeTheFirstAccelerometerSampleAreDropped) {
  MeasurementSynchronizer sync;  // defaults: gyroscope timebase
  Recorder recorder;
  for (int64_t t : {0, 5, 10, 15}) sync.AddMeasurement(Sample(2, t * kMs));
  EXPECT_FALSE(recorder.Process(&sync));
  // The samples at 0 and 5 precede 7 and have nothing to interpolate from. 10 lies between 7 and
  // 12 and gives 7 + 5 * 3/5 = 10, while 15 lies past 12 and is not released yet.
  sync.AddMeasurement(Sample(1, 7 * kMs, 7, 0, 0));
  sync.AddMeasurement(Sample(1, 12 * kMs, 12, 0, 0));
  EXPECT_TRUE(recorder.Process(&sync));
  ASSERT_THAT(recorder.Kinds(), ElementsAre("pair@10"));
  EXPECT_TRUE(recorder.released[0].accel.isApprox(Eigen::Vector3f(10, 0, 0)));
}

TEST(MeasurementSynchronizerTest, SamplesNotLaterThanTheQueueAreDroppedWithAWarning) {
  MeasurementSynchronizer sync(Config(1, 1));
  sync.AddMeasurement(Sample(2, 100));
  ScopedLogCapture capture;
  // An equal timestamp is refused like an earlier one, so times within a queue rise strictly. Two
  // samples at one time would leave an interval of zero length to interpolate over.
  sync.AddMeasurement(Sample(2, 100));
  sync.AddMeasurement(Sample(2, 50));
  sync.AddMeasurement(Sample(4, 10));
  EXPECT_THAT(capture.entries(),
              ElementsAre(LogEntry{VELMORA_LOG_WARN, "stead-mark",
                                   "Measurement timestamp 100 for measurement type: 2 was not "
                                   "strictly greater than existing queued timestamps: 100 . "
                                   "Current number of elements in the queue is: 1"},
                          LogEntry{VELMORA_LOG_WARN, "stead-mark",
                                   "Measurement timestamp 50 for measurement type: 2 was not "
                                   "strictly greater than existing queued timestamps: 100 . "
                                   "Current number of elements in the queue is: 1"},
                          LogEntry{VELMORA_LOG_ERROR, "stead-mark", "Unrecognized type 4"}));
  // The queue still pairs from the first sample.
  sync.AddMeasurement(Sample(1, 100));
  Recorder recorder;
  EXPECT_TRUE(recorder.Process(&sync));
  EXPECT_THAT(recorder.Kinds(), ElementsAre("pair@0"));
}

TEST(MeasurementSynchronizerTest, InvalidConfigurationValuesAreLogged) {
  struct Case {
    SynchronizerConfiguration config;
    std::vector<std::string> errors;
    bool pairs;
  };
  // Only the bad origin leaves pairing at work. A bad timebase or interpolation method blocks even
  // the two samples with equal times added below.
  const Case cases[] = {
      {Config(3, 1), {"Invalid sensor type for timebase."}, false},
      {Config(1, 3), {"Unsupported timestamp origin 3"}, true},
      {Config(1, 1, 2), {"Unsupported interpolation method 2"}, false},
  };
  for (const Case& c : cases) {
    // Must exist before the constructor runs, because the configuration errors are logged there.
    ScopedLogCapture capture;
    MeasurementSynchronizer sync(c.config);
    std::vector<std::string> texts;
    for (const LogEntry& e : capture.entries()) texts.push_back(e.text);
    EXPECT_EQ(texts, c.errors);
    sync.AddMeasurement(Sample(1, 0));
    sync.AddMeasurement(Sample(2, 0));
    Recorder recorder;
    EXPECT_EQ(recorder.Process(&sync), c.pairs) << c.errors[0];
  }
  ScopedLogCapture capture;
  MeasurementSynchronizer sync(Config(1, 1, 2));
  // Discards the constructor's error, so that only what AddMeasurement logs is compared. The
  // refused method 2 then shows as 0 in the text.
  capture.Clear();
  sync.AddMeasurement(Sample(2, 0));
  EXPECT_THAT(capture.entries(),
              ElementsAre(LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                                   "Selected interpolation method 0 is not yet implemented."}));
  capture.Clear();
  MeasurementSynchronizer no_timebase(Config(3, 1));
  capture.Clear();
  no_timebase.AddMeasurement(Sample(2, 0));
  EXPECT_THAT(capture.entries(), ElementsAre(LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                                                      "sensor_to_interpolate_to_ 0 unrecognized."}));
}

TEST(MeasurementSynchronizerTest, SettersRefuseUnsupportedValues) {
  MeasurementSynchronizer sync;
  EXPECT_EQ(sync.timestamp_origin(), 2);
  // 0 is accepted and stored as 1, so the getter need not return the number that was set.
  EXPECT_TRUE(sync.SetTimestampOrigin(0));
  EXPECT_EQ(sync.timestamp_origin(), 1);
  EXPECT_TRUE(sync.SetTimestampOrigin(2));
  ScopedLogCapture capture;
  EXPECT_FALSE(sync.SetTimestampOrigin(7));
  EXPECT_EQ(sync.timestamp_origin(), 2);
  // Despite its name this call also selects the timebase. It takes a sensor type, where 1 is the
  // accelerometer, unlike the configuration value 1, which selects the gyroscope.
  EXPECT_TRUE(sync.CheckTimebaseSensorType(1));
  EXPECT_EQ(sync.timebase_sensor_type(), 1);
  EXPECT_FALSE(sync.CheckTimebaseSensorType(3));
  EXPECT_EQ(sync.timebase_sensor_type(), 1);
  EXPECT_THAT(capture.entries(),
              ElementsAre(LogEntry{VELMORA_LOG_ERROR, "stead-mark", "Unsupported timestamp origin 7"},
                          LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                                   "Invalid sensor_type 3, only accelerometer and gyroscope are "
                                   "currently supported"}));
}

TEST(MeasurementSynchronizerTest, ClearQueueAndReconfigureDropWaitingSamples) {
  MeasurementSynchronizer sync(Config(1, 1));
  sync.AddMeasurement(Sample(1, 0));
  sync.ClearQueue(1);
  sync.ClearQueue(5);  // no queue of that type: nothing happens
  sync.AddMeasurement(Sample(2, 10));
  Recorder recorder;
  EXPECT_FALSE(recorder.Process(&sync));
  sync.AddMeasurement(Sample(1, 10));
  sync.ConfigureFromProto(Config(1, 1));  // also drops the ready pair
  EXPECT_FALSE(recorder.Process(&sync));
  EXPECT_TRUE(recorder.released.empty());
}

TEST(MeasurementSynchronizerTest, ExtremeTimestampsAndNonFiniteValuesDoNotBreakPairing) {
  MeasurementSynchronizer sync(Config(1, 1));
  // The distance hi - lo is 2^64 - 2, too large for int64_t, yet 0 lies exactly halfway. The
  // fraction must still come out as 0.5, which turns x from 0 and 2 into 1.
  const int64_t lo = std::numeric_limits<int64_t>::min() + 1;
  const int64_t hi = std::numeric_limits<int64_t>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  sync.AddMeasurement(Sample(1, lo, 0, 0, 0));
  sync.AddMeasurement(Sample(1, hi, 2, nan, std::numeric_limits<float>::infinity()));
  sync.AddMeasurement(Sample(2, 0));
  Recorder recorder;
  EXPECT_TRUE(recorder.Process(&sync));
  ASSERT_EQ(recorder.released.size(), 1u);
  EXPECT_NEAR(recorder.released[0].accel.x(), 1.0f, 1e-6f);
  EXPECT_TRUE(std::isnan(recorder.released[0].accel.y()));
}

TEST(MeasurementSynchronizerTest, AnHourOfStalledAccelerometerStaysBoundedAndPairingResumes) {
  const size_t capacity = MeasurementSynchronizer::QueueCapacity(1.0);
  MeasurementSynchronizer sync(Config(1, 1), capacity);
  EXPECT_EQ(sync.queue_capacity(), capacity);
  Recorder recorder;
  int64_t t = 0;
  // One tick of 10 ms. The accelerometer sample lands 2 ms after the gyroscope sample and, with
  // the one from the previous tick at t - 8 ms, brackets it. Every second tick adds a magnetometer
  // sample. The lambda advances the shared t itself.
  auto step = [&](bool with_accel) {
    if (with_accel) sync.AddMeasurement(Sample(1, t + 2 * kMs, 0, 0, 9.8f));
    sync.AddMeasurement(Sample(2, t, 0.1f, 0, 0));
    if (t % (20 * kMs) == 0) sync.AddMeasurement(Sample(3, t + 7 * kMs, 20, 0, -40));
    recorder.Process(&sync);
    t += 10 * kMs;
  };
  for (int i = 0; i < 100; ++i) step(true);
  EXPECT_FALSE(recorder.released.empty());

  // One hour of gyroscope (100 Hz) and magnetometer (50 Hz) alone.
  ScopedLogCapture capture;
  recorder.released.clear();
  const int64_t stall_end = t + 3600LL * 1000 * kMs;
  size_t most_queued = 0;
  while (t < stall_end) {
    step(false);
    most_queued = std::max({most_queued, sync.queued_samples(2), sync.queued_samples(3)});
  }
  EXPECT_LE(recorder.released.size(), 1u);  // the last magnetometer sample before it
  // Equality shows both that a queue did fill up and that none went past the limit.
  EXPECT_EQ(most_queued, capacity);
  int warnings = 0;
  for (const LogEntry& entry : capture.entries()) {
    if (entry.text.find("is full at") != std::string::npos) ++warnings;
  }
  // One warning covers the whole stall; one per dropped sample would flood the log.
  EXPECT_EQ(warnings, 1);
  // 100 gyroscope and 50 magnetometer samples arrive each second, 540000 in the hour. Up to one
  // full queue of each may still be waiting, hence the allowance of two capacities.
  EXPECT_GE(sync.dropped_count(), 3600 * 150 - 2 * static_cast<int64_t>(capacity));

  // The accelerometer returns: pairing resumes at once. Gyroscope samples
  // still queued from the stall pair with the accelerometer interpolated
  // across it, but no more of them than one queue holds.
  const int64_t resumed = t;
  for (int i = 0; i < 100; ++i) step(true);
  int pairs = 0;
  int mags = 0;
  size_t from_stall = 0;
  for (const Released& r : recorder.released) {
    if (r.t < resumed) {
      ++from_stall;
      continue;
    }
    pairs += r.kind == "pair";
    mags += r.kind == "mag";
  }
  // Pairs and magnetometer releases are counted together here, so the bound is one full queue for
  // each.
  EXPECT_LE(from_stall, 2 * capacity);
  EXPECT_GE(pairs, 98);
  EXPECT_GE(mags, 45);
}

}  // namespace
}  // namespace estimator
}  // namespace motion
