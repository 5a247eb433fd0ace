/*
 * Checks that the platform reports ARMv7 with NEON by default, and that an overridden family and
 * feature mask hold until the reset.
 */
#include "velmora/cpu_features.h"

#include <gtest/gtest.h>

#include "velmora/testing/cpu_control.h"

TEST(VelmoraCpuFeaturesTest, ReportsArmV7WithNeonUnlessOverridden) {
  EXPECT_EQ(VCpu_getFamily(), VCPU_FAMILY_ARM);
  EXPECT_TRUE(VCpu_getFeatures() & VCPU_ARM_FEATURE_ARMv7);
  EXPECT_TRUE(VCpu_getFeatures() & VCPU_ARM_FEATURE_NEON);

  VCpuTesting_override(VCPU_FAMILY_X86, 0);
  EXPECT_EQ(VCpu_getFamily(), VCPU_FAMILY_X86);
  EXPECT_EQ(VCpu_getFeatures(), 0u);

  // Also keeps the override from leaking into later tests.
  VCpuTesting_reset();
  EXPECT_EQ(VCpu_getFamily(), VCPU_FAMILY_ARM);
  EXPECT_TRUE(VCpu_getFeatures() & VCPU_ARM_FEATURE_NEON);
}
