/*
 * Drives ModelVerifier through sequences of NIS values and checks when validity flips, and how the
 * override and Reset act on it.
 */
#include "motion/estimator/model_verifier.h"

#include <gtest/gtest.h>

namespace motion {
namespace estimator {
namespace {

TEST(ModelVerifierTest, HysteresisBetweenTheChiSquareBounds) {
  ModelVerifier verifier;
  EXPECT_FLOAT_EQ(verifier.upper_bound(), 25.90175f);
  EXPECT_FLOAT_EQ(verifier.lower_bound(), 7.814728f);
  EXPECT_TRUE(verifier.IsValid());
  // 30 exceeds the upper bound and invalidates; 20 and 8 lie between the bounds and change
  // nothing; 7 falls below 7.814728 and restores.
  const float nis[] = {30.0f, 20.0f, 8.0f, 7.0f};
  const bool expected[] = {false, false, false, true};
  for (int i = 0; i < 4; ++i) {
    verifier.Update(nis[i]);
    EXPECT_EQ(verifier.IsValid(), expected[i]) << "after NIS " << nis[i];
  }
  EXPECT_EQ(verifier.last_nis(), 7.0f);
  verifier.Update(25.90175f);  // at the bound: still valid
  EXPECT_TRUE(verifier.IsValid());
}

TEST(ModelVerifierTest, OverrideForcesValidAndResetKeepsIt) {
  ModelVerifier verifier;
  verifier.Update(100.0f);
  EXPECT_FALSE(verifier.IsValid());
  verifier.set_override(true);
  EXPECT_TRUE(verifier.IsValid());
  verifier.set_override(false);
  verifier.Reset();
  EXPECT_TRUE(verifier.IsValid());
  EXPECT_EQ(verifier.last_nis(), 0.0f);
  // Reset restores validity and the last NIS but leaves the override, which belongs to the owner.
  verifier.set_override(true);
  verifier.Reset();
  EXPECT_TRUE(verifier.override_enabled());
}

}  // namespace
}  // namespace estimator
}  // namespace motion
