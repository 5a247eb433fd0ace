// Native sensor interface of velmora (our stand-in): a sensor manager, its
// sensors, and event queues bound to a thread's looper.
#ifndef VELMORA_SENSOR_H_
#define VELMORA_SENSOR_H_

#include <stdint.h>

#include "velmora/log.h"
#include "velmora/looper.h"

#ifdef __cplusplus
extern "C" {
#endif

// Platform sensor types.
enum {
  VSENSOR_TYPE_ACCELEROMETER = 1,
  VSENSOR_TYPE_MAGNETIC_FIELD = 2,
  VSENSOR_TYPE_GYROSCOPE = 4,
  VSENSOR_TYPE_MAGNETIC_FIELD_UNCALIBRATED = 14,
  VSENSOR_TYPE_GYROSCOPE_UNCALIBRATED = 16,
};

// One sensor sample. Uncalibrated sensors carry the value in data[0..2] and
// the bias in data[3..5].
typedef struct VSensorEvent {
  int32_t type;       // platform sensor type of the sensor that produced it
  int32_t reserved;
  int64_t timestamp;  // nanoseconds
  float data[16];
} VSensorEvent;

typedef struct VSensorManager VSensorManager;
typedef struct VSensor VSensor;
typedef struct VSensorEventQueue VSensorEventQueue;

VELMORA_API VSensorManager* VSensorManager_getInstance(void);
// Absent from older platform versions; callers resolve it at run time.
VELMORA_API VSensorManager* VSensorManager_getInstanceForPackage(const char* packageName);

// Null when the device has no sensor of that type.
VELMORA_API const VSensor* VSensorManager_getDefaultSensor(VSensorManager* manager, int type);

// A queue whose callback the looper runs whenever the queue holds events.
VELMORA_API VSensorEventQueue* VSensorManager_createEventQueue(VSensorManager* manager,
                                                              VLooper* looper, int ident,
                                                              VLooper_callbackFunc callback,
                                                              void* data);
VELMORA_API int VSensorManager_destroyEventQueue(VSensorManager* manager,
                                                 VSensorEventQueue* queue);

// Status 0 on success, negative on failure.
VELMORA_API int VSensorEventQueue_enableSensor(VSensorEventQueue* queue, const VSensor* sensor);
VELMORA_API int VSensorEventQueue_disableSensor(VSensorEventQueue* queue, const VSensor* sensor);
VELMORA_API int VSensorEventQueue_setEventRate(VSensorEventQueue* queue, const VSensor* sensor,
                                               int32_t usec);

// Moves up to count pending events into events; returns how many (0 when empty).
VELMORA_API int VSensorEventQueue_getEvents(VSensorEventQueue* queue, VSensorEvent* events,
                                            int count);

VELMORA_API int VSensor_getType(const VSensor* sensor);

#ifdef __cplusplus
}
#endif

#endif  // VELMORA_SENSOR_H_
