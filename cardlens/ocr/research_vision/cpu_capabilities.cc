#include "ocr/research_vision/cpu_capabilities.h"

#include "velmora/cpu_features.h"

namespace research_vision {

void GetCpuCapabilities(CpuCapabilities* capabilities) {
  const uint64_t features = VCpu_getFeatures();
  const uint64_t needed = VCPU_ARM_FEATURE_ARMv7 | VCPU_ARM_FEATURE_NEON;
  capabilities->use_neon = VCpu_getFamily() == VCPU_FAMILY_ARM && (features & needed) == needed;
}

}  // namespace research_vision
