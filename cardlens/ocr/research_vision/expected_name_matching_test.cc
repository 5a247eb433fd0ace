#include "ocr/research_vision/expected_name_matching.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace research_vision {
namespace {

TEST(ExpectedNameMatchingTest, CorrectsTowardsExpectedName) {
  struct Case {
    const char* text;
    const char* expected;
    const char* out;
    int32_t edits;
  };
  const Case cases[] = {
      {"KALO MERID", "KALO MERIDE", "KALO MERIDE", 1},
      {"KAL OMERIDE", "KALO MERIDE", "KALO MERIDE", 2},  // rejoined, then two edits
      {"KALO MERID", "MERIDE, KALO", "KALO MERIDE", 1},  // KALO is left unaligned
      {"KALO MERIDE", "KALO MERIDE", "KALO MERIDE", 0},  // exact match counts no edit
      {"  KALO   MERID ", "KALO MERIDE", "KALO MERIDE", 1},  // blanks normalised
      {"kalo merid", "KALO MERIDE", "kalo merid", 0},  // no case folding
      {"X MERIDE", "Y MERIDE", "X MERIDE", 0},  // one character: bound 0.5
      {"AB MERIDE", "AC MERIDE", "AC MERIDE", 1},  // two characters: distance 1 only
      {"AB MERIDE", "CD MERIDE", "AB MERIDE", 0},
      {"ALEXANDRA", "ALEKSANDRO", "ALEKSANDRO", 3},  // three edits is the most
      {"ALEXANDRA", "OLEKSANDRO", "ALEXANDRA", 0},  // four is too many
      {"MERID", "ANNA KALO MERIDE LUSE", "MERIDE", 1},  // outer expected words are free
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(MatchToExpectedName(c.text, c.expected, &out), c.edits) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
}

TEST(ExpectedNameMatchingTest, EmptyInputLeavesOutputUntouched) {
  std::string out = "untouched";
  EXPECT_EQ(MatchToExpectedName("", "KALO", &out), -1);
  EXPECT_EQ(MatchToExpectedName("KALO", "", &out), -1);
  EXPECT_EQ(out, "untouched");
}

TEST(ExpectedNameMatchingTest, LongExpectedNameAlignsRecognizedWordsAsTheyStand) {
  std::string out;
  // Seven expected words: no regrouping, so the split word is corrected alone.
  EXPECT_EQ(MatchToExpectedName("KALO MER IDE", "A B C D E KALO MERIDE", &out), 0);
  EXPECT_EQ(out, "KALO MER IDE");
  EXPECT_EQ(MatchToExpectedName("KALO MER IDE", "E KALO MERIDE", &out), 1);
  EXPECT_EQ(out, "KALO MERIDE");
  // A decoded name never has this many words; it must not explode the search.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "AB ";
  EXPECT_EQ(MatchToExpectedName(many, "AC", &out), 1);
  EXPECT_EQ(out.substr(0, 6), "AC AB ");
}

TEST(ExpectedNameMatchingTest, SplitWords) {
  EXPECT_EQ(SplitWords(" A  BC D "), (std::vector<std::string>{"A", "BC", "D"}));
  EXPECT_TRUE(SplitWords("").empty());
  EXPECT_TRUE(SplitWords("   ").empty());
}

TEST(ExpectedNameMatchingTest, LevenshteinDistance) {
  EXPECT_EQ(LevenshteinDistance("", "ABC"), 3);
  EXPECT_EQ(LevenshteinDistance("ABC", ""), 3);
  EXPECT_EQ(LevenshteinDistance("KITTEN", "SITTING"), 3);
  EXPECT_EQ(LevenshteinDistance("FLAW", "LAWN"), 2);
  EXPECT_EQ(LevenshteinDistance("a", "A"), 1);
}

TEST(ExpectedNameMatchingTest, AlignmentPrefersSkippingThenDroppingThenPairing) {
  std::vector<int32_t> alignment;
  EXPECT_EQ(AlignWords({}, {"A"}, &alignment), 0);
  EXPECT_TRUE(alignment.empty());
  // KALO pairs with nothing cheaper than dropping it (4 = its length).
  EXPECT_EQ(AlignWords({"KALO", "MERID"}, {"MERIDE", "KALO"}, &alignment), 5);
  EXPECT_EQ(alignment, (std::vector<int32_t>{-1, 0}));
  EXPECT_EQ(AlignWords({"AN", "LU"}, {"ANA", "X", "LUS"}, &alignment), 2);
  EXPECT_EQ(alignment, (std::vector<int32_t>{0, 2}));
}

TEST(ExpectedNameMatchingTest, CorrectWordsRefusesMismatchedAlignment) {
  std::string out = "kept";
  EXPECT_EQ(CorrectWords({"A", "B"}, {"A"}, {0}, &out), -1);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(CorrectWords({}, {"A"}, {}, &out), 0);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace research_vision
