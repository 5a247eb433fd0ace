/*
 * Tests the integer helpers with tables of chosen values and with complete walks of both
 * iterators, checking order and count as well as single tuples. A log capture covers the one case
 * that reports an error without stopping, and death tests cover the arguments that do stop the
 * program.
 */
#include "audio/dsp/number_util.h"

#include <cmath>
#include <limits>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "velmora/testing/log_capture.h"

namespace audio_dsp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(NumberUtilTest, CeilLog2AndNextPowerOfTwo) {
  struct Case {
    uint32_t x;
    int ceil_log2;
    uint32_t next_power;
  };
  // The large values surround the limit of 32 bits: 0x40000001 still rounds up to 2^31, while
  // 0x80000001 would need 2^32 and so gives 0.
  const Case cases[] = {
      {0, -1, 0},          {1, 0, 1},
      {2, 1, 2},           {3, 2, 4},
      {5, 3, 8},           {8, 3, 8},
      {1025, 11, 2048},    {0x40000001u, 31, 0x80000000u},
      {0x80000000u, 31, 0x80000000u}, {0x80000001u, 32, 0},
      {0xffffffffu, 32, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CeilLog2(c.x), c.ceil_log2) << c.x;
    EXPECT_EQ(NextPowerOfTwo(c.x), c.next_power) << c.x;
  }
}

TEST(NumberUtilTest, KSubsetIteratorWalksAllSubsetsInOrder) {
  KSubsetIterator it(5, 2);
  std::vector<std::vector<int>> subsets;
  while (!it.done()) {
    subsets.push_back(it.indices());
    it.Next();
  }
  ASSERT_EQ(subsets.size(), 10u);
  EXPECT_THAT(subsets[0], ElementsAre(0, 1));
  EXPECT_THAT(subsets[1], ElementsAre(0, 2));
  EXPECT_THAT(subsets[4], ElementsAre(1, 2));
  EXPECT_THAT(subsets[9], ElementsAre(3, 4));
  // Vectors compare lexicographically, so a strict increase proves the order and rules out
  // duplicates in one pass.
  for (size_t i = 1; i < subsets.size(); ++i) EXPECT_LT(subsets[i - 1], subsets[i]);

  const std::vector<int> last = it.indices();
  // The capture starts after the walk, so the single entry expected below can only come from the
  // extra Next() call.
  velmora_testing::ScopedLogCapture capture;
  it.Next();
  EXPECT_TRUE(it.done());
  EXPECT_EQ(it.indices(), last);
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].priority, 6);
  EXPECT_THAT(capture.entries()[0].text, HasSubstr("Next() called when already done."));
}

TEST(NumberUtilTest, KSubsetIteratorCountsMatchBinomials) {
  struct Case {
    int n, k, count;
  };
  // 4 choose 5 is done from the start, while 3 choose 0 yields the empty set once before its first
  // Next() ends the walk.
  for (const Case& c : {Case{6, 3, 20}, Case{4, 4, 1}, Case{4, 5, 0}, Case{3, 0, 1}}) {
    KSubsetIterator it(c.n, c.k);
    int count = 0;
    for (; !it.done(); it.Next()) ++count;
    EXPECT_EQ(count, c.count) << c.n << " choose " << c.k;
  }
}

TEST(NumberUtilTest, CombinationIteratorIsMixedRadixCounter) {
  CombinationIterator it({2, 3});
  std::vector<std::vector<int>> seen;
  // Limits of 2 and 3 give 2 * 3 = 6 tuples. The third, (0, 1), is the first to need a carry.
  for (; !it.done(); it.Next()) seen.push_back(it.counters());
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_THAT(seen[0], ElementsAre(0, 0));
  EXPECT_THAT(seen[1], ElementsAre(1, 0));
  EXPECT_THAT(seen[2], ElementsAre(0, 1));
  EXPECT_THAT(seen[5], ElementsAre(1, 2));
  it.Next();  // No effect once done.
  EXPECT_TRUE(it.done());

  EXPECT_TRUE(CombinationIterator({}).done());
  EXPECT_TRUE(CombinationIterator({3, 0}).done());
  CombinationIterator single({1});
  EXPECT_FALSE(single.done());
  // A limit of 1 allows only the value 0, so one step wraps the sole position and ends the walk.
  single.Next();
  EXPECT_EQ(CombinationIterator({3, 0}), single);  // Both done.
  CombinationIterator a({2, 2}), b({2, 2});
  EXPECT_EQ(a, b);
  a.Next();
  EXPECT_NE(a, b);
  // One iterator is still running and the other is done, which makes them unequal before limits or
  // counters are looked at.
  EXPECT_NE(a, CombinationIterator({0}));
  // Both stand at (0, 0), so only the limits tell them apart.
  EXPECT_NE(CombinationIterator({2, 2}), CombinationIterator({2, 3}));
}

TEST(NumberUtilTest, RationalApproximation) {
  struct Case {
    double value;
    int max_denominator;
    int numerator, denominator;
  };
  // The rate ratios reduce exactly, as 44100 and 48000 share the factor 300. 0.5 with denominator
  // 1 is equally far from 0 and 1, and the tie keeps the earlier convergent 0/1. For -2.5 the
  // expansion starts from the floor, -3, and its next term 2 gives (1 - 2 * 3) / 2 = -5/2.
  const Case cases[] = {
      {44100.0 / 48000.0, 2000, 147, 160},
      {48000.0 / 14700.0, 2000, 160, 49},
      {44100.0 / 14700.0, 2000, 3, 1},
      {M_PI, 100, 311, 99},
      {M_PI, 7, 22, 7},
      {3.0, 1, 3, 1},
      {0.5, 1, 0, 1},
      {-2.5, 10, -5, 2},
  };
  for (const Case& c : cases) {
    const std::pair<int32_t, int32_t> r = RationalApproximation(c.value, c.max_denominator);
    EXPECT_EQ(r.first, c.numerator) << c.value << " / " << c.max_denominator;
    EXPECT_EQ(r.second, c.denominator) << c.value << " / " << c.max_denominator;
  }
}

TEST(NumberUtilDeathTest, RationalApproximationRejectsBadArguments) {
  // Infinity has no integer floor, so it must be refused before the conversion to int64_t.
  EXPECT_DEATH(RationalApproximation(std::numeric_limits<double>::infinity(), 10),
               "Check failed: isfinite\\(value\\)");
  EXPECT_DEATH(RationalApproximation(1.5, 0), "max_denominator > 0 \\(0 vs. 0\\)");
}

}  // namespace
}  // namespace audio_dsp
