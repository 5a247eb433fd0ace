// The platform's native sensor and looper calls the sensor provider makes,
// behind one seam so that the provider runs without the platform.
#ifndef MOTION_API_INTERNAL_NDK_API_WRAPPER_INTERFACE_H_
#define MOTION_API_INTERNAL_NDK_API_WRAPPER_INTERFACE_H_

#include <cstdint>

#include "velmora/looper.h"
#include "velmora/sensor.h"

namespace motion {
namespace api {
namespace internal {

class NdkApiWrapperInterface {
 public:
  virtual ~NdkApiWrapperInterface() = default;

  // The process's sensor manager, null when the platform offers none.
  virtual VSensorManager* GetSensorManager() = 0;
  virtual const VSensor* GetDefaultSensor(VSensorManager* manager, int type) = 0;
  virtual int EnableSensor(VSensorEventQueue* queue, const VSensor* sensor) = 0;
  virtual int SetEventRate(VSensorEventQueue* queue, const VSensor* sensor,
                           int32_t period_us) = 0;
  virtual int GetType(const VSensor* sensor) = 0;
  virtual int DisableSensor(VSensorEventQueue* queue, const VSensor* sensor) = 0;
  virtual VSensorEventQueue* CreateEventQueue(VSensorManager* manager, VLooper* looper, int ident,
                                              VLooper_callbackFunc callback, void* data) = 0;
  virtual int DestroyEventQueue(VSensorManager* manager, VSensorEventQueue* queue) = 0;
  virtual int GetEvents(VSensorEventQueue* queue, VSensorEvent* events, int count) = 0;
  virtual VLooper* PrepareLooper(int options) = 0;
};

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_NDK_API_WRAPPER_INTERFACE_H_
