/*
 * Checks, with exact expected values, how labels map to name characters, how score peaks are
 * picked and ranked, and where a name ends in text with blanks. The tests share no state; the
 * name-end test feeds the index it finds into the trimming step.
 */
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/name_alphabet.h"
#include "ocr/research_vision/name_end.h"
#include "ocr/research_vision/peak_selection.h"

namespace research_vision {
namespace {

TEST(NameAlphabetTest, LabelsAndCharactersMapBothWays) {
  EXPECT_EQ(LabelToChar(0), 'A');
  EXPECT_EQ(LabelToChar(25), 'Z');
  EXPECT_EQ(LabelToChar(26), '.');
  EXPECT_EQ(LabelToChar(27), '-');
  EXPECT_EQ(LabelToChar(28), ' ');
  // Labels outside 0 to 28 read as a blank, so only labels within that range survive a round trip.
  EXPECT_EQ(LabelToChar(-1), ' ');
  EXPECT_EQ(LabelToChar(29), ' ');
  EXPECT_EQ(CharToLabel(' '), 28);
  EXPECT_EQ(CharToLabel('.'), 26);
  EXPECT_EQ(CharToLabel('K'), 10);
  EXPECT_EQ(CharToLabel('k'), -1);
  EXPECT_EQ(CharToLabel('\0'), -1);
}

TEST(PeakSelectionTest, SuppressNonMaxima) {
  struct Case {
    std::vector<float> values;
    // Full window size: at width 5, 0.8 at index 2 removes 0.6 two places away; at width 3 both
    // stay.
    int32_t width;
    float threshold;
    std::vector<int32_t> peaks;
  };
  const Case cases[] = {
      {{0.7f}, 3, 0.0f, {}},
      {{}, 3, 0.0f, {}},
      {{0.1f, 0.9f, 0.2f, 0.95f}, 2, 0.5f, {1}},
      // The last value is never a peak nor suppresses one.
      {{0.2f, 0.5f, 0.9f}, 3, 0.0f, {1}},
      // A plateau keeps every equal value.
      {{0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f}, 3, 0.5f, {1, 2, 3}},
      // A wider window reaches further.
      {{0.6f, 0.0f, 0.8f, 0.0f, 0.0f}, 5, 0.5f, {2}},
      {{0.6f, 0.0f, 0.8f, 0.0f, 0.0f}, 3, 0.5f, {0, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SuppressNonMaxima(c.values, c.width, c.threshold), c.peaks) << c.values.size();
  }
}

TEST(PeakSelectionTest, ArgSortKeepsTiesInIndexOrder) {
  // The 2.0 values at 1 and 4 come first, then the 0.5 values at 0 and 2.
  EXPECT_EQ(ArgSortDescending({0.5f, 2.0f, 0.5f, -1.0f, 2.0f}),
            (std::vector<int32_t>{1, 4, 0, 2, 3}));
  EXPECT_TRUE(ArgSortDescending({}).empty());
}

TEST(NameEndTest, FindsTheEndOfTheName) {
  struct Case {
    const char* text;
    // Index of the last name character, inclusive; -1 when the text is empty or all blanks.
    int32_t end;
    const char* trimmed;
  };
  const Case cases[] = {
      {"KALO MERIDE A", 10, "KALO MERIDE"},
      {"KALO MERIDE   VALID", 10, "KALO MERIDE"},
      {"AB   CDEFGHIJ", 12, "AB CDEFGHIJ"},
      {"KALO MERIDE  VALID", 17, "KALO MERIDE VALID"},
      {"AB C", 1, "AB"},
      {"    ", -1, ""},
      {"", -1, ""},
      {"A", 0, "A"},
      {"KALO", 3, "KALO"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const int32_t end = FindNameEnd(text, ' ');
    EXPECT_EQ(end, c.end) << text;
    // Adding 1 before the cast turns the index into a length, so -1 gives an empty prefix instead
    // of a huge size.
    EXPECT_EQ(CollapseBlankRuns(text.substr(0, static_cast<size_t>(end + 1))), c.trimmed) << text;
  }
  // The label form agrees; labels outside the alphabet count as name labels.
  EXPECT_EQ(FindNameEnd(std::vector<int32_t>{0, 1, 28, 28, 2, 3}, 28), 5);
  // The lone label after the blanks is dropped, as in "AB C".
  EXPECT_EQ(FindNameEnd(std::vector<int32_t>{0, 28, 28, 1}, 28), 0);
  EXPECT_EQ(FindNameEnd(std::vector<int32_t>{-1, -1, 28, 1}, 28), 1);
  EXPECT_EQ(FindNameEnd("K_LO", ' '), 3);
}

}  // namespace
}  // namespace research_vision
