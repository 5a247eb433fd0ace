#include "ocr/research_vision/cpu_capabilities.h"

#include "velmora/cpu_features.h"

namespace research_vision {

void GetCpuCapabilities(CpuCapabilities* capabilities) {
  const uint64_t features = VCpu_getFeatures();
  const uint64_t needed = VCPU_ARM_FEATURE_ARMv7 | VCPU_ARM_FEATURE_NEON;
  capabilities->use_neon = VCpu_getFamily() == VCPU_FAMILY_ARM && (features & needed) == needed;
  // The stand-in describes the device; AVX is a property of the machine the
  // code really runs on, so it is asked of the CPU itself.
#if defined(__x86_64__) || defined(__i386__)
  static const bool has_avx = __builtin_cpu_supports("avx");
  capabilities->use_avx = has_avx;
#else
  capabilities->use_avx = false;
#endif
}

}  // namespace research_vision
