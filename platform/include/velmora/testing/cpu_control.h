// Test control of the CPU capability stand-in.
#ifndef VELMORA_TESTING_CPU_CONTROL_H_
#define VELMORA_TESTING_CPU_CONTROL_H_

#include "velmora/cpu_features.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes VCpu_getFamily / VCpu_getFeatures answer these values.
void VCpuTesting_override(VCpuFamily family, uint64_t features);
// Back to the default answer: ARM, ARMv7 | VFPv3 | NEON.
void VCpuTesting_reset(void);

#ifdef __cplusplus
}
#endif

#endif  // VELMORA_TESTING_CPU_CONTROL_H_
