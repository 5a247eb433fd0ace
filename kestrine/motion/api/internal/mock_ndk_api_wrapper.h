// gmock stand-in for the platform calls of the sensor provider.
#ifndef MOTION_API_INTERNAL_MOCK_NDK_API_WRAPPER_H_
#define MOTION_API_INTERNAL_MOCK_NDK_API_WRAPPER_H_

#include <gmock/gmock.h>

#include "motion/api/internal/ndk_api_wrapper_interface.h"

namespace motion {
namespace api {
namespace internal {

// Lets a test script the statuses, pointers and events the provider receives. Without an action
// gmock returns null or zero: a null manager makes registration fail, while a zero from
// EnableSensor counts as success.
class MockNdkApiWrapper : public NdkApiWrapperInterface {
 public:
  MOCK_METHOD(VSensorManager*, GetSensorManager, (), (override));
  MOCK_METHOD(const VSensor*, GetDefaultSensor, (VSensorManager*, int), (override));
  MOCK_METHOD(int, EnableSensor, (VSensorEventQueue*, const VSensor*), (override));
  MOCK_METHOD(int, SetEventRate, (VSensorEventQueue*, const VSensor*, int32_t), (override));
  MOCK_METHOD(int, GetType, (const VSensor*), (override));
  MOCK_METHOD(int, DisableSensor, (VSensorEventQueue*, const VSensor*), (override));
  // The callback and data arguments can be captured here and called by the test to act as the
  // looper.
  MOCK_METHOD(VSensorEventQueue*, CreateEventQueue,
              (VSensorManager*, VLooper*, int, VLooper_callbackFunc, void*), (override));
  MOCK_METHOD(int, DestroyEventQueue, (VSensorManager*, VSensorEventQueue*), (override));
  // The provider calls this until it returns less than 1, so an action must not return 1 forever.
  MOCK_METHOD(int, GetEvents, (VSensorEventQueue*, VSensorEvent*, int), (override));
  MOCK_METHOD(VLooper*, PrepareLooper, (int), (override));
};

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_MOCK_NDK_API_WRAPPER_H_
