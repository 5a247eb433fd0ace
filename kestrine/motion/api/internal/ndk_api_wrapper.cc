/*
 * Forwards the provider's sensor and looper calls to the platform, passing arguments and statuses
 * through unchanged. Only the sensor manager lookup has logic of its own: it picks between two
 * entry points found at run time. Nothing is cached here, so each manager request repeats the
 * lookup.
 */
#include "motion/api/internal/ndk_api_wrapper.h"

#include <dlfcn.h>

#include "motion/common/logging.h"

namespace motion {
namespace api {
namespace internal {
namespace {

using GetInstanceForPackageFn = VSensorManager* (*)(const char*);
using GetInstanceFn = VSensorManager* (*)();

}  // namespace

// Tries the package-aware entry point first and the plain one second. Null comes back, with an
// error line, when the library does not open or has neither symbol.
VSensorManager* NdkApiWrapper::GetSensorManager() {
  // The handle stays open: the manager belongs to the library for the life
  // of the process.
  void* library = dlopen("libvelmora.so", RTLD_NOW);
  if (library != nullptr) {
    // dlsym gives an untyped pointer, so the function types declared above must match the
    // platform's signatures exactly.
    auto get_for_package = reinterpret_cast<GetInstanceForPackageFn>(
        dlsym(library, "VSensorManager_getInstanceForPackage"));
    // Once this entry point exists its answer is final: a null from it is returned as is, with no
    // second try through the plain one and no error line here.
    if (get_for_package != nullptr) return get_for_package(kSensorManagerPackageName);
    auto get_instance =
        reinterpret_cast<GetInstanceFn>(dlsym(library, "VSensorManager_getInstance"));
    if (get_instance != nullptr) return get_instance();
  }
  SM_LOG(ERROR) << "Acquire VSensorManager instance failed.";
  return nullptr;
}

const VSensor* NdkApiWrapper::GetDefaultSensor(VSensorManager* manager, int type) {
  return VSensorManager_getDefaultSensor(manager, type);
}

int NdkApiWrapper::EnableSensor(VSensorEventQueue* queue, const VSensor* sensor) {
  return VSensorEventQueue_enableSensor(queue, sensor);
}

int NdkApiWrapper::SetEventRate(VSensorEventQueue* queue, const VSensor* sensor,
                                int32_t period_us) {
  return VSensorEventQueue_setEventRate(queue, sensor, period_us);
}

int NdkApiWrapper::GetType(const VSensor* sensor) { return VSensor_getType(sensor); }

int NdkApiWrapper::DisableSensor(VSensorEventQueue* queue, const VSensor* sensor) {
  return VSensorEventQueue_disableSensor(queue, sensor);
}

VSensorEventQueue* NdkApiWrapper::CreateEventQueue(VSensorManager* manager, VLooper* looper,
                                                   int ident, VLooper_callbackFunc callback,
                                                   void* data) {
  return VSensorManager_createEventQueue(manager, looper, ident, callback, data);
}

int NdkApiWrapper::DestroyEventQueue(VSensorManager* manager, VSensorEventQueue* queue) {
  return VSensorManager_destroyEventQueue(manager, queue);
}

// The raw result goes back to the caller: a count of events written, or a negative error, which
// the provider's drain loop tells apart.
int NdkApiWrapper::GetEvents(VSensorEventQueue* queue, VSensorEvent* events, int count) {
  return VSensorEventQueue_getEvents(queue, events, count);
}

VLooper* NdkApiWrapper::PrepareLooper(int options) { return VLooper_prepare(options); }

}  // namespace internal
}  // namespace api
}  // namespace motion
