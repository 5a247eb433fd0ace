/*
 * Tests the reader on bytes produced by the writer, so the two must agree on the layout. Select is
 * first compared with a plain list of one positions over several directory layouts. A seven-node
 * model then checks costs, state and history trimming by hand-computed values. The remaining cases
 * cover a path without costs, label bytes above 127, entries cut at each length and a trie that
 * was never loaded.
 */
#include "ocr/research_vision/succinct_trie.h"

#include <cstring>
#include <random>

#include "gtest/gtest.h"
#include "ocr/research_vision/succinct_trie_writer.h"

namespace research_vision {
namespace {

// DeserializeSuccinct takes ownership of its buffer, so each call gets a fresh copy. The spare
// byte is not part of the size the callers pass, and the guard keeps memcpy from receiving a null
// source for an empty vector.
std::unique_ptr<uint8_t[]> Copy(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

struct SelectCase {
  const char* name;
  double one_probability;
  SuccinctBitsLayout layout;
};

// The layouts steer Select down its different paths. Threshold 1 makes each block sparse, since a
// block spans at least one bit. At probability 0.1, 32 ones span about 320 bits, close to the
// threshold of 300, so both kinds of block are likely. That layout also uses all 32 sampled
// offsets.
TEST(SuccinctTrieSelectTest, AgreesWithNaiveSelect) {
  const SelectCase cases[] = {
      {"dense", 0.5, {64, 8, 4096}},
      {"dense, small blocks", 0.6, {4, 1, 4096}},
      {"sparse blocks", 0.02, {8, 2, 64}},
      {"all sparse", 0.3, {16, 4, 1}},
      {"mixed", 0.1, {32, 1, 300}},
      {"one sub-block per block", 0.5, {32, 32, 1000}},
  };
  std::mt19937 rng(7);
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::bernoulli_distribution bit(c.one_probability);
    std::vector<bool> bits(5000);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = bit(rng);
    std::vector<uint32_t> ones;
    for (uint32_t i = 0; i < bits.size(); ++i) {
      if (bits[i]) ones.push_back(i);
    }
    const std::vector<uint8_t> serialized = SerializeSuccinctBits(bits, c.layout);
    SuccinctTrie trie;
    // The trie points into `serialized`, which therefore has to outlive the Select calls below.
    ASSERT_EQ(trie.MapSerialized(serialized.data(), serialized.size()), serialized.size());
    for (uint32_t k = 1; k <= ones.size(); ++k) {
      ASSERT_EQ(trie.Select(k), ones[k - 1]) << "k = " << k;
    }
    EXPECT_EQ(trie.Select(0), SuccinctTrie::kNoPosition);
    // Adding a whole block puts the block number at or beyond the closing record, where no
    // following record exists. With 10 ones in blocks of 4, k = 15 gives block 14 / 4 = 3, and the
    // records are 0 to 3.
    const uint32_t past_end = trie.Select(static_cast<uint32_t>(ones.size()) + c.layout.ones_per_block + 1);
    EXPECT_EQ(past_end, SuccinctTrie::kNoPosition);
  }
}

// Vocabulary a b c d (ids 0..3), depth 3. Stored contexts (read backwards
// from the newest label): root 40; unigrams a 10, b 12, c 8; bigram "a b" 6;
// trigrams "c a b" (no cost) and "d a b" 3.
TrieData SmallModel() {
  TrieData design;
  design.depth = 3;
  design.factors = {1.0f, 0.5f, 0.25f, 0.125f};
  design.vocabulary = {"a", "b", "c", "d"};
  design.root.cost = 40;
  TrieNodeData ab{0, 6, {{2, 255, {}}, {3, 3, {}}}};
  // The children are listed out of label order on purpose: the writer has to sort them before the
  // reader's binary search can work.
  design.root.children = {{1, 12, {ab}}, {0, 10, {}}, {2, 8, {}}};
  // Seven nodes and the closing bit make eight ones, which fill two blocks of four, so queries
  // also cross a block boundary.
  design.layout = {4, 2, 4096};
  return design;
}

class SuccinctTrieCostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> bytes = SerializeSuccinctTrie(SmallModel());
    ASSERT_TRUE(trie_.DeserializeSuccinct(Copy(bytes), bytes.size()));
  }
  float Cost(std::deque<std::string>* history, const std::string& label) {
    float cost = -1;
    uint64_t state = 0;
    trie_.GetNgramCost(label, history, &state, &cost);
    state_ = state;
    return cost;
  }
  SuccinctTrie trie_;
  uint64_t state_ = 0;
};

TEST_F(SuccinctTrieCostTest, ReadsHeader) {
  EXPECT_TRUE(trie_.finalized());
  EXPECT_EQ(trie_.GetDepth(), 3u);
  EXPECT_EQ(trie_.num_nodes(), 7u);
  EXPECT_EQ(trie_.vocabulary_size(), 4u);
}

TEST_F(SuccinctTrieCostTest, UnknownLabelIsScoredAtTheRoot) {
  std::deque<std::string> history = {"a"};
  const float cost = Cost(&history, "zz");
  // The history becomes "a", "zz" and the match has order 0, so both labels are charged.
  EXPECT_FLOAT_EQ(cost, 2 * SuccinctTrie::kBackoffPenalty + 1.0f * 40);
  EXPECT_EQ(state_, 0u);
  EXPECT_TRUE(history.empty());
}

TEST_F(SuccinctTrieCostTest, LongestStoredContextWins) {
  // Five strings before the call: the new label and the two before it remain.
  std::deque<std::string> history = {"x", "y", "z", "d", "a"};
  const float cost = Cost(&history, "b");
  // Trimming leaves "d", "a", "b". The walk visits b (12), "a b" (6) and "d a b" (3), and order 3
  // selects the factor 0.125: 0.375 with no penalty.
  EXPECT_FLOAT_EQ(cost, 0.125f * 3);
  EXPECT_EQ(state_ >> 56, 3u);
  EXPECT_EQ(history, (std::deque<std::string>{"d", "a", "b"}));
}

TEST_F(SuccinctTrieCostTest, ContextWithoutCostBacksOffToTheDeepestCostedNode) {
  std::deque<std::string> history = {"c", "a"};
  const float cost = Cost(&history, "b");
  // The walk does reach "c a b", but its cost byte is 255, so the result from order 2 stands: one
  // unused label plus 0.25 * 6, about 2.416.
  EXPECT_FLOAT_EQ(cost, 1 * SuccinctTrie::kBackoffPenalty + 0.25f * 6);
  EXPECT_EQ(state_ >> 56, 2u);
  EXPECT_EQ(history, (std::deque<std::string>{"a", "b"}));
}

TEST_F(SuccinctTrieCostTest, UnigramAfterUnknownContext) {
  std::deque<std::string> history = {"q", "c"};
  const float cost = Cost(&history, "b");
  // "c b" is not stored: the unigram b, two labels dropped.
  EXPECT_FLOAT_EQ(cost, 2 * SuccinctTrie::kBackoffPenalty + 0.5f * 12);
  EXPECT_EQ(history, (std::deque<std::string>{"b"}));
}

// With no cost at the root and an unknown label, the walk stops before anything is written. The
// new label is still appended.
TEST(SuccinctTrieTest, NoCostOnThePathLeavesEverythingUnchanged) {
  TrieData design = SmallModel();
  design.root.cost = 255;
  const std::vector<uint8_t> bytes = SerializeSuccinctTrie(design);
  SuccinctTrie trie;
  ASSERT_TRUE(trie.DeserializeSuccinct(Copy(bytes), bytes.size()));
  std::deque<std::string> history = {"a"};
  float cost = 123.0f;
  uint64_t state = 77;
  trie.GetNgramCost("zz", &history, &state, &cost);
  EXPECT_EQ(cost, 123.0f);
  EXPECT_EQ(state, 77u);
  EXPECT_EQ(history, (std::deque<std::string>{"a", "zz"}));
}

TEST(SuccinctTrieTest, LabelsAbove127AreFound) {
  TrieData design;
  design.depth = 1;
  design.factors = {1.0f, 1.0f};
  for (int i = 0; i < 200; ++i) design.vocabulary.push_back("w" + std::to_string(i));
  design.root.cost = 50;
  // Read as a signed byte, 150 would be -106 and the binary search would turn the wrong way at it.
  design.root.children = {{5, 20, {}}, {150, 7, {}}, {199, 9, {}}};
  const std::vector<uint8_t> bytes = SerializeSuccinctTrie(design);
  SuccinctTrie trie;
  ASSERT_TRUE(trie.DeserializeSuccinct(Copy(bytes), bytes.size()));
  std::deque<std::string> history;
  float cost = 0;
  uint64_t state = 0;
  trie.GetNgramCost("w150", &history, &state, &cost);
  EXPECT_FLOAT_EQ(cost, 7.0f);
  EXPECT_EQ(state >> 56, 1u);
}

TEST(SuccinctTrieTest, TruncatedEntriesAreRefused) {
  const std::vector<uint8_t> bytes = SerializeSuccinctTrie(SmallModel());
  // Each proper prefix is tried, from no bytes up to one missing cost byte. The query afterwards
  // confirms that a refused trie leaves the cost alone.
  for (size_t length = 0; length < bytes.size(); ++length) {
    SuccinctTrie trie;
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
    EXPECT_FALSE(trie.DeserializeSuccinct(Copy(prefix), prefix.size())) << length;
    EXPECT_FALSE(trie.finalized());
    std::deque<std::string> history = {"a"};
    float cost = 1.0f;
    uint64_t state = 0;
    trie.GetNgramCost("b", &history, &state, &cost);
    EXPECT_EQ(cost, 1.0f);
  }
}

TEST(SuccinctTrieTest, EmptyTrieHasDepthZero) {
  SuccinctTrie trie;
  EXPECT_FALSE(trie.finalized());
  EXPECT_EQ(trie.GetDepth(), 0u);
}

}  // namespace
}  // namespace research_vision
