// Where a decoded name ends: trailing one-letter words and words after a
// wide gap late in the field (e.g. "VALID THRU" printed beside the name) are
// not part of it.
#ifndef CARDLENS_OCR_RESEARCH_VISION_NAME_END_H_
#define CARDLENS_OCR_RESEARCH_VISION_NAME_END_H_

#include <cstdint>
#include <string>
#include <vector>

namespace research_vision {

// Index of the last label of the name in `labels`, -1 when there is none.
int32_t FindNameEnd(const std::vector<int32_t>& labels, int32_t space_label);
// The same over a text: its characters as name labels (-1 outside the
// alphabet), `blank` as the blank label.
int32_t FindNameEnd(const std::string& text, char blank);

// Runs of blanks shortened to one blank.
std::string CollapseBlankRuns(const std::string& text);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_NAME_END_H_
