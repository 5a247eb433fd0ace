// The decoding members of CardHolderNameRecognizer: line choice, beam search
// over the best labels of each position, and the language-model scores.
#include <algorithm>
#include <cfloat>
#include <deque>

#include "ocr/research_vision/card_holder_name_recognizer.h"
#include "ocr/research_vision/name_end.h"

namespace research_vision {
namespace {

constexpr char kBeginToken[] = "b";
constexpr char kEndToken[] = "e";

// Two blanks at the end mean that the last one repeats a blank: BeamSearch counts it as an
// internal space and LanguageModelScore charges nothing for it.
bool EndsWithTwoBlanks(const std::string& text) {
  return text.size() >= 2 && text[text.size() - 1] == ' ' && text[text.size() - 2] == ' ';
}

}  // namespace

bool CardHolderNameRecognizer::RecognizeNameWithLM(const LineValues& values,
                                                   const LineOrders& orders,
                                                   const std::vector<CharCandidates>& candidates,
                                                   int32_t* best_line,
                                                   NameHypothesis* hypothesis) {
  // With no candidates best_line keeps the caller's value, which BeamSearch then checks against
  // the sizes of values and orders.
  SelectBestLine(candidates, best_line, nullptr);
  std::vector<NameHypothesis> ended;
  // On failure the hypothesis is left as it was. On success the front is the best one, since
  // BeamSearch fills the list in descending score.
  if (!BeamSearch(values, orders, *best_line, &ended)) return false;
  *hypothesis = ended.front();
  return !hypothesis->recognized_name.empty();
}

// Sums each line's best values from its first non-blank label to the end of its name. Labels {28,
// 0, 1, 28, 2} with blank 28 and values {-3, -0.1, -0.1, -3, -3} give start 1 and end 2, so the
// sum is -0.2. A line without a name sums to 0 and so ranks above a negative sum.
void CardHolderNameRecognizer::SelectBestLine(const std::vector<CharCandidates>& candidates,
                                              int32_t* best_line, CharCandidates* chosen) const {
  float best = -FLT_MAX;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::vector<int32_t>& labels = candidates[i].best_labels;
    const std::vector<float>& best_values = candidates[i].best_values;
    const int32_t n = static_cast<int32_t>(std::min(labels.size(), best_values.size()));
    int32_t start = 0;
    while (start < n && labels[start] == space_label_) ++start;
    // FindNameEnd returns -1 when there is no name, which leaves the summing loop empty. The clamp
    // matters when there are fewer values than labels.
    const int32_t end = std::min(FindNameEnd(labels, space_label_), n - 1);
    float sum = 0;
    for (int32_t t = start; t <= end; ++t) sum += best_values[t];
    // The strict comparison keeps the earlier of two lines with equal sums.
    if (sum > best) {
      best = sum;
      *best_line = static_cast<int32_t>(i);
      if (chosen != nullptr) *chosen = candidates[i];
    }
  }
}

// With weights {1, 0, 0.5, 0.25, -0.125, 3}, a character score of -0.7, one space before and two
// characters give -0.7 + 0.5 + 0.5 = 0.3.
float CardHolderNameRecognizer::DecodingScore(const NameHypothesis& h) const {
  return decoding_weights_[0] * h.character_score + decoding_weights_[1] * h.language_model_score +
         decoding_weights_[2] * h.spaces_before_name + decoding_weights_[3] * h.chars_in_name +
         decoding_weights_[4] * h.spaces_after_name + decoding_weights_[5] * h.internal_spaces;
}

// Each hypothesis takes one label per position and moves from state -1 to 0 to -2, never back. A
// non-blank label forks it into one that stays inside the name and one that ends there, so a name
// cannot end in a blank. Ended hypotheses go on paying for blanks, which keeps scores comparable
// because all of them cover the same positions.
bool CardHolderNameRecognizer::BeamSearch(const LineValues& values, const LineOrders& orders,
                                          int32_t line, std::vector<NameHypothesis>* ended) const {
  ended->clear();
  if (line < 0 || static_cast<size_t>(line) >= values.size() ||
      static_cast<size_t>(line) >= orders.size()) {
    return false;
  }
  const std::vector<std::vector<float>>& v = values[line];
  const std::vector<std::vector<int32_t>>& o = orders[line];
  const size_t n = std::min(v.size(), o.size());

  std::vector<NameHypothesis> beam(1);
  beam[0].position_count = static_cast<int32_t>(n);
  std::vector<NameHypothesis> next;
  std::string scratch;
  // LanguageModelScore rewrites its argument, so it works on a scratch copy and the hypothesis
  // keeps its blank runs.
  auto lm = [this, &scratch](const std::string& text) {
    scratch = text;
    return LanguageModelScore(&scratch);
  };
  // Features must be final before this call, as the score that ranks the hypothesis is computed
  // here.
  auto push = [this, &next](NameHypothesis&& h) {
    h.decoding_score = DecodingScore(h);
    next.push_back(std::move(h));
  };

  for (size_t t = 0; t < n; ++t) {
    // Rows that do not hold a value per label cannot be decoded.
    if (v[t].size() < static_cast<size_t>(kNameAlphabetSize) ||
        o[t].size() < static_cast<size_t>(kLabelsPerPosition)) {
      return false;
    }
    next.clear();
    for (const NameHypothesis& h : beam) {
      // After the end only a blank is possible, and its value is charged even when blank is not
      // among the top labels here.
      if (h.state == -2) {
        NameHypothesis s = h;
        const float value = v[t][space_label_];
        s.character_score += value;
        s.all_position_values.push_back(value);
        s.spaces_after_name += 1;
        push(std::move(s));
        continue;
      }
      for (int32_t r = 0; r < kLabelsPerPosition; ++r) {
        const int32_t label = o[t][r];
        if (label < 0 || label >= kNameAlphabetSize) continue;
        const char ch = LabelToChar(label);
        const float value = v[t][label];
        const bool blank = ch == ' ';
        if (h.state == -1 && blank) {
          NameHypothesis s = h;
          s.character_score += value;
          s.all_position_values.push_back(value);
          s.spaces_before_name += 1;
          push(std::move(s));
        } else if (h.state == -1) {
          NameHypothesis s1 = h;
          s1.state = 0;
          s1.recognized_name = std::string(1, ch);
          s1.character_score += value;
          s1.all_position_values.push_back(value);
          s1.name_character_values.push_back(value);
          // The first character also pays for the begin token. If "b" scores -1.0 and "bK", "bKA"
          // and "bKAe" score -0.2 each, the ended name "KA" totals -1.6.
          s1.language_model_score += lm(kBeginToken) + lm(kBeginToken + s1.recognized_name);
          s1.chars_in_name += 1;
          // The copy has to come before the pushes, which move s1 away.
          NameHypothesis s2 = s1;
          s2.state = -2;
          s2.language_model_score += lm(kBeginToken + s2.recognized_name + kEndToken);
          push(std::move(s1));
          push(std::move(s2));
        } else {
          NameHypothesis s1 = h;
          s1.recognized_name.push_back(ch);
          s1.character_score += value;
          s1.all_position_values.push_back(value);
          if (!blank) s1.name_character_values.push_back(value);
          s1.language_model_score += lm(kBeginToken + s1.recognized_name);
          s1.chars_in_name += 1;
          // A run of three blanks adds 2 here, one for each blank after the first.
          if (EndsWithTwoBlanks(s1.recognized_name)) s1.internal_spaces += 1;
          if (blank) {
            push(std::move(s1));
          } else {
            NameHypothesis s2 = s1;
            s2.state = -2;
            s2.language_model_score += lm(kBeginToken + s2.recognized_name + kEndToken);
            push(std::move(s1));
            push(std::move(s2));
          }
        }
      }
    }
    // Stable: hypotheses of equal score keep the order they were made in.
    std::stable_sort(next.begin(), next.end(),
                     [](const NameHypothesis& a, const NameHypothesis& b) {
                       return a.decoding_score > b.decoding_score;
                     });
    if (next.size() > static_cast<size_t>(kBeamWidth)) next.resize(kBeamWidth);
    beam.swap(next);
  }
  // The beam is already sorted, so the ended names keep that order. Names still open at the last
  // position are discarded, even if they score higher.
  for (NameHypothesis& h : beam) {
    if (h.state == -2) ended->push_back(std::move(h));
  }
  return !ended->empty();
}

float CardHolderNameRecognizer::LanguageModelScore(std::string* text) const {
  // This test must precede the collapsing, which would hide the second blank and charge the first
  // one again. So "bK  " scores 0, while "bK   A" scores the same as "bK A".
  if (EndsWithTwoBlanks(*text)) return 0.0f;
  *text = CollapseBlankRuns(*text);
  float score = 0;
  ScoreLastChar(*text, &score);
  return score;
}

// Asks the model for the cost of the last character given all those before it, oldest first, and
// negates it so that a higher score is better.
int32_t CardHolderNameRecognizer::ScoreLastChar(const std::string& text, float* score) const {
  std::deque<std::string> history;
  for (size_t i = 0; i + 1 < text.size(); ++i) history.emplace_back(1, text[i]);
  const std::string label = text.empty() ? std::string() : std::string(1, text.back());
  float cost = 0;
  uint64_t state = 0;
  language_model_.GetNgramCost(label, &history, &state, &cost);
  *score = -cost;
  return 1;
}

}  // namespace research_vision
