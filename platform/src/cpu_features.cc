/*
 * Answers CPU queries from two process-wide atomics, which start out as ARM with ARMv7, VFPv3 and
 * NEON until a test overrides them.
 */
#include "velmora/cpu_features.h"

#include <atomic>

#include "velmora/testing/cpu_control.h"

namespace {

constexpr uint64_t kTargetFeatures =
    VCPU_ARM_FEATURE_ARMv7 | VCPU_ARM_FEATURE_VFPv3 | VCPU_ARM_FEATURE_NEON;

std::atomic<int> g_family{VCPU_FAMILY_ARM};
std::atomic<uint64_t> g_features{kTargetFeatures};

}  // namespace

extern "C" {

VCpuFamily VCpu_getFamily(void) { return static_cast<VCpuFamily>(g_family.load()); }
uint64_t VCpu_getFeatures(void) { return g_features.load(); }

void VCpuTesting_override(VCpuFamily family, uint64_t features) {
  // Each store is atomic but the pair is not, so override before other threads query.
  g_family.store(family);
  g_features.store(features);
}

void VCpuTesting_reset(void) { VCpuTesting_override(VCPU_FAMILY_ARM, kTargetFeatures); }

}  // extern "C"
