// Test control of the sensor stand-in: which sensors exist, events injected
// from any thread, forced failures, and the rates callers asked for.
#ifndef VELMORA_TESTING_SENSOR_CONTROL_H_
#define VELMORA_TESTING_SENSOR_CONTROL_H_

#include <stdint.h>

#include "velmora/sensor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Forgets forced statuses and requested rates; every type in the enum of
// velmora/sensor.h exists again. Queues already created stay.
VELMORA_API void VSensorTesting_reset(void);

// Only these platform types have a default sensor from now on.
VELMORA_API void VSensorTesting_setAvailableTypes(const int* types, int count);

// Delivers a copy of the event to every queue on which a sensor of event->type
// is enabled and wakes their loopers. Returns how many queues received it.
VELMORA_API int VSensorTesting_injectEvent(const VSensorEvent* event);

// Makes enableSensor / setEventRate on sensors of this type answer status
// (0 restores normal behaviour).
VELMORA_API void VSensorTesting_forceEnableStatus(int type, int status);
VELMORA_API void VSensorTesting_forceSetRateStatus(int type, int status);

// The last period (microseconds) set for a sensor of this type, -1 when none.
VELMORA_API int32_t VSensorTesting_requestedPeriodUs(int type);

// Whether a sensor of this type is enabled on any queue.
VELMORA_API int VSensorTesting_isEnabled(int type);

#ifdef __cplusplus
}
#endif

#endif  // VELMORA_TESTING_SENSOR_CONTROL_H_
