/*
 * Checks the session core against a fake estimator that writes what it receives into a shared
 * record. The tests push events in through the public methods, then compare the record, the
 * delivered pose times and the captured log lines with what is expected. They cover conversion of
 * samples, refusal of unsupported types, the bias threshold, the delay buffer and the forwarding
 * of callbacks. Log captures are created before the calls whose messages they are to hold.
 */
#include "motion/api/internal/session_impl.h"

#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/api/internal/fake_online_estimator.h"
#include "velmora/log.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace api {
namespace internal {
namespace {

using ::testing::ElementsAre;

estimator::InertialEstimatorConfiguration WithDelay(bool enabled, int64_t delay_ns) {
  estimator::InertialEstimatorConfiguration configuration = {};
  configuration.has_delay_buffer = true;
  configuration.delay_buffer.has_enabled = true;
  configuration.delay_buffer.enabled = enabled;
  configuration.delay_buffer.has_delay_ns = true;
  configuration.delay_buffer.delay_ns = delay_ns;
  return configuration;
}

// Leaves y and z at the event's defaults, which the first test expects to be zero.
ThreeAxisSensorEvent Event(int32_t type, int64_t t, float x = 0.0f) {
  ThreeAxisSensorEvent event;
  event.sensor_type = type;
  event.timestamp_ns = t;
  event.value[0] = x;
  return event;
}

ThreeAxisSensorEvent BiasEvent(int32_t type, int64_t t, float x, float y, float z) {
  ThreeAxisSensorEvent event;
  event.sensor_type = type;
  event.without_bias = false;
  event.timestamp_ns = t;
  event.bias[0] = x;
  event.bias[1] = y;
  event.bias[2] = z;
  return event;
}

// The session takes ownership of the fake, so the test keeps its own share of the record to look
// into. The record must be declared before the session, because members are initialised in that
// order and the fake is built from it.
struct SessionFixture {
  explicit SessionFixture(const estimator::InertialEstimatorConfiguration& configuration = {})
      : record(std::make_shared<FakeEstimatorRecord>()),
        session(configuration, std::make_unique<FakeOnlineEstimator>(record)) {
    // Captures this, so a fixture has to stay where it was built.
    session.SetPoseCallback([this](SessionImpl::Pose pose) { pose_times.push_back(pose.timestamp_ns()); });
  }
  std::shared_ptr<FakeEstimatorRecord> record;
  SessionImpl session;
  std::vector<int64_t> pose_times;
};

TEST(SessionImplTest, SamplesReachTheEstimatorUncalibratedAndPosesTheCallback) {
  SessionFixture f;
  EXPECT_FALSE(f.session.has_delay_buffer());
  EXPECT_TRUE(f.session.Add3AxisMeasurement(Event(1, 100, 9.8f)));
  EXPECT_TRUE(f.session.Add3AxisMeasurement(Event(2, 100, 0.1f)));
  EXPECT_TRUE(f.session.Add3AxisMeasurement(Event(3, 120, 20.0f)));
  ASSERT_EQ(f.record->samples.size(), 3u);
  for (const common::Sensor3Axis& sample : f.record->samples) {
    EXPECT_EQ(sample.input_flag, common::kInputFlagUncalibrated);
  }
  EXPECT_EQ(f.record->samples[0].value, Eigen::Vector3f(9.8f, 0.0f, 0.0f));
  EXPECT_EQ(f.record->samples[2].timestamp_ns, 120);
  // Three samples give one pose: in these tests the fake reports a pose for gyroscope samples
  // only.
  EXPECT_THAT(f.pose_times, ElementsAre(100));
}

TEST(SessionImplTest, UnsupportedTypesAreRefused) {
  SessionFixture f;
  velmora_testing::ScopedLogCapture capture;
  // 0 and 4 lie just outside the accepted range of 1 to 3 on either side.
  EXPECT_FALSE(f.session.Add3AxisMeasurement(Event(0, 1)));
  EXPECT_FALSE(f.session.Add3AxisMeasurement(Event(4, 1)));
  // Type 1 is valid for a measurement but not for a bias. The values are far above the threshold,
  // so the refusal can only come from the type.
  EXPECT_FALSE(f.session.Add3AxisBias(BiasEvent(1, 1, 1, 1, 1)));
  EXPECT_TRUE(f.record->samples.empty());
  ASSERT_EQ(capture.entries().size(), 3u);
  EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_ERROR);
  EXPECT_EQ(capture.entries()[0].text,
            "Unsupported sensor type: 0. Skipping the online estimation for current sensor updated.");
  EXPECT_EQ(capture.entries()[2].priority, VELMORA_LOG_DEFAULT);
  EXPECT_EQ(capture.entries()[2].text, "Skipped calibration due to unsupported sensor type: 1");
}

TEST(SessionImplTest, BiasesAreSentOnlyWhenTheyChangeBeyondTheThreshold) {
  SessionFixture f;
  // Per type, compared with the last one sent, (0, 0, 0) at first.
  EXPECT_TRUE(f.session.Add3AxisBias(BiasEvent(2, 10, 0, 0, 0)));
  // Only 0.5e-5 from the stored zero, below the threshold of 1e-5, yet the call still returns
  // true.
  EXPECT_TRUE(f.session.Add3AxisBias(BiasEvent(2, 20, 0, 0, 0.5e-5f)));
  EXPECT_TRUE(f.session.Add3AxisBias(BiasEvent(2, 30, 0, 2e-5f, 0)));
  // Compared with the 2e-5 sent at time 30, the difference is 0.5e-5, so nothing is sent.
  EXPECT_TRUE(f.session.Add3AxisBias(BiasEvent(2, 40, 0, 2.5e-5f, 0)));
  // The same values the gyroscope has already sent, but the magnetometer is still at zero, so this
  // one goes out.
  EXPECT_TRUE(f.session.Add3AxisBias(BiasEvent(3, 50, 0, 2e-5f, 0)));
  EXPECT_TRUE(f.session.Add3AxisBias(BiasEvent(3, 60, 4, 5, 6)));
  // The magnetometer biases sent in between have not touched the gyroscope's stored 2e-5, so this
  // is again too close. Three calibrations remain, from times 30, 50 and 60.
  EXPECT_TRUE(f.session.Add3AxisBias(BiasEvent(2, 70, 0, 2.5e-5f, 0)));
  ASSERT_EQ(f.record->calibrations.size(), 3u);
  EXPECT_EQ(f.record->calibrations[0].sensor_type(), 2);
  EXPECT_EQ(f.record->calibrations[0].bias_timestamp_ns(), 30);
  EXPECT_EQ(f.record->calibrations[1].sensor_type(), 3);
  EXPECT_EQ(f.record->calibrations[1].bias_timestamp_ns(), 50);
  EXPECT_EQ(f.record->calibrations[2].bias(), Eigen::Vector3f(4, 5, 6));
  EXPECT_EQ(f.record->calibrations[2].source(), common::kCalSourceUncalSensor);
  EXPECT_THAT(f.record->calibration_flags, ElementsAre(1u, 1u, 1u));
}

TEST(SessionImplTest, DelayBufferFromTheConfiguration) {
  {
    velmora_testing::ScopedLogCapture capture;
    SessionFixture f(WithDelay(true, 0));
    EXPECT_FALSE(f.session.has_delay_buffer());
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_WARN);
    EXPECT_EQ(capture.entries()[0].text,
              "Buffer time delay: 0 is not positive. Proceeding without the time delay buffer.");
    // With the buffer turned down the sample reaches the estimator within the call.
    EXPECT_TRUE(f.session.Add3AxisMeasurement(Event(1, 5)));
    EXPECT_EQ(f.record->samples.size(), 1u);
  }
  EXPECT_FALSE(SessionFixture(WithDelay(false, 1000)).session.has_delay_buffer());

  // Held for 1000 ns and released in time order, one per newer sample.
  SessionFixture f(WithDelay(true, 1000));
  ASSERT_TRUE(f.session.has_delay_buffer());
  EXPECT_TRUE(f.session.Add3AxisMeasurement(Event(2, 500)));
  // Earlier than the sample before it, but of another type, so the buffer accepts it.
  EXPECT_TRUE(f.session.Add3AxisMeasurement(Event(1, 400)));
  EXPECT_TRUE(f.record->samples.empty());
  // This sample lets the one from 400 out and the next lets out the one from 500. The samples at
  // 2000 and 2100 are still held when the record is checked.
  EXPECT_TRUE(f.session.Add3AxisMeasurement(Event(1, 2000)));
  EXPECT_TRUE(f.session.Add3AxisMeasurement(Event(2, 2100)));
  ASSERT_EQ(f.record->samples.size(), 2u);
  EXPECT_EQ(f.record->samples[0].timestamp_ns, 400);
  EXPECT_EQ(f.record->samples[1].timestamp_ns, 500);
  // The accelerometer sample from 400 gives no pose, so only the gyroscope's time appears.
  EXPECT_THAT(f.pose_times, ElementsAre(500));

  // A sample the buffer refuses (not later than its type's last) fails.
  velmora_testing::ScopedLogCapture capture;
  // Repeats the time of the last type 1 sample, 2000, which is enough to be refused.
  EXPECT_FALSE(f.session.Add3AxisMeasurement(Event(1, 2000)));
  ASSERT_FALSE(capture.entries().empty());
  // Only the last entry is compared, so the buffer may log lines of its own before it.
  EXPECT_EQ(capture.entries().back().text, "FATAL ERROR. ");
}

TEST(SessionImplTest, PoseWithoutCallbackIsDroppedAndCallbacksReachTheEstimator) {
  auto record = std::make_shared<FakeEstimatorRecord>();
  SessionImpl session({}, std::make_unique<FakeOnlineEstimator>(record));
  // A gyroscope sample, so the fake has a pose to give; calling the unset callback would throw
  // std::bad_function_call.
  EXPECT_TRUE(session.Add3AxisMeasurement(Event(2, 10)));  // no pose callback: nothing runs

  int64_t reinit_time = 0;
  float rate = 0;
  int calibrations = 0;
  session.SetFilterReinitCallback([&](int64_t t) { reinit_time = t; });
  session.SetPoseRateChangeCallback([&](float hz) { rate = hz; });
  session.AddCalibrationSubscriber([&](const common::ThreeAxisCalibrationData&) { ++calibrations; });
  // The record holds the functions the session registered, so calling them here stands for the
  // estimator raising its notifications.
  record->reinit(77);
  record->rate(50.0f);
  record->subscribers.at(0)(common::ThreeAxisCalibrationData(3));
  EXPECT_EQ(reinit_time, 77);
  EXPECT_EQ(rate, 50.0f);
  EXPECT_EQ(calibrations, 1);
  EXPECT_TRUE(session.ConfigureMetadata({}));
  EXPECT_EQ(record->metadata_calls, 1);
}

}  // namespace
}  // namespace internal
}  // namespace api
}  // namespace motion
