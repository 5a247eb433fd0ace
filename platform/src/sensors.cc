/*
 * Simulates the sensor API: tests inject events, which are copied into the event queues that
 * enabled the type, and a looper hands them to the thread that polls. One SensorService holds the
 * sensors, the live queues and the test controls, all under PlatformMutex(). A client gets a
 * sensor from the manager, creates a queue on a looper, enables the sensor and drains the queue
 * with VSensorEventQueue_getEvents. The VSensorTesting functions decide which sensors exist and
 * which calls fail, and report what clients asked for.
 */
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "looper_sources.h"
#include "velmora/sensor.h"
#include "velmora/testing/sensor_control.h"

struct VSensorManager {};

struct VSensor {
  int type;
};

// Belongs to the client from create to destroy; the service and the looper only point to it.
// Enabled types are kept per queue, while the requested period is kept per type for the whole
// process.
struct VSensorEventQueue {
  velmora_internal::LooperSource source;
  std::set<int> enabled_types;
  std::deque<VSensorEvent> events;
};

namespace {

using velmora_internal::PlatformMutex;

const int kAllTypes[] = {VSENSOR_TYPE_ACCELEROMETER, VSENSOR_TYPE_MAGNETIC_FIELD,
                         VSENSOR_TYPE_GYROSCOPE, VSENSOR_TYPE_MAGNETIC_FIELD_UNCALIBRATED,
                         VSENSOR_TYPE_GYROSCOPE_UNCALIBRATED};

// Everything below is guarded by PlatformMutex().
struct SensorService {
  std::map<int, VSensor> sensors;  // one default sensor per type, stable addresses
  std::set<int> available;
  std::set<VSensorEventQueue*> queues;
  std::map<int, int> forced_enable_status;
  std::map<int, int> forced_rate_status;
  std::map<int, int32_t> requested_period_us;

  SensorService() {
    for (int type : kAllTypes) sensors[type] = VSensor{type};
    ResetControls();
  }
  // Returns the controls to their defaults. Live queues keep their enabled types and pending
  // events, and sensor pointers already handed out stay valid.
  void ResetControls() {
    available.clear();
    for (int type : kAllTypes) available.insert(type);
    forced_enable_status.clear();
    forced_rate_status.clear();
    requested_period_us.clear();
  }
};

SensorService& Service() {
  // Never destroyed, so sensor pointers stay valid until the process ends.
  static SensorService* service = new SensorService;
  return *service;
}

// Zero means that nothing is forced. Callers act only on negative values, so forcing zero or a
// positive status leaves the call working normally.
int Forced(const std::map<int, int>& table, int type) {
  auto it = table.find(type);
  return it == table.end() ? 0 : it->second;
}

}  // namespace

extern "C" {

VSensorManager* VSensorManager_getInstance(void) {
  static VSensorManager manager;
  return &manager;
}

#ifndef VELMORA_WITHOUT_PACKAGE_INSTANCE
VSensorManager* VSensorManager_getInstanceForPackage(const char* packageName) {
  (void)packageName;
  return VSensorManager_getInstance();
}
#endif

const VSensor* VSensorManager_getDefaultSensor(VSensorManager* manager, int type) {
  if (manager == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(PlatformMutex());
  SensorService& s = Service();
  // Availability affects only this lookup; a sensor obtained earlier can still be enabled.
  if (!s.available.count(type)) return nullptr;
  return &s.sensors.at(type);
}

VSensorEventQueue* VSensorManager_createEventQueue(VSensorManager* manager, VLooper* looper,
                                                   int ident, VLooper_callbackFunc callback,
                                                   void* data) {
  if (manager == nullptr || looper == nullptr) return nullptr;
  auto* queue = new VSensorEventQueue;
  queue->source.ident = ident;
  queue->source.callback = callback;
  queue->source.data = data;
  // Runs inside the poll with PlatformMutex() held, so it reads the events without locking; taking
  // the mutex here would deadlock.
  queue->source.has_work = [queue] { return !queue->events.empty(); };
  std::lock_guard<std::mutex> lock(PlatformMutex());
  Service().queues.insert(queue);
  // Attached last, when the source is complete, because a poll can call has_work as soon as the
  // mutex is free.
  velmora_internal::AttachSource(looper, &queue->source);
  return queue;
}

int VSensorManager_destroyEventQueue(VSensorManager* manager, VSensorEventQueue* queue) {
  if (manager == nullptr || queue == nullptr) return -22;
  std::lock_guard<std::mutex> lock(PlatformMutex());
  // Only the pointer's value is compared here, so a queue that is not registered gives -22 without
  // being dereferenced.
  if (!Service().queues.erase(queue)) return -22;
  // Must come before the delete, or the looper would keep a pointer to freed memory.
  velmora_internal::DetachSource(&queue->source);
  delete queue;
  return 0;
}

int VSensorEventQueue_enableSensor(VSensorEventQueue* queue, const VSensor* sensor) {
  if (queue == nullptr || sensor == nullptr) return -22;
  std::lock_guard<std::mutex> lock(PlatformMutex());
  int status = Forced(Service().forced_enable_status, sensor->type);
  // A forced failure leaves the type disabled, so injected events do not reach this queue through
  // it.
  if (status < 0) return status;
  queue->enabled_types.insert(sensor->type);
  return 0;
}

int VSensorEventQueue_disableSensor(VSensorEventQueue* queue, const VSensor* sensor) {
  if (queue == nullptr || sensor == nullptr) return -22;
  std::lock_guard<std::mutex> lock(PlatformMutex());
  queue->enabled_types.erase(sensor->type);
  return 0;
}

int VSensorEventQueue_setEventRate(VSensorEventQueue* queue, const VSensor* sensor,
                                   int32_t usec) {
  if (queue == nullptr || sensor == nullptr) return -22;
  std::lock_guard<std::mutex> lock(PlatformMutex());
  int status = Forced(Service().forced_rate_status, sensor->type);
  if (status < 0) return status;
  // Recorded even if the type is not enabled on this queue. The last accepted call for a type
  // wins, whichever queue made it.
  Service().requested_period_us[sensor->type] = usec;
  return 0;
}

// Moves out up to count events, oldest first, and returns how many. Zero means that the queue was
// empty or count was 0; the call never waits.
int VSensorEventQueue_getEvents(VSensorEventQueue* queue, VSensorEvent* events, int count) {
  if (queue == nullptr || events == nullptr || count < 0) return -22;
  std::lock_guard<std::mutex> lock(PlatformMutex());
  int n = 0;
  while (n < count && !queue->events.empty()) {
    events[n++] = queue->events.front();
    queue->events.pop_front();
  }
  return n;
}

int VSensor_getType(const VSensor* sensor) { return sensor == nullptr ? 0 : sensor->type; }

void VSensorTesting_reset(void) {
  std::lock_guard<std::mutex> lock(PlatformMutex());
  Service().ResetControls();
}

void VSensorTesting_setAvailableTypes(const int* types, int count) {
  std::lock_guard<std::mutex> lock(PlatformMutex());
  SensorService& s = Service();
  s.available.clear();
  for (int i = 0; i < count; ++i) {
    // Types that the service has no sensor for are ignored, which keeps the at() in
    // VSensorManager_getDefaultSensor from failing.
    if (s.sensors.count(types[i])) s.available.insert(types[i]);
  }
}

// Returns the number of queues that took a copy: 2 if two queues enabled the type, 0 if none did
// or the event is null.
int VSensorTesting_injectEvent(const VSensorEvent* event) {
  if (event == nullptr) return 0;
  std::lock_guard<std::mutex> lock(PlatformMutex());
  int delivered = 0;
  for (VSensorEventQueue* queue : Service().queues) {
    if (!queue->enabled_types.count(event->type)) continue;
    queue->events.push_back(*event);
    // The poll that this wakes can scan only after the mutex is released, by which time the event
    // is in the queue.
    velmora_internal::NotifySource(&queue->source);
    ++delivered;
  }
  return delivered;
}

void VSensorTesting_forceEnableStatus(int type, int status) {
  std::lock_guard<std::mutex> lock(PlatformMutex());
  Service().forced_enable_status[type] = status;
}

void VSensorTesting_forceSetRateStatus(int type, int status) {
  std::lock_guard<std::mutex> lock(PlatformMutex());
  Service().forced_rate_status[type] = status;
}

int32_t VSensorTesting_requestedPeriodUs(int type) {
  std::lock_guard<std::mutex> lock(PlatformMutex());
  auto& periods = Service().requested_period_us;
  auto it = periods.find(type);
  // -1 means that no rate has been accepted for this type since the last reset.
  return it == periods.end() ? -1 : it->second;
}

int VSensorTesting_isEnabled(int type) {
  std::lock_guard<std::mutex> lock(PlatformMutex());
  for (VSensorEventQueue* queue : Service().queues) {
    if (queue->enabled_types.count(type)) return 1;
  }
  return 0;
}

}  // extern "C"
