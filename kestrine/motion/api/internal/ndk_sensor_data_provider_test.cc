/*
 * Drives the provider against a mock of the platform wrapper, so call order, arguments, failures
 * and log text can be checked without real sensors. The fixture gives the provider ownership of
 * the mock and supplies defaults under which each step succeeds; a test overrides just the step it
 * is about. The normal path is choosing types, registering them with periods and a pump callback,
 * starting, draining events from the queue and stopping. Expected log entries are compared in
 * full, so changing a message in the provider means changing it here as well.
 */
#include "motion/api/internal/ndk_sensor_data_provider.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/api/internal/mock_ndk_api_wrapper.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace api {
namespace internal {
namespace {

using ::testing::_;
using ::testing::AnyNumber;
using ::testing::DoAll;
using ::testing::ElementsAre;
using ::testing::InSequence;
using ::testing::IsEmpty;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::SetArgPointee;
using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// The three lists are matched by position: 14 falls back to 2 and 16 to 4, while 1 has itself as
// fallback and so has no real alternative.
const std::vector<int32_t> kRequested = {1, 14, 16};
const std::vector<int32_t> kFallback = {1, 2, 4};
const std::vector<int32_t> kPeriodsUs = {10000, 20000, 10000};

LogEntry Error(const std::string& text) { return LogEntry{VELMORA_LOG_ERROR, "stead-mark", text}; }
LogEntry Warning(const std::string& text) {
  return LogEntry{VELMORA_LOG_WARN, "stead-mark", text};
}
// The provider logs this same text for several failures, among them a null output pointer, a
// missing looper or queue, and a sensor that could not be started.
const LogEntry kGuard = Error("FATAL ERROR. ");

// Opaque platform handles are never dereferenced by the provider; distinct
// addresses stand in for them.
template <typename Handle>
Handle* FakeHandle(int index) {
  // Each handle type gets its own array, because a static local in a template exists once per
  // instantiation. An index must stay below 64, and equal indexes of one type give equal
  // addresses.
  static char storage[64];
  return reinterpret_cast<Handle*>(&storage[index]);
}

class NdkSensorDataProviderTest : public ::testing::Test {
 protected:
  NdkSensorDataProviderTest() {
    auto wrapper = std::make_unique<NiceMock<MockNdkApiWrapper>>();
    // The raw pointer is taken before ownership moves into the provider. It is valid only as long
    // as provider_ holds its object.
    wrapper_ = wrapper.get();
    // These are defaults, not expectations, so a test may leave them unused. Methods without a
    // default here that return int yield 0, which the provider takes as success when enabling a
    // sensor or setting its rate.
    ON_CALL(*wrapper_, GetSensorManager()).WillByDefault(Return(manager_));
    ON_CALL(*wrapper_, GetDefaultSensor(manager_, _)).WillByDefault([](VSensorManager*, int type) {
      return Sensor(type);
    });
    // Reverses Sensor(): the distance from Sensor(0) is the type, so Sensor(14) gives 14. This
    // works because both addresses lie in the same array.
    ON_CALL(*wrapper_, GetType(_)).WillByDefault([](const VSensor* sensor) {
      return static_cast<int>(reinterpret_cast<const char*>(sensor) -
                              reinterpret_cast<const char*>(Sensor(0)));
    });
    ON_CALL(*wrapper_, PrepareLooper(_)).WillByDefault(Return(looper_));
    ON_CALL(*wrapper_, CreateEventQueue(_, _, _, _, _)).WillByDefault(Return(queue_));
    provider_ = std::make_unique<NdkSensorDataProvider>(std::move(wrapper));
  }

  // The default sensor of a platform type; its address encodes the type.
  static const VSensor* Sensor(int type) { return FakeHandle<const VSensor>(type); }

  // Only these platform types have a default sensor.
  void SetAvailable(std::vector<int> types) {
    // A later ON_CALL takes precedence over the constructor's. The list is captured by value
    // because the action runs after this function has returned.
    ON_CALL(*wrapper_, GetDefaultSensor(manager_, _))
        .WillByDefault([types](VSensorManager*, int type) -> const VSensor* {
          for (int t : types) {
            if (t == type) return Sensor(type);
          }
          return nullptr;
        });
  }

  // The periods are fixed at three entries, so a type list of another length would be refused for
  // its size.
  bool Register(const std::vector<int32_t>& types = kRequested) {
    return provider_->RegisterSensorCallbacks(types, kPeriodsUs, [this] { ++pump_calls_; });
  }

  VSensorManager* const manager_ = FakeHandle<VSensorManager>(40);
  VLooper* const looper_ = FakeHandle<VLooper>(41);
  VSensorEventQueue* const queue_ = FakeHandle<VSensorEventQueue>(42);
  NiceMock<MockNdkApiWrapper>* wrapper_ = nullptr;
  std::unique_ptr<NdkSensorDataProvider> provider_;
  int pump_calls_ = 0;
};

TEST_F(NdkSensorDataProviderTest, ChoosesRequestedOrFallbackTypePerPosition) {
  struct Case {
    std::vector<int> available;
    bool supported;
    std::vector<int32_t> chosen;
    std::vector<LogEntry> log;
  };
  // With 1, 2, 4 and 14 available, only 16 is missing and 4 takes its place. With 1, 2 and 14,
  // both 16 and 4 are missing: the whole query fails and the output ends up empty, although the
  // first two positions could be served.
  const Case cases[] = {
      {{1, 2, 4, 14, 16}, true, {1, 14, 16}, {}},
      {{1, 2, 4, 14}, true, {1, 14, 4}, {}},
      {{1, 2, 4}, true, {1, 2, 4}, {}},
      {{1, 2, 14}, false, {}, {Error("Requested sensor:16 and fallback sensor: 4 are both "
                                     "unavailable.")}},
      {{2, 4}, false, {}, {Error("Requested sensor:1 and fallback sensor: 1 are both "
                                 "unavailable.")}},
  };
  for (const Case& c : cases) {
    SetAvailable(c.available);
    // The leftover 99 shows that the output is replaced on success and emptied on failure, not
    // appended to.
    std::vector<int32_t> chosen = {99};
    ScopedLogCapture capture;
    EXPECT_EQ(provider_->GetSupportedSensors(kRequested, kFallback, &chosen), c.supported);
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(capture.entries(), c.log);
  }
}

// Empty lists and lists of different length are refused without a log entry but still clear the
// output. A null output pointer is the one case here that logs.
TEST_F(NdkSensorDataProviderTest, RefusesMalformedSupportQueries) {
  ScopedLogCapture capture;
  std::vector<int32_t> chosen = {7};
  EXPECT_FALSE(provider_->GetSupportedSensors({}, {}, &chosen));
  EXPECT_THAT(chosen, IsEmpty());
  chosen = {7};
  EXPECT_FALSE(provider_->GetSupportedSensors({1, 14}, {1}, &chosen));
  EXPECT_THAT(chosen, IsEmpty());
  EXPECT_THAT(capture.entries(), IsEmpty());
  EXPECT_FALSE(provider_->GetSupportedSensors(kRequested, kFallback, nullptr));
  EXPECT_THAT(capture.entries(), ElementsAre(kGuard));
}

TEST_F(NdkSensorDataProviderTest, SensorManagerIsAcquiredOnceAndRetriedWhileMissing) {
  // Three single actions allow exactly three calls. The failed query and the failed registration
  // use up the nulls and the next query gets the manager; the registration and start after it must
  // reuse that pointer, since a fourth call would fail the test.
  EXPECT_CALL(*wrapper_, GetSensorManager())
      .WillOnce(Return(nullptr))
      .WillOnce(Return(nullptr))
      .WillOnce(Return(manager_));
  ScopedLogCapture capture;
  std::vector<int32_t> chosen;
  EXPECT_FALSE(provider_->GetSupportedSensors(kRequested, kFallback, &chosen));
  EXPECT_FALSE(Register());
  EXPECT_THAT(capture.entries(),
              ElementsAre(Error("Cannot get supported sensor list. An error occurred when "
                                "acquiring NDK sensor manager."),
                          Error("Cannot register sensor callbacks. An error occurred when "
                                "acquiring NDK sensor manager.")));
  EXPECT_TRUE(provider_->GetSupportedSensors(kRequested, kFallback, &chosen));
  EXPECT_TRUE(Register());
  EXPECT_TRUE(provider_->Start());
}

TEST_F(NdkSensorDataProviderTest, RegistrationRefusals) {
  ScopedLogCapture capture;
  EXPECT_FALSE(provider_->RegisterSensorCallbacks({}, {}, [] {}));
  EXPECT_FALSE(provider_->RegisterSensorCallbacks({1, 2}, {10000}, [] {}));
  // A valid registration has to exist first, so that the failed one below has something to
  // replace.
  ASSERT_TRUE(Register());
  // Types 1 and 14 are found and the third lookup fails, so the log names 16.
  SetAvailable({1, 14});
  EXPECT_FALSE(Register());
  EXPECT_THAT(capture.entries(),
              ElementsAre(Error("Cannot register sensor callbacks. Input sensor_type_list is "
                                "empty."),
                          Error("Cannot register sensor callbacks. Input sensor_type_list and "
                                "target_sensor_refresh_period_us have different list sizes."),
                          Error("Cannot get default sensor from ndk sensor: 16")));
  capture.Clear();
  // A failed registration replaces the earlier one: nothing is left to start.
  EXPECT_FALSE(provider_->Start());
  EXPECT_THAT(capture.entries(),
              ElementsAre(Error("NdkSensorDataProvider cannot be started. Sensor callbacks are "
                                "not registered.")));

  SetAvailable({1, 2, 4, 14, 16});
  ASSERT_TRUE(Register());
  ASSERT_TRUE(provider_->Start());
  capture.Clear();
  // While running, both a new registration and a second start are refused, each with its own
  // message telling the caller to stop first.
  EXPECT_FALSE(Register());
  EXPECT_FALSE(provider_->Start());
  EXPECT_THAT(capture.entries(),
              ElementsAre(Error("Cannot register callbacks after NdkSensorDataProvider started. "
                                "Stop the NdkSensorDataProvider first before registering."),
                          Error("NdkSensorDataProvider is already started. Stop the "
                                "NdkSensorDataProvider first before starting again.")));
}

TEST_F(NdkSensorDataProviderTest, StartBindsOneQueueToTheLooperAndRunsEachSensorAtItsPeriod) {
  ASSERT_TRUE(Register());
  VLooper_callbackFunc looper_callback = nullptr;
  void* callback_data = nullptr;
  {
    // Fixes the whole order: looper, then queue, then for each sensor its enabling followed by its
    // rate, in registration order. Swapping any two of these calls in the provider fails the test.
    InSequence in_order;
    EXPECT_CALL(*wrapper_, PrepareLooper(VLOOPER_PREPARE_ALLOW_NON_CALLBACKS))
        .WillOnce(Return(looper_));
    // The callback and its data pointer are saved from the arguments so that the test can play the
    // looper. The data pointer must be the provider itself, as the callback has no other way to
    // reach it.
    EXPECT_CALL(*wrapper_, CreateEventQueue(manager_, looper_, 3, _, provider_.get()))
        .WillOnce(DoAll(SaveArg<3>(&looper_callback), SaveArg<4>(&callback_data), Return(queue_)));
    EXPECT_CALL(*wrapper_, EnableSensor(queue_, Sensor(1))).WillOnce(Return(0));
    EXPECT_CALL(*wrapper_, SetEventRate(queue_, Sensor(1), 10000)).WillOnce(Return(0));
    EXPECT_CALL(*wrapper_, EnableSensor(queue_, Sensor(14))).WillOnce(Return(0));
    EXPECT_CALL(*wrapper_, SetEventRate(queue_, Sensor(14), 20000)).WillOnce(Return(0));
    EXPECT_CALL(*wrapper_, EnableSensor(queue_, Sensor(16))).WillOnce(Return(0));
    EXPECT_CALL(*wrapper_, SetEventRate(queue_, Sensor(16), 10000)).WillOnce(Return(0));
  }
  ScopedLogCapture capture;
  ASSERT_TRUE(provider_->Start());
  EXPECT_THAT(capture.entries(), IsEmpty());

  ASSERT_NE(looper_callback, nullptr);
  // Each call must run the registered pump once and return 1, so two calls leave pump_calls_ at 2.
  EXPECT_EQ(looper_callback(-1, VLOOPER_EVENT_INPUT, callback_data), 1);
  EXPECT_EQ(looper_callback(-1, VLOOPER_EVENT_INPUT, callback_data), 1);
  EXPECT_EQ(pump_calls_, 2);
}

TEST_F(NdkSensorDataProviderTest, StartFailuresReportAndLeaveNothingAttached) {
  ASSERT_TRUE(Register());
  ScopedLogCapture capture;

  // Only the first attempt lacks a looper. The second start gets past this step and then fails at
  // the queue, which shows that one failure does not block the next try.
  EXPECT_CALL(*wrapper_, PrepareLooper(_)).WillOnce(Return(nullptr)).WillRepeatedly(Return(looper_));
  EXPECT_FALSE(provider_->Start());
  EXPECT_CALL(*wrapper_, CreateEventQueue(_, _, _, _, _))
      .WillOnce(Return(nullptr))
      .WillRepeatedly(Return(queue_));
  EXPECT_FALSE(provider_->Start());
  EXPECT_THAT(capture.entries(), ElementsAre(kGuard, kGuard));
  capture.Clear();

  // The uncalibrated magnetometer refuses to be enabled: the accelerometer,
  // already running, is switched off again and the queue goes.
  EXPECT_CALL(*wrapper_, EnableSensor(_, _)).Times(AnyNumber());
  // The newest matching expectation is tried first, so this one catches type 14 while the broader
  // one above takes the rest. In the opposite order the broad one would swallow the failing call.
  EXPECT_CALL(*wrapper_, EnableSensor(queue_, Sensor(14))).WillOnce(Return(-19));
  // Only type 1 had been enabled. Disabling 14 as well would match no expectation and fail the
  // test.
  EXPECT_CALL(*wrapper_, DisableSensor(queue_, Sensor(1))).Times(1);
  EXPECT_CALL(*wrapper_, DestroyEventQueue(manager_, queue_)).Times(1);
  EXPECT_FALSE(provider_->Start());
  EXPECT_THAT(capture.entries(),
              ElementsAre(Error("VSensorEventQueue_enableSensor error with status:-19. with NDK "
                                "sensor type: 14"),
                          kGuard));
  ::testing::Mock::VerifyAndClearExpectations(wrapper_);
  capture.Clear();

  // Verifying cleared the expectations but not the ON_CALL defaults, so looper and queue are
  // available again from here on.
  EXPECT_CALL(*wrapper_, SetEventRate(_, _, _)).Times(AnyNumber());
  EXPECT_CALL(*wrapper_, SetEventRate(queue_, Sensor(16), 10000)).WillOnce(Return(-22));
  // Here the failure comes after type 16 was enabled, so all three sensors are switched off,
  // including the one whose rate was refused.
  EXPECT_CALL(*wrapper_, DisableSensor(queue_, _)).Times(3);
  EXPECT_CALL(*wrapper_, DestroyEventQueue(manager_, queue_)).Times(1);
  EXPECT_FALSE(provider_->Start());
  EXPECT_THAT(capture.entries(),
              ElementsAre(Error("VSensorEventQueue_setEventRate error with status:-22. with NDK "
                                "sensor type: 16"),
                          kGuard));
  ::testing::Mock::VerifyAndClearExpectations(wrapper_);
  capture.Clear();

  // Never started, so there is nothing to stop; the next start works.
  provider_->Stop();
  EXPECT_THAT(capture.entries(),
              ElementsAre(Warning("NdkSensorDataProvider is not started before calling Stop().")));
  // The registration has survived four failed starts, so no new one is needed.
  EXPECT_TRUE(provider_->Start());
}

TEST_F(NdkSensorDataProviderTest, GetEventsDrainsTheQueueAndMapsEveryType) {
  struct PlatformEvent {
    int type;
    int64_t timestamp;
  };
  const PlatformEvent pending[] = {{1, 100}, {4, 200}, {16, 300}, {2, 400}, {14, 500}, {5, 600}};
  ASSERT_TRUE(Register());
  ASSERT_TRUE(provider_->Start());
  {
    InSequence in_order;
    for (const PlatformEvent& p : pending) {
      VSensorEvent event{};
      event.type = p.type;
      event.timestamp = p.timestamp;
      // Each value encodes its type and index, for example 1400 to 1415 for type 14, so a value
      // copied from the wrong event or slot shows up.
      for (int k = 0; k < 16; ++k) event.data[k] = static_cast<float>(p.type * 100 + k);
      // Events are fetched one per call, and a result of 1 makes the provider ask again. The final
      // call returning 0 ends the drain and becomes the result of GetEvents.
      EXPECT_CALL(*wrapper_, GetEvents(queue_, _, 1))
          .WillOnce(DoAll(SetArgPointee<1>(event), Return(1)));
    }
    EXPECT_CALL(*wrapper_, GetEvents(queue_, _, 1)).WillOnce(Return(0));
  }
  std::vector<ThreeAxisSensorEvent> events(3);  // stale content is replaced
  EXPECT_EQ(provider_->GetEvents(&events), 0);

  struct Expected {
    int32_t sensor_type;
    bool without_bias;
  };
  // Types 1, 4 and 2 become 1, 2 and 3 with without_bias true. The uncalibrated 16 and 14 share 2
  // and 3 but have it false. Type 5 has no mapping and comes out as 0, still delivered and not
  // dropped.
  const Expected expected[] = {{1, true}, {2, true}, {2, false}, {3, true}, {3, false}, {0, true}};
  ASSERT_EQ(events.size(), 6u);
  for (size_t i = 0; i < events.size(); ++i) {
    const float base = static_cast<float>(pending[i].type * 100);
    SCOPED_TRACE(pending[i].type);
    EXPECT_EQ(events[i].sensor_type, expected[i].sensor_type);
    EXPECT_EQ(events[i].without_bias, expected[i].without_bias);
    EXPECT_THAT(events[i].value, ElementsAre(base, base + 1, base + 2));
    EXPECT_THAT(events[i].bias, ElementsAre(base + 3, base + 4, base + 5));
    EXPECT_EQ(events[i].timestamp_ns, pending[i].timestamp);
  }

  // A platform error ends the drain with what was read so far.
  VSensorEvent one{};
  one.type = 1;
  // This newer expectation takes precedence over the used-up sequence above. The negative status
  // is returned to the caller, and the event read before it stays in the output.
  EXPECT_CALL(*wrapper_, GetEvents(queue_, _, 1))
      .WillOnce(DoAll(SetArgPointee<1>(one), Return(1)))
      .WillOnce(Return(-4));
  EXPECT_EQ(provider_->GetEvents(&events), -4);
  EXPECT_EQ(events.size(), 1u);
}

// Without a queue the output is still cleared. The second call lacks both queue and output yet
// logs only the guard, so the output pointer is checked first.
TEST_F(NdkSensorDataProviderTest, GetEventsWithoutQueueOrOutputOnlyReports) {
  EXPECT_CALL(*wrapper_, GetEvents(_, _, _)).Times(0);
  ScopedLogCapture capture;
  std::vector<ThreeAxisSensorEvent> events(2);
  provider_->GetEvents(&events);
  EXPECT_THAT(events, IsEmpty());
  provider_->GetEvents(nullptr);
  EXPECT_THAT(capture.entries(),
              ElementsAre(Error("sensor_event_queue_ is null before calling "
                                "VSensorEventQueue_getEvents()."),
                          kGuard));
}

TEST_F(NdkSensorDataProviderTest, StopReleasesTheQueueOnceAndKeepsTheRegistration) {
  ASSERT_TRUE(Register());
  ASSERT_TRUE(provider_->Start());
  {
    // The sensors must be switched off before the queue they are attached to is destroyed.
    InSequence in_order;
    EXPECT_CALL(*wrapper_, DisableSensor(queue_, Sensor(1)));
    EXPECT_CALL(*wrapper_, DisableSensor(queue_, Sensor(14)));
    EXPECT_CALL(*wrapper_, DisableSensor(queue_, Sensor(16)));
    EXPECT_CALL(*wrapper_, DestroyEventQueue(manager_, queue_));
  }
  ScopedLogCapture capture;
  provider_->Stop();
  EXPECT_THAT(capture.entries(), IsEmpty());
  // A second stop must not reach the platform again; it only warns, because the first one already
  // released the queue.
  provider_->Stop();
  EXPECT_THAT(capture.entries(),
              ElementsAre(Warning("NdkSensorDataProvider is not started before calling Stop().")));
  ::testing::Mock::VerifyAndClearExpectations(wrapper_);

  // Started again without a new registration; the destructor stops it.
  EXPECT_CALL(*wrapper_, GetSensorManager()).Times(0);
  // No action is given, so the fixture's default still returns the queue. The manager must not be
  // fetched again, because the provider keeps the one it acquired at registration.
  EXPECT_CALL(*wrapper_, CreateEventQueue(manager_, looper_, 3, _, provider_.get()));
  ASSERT_TRUE(provider_->Start());
  // Has to be set before the reset, which destroys the provider and the mock it owns. The
  // expectations are verified when the mock goes, and wrapper_ must not be used afterwards.
  EXPECT_CALL(*wrapper_, DisableSensor(queue_, _)).Times(3);
  EXPECT_CALL(*wrapper_, DestroyEventQueue(manager_, queue_));
  provider_.reset();
}

}  // namespace
}  // namespace internal
}  // namespace api
}  // namespace motion
