#include "ocr/research_vision/date_selection.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace research_vision {
namespace {

// A four-digit candidate whose digits lie at mean column `column` (cells at
// column - 3, -1, +1, +3) and row `row`; `date` is what reading it gives
// (MMYY) with confidence `confidence`.
struct Fake {
  float score;
  int32_t column;
  int32_t row;
  const char* date;
  float confidence;
};

DateCandidate Candidate(const Fake& f) {
  DateCandidate c;
  c.format = 0;
  c.score = f.score;
  c.digit_count = 4;
  const int32_t offsets[4] = {-3, -1, 1, 3};
  for (int d = 0; d < 4; ++d) {
    c.digit_columns[d] = f.column + offsets[d];
    c.digit_rows[d] = f.row;
  }
  c.separator_char = '/';
  return c;
}

struct SelectionRun {
  DateSelection selection;
  std::vector<int32_t> reads;  // candidates read, in order
};

SelectionRun Select(const std::vector<Fake>& fakes, bool reject = false, float relative = 0.5f,
           int32_t highest = 2031) {
  std::vector<DateCandidate> candidates;
  for (const Fake& f : fakes) candidates.push_back(Candidate(f));
  DateSelectionParams params;
  params.relative_threshold = relative;
  params.highest_legal_year = highest;
  params.reject_illegal_dual_date = reject;
  SelectionRun run;
  run.selection = SelectTopTwoDates(
      candidates.data(), static_cast<int32_t>(candidates.size()), params,
      [&](const DateCandidate& c, int32_t* digits, float* confidence) {
        const int32_t index = static_cast<int32_t>(&c - candidates.data());
        run.reads.push_back(index);
        for (int d = 0; d < 4; ++d) digits[d] = fakes[index].date[d] - '0';
        *confidence = fakes[index].confidence;
      });
  return run;
}

std::string Text(const AcceptedDate& d) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += std::to_string(d.digits[i]);
  return s;
}

TEST(DateSelectionTest, LaterDateMustStandAtLeast25CellsRight) {
  struct Case {
    int32_t later_column;
    bool reject;
    DateSelection::Outcome outcome;
    const char* reported;
  };
  const Case cases[] = {
      {35, false, DateSelection::kLaterOfTwo, "1229"},  // 25.0 cells right: legal
      {34, false, DateSelection::kOneDate, "0125"},  // 24: the first accepted date
      {34, true, DateSelection::kIllegalDualDate, ""},
      {-20, true, DateSelection::kIllegalDualDate, ""},  // later date on the left
  };
  for (const Case& c : cases) {
    // The start date is the better fit; rows 10 apart keep both examined.
    const SelectionRun run = Select({{0.9f, 10, 2, "0125", 3.0f}, {0.8f, c.later_column, 12, "1229", 3.0f}},
                           c.reject);
    EXPECT_EQ(run.selection.outcome, c.outcome) << c.later_column;
    if (c.reported[0] != '\0') {
      EXPECT_EQ(Text(run.selection.date), c.reported) << c.later_column;
    }
  }
}

TEST(DateSelectionTest, CandidatesTooCloseToTheFirstAreSkippedUnread) {
  // 24 columns and 7 rows away: the same date; 25 columns away: examined.
  SelectionRun run = Select({{0.9f, 10, 2, "0125", 3}, {0.8f, 34, 9, "1229", 3}, {0.7f, 35, 9, "1130", 3}});
  EXPECT_EQ(run.reads, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(run.selection.outcome, DateSelection::kLaterOfTwo);
  EXPECT_EQ(Text(run.selection.date), "1130");
  EXPECT_FLOAT_EQ(run.selection.date.mean_column, 35.0f);
  EXPECT_FLOAT_EQ(run.selection.date.fit_score, 0.7f);
}

TEST(DateSelectionTest, YearsAboveTheHighestLegalOnesBelongToTheLastCentury) {
  // With 2031 the highest legal year, 45 is 1945 and orders before 30.
  const SelectionRun run = Select({{0.9f, 50, 2, "1245", 3}, {0.8f, 10, 12, "0130", 3}});
  EXPECT_EQ(run.selection.outcome, DateSelection::kOneDate);
  // 01/30 is the later date but stands left of 12/45: illegal, so the
  // first accepted date is reported.
  EXPECT_EQ(Text(run.selection.date), "1245");
  const SelectionRun right = Select({{0.9f, 10, 2, "1245", 3}, {0.8f, 50, 12, "0130", 3}});
  EXPECT_EQ(right.selection.outcome, DateSelection::kLaterOfTwo);
  EXPECT_EQ(Text(right.selection.date), "0130");
}

TEST(DateSelectionTest, SecondDateMustBeGoodDistinctAndConfident) {
  struct Case {
    std::vector<Fake> fakes;
    DateSelection::Outcome outcome;
    const char* reported;
    std::vector<int32_t> reads;
  };
  const Case cases[] = {
      // Fit score below half the first's: the search stops.
      {{{0.9f, 10, 2, "0125", 3}, {0.4f, 50, 2, "1229", 3}}, DateSelection::kOneDate, "0125", {0}},
      // The same month and year again is no second date.
      {{{0.9f, 10, 2, "0125", 3}, {0.8f, 50, 2, "0125", 3}}, DateSelection::kOneDate, "0125",
       {0, 1}},
      // Date confidence below half the first's: passed over silently.
      {{{0.9f, 10, 2, "0125", 3}, {0.8f, 50, 2, "1229", 1}, {0.7f, 60, 2, "1130", 2}},
       DateSelection::kLaterOfTwo, "1130", {0, 1, 2}},
      // Equal scores: the earlier candidate is taken first.
      {{{0.8f, 50, 2, "1229", 3}, {0.8f, 10, 2, "0125", 3}}, DateSelection::kLaterOfTwo, "1229",
       {0, 1}},
      // Nothing with a positive score.
      {{{0.0f, 10, 2, "0125", 3}, {-1.0f, 50, 2, "1229", 3}}, DateSelection::kNone, "", {}},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const Case& c = cases[i];
    const SelectionRun run = Select(c.fakes);
    EXPECT_EQ(run.selection.outcome, c.outcome) << i;
    EXPECT_EQ(run.reads, c.reads) << i;
    if (c.reported[0] != '\0') {
      EXPECT_EQ(Text(run.selection.date), c.reported) << i;
    }
  }
}

}  // namespace
}  // namespace research_vision
