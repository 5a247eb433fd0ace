/*
 * Delivers platform sensor events to a session as three-axis samples in the estimator's numbering.
 * Registration resolves the sensors and stores their periods and one callback; Start then creates
 * an event queue on the calling thread's looper and enables each sensor. When events are pending
 * the looper enters OnEventsPending, which runs the callback, and GetEvents empties the queue.
 * Stop or a failed Start tears the queue down. Registration outlives Stop, so Start may follow
 * again without a new one.
 */
#include "motion/api/internal/ndk_sensor_data_provider.h"

#include <utility>

#include "motion/api/internal/ndk_api_wrapper.h"
#include "motion/common/logging.h"

namespace motion {
namespace api {
namespace internal {

// Calibrated and uncalibrated variants share one estimator number, so both gyroscope types give 2;
// what tells them apart later is the event's without_bias flag.
int32_t EstimatorSensorType(int platform_type) {
  switch (platform_type) {
    case VSENSOR_TYPE_ACCELEROMETER:
      return 1;
    case VSENSOR_TYPE_GYROSCOPE:
    case VSENSOR_TYPE_GYROSCOPE_UNCALIBRATED:
      return 2;
    case VSENSOR_TYPE_MAGNETIC_FIELD:
    case VSENSOR_TYPE_MAGNETIC_FIELD_UNCALIBRATED:
      return 3;
    default:
      return 0;
  }
}

namespace {

// Only the uncalibrated sensors report the platform's bias beside the value.
bool CarriesBias(int platform_type) {
  return platform_type == VSENSOR_TYPE_MAGNETIC_FIELD_UNCALIBRATED ||
         platform_type == VSENSOR_TYPE_GYROSCOPE_UNCALIBRATED;
}

ThreeAxisSensorEvent ToThreeAxisSensorEvent(const VSensorEvent& platform_event) {
  ThreeAxisSensorEvent event;
  event.sensor_type = EstimatorSensorType(platform_event.type);
  event.without_bias = !CarriesBias(platform_event.type);
  // The platform data holds the reading in slots 0 to 2 and the bias in 3 to 5, so axis 1 takes
  // data[1] and data[4]. The bias slots are copied for calibrated types too; without_bias marks
  // them as not meaningful.
  for (int axis = 0; axis < 3; ++axis) {
    event.value[axis] = platform_event.data[axis];
    event.bias[axis] = platform_event.data[3 + axis];
  }
  event.timestamp_ns = platform_event.timestamp;
  return event;
}

}  // namespace

NdkSensorDataProvider::NdkSensorDataProvider()
    : NdkSensorDataProvider(std::make_unique<NdkApiWrapper>()) {}

NdkSensorDataProvider::NdkSensorDataProvider(std::unique_ptr<NdkApiWrapperInterface> wrapper)
    : wrapper_(std::move(wrapper)) {
  SM_CHECK(wrapper_ != nullptr) << "the sensor provider needs a platform wrapper";
}

// Ends a running session so the looper no longer holds this object's address. On a provider that
// is not started, Stop only logs a warning.
NdkSensorDataProvider::~NdkSensorDataProvider() { Stop(); }

bool NdkSensorDataProvider::EnsureSensorManager() {
  // A null result is not remembered as a failure, so the next call asks the platform again.
  if (sensor_manager_ == nullptr) sensor_manager_ = wrapper_->GetSensorManager();
  return sensor_manager_ != nullptr;
}

// The checks up to the sensor manager run before the earlier registration is touched, so a refusal
// by one of them leaves it usable.
bool NdkSensorDataProvider::RegisterSensorCallbacks(
    const std::vector<int32_t>& sensor_type_list,
    const std::vector<int32_t>& target_sensor_refresh_period_us,
    std::function<void()> events_callback) {
  // Stop disables whatever sensors_ holds, so the list must not be replaced while those sensors
  // are enabled.
  if (started_) {
    SM_LOG(ERROR) << "Cannot register callbacks after NdkSensorDataProvider started. "
                  << "Stop the NdkSensorDataProvider first before registering.";
    return false;
  }
  if (sensor_type_list.empty()) {
    SM_LOG(ERROR) << "Cannot register sensor callbacks. Input sensor_type_list is empty.";
    return false;
  }
  if (sensor_type_list.size() != target_sensor_refresh_period_us.size()) {
    SM_LOG(ERROR) << "Cannot register sensor callbacks. "
                  << "Input sensor_type_list and target_sensor_refresh_period_us have "
                     "different list sizes.";
    return false;
  }
  if (!EnsureSensorManager()) {
    SM_LOG(ERROR) << "Cannot register sensor callbacks. An error "
                  << "occurred when acquiring NDK sensor manager.";
    return false;
  }
  // The earlier registration is given up here, so a failure below leaves
  // the provider unregistered rather than registered without sensors.
  sensors_.clear();
  events_callback_ = nullptr;
  registered_ = false;
  // Matched to sensors_ by position: the period at index i is the rate later set for sensor i.
  sampling_periods_us_ = target_sensor_refresh_period_us;
  for (int32_t type : sensor_type_list) {
    const VSensor* sensor = wrapper_->GetDefaultSensor(sensor_manager_, type);
    if (sensor == nullptr) {
      SM_LOG(ERROR) << "Cannot get default sensor from ndk sensor: " << type;
      sensors_.clear();
      return false;
    }
    sensors_.push_back(sensor);
  }
  // Reached only when every sensor was found, so registered_ implies a complete list.
  events_callback_ = std::move(events_callback);
  registered_ = true;
  return true;
}

// Picks one type per position, preferring the requested one. With requested {A, B}, fallbacks {C,
// D} and only A and D present, the result is {A, D}. If neither type of a pair exists the whole
// call fails and the output is left empty, never partial.
bool NdkSensorDataProvider::GetSupportedSensors(const std::vector<int32_t>& requested_types,
                                                const std::vector<int32_t>& fallback_types,
                                                std::vector<int32_t>* chosen_types) {
  if (chosen_types == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }
  chosen_types->clear();
  if (requested_types.empty() || requested_types.size() != fallback_types.size()) return false;
  if (!EnsureSensorManager()) {
    SM_LOG(ERROR) << "Cannot get supported sensor list. An error "
                  << "occurred when acquiring NDK sensor manager.";
    return false;
  }
  for (size_t i = 0; i < requested_types.size(); ++i) {
    if (wrapper_->GetDefaultSensor(sensor_manager_, requested_types[i]) != nullptr) {
      chosen_types->push_back(requested_types[i]);
    } else if (wrapper_->GetDefaultSensor(sensor_manager_, fallback_types[i]) != nullptr) {
      chosen_types->push_back(fallback_types[i]);
    } else {
      SM_LOG(ERROR) << "Requested sensor:" << requested_types[i]
                    << " and fallback sensor: " << fallback_types[i] << " are both unavailable.";
      chosen_types->clear();
      return false;
    }
  }
  return true;
}

int NdkSensorDataProvider::OnEventsPending(int /*fd*/, int /*events*/, void* data) {
  auto* provider = static_cast<NdkSensorDataProvider*>(data);
  // A copy: the callback may end the session that owns this provider (a
  // Java callback deleting its estimator).
  const std::function<void()> callback = provider->events_callback_;
  // The provider may be gone once this returns, so nothing after it may use the pointer.
  if (callback) callback();
  return 1;
}

bool NdkSensorDataProvider::Start() {
  if (started_) {
    SM_LOG(ERROR) << "NdkSensorDataProvider is already started. Stop the NdkSensorDataProvider "
                     "first before starting again.";
    return false;
  }
  if (!registered_) {
    SM_LOG(ERROR) << "NdkSensorDataProvider cannot be started. Sensor callbacks are not "
                     "registered.";
    return false;
  }
  // The looper belongs to the calling thread, so the thread that calls Start is the one that must
  // poll for events to be delivered.
  looper_ = wrapper_->PrepareLooper(VLOOPER_PREPARE_ALLOW_NON_CALLBACKS);
  if (looper_ == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }
  // The queue keeps this as a raw pointer, so the provider must stay at the same address until the
  // queue is destroyed.
  event_queue_ = wrapper_->CreateEventQueue(sensor_manager_, looper_, kLooperIdent,
                                            &NdkSensorDataProvider::OnEventsPending, this);
  if (event_queue_ == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }
  for (size_t i = 0; i < sensors_.size(); ++i) {
    const VSensor* sensor = sensors_[i];
    const int enable_status = wrapper_->EnableSensor(event_queue_, sensor);
    if (enable_status < 0) {
      SM_LOG(ERROR) << "VSensorEventQueue_enableSensor error with status:" << enable_status
                    << ". " << "with NDK sensor type: " << wrapper_->GetType(sensor);
      SM_LOG_FATAL_ERROR_GUARD();
      // Sensor i itself was not enabled, so only those before it are undone: a failure at index 2
      // disables sensors 0 and 1.
      AbandonStart(i);
      return false;
    }
    const int rate_status = wrapper_->SetEventRate(event_queue_, sensor, sampling_periods_us_[i]);
    if (rate_status < 0) {
      SM_LOG(ERROR) << "VSensorEventQueue_setEventRate error with status:" << rate_status << ". "
                    << "with NDK sensor type: " << wrapper_->GetType(sensor);
      SM_LOG_FATAL_ERROR_GUARD();
      // Here sensor i is already enabled and must be disabled too: a failure at index 2 undoes
      // sensors 0, 1 and 2.
      AbandonStart(i + 1);
      return false;
    }
  }
  started_ = true;
  return true;
}

// A queue left behind by a failed start would keep this provider's address
// as its callback data after the provider is gone, and a later start would
// stack a second queue on the looper.
void NdkSensorDataProvider::AbandonStart(size_t enabled_count) {
  for (size_t i = 0; i < enabled_count; ++i) wrapper_->DisableSensor(event_queue_, sensors_[i]);
  wrapper_->DestroyEventQueue(sensor_manager_, event_queue_);
  event_queue_ = nullptr;
}

// Drains the queue one event at a time and returns the platform's last result, not the number of
// events. With three events waiting, four calls are made, the last gives 0, and 0 is returned with
// three entries in the list. A negative result is an error, and events read before it stay in the
// list.
int NdkSensorDataProvider::GetEvents(std::vector<ThreeAxisSensorEvent>* events) {
  if (events == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return -1;
  }
  events->clear();
  if (event_queue_ == nullptr) {
    SM_LOG(ERROR) << "sensor_event_queue_ is null before calling "
                  << "VSensorEventQueue_getEvents().";
    return -1;
  }
  for (;;) {
    VSensorEvent platform_event{};
    const int count = wrapper_->GetEvents(event_queue_, &platform_event, 1);
    if (count < 1) return count;
    events->push_back(ToThreeAxisSensorEvent(platform_event));
  }
}

void NdkSensorDataProvider::Stop() {
  if (!started_) {
    SM_LOG(WARNING) << "NdkSensorDataProvider is not started before calling Stop().";
    return;
  }
  if (event_queue_ == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return;
  }
  // Sensors are disabled while the queue still exists, since disabling needs it.
  for (const VSensor* sensor : sensors_) wrapper_->DisableSensor(event_queue_, sensor);
  wrapper_->DestroyEventQueue(sensor_manager_, event_queue_);
  // Cleared so that a later GetEvents returns -1 rather than reading a destroyed queue.
  event_queue_ = nullptr;
  started_ = false;
}

}  // namespace internal
}  // namespace api
}  // namespace motion
