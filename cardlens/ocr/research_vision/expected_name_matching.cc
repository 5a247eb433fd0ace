/*
 * Corrects a recognized name towards an expected one, word by word. MatchToExpectedName splits
 * both texts, tries the ways of joining neighbouring recognized words, and keeps the grouping that
 * AlignWords prices lowest. CorrectWords then replaces the groups that are close enough to their
 * partners and returns the number of edits. The alignment belongs to one grouping, so the two must
 * be passed on together.
 */
#include "ocr/research_vision/expected_name_matching.h"

#include <algorithm>
#include <utility>

namespace research_vision {
namespace {

using Grouping = std::vector<std::string>;

// Every way of joining adjacent words with blanks, in the order the
// matcher breaks ties by (all separate first, all joined last).
std::vector<Grouping> AllGroupings(const std::vector<std::string>& words) {
  // Starts from one empty grouping, so no words give one grouping without groups. Each word after
  // the first doubles the list: A B C gives [A, B, C], [A B, C], [A, B C], [A B C].
  std::vector<Grouping> groupings(1);
  for (const std::string& w : words) {
    // The count is fixed before the loop because it appends to the same list; groupings added for
    // this word must not take it twice.
    const size_t existing = groupings.size();
    for (size_t g = 0; g < existing; ++g) {
      Grouping joined = groupings[g];
      groupings[g].push_back(w);
      if (!joined.empty()) {
        joined.back() += ' ';
        joined.back() += w;
        groupings.push_back(std::move(joined));
      }
    }
  }
  return groupings;
}

enum class Move : uint8_t { kNone, kLeft, kUp, kDiagonal };

}  // namespace

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    // Runs of blanks, and blanks at either end, give no empty words.
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

int32_t LevenshteinDistance(const std::string& a, const std::string& b) {
  if (a.empty()) return static_cast<int32_t>(b.size());
  if (b.empty()) return static_cast<int32_t>(a.size());
  std::vector<int32_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int32_t>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row serves the whole table, so the value up and to the left is saved before it is
    // overwritten.
    int32_t diagonal = row[0];
    row[0] = static_cast<int32_t>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int32_t above = row[j];
      const int32_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[b.size()];
}

int32_t AlignWords(const std::vector<std::string>& groups, const std::vector<std::string>& expected,
                   std::vector<int32_t>* alignment) {
  const size_t n = groups.size();
  const size_t m = expected.size();
  alignment->assign(n, -1);
  if (n == 0) return 0;
  const size_t width = m + 1;
  // Row 0 stays 0 because passing over an expected word is free, while leaving a recognized group
  // unmatched costs its length.
  std::vector<int32_t> cost((n + 1) * width, 0);
  std::vector<Move> moves((n + 1) * width, Move::kNone);
  auto at = [width](size_t i, size_t j) { return i * width + j; };
  for (size_t i = 1; i <= n; ++i) {
    cost[at(i, 0)] = cost[at(i - 1, 0)] + static_cast<int32_t>(groups[i - 1].size());
  }
  for (size_t i = 1; i <= n; ++i) {
    const int32_t group_length = static_cast<int32_t>(groups[i - 1].size());
    for (size_t j = 1; j <= m; ++j) {
      const int32_t left = cost[at(i, j - 1)];
      const int32_t up = cost[at(i - 1, j)] + group_length;
      const int32_t diagonal =
          cost[at(i - 1, j - 1)] + LevenshteinDistance(groups[i - 1], expected[j - 1]);
      // Ties prefer skipping to pairing. AB against XY costs 2 either way, so AB stays unmatched.
      if (left <= up && left <= diagonal) {
        cost[at(i, j)] = left;
        moves[at(i, j)] = Move::kLeft;
      } else if (up <= diagonal) {
        cost[at(i, j)] = up;
        moves[at(i, j)] = Move::kUp;
      } else {
        cost[at(i, j)] = diagonal;
        moves[at(i, j)] = Move::kDiagonal;
      }
    }
  }
  // Walks back from the last cell. Pairs keep the order of both lists, an expected word is used at
  // most once, and groups left when j reaches 0 keep -1.
  size_t i = n;
  size_t j = m;
  while (i >= 1 && j >= 1) {
    switch (moves[at(i, j)]) {
      case Move::kLeft:
        --j;
        break;
      case Move::kUp:
        --i;
        break;
      case Move::kDiagonal:
        --i;
        --j;
        (*alignment)[i] = static_cast<int32_t>(j);
        break;
      case Move::kNone:
        return cost[at(n, m)];  // unreachable: every inner cell records a move
    }
  }
  return cost[at(n, m)];
}

int32_t CorrectWords(const std::vector<std::string>& groups, const std::vector<std::string>& expected,
                     const std::vector<int32_t>& alignment, std::string* out) {
  // The output is left untouched on this failure.
  if (groups.size() != alignment.size()) return -1;
  out->clear();
  int32_t edits = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) *out += ' ';
    const int32_t target = alignment[i];
    if (target < 0 || static_cast<size_t>(target) >= expected.size()) {
      *out += groups[i];
      continue;
    }
    const std::string& word = expected[static_cast<size_t>(target)];
    const int32_t distance = LevenshteinDistance(groups[i], word);
    // Half the shorter length, capped at 3, limits the change. JON to JOHN is 1 edit against 1.5
    // and is replaced; a one-letter word has a bound of 0.5 and never is.
    const double bound =
        std::min(3.0, static_cast<double>(std::min(groups[i].size(), word.size())) * 0.5);
    if (distance >= 1 && distance <= bound) {
      *out += word;
      edits += distance;
    } else {
      *out += groups[i];
    }
  }
  return edits;
}

int32_t MatchToExpectedName(const std::string& text, const std::string& expected_name,
                            std::string* out) {
  if (expected_name.empty() || text.empty()) return -1;
  std::string expected_copy = expected_name;
  // Commas separate words in the expected name only; in the recognized text they stay part of
  // their word.
  std::replace(expected_copy.begin(), expected_copy.end(), ',', ' ');
  const std::vector<std::string> expected = SplitWords(expected_copy);
  const std::vector<std::string> words = SplitWords(text);

  std::vector<Grouping> groupings;
  // The number of groupings doubles with each recognized word, so longer names are aligned just as
  // they were split.
  if (static_cast<int32_t>(expected.size()) <= kMaxExpectedWordsForGroupings &&
      static_cast<int32_t>(words.size()) <= kMaxRecognizedWordsForGroupings) {
    groupings = AllGroupings(words);
  } else {
    groupings.push_back(words);
  }

  size_t best = 0;
  int32_t best_cost = 0;
  std::vector<int32_t> best_alignment;
  std::vector<int32_t> alignment;
  for (size_t g = 0; g < groupings.size(); ++g) {
    const int32_t cost = AlignWords(groupings[g], expected, &alignment);
    // Equal costs go to fewer groups, then to the earlier grouping. For MACDONALD, the words MAC
    // and DONALD cost 3 + 3 = 6 apart but 1 when joined, for the blank, so the joined form wins.
    if (g == 0 || cost < best_cost ||
        (cost == best_cost && groupings[g].size() < groupings[best].size())) {
      best = g;
      best_cost = cost;
      best_alignment = alignment;
    }
  }
  // Text made of blanks alone ends here with an empty output and 0 edits, not -1.
  return CorrectWords(groupings[best], expected, best_alignment, out);
}

}  // namespace research_vision
