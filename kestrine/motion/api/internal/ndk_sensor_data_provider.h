// SensorDataProviderInterface over velmora's native sensor interface. Start
// binds one event queue to the looper of the calling thread; from then on the
// registered events callback runs on that thread whenever its looper finds
// events pending, and GetEvents drains them. Nothing is locked: registration,
// start, stop and draining belong to the caller's threads as the session
// arranges them.
#ifndef MOTION_API_INTERNAL_NDK_SENSOR_DATA_PROVIDER_H_
#define MOTION_API_INTERNAL_NDK_SENSOR_DATA_PROVIDER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "motion/api/internal/ndk_api_wrapper_interface.h"
#include "motion/api/internal/sensor_data_provider_interface.h"

namespace motion {
namespace api {
namespace internal {

// Estimator numbering of a platform sensor type (0 for any type the
// estimator does not read).
int32_t EstimatorSensorType(int platform_type);

class NdkSensorDataProvider : public SensorDataProviderInterface {
 public:
  // Ident of the event queue on the looper.
  static constexpr int kLooperIdent = 3;

  // Over the real platform.
  NdkSensorDataProvider();
  // Over the given wrapper (never null).
  explicit NdkSensorDataProvider(std::unique_ptr<NdkApiWrapperInterface> wrapper);
  ~NdkSensorDataProvider() override;

  NdkSensorDataProvider(const NdkSensorDataProvider&) = delete;
  NdkSensorDataProvider& operator=(const NdkSensorDataProvider&) = delete;

  bool RegisterSensorCallbacks(const std::vector<int32_t>& sensor_type_list,
                               const std::vector<int32_t>& target_sensor_refresh_period_us,
                               std::function<void()> events_callback) override;
  bool GetSupportedSensors(const std::vector<int32_t>& requested_types,
                           const std::vector<int32_t>& fallback_types,
                           std::vector<int32_t>* chosen_types) override;
  int GetEvents(std::vector<ThreeAxisSensorEvent>* events) override;
  bool Start() override;
  void Stop() override;

 private:
  // The queue's looper callback: runs the events callback, stays registered.
  static int OnEventsPending(int fd, int events, void* data);

  // Acquires the sensor manager once; false when the platform has none.
  bool EnsureSensorManager();
  // Undoes a start that failed after its queue was created: disables the
  // first enabled_count sensors and destroys the queue.
  void AbandonStart(size_t enabled_count);

  // Invariants: sensors_ and sampling_periods_us_ have equal lengths while
  // registered_; event_queue_ is non-null exactly while started_.
  std::unique_ptr<NdkApiWrapperInterface> wrapper_;
  std::vector<int32_t> sampling_periods_us_;  // microseconds, by sensor position
  VSensorManager* sensor_manager_ = nullptr;
  VSensorEventQueue* event_queue_ = nullptr;
  VLooper* looper_ = nullptr;
  std::vector<const VSensor*> sensors_;
  std::function<void()> events_callback_;
  bool started_ = false;
  bool registered_ = false;
};

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_NDK_SENSOR_DATA_PROVIDER_H_
