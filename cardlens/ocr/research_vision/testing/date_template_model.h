// Expiration-date models for tests: stage-2 weights that match the HoG
// vectors of known glyphs ("0123456789./"), and date fields rendered with
// those glyphs.
#ifndef CARDLENS_OCR_RESEARCH_VISION_TESTING_DATE_TEMPLATE_MODEL_H_
#define CARDLENS_OCR_RESEARCH_VISION_TESTING_DATE_TEMPLATE_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ocr/research_vision/plane_dims.h"
#include "ocr/research_vision/testing/test_models.h"

namespace research_vision_testing {

// Where rendered characters sit: window row `window_row` (top pixel
// 2 x window_row + 1), 9 windows (18 pixels) apart: scale 1.2 of the layouts.
struct DateFieldLayout {
  research_vision::PlaneDims field{59, 300, 3};
  int window_row = 7;
};

// Planar field with character i of `text` at window column
// first_window + 9 i; blanks leave a cell empty. Ink 210 on paper 40.
std::vector<uint8_t> RenderDateText(const DateFieldLayout& layout, const std::string& text,
                                    int first_window);

// The template model for `layout`, with `extra` appended to its date
// parameters.
CardNumModelDesign DateTemplateDesign(const DateFieldLayout& layout, const std::string& extra);

// The bundle of "params_expdate.txt" and the raw arrays.
std::vector<uint8_t> DateBundleBytes(const CardNumModelDesign& design);

}  // namespace research_vision_testing

#endif  // CARDLENS_OCR_RESEARCH_VISION_TESTING_DATE_TEMPLATE_MODEL_H_
