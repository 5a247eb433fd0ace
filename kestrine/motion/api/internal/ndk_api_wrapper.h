// NdkApiWrapperInterface over the real platform. The sensor manager's entry
// points are resolved at run time from "libvelmora.so", because older
// platforms lack VSensorManager_getInstanceForPackage; every other call is
// linked directly.
#ifndef MOTION_API_INTERNAL_NDK_API_WRAPPER_H_
#define MOTION_API_INTERNAL_NDK_API_WRAPPER_H_

#include "motion/api/internal/ndk_api_wrapper_interface.h"

namespace motion {
namespace api {
namespace internal {

// The package name the sensor manager is asked for on platforms that want one.
inline constexpr char kSensorManagerPackageName[] = "com.trelka.steadmark";

class NdkApiWrapper : public NdkApiWrapperInterface {
 public:
  NdkApiWrapper() = default;
  ~NdkApiWrapper() override = default;

  VSensorManager* GetSensorManager() override;
  const VSensor* GetDefaultSensor(VSensorManager* manager, int type) override;
  int EnableSensor(VSensorEventQueue* queue, const VSensor* sensor) override;
  int SetEventRate(VSensorEventQueue* queue, const VSensor* sensor, int32_t period_us) override;
  int GetType(const VSensor* sensor) override;
  int DisableSensor(VSensorEventQueue* queue, const VSensor* sensor) override;
  VSensorEventQueue* CreateEventQueue(VSensorManager* manager, VLooper* looper, int ident,
                                      VLooper_callbackFunc callback, void* data) override;
  int DestroyEventQueue(VSensorManager* manager, VSensorEventQueue* queue) override;
  int GetEvents(VSensorEventQueue* queue, VSensorEvent* events, int count) override;
  VLooper* PrepareLooper(int options) override;
};

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_NDK_API_WRAPPER_H_
