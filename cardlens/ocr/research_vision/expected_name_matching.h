// Correction of a decoded cardholder name towards the name the caller
// expects: recognized words (possibly split or joined wrongly) are grouped,
// aligned word by word to the expected words and replaced where close.
// Comparisons are exact bytes; only ',' in the expected name is special.
#ifndef CARDLENS_OCR_RESEARCH_VISION_EXPECTED_NAME_MATCHING_H_
#define CARDLENS_OCR_RESEARCH_VISION_EXPECTED_NAME_MATCHING_H_

#include <cstdint>
#include <string>
#include <vector>

namespace research_vision {

// Below this many expected words every grouping of the recognized words is
// tried; from it on the recognized words are aligned as they stand.
constexpr int32_t kMaxExpectedWordsForGroupings = 6;

// Groupings double with each recognized word; past this many words (a
// decoded name never has that many) the words are aligned as they stand.
constexpr int32_t kMaxRecognizedWordsForGroupings = 13;

// Corrects `text` towards `expected_name` into `out`; returns the number of
// character edits made, or -1 (out untouched) when either input is empty.
int32_t MatchToExpectedName(const std::string& text, const std::string& expected_name,
                            std::string* out);

// Pieces of `text` between blanks, empty pieces dropped.
std::vector<std::string> SplitWords(const std::string& text);

// Monotonic word-level alignment of `groups` to `expected`: skipping an
// expected word is free, dropping a group costs its length, pairing costs
// their edit distance. `alignment` gets one expected index (or -1) per group.
int32_t AlignWords(const std::vector<std::string>& groups, const std::vector<std::string>& expected,
                   std::vector<int32_t>* alignment);

// Writes the groups joined by blanks, each aligned group replaced by its
// expected word when 1 <= distance <= min(3, half the shorter length).
// Returns the edits made, or -1 when `alignment` does not fit `groups`.
int32_t CorrectWords(const std::vector<std::string>& groups, const std::vector<std::string>& expected,
                     const std::vector<int32_t>& alignment, std::string* out);

// Unit-cost edit distance between byte strings.
int32_t LevenshteinDistance(const std::string& a, const std::string& b);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_EXPECTED_NAME_MATCHING_H_
