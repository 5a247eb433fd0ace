/*
 * Drives a session from both ends: a fake provider supplies platform events and a fake estimator
 * records what reaches the core. Tests fill the shared provider state, call the stored pump
 * function in place of the platform's signal, and then read the estimator's record and the
 * captured log lines. Callbacks have to be registered before a core is installed, since wiring
 * happens at installation. The cases cover the normal flow, refused calls, failed starts, the
 * choice of magnetometer bias, and callbacks that replace the core while it is running.
 */
#include "motion/api/internal/velmora_session_impl.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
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
using ::testing::IsEmpty;

// A provider whose answers the test sets and whose pending events it fills.
struct FakeProviderState {
  bool supported = true;
  std::vector<int32_t> device_choice = {1, 14, 16};
  bool register_ok = true;
  bool start_ok = true;
  std::vector<int32_t> registered_types;
  std::vector<int32_t> registered_periods;
  // The callback the session registered; calling it plays the part of the platform announcing
  // pending events.
  std::function<void()> pump;
  std::vector<ThreeAxisSensorEvent> pending;
  int starts = 0;
  int stops = 0;
};

// The session owns its provider, so the answers and counters live in a shared state that the test
// can still reach.
class FakeProvider : public SensorDataProviderInterface {
 public:
  explicit FakeProvider(std::shared_ptr<FakeProviderState> state) : state_(std::move(state)) {}
  bool RegisterSensorCallbacks(const std::vector<int32_t>& types,
                               const std::vector<int32_t>& periods,
                               std::function<void()> callback) override {
    state_->registered_types = types;
    state_->registered_periods = periods;
    // Stored even when registration is set to fail; only the returned flag tells the session about
    // the failure.
    state_->pump = std::move(callback);
    return state_->register_ok;
  }
  // The fallback list is ignored: device_choice stands for whatever the device would pick.
  bool GetSupportedSensors(const std::vector<int32_t>& requested, const std::vector<int32_t>&,
                           std::vector<int32_t>* chosen) override {
    EXPECT_THAT(requested, ElementsAre(1, 14, 16));
    *chosen = state_->supported ? state_->device_choice : std::vector<int32_t>{};
    return state_->supported;
  }
  int GetEvents(std::vector<ThreeAxisSensorEvent>* events) override {
    *events = std::move(state_->pending);
    // A moved-from vector has an unspecified content, so it is cleared to make sure a second pump
    // finds no events.
    state_->pending.clear();
    return 0;
  }
  bool Start() override {
    ++state_->starts;
    return state_->start_ok;
  }
  void Stop() override { ++state_->stops; }

 private:
  std::shared_ptr<FakeProviderState> state_;
};

// Only the x axis of the bias can be set and the value stays zero, which is enough to tell events
// apart by type, time and bias.
ThreeAxisSensorEvent Event(int32_t type, int64_t t, bool with_bias = false, float bias_x = 0) {
  ThreeAxisSensorEvent event;
  event.sensor_type = type;
  event.timestamp_ns = t;
  event.without_bias = !with_bias;
  event.bias[0] = bias_x;
  return event;
}

// Filtering by priority keeps information and warning lines out of the exact comparisons of error
// texts.
std::vector<std::string> Texts(const velmora_testing::ScopedLogCapture& capture, int priority) {
  std::vector<std::string> texts;
  for (const auto& entry : capture.entries()) {
    if (entry.priority == priority) texts.push_back(entry.text);
  }
  return texts;
}

class VelmoraSessionTest : public ::testing::Test {
 protected:
  VelmoraSessionTest()
      : provider_state_(std::make_shared<FakeProviderState>()),
        session_(std::make_unique<FakeProvider>(provider_state_), Configuration()) {}

  // Selection mode 1 makes the platform's magnetometer bias win over the estimator's, which the
  // bias tests rely on.
  static estimator::InertialEstimatorConfiguration Configuration() {
    estimator::InertialEstimatorConfiguration configuration = {};
    configuration.has_platform_calibration = true;
    configuration.platform_calibration.has_calibration_selection = true;
    configuration.platform_calibration.calibration_selection.calibration_selection_mode = 1;
    return configuration;
  }

  // Installs a session core over a fake estimator; returns its record.
  std::shared_ptr<FakeEstimatorRecord> InstallFakeCore() {
    // The record is shared with the fake estimator, so it can still be read after the session has
    // destroyed the core. The empty configuration goes to the core only; the platform calibration
    // state is set up from the session's own.
    auto record = std::make_shared<FakeEstimatorRecord>();
    session_.InitSessionWithSessionImpl(std::make_unique<SessionImpl>(
        estimator::InertialEstimatorConfiguration{}, std::make_unique<FakeOnlineEstimator>(record)));
    return record;
  }

  // Declared before session_, because members are initialised in declaration order and the
  // provider inside session_ takes this pointer.
  std::shared_ptr<FakeProviderState> provider_state_;
  VelmoraSessionImpl session_;
};

// Four events go in. The accelerometer, magnetometer and gyroscope samples are recorded and type 0
// is refused, which leaves 3 samples. The events at 110 and 120 carry a bias, which gives 2
// calibrations, and only the gyroscope sample at 120 produces a pose.
TEST_F(VelmoraSessionTest, StartRegistersTheSensorsAndPumpsTheirEventsIntoTheCore) {
  std::vector<int64_t> poses;
  ASSERT_TRUE(session_.RegisterPoseCallback([&](SessionImpl::Pose p) { poses.push_back(p.timestamp_ns()); }));
  auto record = InstallFakeCore();
  // Installing the core has already configured the calibration state, before any Start.
  EXPECT_EQ(session_.platform_calibration_state().selection_mode(), 1u);
  ASSERT_TRUE(session_.Start());
  EXPECT_TRUE(session_.started());
  EXPECT_THAT(provider_state_->registered_types, ElementsAre(1, 14, 16));
  EXPECT_THAT(provider_state_->registered_periods, ElementsAre(10000, 20000, 10000));

  // An event with a bias feeds the bias first, then the value.
  provider_state_->pending = {Event(1, 100), Event(3, 110, true, 4.0f), Event(2, 120, true, 0.5f),
                              Event(0, 130)};
  velmora_testing::ScopedLogCapture capture;
  provider_state_->pump();
  ASSERT_EQ(record->samples.size(), 3u);
  EXPECT_EQ(record->samples[1].sensor_type, 3);
  EXPECT_THAT(poses, ElementsAre(120));
  ASSERT_EQ(record->calibrations.size(), 2u);
  EXPECT_EQ(record->calibrations[0].sensor_type(), 3);
  // The magnetometer bias went through the platform calibration state and came back unchanged, as
  // mode 1 selects it.
  EXPECT_EQ(record->calibrations[0].bias()[0], 4.0f);
  EXPECT_EQ(record->calibrations[1].sensor_type(), 2);
  // The platform sensor of another type is refused by the core.
  EXPECT_THAT(Texts(capture, VELMORA_LOG_ERROR),
              ElementsAre("Unsupported sensor type: 0. Skipping the online estimation for current "
                          "sensor updated."));

  EXPECT_TRUE(session_.Stop());
  EXPECT_FALSE(session_.has_session());
  EXPECT_EQ(provider_state_->stops, 1);
}

// The first four calls meet a session with no core and the later ones a started session. Each
// refusal logs one error, so the eight texts appear in call order.
TEST_F(VelmoraSessionTest, LifecycleRefusals) {
  velmora_testing::ScopedLogCapture capture;
  EXPECT_FALSE(session_.Stop());
  EXPECT_FALSE(session_.Add3AxisMeasurement(Event(1, 1)));
  EXPECT_FALSE(session_.Add3AxisBias(Event(2, 1, true)));
  EXPECT_FALSE(session_.ConfigureMetadata({}));
  ASSERT_TRUE(session_.Start());
  EXPECT_TRUE(session_.has_session());  // the first start builds the core
  EXPECT_FALSE(session_.Start());
  EXPECT_FALSE(session_.RegisterPoseCallback([](SessionImpl::Pose) {}));
  EXPECT_FALSE(session_.RegisterFilterReinitCallback([](int64_t) {}));
  EXPECT_FALSE(session_.RegisterPoseRateChangeCallback([](float) {}));
  // The second Start was refused before it reached the provider.
  EXPECT_EQ(provider_state_->starts, 1);
  EXPECT_THAT(Texts(capture, VELMORA_LOG_ERROR),
              ElementsAre("Called Stop() before session has started.",
                          "Add3AxisMeasurement failed. session_ is null.",
                          "Add3AxisBias failed. session_ is null.",
                          "ConfigureMetadata() called before Start()",
                          "Session start failed. Session is already started.",
                          "callback cannot be registered after Session started",
                          "callback cannot be registered after Session started",
                          "callback cannot be registered after Session started"));
}

TEST_F(VelmoraSessionTest, FailedStartsNameTheirStep) {
  struct Case {
    bool supported, register_ok, start_ok;
    const char* text;
  };
  // Each case breaks one step and lets the earlier ones pass, so the text shows how far Start got.
  // The trailing space in the first text belongs to the logged message.
  const Case cases[] = {
      {false, true, true, "Session start failed. Required sensors are not supported. "},
      {true, false, true,
       "Session start failed. Error when registering sensor callback to sensor_data_provider."},
      {true, true, false, "Session start failed. Error when starting sensor_data_provider."},
  };
  // One session serves all cases, because a failed start leaves it stopped and free to try again.
  for (const Case& c : cases) {
    provider_state_->supported = c.supported;
    provider_state_->register_ok = c.register_ok;
    provider_state_->start_ok = c.start_ok;
    velmora_testing::ScopedLogCapture capture;
    EXPECT_FALSE(session_.Start());
    EXPECT_FALSE(session_.started());
    // The core is built only after the provider has started, so none of these failures leaves one.
    EXPECT_FALSE(session_.has_session());
    EXPECT_THAT(Texts(capture, VELMORA_LOG_ERROR), ElementsAre(c.text));
  }
  provider_state_->supported = false;
  EXPECT_FALSE(session_.IsSupported());

  VelmoraSessionImpl without_provider(nullptr, {});
  velmora_testing::ScopedLogCapture capture;
  EXPECT_FALSE(without_provider.Start());
  EXPECT_FALSE(without_provider.IsSupported());
  EXPECT_THAT(Texts(capture, VELMORA_LOG_ERROR),
              ElementsAre("Session start failed. sensor_data_provider_ is null.",
                          "Device is not supported due to null sensor_data_provider_"));
}

// Biases 2, 2 and 3 arrive from the platform at 100, 300 and 400, and the estimator publishes 9 at
// 200. The record holds only 2 and 3: the 9 is not selected, and the repeated 2 is accepted
// without being forwarded.
TEST_F(VelmoraSessionTest, MagnetometerBiasFollowsTheSelectedCalibration) {
  auto record = InstallFakeCore();
  // The single subscriber is the one the session adds when it installs a core.
  ASSERT_EQ(record->subscribers.size(), 1u);
  // Mode 1: the platform's bias is passed on even after the estimator
  // published its own.
  EXPECT_TRUE(session_.Add3AxisBias(Event(3, 100, true, 2.0f)));
  CalibrationSnapshot internal;
  internal.bias[0] = 9.0f;
  internal.timestamp_ns = 200;
  internal.sensor_type = 3;
  // Calls the subscriber as the estimator would when it publishes a calibration of its own.
  record->subscribers[0](MakeCalibrationData(internal));
  EXPECT_TRUE(session_.Add3AxisBias(Event(3, 300, true, 2.0f)));  // unchanged: nothing sent
  EXPECT_TRUE(session_.Add3AxisBias(Event(3, 400, true, 3.0f)));
  ASSERT_EQ(record->calibrations.size(), 2u);
  EXPECT_EQ(record->calibrations[0].bias()[0], 2.0f);
  EXPECT_EQ(record->calibrations[1].bias()[0], 3.0f);
  EXPECT_EQ(record->calibrations[1].bias_timestamp_ns(), 400);
}

TEST_F(VelmoraSessionTest, CallbacksThatStopOrRewireTheSessionFromInsideAPoseAreSafe) {
  // The pose callback stops the session while the core is still on the stack.
  ASSERT_TRUE(session_.RegisterPoseCallback([&](SessionImpl::Pose) { session_.Stop(); }));
  InstallFakeCore();
  ASSERT_TRUE(session_.Start());
  // The first pose stops the session inside the pump. The core is parked until its call returns,
  // and the loop then finds started_ false and leaves the remaining events unprocessed.
  provider_state_->pending = {Event(2, 100), Event(2, 110), Event(1, 120)};
  provider_state_->pump();
  EXPECT_FALSE(session_.started());
  EXPECT_FALSE(session_.has_session());

  // A pushed sample whose pose makes the callback build a new core.
  ASSERT_TRUE(session_.RegisterPoseCallback([&](SessionImpl::Pose) { session_.InitSession(); }));
  // Stop dropped the previous core, so a new one is needed before a sample can be pushed; it also
  // picks up the callback just registered.
  InstallFakeCore();
  // Pushed samples need a core but not a started session. The result is the old core's, although
  // the callback has already put a new one in its place.
  EXPECT_TRUE(session_.Add3AxisMeasurement(Event(2, 200)));
  EXPECT_TRUE(session_.has_session());
}

}  // namespace
}  // namespace internal
}  // namespace api
}  // namespace motion
