#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/card_holder_name_recognizer.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/peak_selection.h"
#include "ocr/research_vision/succinct_trie.h"
#include "ocr/research_vision/testing/name_models.h"

namespace research_vision {
namespace {

using research_vision_testing::BuildNameBundle;
using research_vision_testing::NameModelDesign;

constexpr float kPenalty = SuccinctTrie::kBackoffPenalty;

// A recognizer used only for its decoding members (no network needed at the
// constant level).
class Decoder {
 public:
  explicit Decoder(const NameModelDesign& design) : bytes_(BuildNameBundle(design)) {
    recognizer_ = std::make_unique<CardHolderNameRecognizer>(
        ModelBundle::CreateFromBuffer(bytes_.data(), bytes_.size()), PlaneDims{63, 375, 3},
        CardHolderNameRecognizer::kLevelConstant);
  }
  CardHolderNameRecognizer& operator*() { return *recognizer_; }
  CardHolderNameRecognizer* operator->() { return recognizer_.get(); }

 private:
  std::vector<uint8_t> bytes_;
  std::unique_ptr<CardHolderNameRecognizer> recognizer_;
};

NameModelDesign Design(std::vector<float> weights, std::vector<std::string> names) {
  NameModelDesign design;
  for (int i = 0; i < 6; ++i) design.decoding_weights[i] = weights[i];
  design.lm_names = std::move(names);
  design.with_network = false;
  return design;
}

// One line: per position a map of label values, every other label at -10.
struct Line {
  CardHolderNameRecognizer::LineValues values{1};
  CardHolderNameRecognizer::LineOrders orders{1};
  void Add(std::vector<std::pair<char, float>> entries) {
    std::vector<float> v(kNameAlphabetSize, -10.0f);
    for (const auto& [c, value] : entries) v[CharToLabel(c)] = value;
    orders[0].push_back(ArgSortDescending(v));
    values[0].push_back(std::move(v));
  }
};

float Lm(CardHolderNameRecognizer& r, std::string text) { return r.LanguageModelScore(&text); }

TEST(NameDecodingTest, LanguageModelScoresOnHandComputedCases) {
  Decoder d(Design({1, 1, 0, 0, 0, 0}, {"KA"}));
  // Trie over "bKAe" (depth 2, costs x 0.1): root 30, each seen character
  // 10, each seen pair 2.
  EXPECT_FLOAT_EQ(Lm(*d, "b"), -1.0f);
  EXPECT_FLOAT_EQ(Lm(*d, "bK"), -0.2f);
  EXPECT_FLOAT_EQ(Lm(*d, "bKA"), -0.2f);
  EXPECT_FLOAT_EQ(Lm(*d, "bKAe"), -0.2f);
  EXPECT_FLOAT_EQ(Lm(*d, "bKB"), -(2 * kPenalty + 3.0f));  // B unseen: the root
  EXPECT_FLOAT_EQ(Lm(*d, "bKBe"), -(kPenalty + 1.0f));  // "e" alone
  EXPECT_FLOAT_EQ(Lm(*d, "bK  "), 0.0f);
  EXPECT_FLOAT_EQ(Lm(*d, "bK   A"), Lm(*d, "bK A"));
  EXPECT_FLOAT_EQ(Lm(*d, "bK A"), -(kPenalty + 1.0f));
  float score = 5;
  EXPECT_EQ(d->ScoreLastChar("bK", &score), 1);
  EXPECT_FLOAT_EQ(score, -0.2f);

  // Without a trie every query costs nothing.
  Decoder plain(Design({1, 1, 0, 0, 0, 0}, {}));
  EXPECT_EQ(Lm(*plain, "bKA"), 0.0f);
}

TEST(NameDecodingTest, BeamSearchFillsTheFeaturesOfTheBestEndedHypothesis) {
  Decoder d(Design({1, 0, 0, 0, 0, 0}, {}));
  Line line;
  line.Add({{' ', -0.1f}, {'K', -2.5f}});
  line.Add({{'K', -0.2f}, {'A', -3.0f}});
  line.Add({{'A', -0.1f}, {'B', -4.0f}});
  line.Add({{' ', -0.05f}});
  std::vector<NameHypothesis> ended;
  ASSERT_TRUE(d->BeamSearch(line.values, line.orders, 0, &ended));
  const NameHypothesis& h = ended[0];
  EXPECT_EQ(h.recognized_name, "KA");
  EXPECT_EQ(h.state, -2);
  EXPECT_FLOAT_EQ(h.character_score, -0.45f);
  EXPECT_FLOAT_EQ(h.decoding_score, -0.45f);
  EXPECT_EQ(h.spaces_before_name, 1);
  EXPECT_EQ(h.chars_in_name, 2);
  EXPECT_EQ(h.spaces_after_name, 1);  // the blank's value after the end
  EXPECT_EQ(h.internal_spaces, 0);
  EXPECT_EQ(h.all_position_values, (std::vector<float>{-0.1f, -0.2f, -0.1f, -0.05f}));
  EXPECT_EQ(h.name_character_values, (std::vector<float>{-0.2f, -0.1f}));
  EXPECT_EQ(h.position_count, 4);
  EXPECT_EQ(h.match_code, -1);
  for (size_t i = 1; i < ended.size(); ++i) {
    EXPECT_GE(ended[i - 1].decoding_score, ended[i].decoding_score);
    EXPECT_EQ(ended[i].state, -2);
  }
}

TEST(NameDecodingTest, WeightedFeaturesAndTheLanguageModelDecide) {
  // Visually "KB" is a little better than "KA"; the model knows only "KA".
  struct Case {
    std::vector<float> weights;
    const char* name;
    float decoding_score;
  };
  const float kb_lm = -1.0f - 0.2f - (2 * kPenalty + 3.0f) - (kPenalty + 1.0f);
  const Case cases[] = {
      {{1, 0, 0, 0, 0, 0}, "KB", -0.7f},
      {{1, 1, 0, 0, 0, 0}, "KA", -1.1f - 1.6f},
      {{1, 0.05f, 0, 0, 0, 0}, "KB", -0.7f + 0.05f * kb_lm},
      // Spaces before, characters, spaces after and internal spaces weigh in.
      {{1, 0, 0.5f, 0.25f, -0.125f, 3}, "KB", -0.7f + 0.5f + 0.25f * 2},
  };
  for (const Case& c : cases) {
    Decoder d(Design(c.weights, {"KA"}));
    Line line;
    line.Add({{' ', -0.1f}});
    line.Add({{'K', -0.1f}});
    line.Add({{'B', -0.5f}, {'A', -0.9f}});
    std::vector<NameHypothesis> ended;
    ASSERT_TRUE(d->BeamSearch(line.values, line.orders, 0, &ended));
    EXPECT_EQ(ended[0].recognized_name, c.name) << c.weights[1];
    EXPECT_NEAR(ended[0].decoding_score, c.decoding_score, 1e-5) << c.weights[1];
  }
}

TEST(NameDecodingTest, InternalBlanksAreCounted) {
  Decoder d(Design({1, 0, 0, 0, 0, 0}, {}));
  Line line;
  for (char c : std::string("AB  CD")) line.Add({{c, -0.1f}});
  std::vector<NameHypothesis> ended;
  ASSERT_TRUE(d->BeamSearch(line.values, line.orders, 0, &ended));
  EXPECT_EQ(ended[0].recognized_name, "AB  CD");
  EXPECT_EQ(ended[0].internal_spaces, 1);
  EXPECT_EQ(ended[0].chars_in_name, 6);
  EXPECT_EQ(ended[0].name_character_values.size(), 4u);
}

TEST(NameDecodingTest, NoEndedHypothesisIsAFailure) {
  Decoder d(Design({1, 1, 0, 0, 0, 0}, {"Q"}));
  std::vector<NameHypothesis> ended;
  // A line without positions never ends a name.
  Line empty;
  EXPECT_FALSE(d->BeamSearch(empty.values, empty.orders, 0, &ended));
  EXPECT_TRUE(ended.empty());
  EXPECT_FALSE(d->BeamSearch(empty.values, empty.orders, 3, &ended));
  // Five equally likely letters per position: the hypotheses still inside
  // the name fill the beam, and every ended one (which pays for "e") drops out.
  Line crowded;
  for (int t = 0; t < 4; ++t) {
    crowded.Add({{'A', -1.6f}, {'B', -1.6f}, {'C', -1.6f}, {'D', -1.6f}, {'E', -1.6f}});
  }
  EXPECT_FALSE(d->BeamSearch(crowded.values, crowded.orders, 0, &ended));
  NameHypothesis h;
  int32_t best = -1;
  std::vector<CharCandidates> candidates(1);
  EXPECT_FALSE(d->RecognizeNameWithLM(crowded.values, crowded.orders, candidates, &best, &h));
  EXPECT_EQ(best, 0);
}

CharCandidates Candidate(std::vector<int32_t> labels, std::vector<float> values) {
  CharCandidates c;
  c.best_labels = std::move(labels);
  c.best_values = std::move(values);
  return c;
}

TEST(NameDecodingTest, SelectBestLineSumsTheNamePart) {
  Decoder d(Design({1, 0, 0, 0, 0, 0}, {}));
  const CharCandidates negative = Candidate({0, 1}, {-0.5f, -0.5f});
  const CharCandidates blanks = Candidate({28, 28}, {-0.1f, -0.1f});
  // Leading blanks and a dropped one-letter name do not count: sum 0.
  const CharCandidates lone = Candidate({28, 0, 28}, {-0.2f, -0.3f, -0.2f});
  // Only the name part counts: "AB" then a one-letter word.
  const CharCandidates name = Candidate({28, 0, 1, 28, 2}, {-3, -0.1f, -0.1f, -3, -3});
  struct Case {
    std::vector<CharCandidates> lines;
    int32_t best;
  };
  const Case cases[] = {
      {{negative, blanks, lone}, 1},
      {{negative, lone, blanks}, 1},
      {{negative, negative}, 0},
      {{negative, name}, 1},
      {{name, blanks}, 1},
  };
  for (const Case& c : cases) {
    int32_t best = -1;
    CharCandidates chosen;
    d->SelectBestLine(c.lines, &best, &chosen);
    EXPECT_EQ(best, c.best);
    EXPECT_EQ(chosen.best_labels, c.lines[c.best].best_labels);
  }
}

}  // namespace
}  // namespace research_vision
