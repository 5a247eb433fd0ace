// CPU capability query of velmora (our stand-in). It reports the target
// devices' CPU, ARMv7 with NEON, unless a test overrides the answer
// (velmora/testing/cpu_control.h).
#ifndef VELMORA_CPU_FEATURES_H_
#define VELMORA_CPU_FEATURES_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  VCPU_FAMILY_UNKNOWN = 0,
  VCPU_FAMILY_ARM = 1,
  VCPU_FAMILY_X86 = 2,
  VCPU_FAMILY_ARM64 = 3,
} VCpuFamily;

// Feature bits of the ARM family.
enum {
  VCPU_ARM_FEATURE_ARMv7 = 1 << 0,
  VCPU_ARM_FEATURE_VFPv3 = 1 << 1,
  VCPU_ARM_FEATURE_NEON = 1 << 2,
};

VCpuFamily VCpu_getFamily(void);
uint64_t VCpu_getFeatures(void);

#ifdef __cplusplus
}
#endif

#endif  // VELMORA_CPU_FEATURES_H_
