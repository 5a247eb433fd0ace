// Parser of a model's parameter text: tokens separated by runs of blanks,
// colons, tabs and newlines; each key is followed by its value token(s).
#ifndef CARDLENS_OCR_RESEARCH_VISION_PARAM_TEXT_PARSER_H_
#define CARDLENS_OCR_RESEARCH_VISION_PARAM_TEXT_PARSER_H_

#include <cstddef>
#include <string>

#include "ocr/research_vision/model_params.h"

namespace research_vision {

struct ParamTextOutcome {
  bool ok = true;
  // The first token that is no key (parsing stops there) when !ok.
  std::string unknown_key;
};

// Parses `length` bytes of text (up to the first NUL) into `params` and the
// entry names of the file keys into `files`. A key given twice takes its last
// value; a key whose value tokens are missing at the end of the text is
// ignored. Stops at, and reports, the first token that is not a key.
ParamTextOutcome ParseParamText(const char* text, size_t length, ModelParams* params,
                                ModelFileNames* files);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_PARAM_TEXT_PARSER_H_
