/*
 * Feeds hand-made frame scores to TokenSelector and compares the tokens, positions and per-slot
 * table with values that can be worked out on paper. Most cases use a three-symbol alphabet with a
 * period of three; the checksum and pruning cases use the default alphabet of 17. Further tests
 * cover fatal parameters and the bounded top-N container that the selector ranks with.
 */
#include "audio/corvalink/token_selector.h"

#include <map>
#include <vector>

#include "audio/dsp/batch_top_n.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using FrameScores = std::map<int, std::vector<float>>;

// A frame whose scores peak clearly at `symbol`.
std::vector<float> Peaked(int alphabet_size, int symbol, float runner_up = 0.1f) {
  // The default runner-up of 0.1 lies below a third of the peak, so such a frame becomes
  // probability 1 for its symbol and 0 elsewhere.
  std::vector<float> scores(alphabet_size, runner_up);
  scores[symbol] = 1.0f;
  return scores;
}

TokenSelectorParams SmallParams() {
  TokenSelectorParams params;
  // Data symbols are 0 and 1 and the spacer is 2; two data symbols and the spacer make a period of
  // 3.
  params.alphabet_size = 3;
  params.spacer = 2;
  params.symbols_in_token = 2;
  return params;
}

TEST(TokenSelectorTest, RotatesTheSpacerToTheFront) {
  const TokenSelector selector(SmallParams());
  EXPECT_EQ(selector.symbol_period(), 3);
  Eigen::MatrixXf table;
  std::vector<TokenCandidate> candidates;
  selector.GetTokenCandidates({{0, Peaked(3, 1)}, {1, Peaked(3, 2)}, {2, Peaked(3, 0)}},
                              &table, &candidates);
  ASSERT_EQ(candidates.size(), 1u);
  // The slots read 1, 2, 0. Starting after the spacer and wrapping round gives 0, 1.
  EXPECT_THAT(candidates[0].symbols, ElementsAre(0, 1));
  EXPECT_EQ(candidates[0].position, 1);
  // Three slots each contribute probability 1, the spacer's included.
  EXPECT_FLOAT_EQ(candidates[0].score, 3.0f);
  ASSERT_EQ(table.rows(), 3);
  ASSERT_EQ(table.cols(), 3);
  EXPECT_FLOAT_EQ(table(1, 0), 1.0f);  // Runner-ups fall under the floor.
  EXPECT_FLOAT_EQ(table(0, 0), 0.0f);
}

TEST(TokenSelectorTest, FoldsRepeatedTokensAndKeepsFirstFramePerSlot) {
  const TokenSelector selector(SmallParams());
  Eigen::MatrixXf table;
  std::vector<TokenCandidate> candidates;
  // Frames 4..9: two periods; frame 7 disagrees weakly with frame 4.
  FrameScores frames = {{4, Peaked(3, 0)}, {5, Peaked(3, 1)}, {6, Peaked(3, 2)},
                        {7, {0.9f, 1.0f, 0.0f}}, {8, Peaked(3, 1)}, {9, Peaked(3, 2)}};
  // Frames 4 and 7 share slot 1. Above its floor of 1/3, frame 7 keeps 0.567 and 0.667, or 0.46
  // and 0.54 once normalised. Averaged with frame 4, symbol 0 leads by about 0.73 to 0.27.
  selector.GetTokenCandidates(frames, &table, &candidates);
  ASSERT_FALSE(candidates.empty());
  // Slot 1 (frame 4) holds symbol 0 with more weight than symbol 1.
  EXPECT_THAT(candidates[0].symbols, ElementsAre(0, 1));
  // The spacer falls on slot 0, seen in frames 6 and 9; the earlier one is reported.
  EXPECT_EQ(candidates[0].position, 6);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(table.col(j).sum(), 1.0f, 1e-6f);
}

TEST(TokenSelectorTest, FloorAndUniformFrames) {
  TokenSelectorParams params = SmallParams();
  const TokenSelector selector(params);
  Eigen::MatrixXf table;
  std::vector<TokenCandidate> candidates;
  // Slot 0 is uniform, so the best combinations differ only there.
  selector.GetTokenCandidates({{0, {1, 1, 1}}, {1, Peaked(3, 2)}, {2, {0.3f, 1.0f, 0.34f}}},
                              &table, &candidates);
  // Each score loses the same third, so the three remain equal and normalise to 1/3.
  EXPECT_NEAR(table(0, 0), 1.0f / 3, 1e-6f);
  EXPECT_NEAR(table(2, 0), 1.0f / 3, 1e-6f);
  EXPECT_FLOAT_EQ(table(0, 2), 0.0f);  // 0.3 is below a third of 1.0.
  EXPECT_GT(table(2, 2), 0.0f);        // 0.34 is just above it.
  // Two candidates at most; neither holds the spacer twice.
  ASSERT_EQ(candidates.size(), 2u);
  // Slot 0 has three options and slot 2 has two, making six combinations. The spacer is fixed in
  // slot 1, so those with symbol 2 elsewhere are rejected, which leaves exactly two.
  for (const TokenCandidate& c : candidates) {
    EXPECT_EQ(c.symbols.size(), 2u);
    EXPECT_NE(c.symbols[0], 2);
    EXPECT_NE(c.symbols[1], 2);
  }
}

TEST(TokenSelectorTest, NoSpacerOrMissingSlotGivesNothing) {
  const TokenSelector selector(SmallParams());
  Eigen::MatrixXf table;
  // Starting from a non-empty list shows that the selector clears old results even when it finds
  // nothing.
  std::vector<TokenCandidate> candidates = {TokenCandidate()};
  // Two frames leave slot 2 of the period unseen.
  selector.GetTokenCandidates({{0, Peaked(3, 0)}, {1, Peaked(3, 2)}}, &table, &candidates);
  EXPECT_TRUE(candidates.empty());
  candidates = {TokenCandidate()};
  // The slots are all filled here, but none of them holds the spacer.
  selector.GetTokenCandidates({{0, Peaked(3, 0)}, {1, Peaked(3, 1)}, {2, Peaked(3, 0)}},
                              &table, &candidates);
  EXPECT_TRUE(candidates.empty());
  // Every slot the spacer: the spacer appears three times in the best one.
  selector.GetTokenCandidates({{0, Peaked(3, 2)}, {1, Peaked(3, 2)}, {2, Peaked(3, 2)}},
                              &table, &candidates);
  EXPECT_TRUE(candidates.empty());
}

TEST(TokenSelectorTest, ChecksumSymbolMustMatch) {
  TokenSelectorParams params;  // Alphabet 17, spacer 16.
  params.symbols_in_token = 2;
  params.add_checksum_symbol = true;
  const TokenSelector selector(params);
  EXPECT_EQ(selector.symbol_period(), 4);
  // Symbols 3 and 5 sum to 8, so 8 completes the multiple of 16 and 7 does not. Runner-ups of 0
  // leave a single combination, so a failed checksum leaves nothing to return.
  for (const auto& [checksum, passes] : {std::pair{8, true}, std::pair{7, false}}) {
    Eigen::MatrixXf table;
    std::vector<TokenCandidate> candidates;
    selector.GetTokenCandidates(
        {{0, Peaked(17, 16, 0.0f)}, {1, Peaked(17, 3, 0.0f)}, {2, Peaked(17, 5, 0.0f)},
         {3, Peaked(17, checksum, 0.0f)}},
        &table, &candidates);
    if (passes) {
      ASSERT_EQ(candidates.size(), 1u);
      EXPECT_THAT(candidates[0].symbols, ElementsAre(3, 5));
    } else {
      EXPECT_TRUE(candidates.empty()) << checksum;
    }
  }
}

TEST(TokenSelectorTest, PrunesToTheCombinationBound) {
  TokenSelectorParams params;  // 17 symbols, 16 data symbols, period 17.
  const TokenSelector selector(params);
  FrameScores frames;
  std::vector<int> sent(16);
  for (int k = 0; k < 17; ++k) {
    // Every symbol above the floor: without pruning 17^17 combinations.
    std::vector<float> scores(17, 0.5f);
    // Since 5 and 16 share no factor, k = 1 to 16 visits each data symbol once and never gives 16.
    // Frame 0 carries the spacer, so the sent order needs no rotation.
    const int symbol = k == 0 ? 16 : (k * 5) % 16;
    if (k > 0) sent[k - 1] = symbol;
    scores[symbol] = 1.0f;
    frames[k] = scores;
  }
  Eigen::MatrixXf table;
  std::vector<TokenCandidate> candidates;
  // Subtracting the floor leaves 1/6 for a runner-up and 2/3 for the peak, which normalise to 0.05
  // and 0.2. Pruning removes only runner-ups, so the sent token stays the best combination.
  selector.GetTokenCandidates(frames, &table, &candidates);
  ASSERT_FALSE(candidates.empty());
  EXPECT_THAT(candidates[0].symbols, ElementsAreArray(sent));
  EXPECT_EQ(candidates[0].position, 0);
  // The pruned table leaves at most 128 combinations to enumerate.
  double combinations = 1;
  // Counts the positive entries of each column after pruning; their product is the number of
  // combinations the selector could enumerate.
  for (int j = 0; j < 17; ++j) combinations *= (table.col(j).array() > 0).count();
  EXPECT_LE(combinations, 128);
}

TEST(TokenSelectorDeathTest, RefusesBadParameters) {
  TokenSelectorParams params;
  params.alphabet_size = 2;
  EXPECT_DEATH(TokenSelector{params}, "params_.alphabet_size >= 3");
  params = TokenSelectorParams();
  params.spacer = 17;
  EXPECT_DEATH(TokenSelector{params}, "params_.spacer < params_.alphabet_size");
  params = TokenSelectorParams();
  // One more than the default rank limit of 6.
  params.max_candidates_to_return = 7;
  EXPECT_DEATH(TokenSelector{params},
               "params_.max_candidates_rank >= params_.max_candidates_to_return");
  const TokenSelector selector{TokenSelectorParams()};
  Eigen::MatrixXf table;
  std::vector<TokenCandidate> candidates;
  // Two scores where the alphabet needs 17.
  EXPECT_DEATH(selector.GetTokenCandidates({{0, {1.0f, 2.0f}}}, &table, &candidates),
               "scores.size\\(\\) == params_.alphabet_size");
}

TEST(BatchTopNTest, KeepsTheBestInOrder) {
  audio_dsp::BatchTopN<int> top(3);
  // The value 9 is pushed twice and must be kept twice, so equal values are not merged.
  for (int v : {5, 1, 9, 3, 9, 2, 8, 7, 4, 6, 0}) top.Push(v);
  EXPECT_THAT(top.Take(), ElementsAre(9, 9, 8));
  // With fewer values than the limit, Take returns just those pushed, still best first.
  audio_dsp::BatchTopN<int> few(4);
  few.Push(2);
  few.Push(5);
  EXPECT_THAT(few.Take(), ElementsAre(5, 2));
  EXPECT_DEATH(audio_dsp::BatchTopN<int>(0), "limit >= 1");
}

}  // namespace
}  // namespace audio_corvalink
