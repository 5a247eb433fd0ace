// The provider and its wrapper over the platform stand-in. This binary runs
// twice: with the current platform library and with the older one that lacks
// VSensorManager_getInstanceForPackage (EXPECT_PACKAGE_INSTANCE says which).
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/api/internal/ndk_api_wrapper.h"
#include "motion/api/internal/ndk_sensor_data_provider.h"
#include "velmora/looper.h"
#include "velmora/sensor.h"
#include "velmora/testing/log_capture.h"
#include "velmora/testing/sensor_control.h"

namespace motion {
namespace api {
namespace internal {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The testing controls are free functions whose settings outlive a fixture object, so they are
// reset on both sides of a test: nothing set earlier leaks in, and nothing set here leaks out.
class NdkPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { VSensorTesting_reset(); }
  void TearDown() override { VSensorTesting_reset(); }
};

// Looks the symbol up at run time because a direct reference could not be resolved against the
// older library. If the library cannot be opened, the answer is false and dlsym is not reached.
bool PlatformHasPackageInstance() {
  void* library = dlopen("libvelmora.so", RTLD_NOW);
  return library != nullptr && dlsym(library, "VSensorManager_getInstanceForPackage") != nullptr;
}

TEST_F(NdkPlatformTest, WrapperFindsTheSensorManagerOnEitherPlatformVersion) {
  const char* expected = std::getenv("EXPECT_PACKAGE_INSTANCE");
  // Must be fatal: the next line builds a std::string from this pointer, which is undefined for
  // null.
  ASSERT_NE(expected, nullptr);
  // Proves that the library actually loaded is the one this run is meant for. Without it, both
  // runs could exercise the same version and still pass.
  ASSERT_EQ(PlatformHasPackageInstance(), std::string(expected) == "1");

  velmora_testing::ScopedLogCapture capture;
  NdkApiWrapper wrapper;
  VSensorManager* manager = wrapper.GetSensorManager();
  EXPECT_NE(manager, nullptr);
  EXPECT_EQ(manager, VSensorManager_getInstance());
  EXPECT_THAT(capture.entries(), IsEmpty());
}

VSensorEvent PlatformEvent(int type, int64_t timestamp, float first) {
  VSensorEvent event{};
  event.type = type;
  event.timestamp = timestamp;
  // Fills six consecutive values, so a first value of 0.5 gives 0.5 to 5.5. The first three are
  // later compared with the event's value and the next three with its bias.
  for (int k = 0; k < 6; ++k) event.data[k] = first + static_cast<float>(k);
  return event;
}

TEST_F(NdkPlatformTest, EventsInjectedElsewhereArePumpedOnTheStartingThreadInOrder) {
  const int available[] = {VSENSOR_TYPE_ACCELEROMETER, VSENSOR_TYPE_MAGNETIC_FIELD,
                           VSENSOR_TYPE_GYROSCOPE, VSENSOR_TYPE_MAGNETIC_FIELD_UNCALIBRATED};
  VSensorTesting_setAvailableTypes(available, 4);

  NdkSensorDataProvider provider;
  std::vector<int32_t> chosen;
  // Type 16 is not among the available ones, so the third position takes its fallback 4, while 1
  // and 14 are kept as requested.
  ASSERT_TRUE(provider.GetSupportedSensors({1, 14, 16}, {1, 2, 4}, &chosen));
  ASSERT_EQ(chosen, (std::vector<int32_t>{1, 14, 4}));

  // Everything below the registration runs on the sensor thread until it joins.
  std::vector<ThreeAxisSensorEvent> received;
  std::vector<std::thread::id> pump_threads;
  std::vector<ThreeAxisSensorEvent> batch;
  ASSERT_TRUE(provider.RegisterSensorCallbacks(chosen, {10000, 20000, 10000}, [&] {
    pump_threads.push_back(std::this_thread::get_id());
    // GetEvents replaces the content of batch on each call, so the events are appended to received
    // to keep those of earlier pumps.
    provider.GetEvents(&batch);
    received.insert(received.end(), batch.begin(), batch.end());
  }));

  const std::vector<VSensorEvent> injected = {
      PlatformEvent(1, 1000, 0.5f), PlatformEvent(14, 2000, 30.0f), PlatformEvent(4, 3000, -1.0f),
      PlatformEvent(1, 4000, 9.5f), PlatformEvent(14, 5000, 40.0f)};
  std::promise<bool> started;
  std::promise<void> injected_all;
  std::thread::id sensor_thread;
  std::thread sensor([&] {
    sensor_thread = std::this_thread::get_id();
    const bool ok = provider.Start();
    // Reported on failure too, because the main thread blocks on this result before it decides
    // whether to inject.
    started.set_value(ok);
    if (!ok) return;
    injected_all.get_future().wait();
    // The deadline and the 100 ms poll timeout bound the loop, so a lost event fails the size
    // check below instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received.size() < injected.size() && std::chrono::steady_clock::now() < deadline) {
      VLooper_pollOnce(100, nullptr, nullptr, nullptr);
    }
    provider.Stop();
  });

  const bool ok = started.get_future().get();
  if (ok) {
    EXPECT_EQ(VSensorTesting_requestedPeriodUs(1), 10000);
    EXPECT_EQ(VSensorTesting_requestedPeriodUs(14), 20000);
    EXPECT_EQ(VSensorTesting_requestedPeriodUs(4), 10000);
    for (const VSensorEvent& event : injected) EXPECT_EQ(VSensorTesting_injectEvent(&event), 1);
    injected_all.set_value();
  }
  // Joined before any fatal assertion, since returning with a joinable std::thread would terminate
  // the process. The join also makes the sensor thread's unlocked writes to the vectors visible
  // here.
  sensor.join();
  ASSERT_TRUE(ok);

  ASSERT_EQ(received.size(), injected.size());
  // Platform types map to the provider's own numbering: 1 stays 1, 14 becomes 3 and 4 becomes 2.
  const int32_t expected_types[] = {1, 3, 2, 1, 3};
  for (size_t i = 0; i < received.size(); ++i) {
    const VSensorEvent& in = injected[i];
    const ThreeAxisSensorEvent& out = received[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(out.sensor_type, expected_types[i]);
    EXPECT_EQ(out.without_bias, in.type != 14);
    EXPECT_THAT(out.value, ElementsAre(in.data[0], in.data[1], in.data[2]));
    EXPECT_THAT(out.bias, ElementsAre(in.data[3], in.data[4], in.data[5]));
    EXPECT_EQ(out.timestamp_ns, in.timestamp);
  }
  ASSERT_FALSE(pump_threads.empty());
  for (std::thread::id id : pump_threads) EXPECT_EQ(id, sensor_thread);
  for (int type : {1, 14, 4}) EXPECT_FALSE(VSensorTesting_isEnabled(type)) << type;
}

TEST_F(NdkPlatformTest, FailedStartLeavesNoSensorRunningForAGoneProvider) {
  struct Case {
    bool force_enable;  // else the rate is refused
    int type;
  };
  // Type 1 is registered first, so its refused rate stops the start before 14 is reached. The two
  // cases with type 14 fail when 1 is already running and has to be switched off again.
  for (const Case& c : {Case{true, 14}, Case{false, 14}, Case{false, 1}}) {
    VSensorTesting_reset();
    if (c.force_enable) {
      VSensorTesting_forceEnableStatus(c.type, -5);
    } else {
      VSensorTesting_forceSetRateStatus(c.type, -5);
    }
    std::thread sensor([] {
      NdkSensorDataProvider provider;
      ASSERT_TRUE(provider.RegisterSensorCallbacks({1, 14}, {10000, 20000}, [] {}));
      velmora_testing::ScopedLogCapture capture;
      EXPECT_FALSE(provider.Start());
      // One entry names the failing call and the other is the general guard message.
      EXPECT_EQ(capture.entries().size(), 2u);
      EXPECT_FALSE(VSensorTesting_isEnabled(1));
      EXPECT_FALSE(VSensorTesting_isEnabled(14));
    });
    // The provider is local to the lambda, so after the join it has been destroyed and an injected
    // event must find no listener.
    sensor.join();
    // Nothing may still be listening with the destroyed provider as its target.
    const VSensorEvent event = PlatformEvent(1, 1, 1.0f);
    EXPECT_EQ(VSensorTesting_injectEvent(&event), 0);
  }
}

}  // namespace
}  // namespace internal
}  // namespace api
}  // namespace motion
