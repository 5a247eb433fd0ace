/*
 * Tests the simulated sensors together with the looper: delivery from an injecting thread to the
 * polling thread, forced failures, missing sensor types, and the ways a poll can end. The delivery
 * test runs a consumer thread that owns the looper and queue while the test thread injects events.
 * Sensor controls are global to the process, so the fixture resets them around each test.
 */
#include "velmora/sensor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "velmora/looper.h"
#include "velmora/testing/sensor_control.h"

namespace {

// What DrainQueue collects. Entries at the same index in events and threads belong together. There
// is no lock, so the test reads them only after joining the consumer.
struct Received {
  VSensorEventQueue* queue = nullptr;
  std::vector<VSensorEvent> events;
  std::vector<std::thread::id> threads;
};

int DrainQueue(int fd, int events, void* data) {
  auto* received = static_cast<Received*>(data);
  VSensorEvent event;
  // Takes one event at a time until none is left, so a single callback can handle several injected
  // events.
  while (VSensorEventQueue_getEvents(received->queue, &event, 1) == 1) {
    received->events.push_back(event);
    received->threads.push_back(std::this_thread::get_id());
  }
  // Nonzero keeps the callback in place; 0 would make the looper drop this source.
  return 1;
}

VSensorEvent MakeEvent(int type, int64_t timestamp, float x) {
  // Value-initialised, so the fields not set below are zero.
  VSensorEvent event{};
  event.type = type;
  event.timestamp = timestamp;
  event.data[0] = x;
  return event;
}

class VelmoraSensorTest : public ::testing::Test {
 protected:
  void SetUp() override { VSensorTesting_reset(); }
  void TearDown() override { VSensorTesting_reset(); }
};

TEST_F(VelmoraSensorTest, EventsInjectedFromAnotherThreadReachTheLooperThreadInOrder) {
  VSensorManager* manager = VSensorManager_getInstanceForPackage("test.package");
  ASSERT_NE(manager, nullptr);
  const VSensor* accel = VSensorManager_getDefaultSensor(manager, VSENSOR_TYPE_ACCELEROMETER);
  const VSensor* gyro = VSensorManager_getDefaultSensor(manager, VSENSOR_TYPE_GYROSCOPE);
  ASSERT_NE(accel, nullptr);
  ASSERT_NE(gyro, nullptr);
  EXPECT_EQ(VSensor_getType(gyro), VSENSOR_TYPE_GYROSCOPE);

  Received received;
  std::atomic<bool> ready{false};
  std::thread::id looper_thread;
  std::thread consumer([&] {
    looper_thread = std::this_thread::get_id();
    VLooper* looper = VLooper_prepare(VLOOPER_PREPARE_ALLOW_NON_CALLBACKS);
    // The queue pointer is stored before the first poll. The callback runs only inside
    // VLooper_pollOnce on this thread, so it never sees a null queue.
    received.queue = VSensorManager_createEventQueue(manager, looper, 3, &DrainQueue, &received);
    ASSERT_NE(received.queue, nullptr);
    EXPECT_EQ(VSensorEventQueue_enableSensor(received.queue, accel), 0);
    EXPECT_EQ(VSensorEventQueue_setEventRate(received.queue, accel, 10000), 0);
    EXPECT_EQ(VSensorEventQueue_enableSensor(received.queue, gyro), 0);
    EXPECT_EQ(VSensorEventQueue_setEventRate(received.queue, gyro, 20000), 0);
    // Set after both sensors are enabled; an event injected earlier would reach no queue and the
    // expected count of 1 would fail.
    ready = true;
    // One poll may deliver several events, so the loop counts events. The cap on polls lets the
    // test fail at the size check and not hang when events go missing.
    for (int polls = 0; received.events.size() < 6 && polls < 1000; ++polls) {
      VLooper_pollOnce(1000, nullptr, nullptr, nullptr);
    }
    VSensorManager_destroyEventQueue(manager, received.queue);
  });
  while (!ready) std::this_thread::yield();

  EXPECT_EQ(VSensorTesting_requestedPeriodUs(VSENSOR_TYPE_ACCELEROMETER), 10000);
  EXPECT_EQ(VSensorTesting_requestedPeriodUs(VSENSOR_TYPE_GYROSCOPE), 20000);
  // The magnetometer is not enabled: its event goes nowhere.
  VSensorEvent magnetometer = MakeEvent(VSENSOR_TYPE_MAGNETIC_FIELD, 5, 0.f);
  EXPECT_EQ(VSensorTesting_injectEvent(&magnetometer), 0);
  for (int i = 0; i < 6; ++i) {
    // Types alternate, so order is checked across both sensors: i = 3 gives a gyroscope event with
    // timestamp 3000 and x = 3.
    VSensorEvent event = MakeEvent(i % 2 ? VSENSOR_TYPE_GYROSCOPE : VSENSOR_TYPE_ACCELEROMETER,
                                   1000 * i, static_cast<float>(i));
    EXPECT_EQ(VSensorTesting_injectEvent(&event), 1);
  }
  // Makes the consumer's writes to received and looper_thread visible here.
  consumer.join();

  ASSERT_EQ(received.events.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(received.events[i].timestamp, 1000 * i);
    EXPECT_EQ(received.events[i].type, i % 2 ? VSENSOR_TYPE_GYROSCOPE : VSENSOR_TYPE_ACCELEROMETER);
    EXPECT_EQ(received.threads[i], looper_thread);
  }
}

TEST_F(VelmoraSensorTest, ForcedNegativeStatusesComeBack) {
  VSensorManager* manager = VSensorManager_getInstance();
  const VSensor* gyro = VSensorManager_getDefaultSensor(manager, VSENSOR_TYPE_GYROSCOPE);
  VLooper* looper = VLooper_prepare(0);
  VSensorEventQueue* queue = VSensorManager_createEventQueue(manager, looper, 3, nullptr, nullptr);
  VSensorTesting_forceEnableStatus(VSENSOR_TYPE_GYROSCOPE, -19);
  VSensorTesting_forceSetRateStatus(VSENSOR_TYPE_GYROSCOPE, -22);
  // The forced status comes back unchanged and stops the call before it records anything, so the
  // type stays disabled and the period stays at -1.
  EXPECT_EQ(VSensorEventQueue_enableSensor(queue, gyro), -19);
  EXPECT_FALSE(VSensorTesting_isEnabled(VSENSOR_TYPE_GYROSCOPE));
  EXPECT_EQ(VSensorEventQueue_setEventRate(queue, gyro, 10000), -22);
  EXPECT_EQ(VSensorTesting_requestedPeriodUs(VSENSOR_TYPE_GYROSCOPE), -1);
  EXPECT_EQ(VSensorManager_destroyEventQueue(manager, queue), 0);
}

TEST_F(VelmoraSensorTest, MissingSensorTypesHaveNoDefaultSensor) {
  const int types[] = {VSENSOR_TYPE_ACCELEROMETER, VSENSOR_TYPE_MAGNETIC_FIELD};
  VSensorTesting_setAvailableTypes(types, 2);
  VSensorManager* manager = VSensorManager_getInstance();
  EXPECT_NE(VSensorManager_getDefaultSensor(manager, VSENSOR_TYPE_ACCELEROMETER), nullptr);
  // This type is known to the service but was left out of the list above, so the lookup gives
  // null.
  EXPECT_EQ(VSensorManager_getDefaultSensor(manager, VSENSOR_TYPE_GYROSCOPE_UNCALIBRATED), nullptr);
}

TEST_F(VelmoraSensorTest, PollWithoutLooperFailsAndWakeInterruptsAWait) {
  // Needs a new thread: loopers are per thread, and an earlier test may have prepared one on this
  // thread.
  std::thread([] { EXPECT_EQ(VLooper_pollOnce(0, nullptr, nullptr, nullptr), VLOOPER_POLL_ERROR); })
      .join();
  VLooper* looper = VLooper_prepare(0);
  // A timeout of 0 looks at the sources once and returns without waiting.
  EXPECT_EQ(VLooper_pollOnce(0, nullptr, nullptr, nullptr), VLOOPER_POLL_TIMEOUT);
  std::thread waker([looper] { VLooper_wake(looper); });
  // Passes whether the wake comes before or during the wait, because the looper remembers the
  // request. Without a wake this poll would never return.
  EXPECT_EQ(VLooper_pollOnce(-1, nullptr, nullptr, nullptr), VLOOPER_POLL_WAKE);
  waker.join();
}

}  // namespace
