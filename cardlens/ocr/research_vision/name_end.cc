#include "ocr/research_vision/name_end.h"

#include "ocr/research_vision/name_alphabet.h"

namespace research_vision {
namespace {

// A gap of this many blanks separates the name from trailing print...
constexpr int32_t kMinGapBlanks = 3;
// ...when the name before it reaches past this share of the field.
constexpr double kMinNameShare = 0.3;

}  // namespace

int32_t FindNameEnd(const std::vector<int32_t>& labels, int32_t space_label) {
  const int32_t n = static_cast<int32_t>(labels.size());
  int32_t end = n - 1;
  while (end >= 0 && labels[end] == space_label) --end;
  if (end < 1) return end;

  const int32_t min_end = static_cast<int32_t>(n * kMinNameShare);
  int32_t run = 0;
  for (int32_t k = end - 1; k >= 0; --k) {
    if (labels[k] == space_label) {
      ++run;
      continue;
    }
    if (run >= kMinGapBlanks) {
      if (k > min_end) end = k;
      break;
    }
    run = 0;
  }

  if (end >= 1 && labels[end - 1] == space_label) {
    // The last word is a single character: drop it.
    int32_t k = end - 1;
    while (k >= 0 && labels[k] == space_label) --k;
    return k;
  }
  return end;
}

int32_t FindNameEnd(const std::string& text, char blank) {
  std::vector<int32_t> labels;
  labels.reserve(text.size());
  for (char c : text) labels.push_back(c == blank ? kNameSpaceLabel : CharToLabel(c));
  return FindNameEnd(labels, kNameSpaceLabel);
}

std::string CollapseBlankRuns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace research_vision
