#include "audio/corvalink/decoding_group.h"

#include <vector>

#include "audio/corvalink/corvalink_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

using ::testing::ElementsAre;

constexpr int kFrame = 635;

DecodingGroup MakeGroup(int time, float score = 1.0f) {
  return DecodingGroup(time, score, kFrame, 0.1f, 2000);
}

TEST(DecodingGroupTest, AcceptsPeaksNearTheFrameGrid) {
  DecodingGroup group = MakeGroup(100);
  EXPECT_EQ(group.tolerance(), 64);
  EXPECT_TRUE(group.Add(735, 1.0f));    // One frame later.
  EXPECT_TRUE(group.Add(1370, 1.0f));   // On the grid.
  EXPECT_TRUE(group.Add(1399, 1.0f));   // 29 off the grid.
  EXPECT_FALSE(group.Add(1500, 1.0f));  // 130 off the grid.
  EXPECT_FALSE(group.Add(1399 + 2001 + 8, 1.0f));  // Aligned, but too far.
  EXPECT_TRUE(group.Add(3275, 2.5f));   // 3 frames later, gap 1876.
  EXPECT_THAT(group.times(), ElementsAre(100, 735, 1370, 1399, 3275));
  EXPECT_FLOAT_EQ(group.score_sum(), 6.5f);
}

TEST(DecodingGroupDeathTest, TimesMustIncrease) {
  DecodingGroup group = MakeGroup(100);
  EXPECT_DEATH(group.Add(100, 1.0f), "time > times_.back()");
}

TEST(DecodingGroupTest, CoversAllSlotsOfThePeriod) {
  DecodingGroup group = MakeGroup(0);
  for (int k = 1; k < 3; ++k) ASSERT_TRUE(group.Add(k * kFrame + 3, 1.0f));
  EXPECT_TRUE(group.CoversAllSlots(3));
  EXPECT_FALSE(group.CoversAllSlots(4));
  // Frames 0, 2 and 4 of a period of 2 leave slot 1 empty.
  DecodingGroup even = MakeGroup(0);
  ASSERT_TRUE(even.Add(2 * kFrame, 1.0f));
  ASSERT_TRUE(even.Add(4 * kFrame - 20, 1.0f));
  EXPECT_FALSE(even.CoversAllSlots(2));
}

TEST(DecodingGroupTest, FindTimeIndexOfAFrame) {
  DecodingGroup group = MakeGroup(1000);
  for (int t : {1000 + kFrame + 10, 1000 + 3 * kFrame - 5, 1000 + 4 * kFrame}) {
    ASSERT_TRUE(group.Add(t, 1.0f));
  }
  EXPECT_EQ(group.FindTimeIndex(0), 0);
  EXPECT_EQ(group.FindTimeIndex(1), 1);
  EXPECT_EQ(group.FindTimeIndex(2), 2);  // Frame 2 is missing: the next one.
  EXPECT_EQ(group.FindTimeIndex(3), 2);
  EXPECT_EQ(group.FindTimeIndex(4), 3);
  EXPECT_EQ(group.FindTimeIndex(9), 3);  // Past the end: the last index.
}

TEST(SelectBestGroupTest, PrefersGroupsThatCoverEverySlot) {
  std::vector<DecodingGroup> groups;
  EXPECT_EQ(SelectBestGroup(groups, 2), nullptr);
  groups.push_back(MakeGroup(0, 50.0f));  // Strong, one frame only.
  groups.push_back(MakeGroup(10, 1.0f));
  ASSERT_TRUE(groups.back().Add(10 + kFrame, 1.0f));
  groups.push_back(MakeGroup(20, 1.0f));
  ASSERT_TRUE(groups.back().Add(20 + kFrame, 1.0f));
  EXPECT_EQ(SelectBestGroup(groups, 2), &groups[1]);  // First of equals.
  EXPECT_EQ(SelectBestGroup(groups, 3), &groups[0]);  // None covers 3 slots.
  std::vector<DecodingGroup> silent = {MakeGroup(0, 0.0f)};
  EXPECT_EQ(SelectBestGroup(silent, 1), nullptr);
}

}  // namespace
}  // namespace audio_corvalink
