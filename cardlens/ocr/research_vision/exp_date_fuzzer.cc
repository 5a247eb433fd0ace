// The expiration-date recognizer with a caller's model and year, as
// CreditCardRecognizer hands them over: a matching template model with some
// of its bytes changed, the current year, and a date field rendered from
// characters of the input with some pixels changed. Byte 0 holds the number
// of model edits and pixel edits; then the year, the edits, and the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "ocr/research_vision/card_exp_date_recognizer.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/testing/date_template_model.h"

namespace {

constexpr research_vision_testing::DateFieldLayout kLayout{{59, 300, 3}, 7};

const std::vector<uint8_t>& TemplateModel() {
  static const std::vector<uint8_t> bytes = research_vision_testing::DateBundleBytes(
      research_vision_testing::DateTemplateDesign(kLayout, ""));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes in(data, size);
  const uint8_t edits = in.Byte();
  const int32_t year = in.Int({2026, 2019, 2099, 0, 1970});
  std::vector<uint8_t> model = TemplateModel();
  for (int e = 0; e < (edits & 7); ++e) {
    const size_t at = in.U32() % model.size();
    model[at] = in.Byte();
  }
  if ((edits & 8) != 0) model.resize(in.U32() % model.size());
  const int pixel_edits = edits >> 4;
  std::vector<std::pair<size_t, uint8_t>> pixels;
  for (int e = 0; e < pixel_edits; ++e) pixels.emplace_back(in.U32(), in.Byte());
  const int first_window = in.Byte() % 8;
  static const char kGlyphs[] = "0123456789./ ";
  std::string text;
  while (!in.empty() && text.size() < 12) text.push_back(kGlyphs[in.Byte() % 13]);
  std::vector<uint8_t> image = research_vision_testing::RenderDateText(kLayout, text, first_window);
  for (const auto& [at, value] : pixels) image[at % image.size()] = value;

  using research_vision::ModelBundle;
  std::unique_ptr<ModelBundle> bundle = ModelBundle::CreateFromBuffer(model.data(), model.size());
  if (bundle == nullptr) return 0;
  // A parameter that is no key ends the process by design (the model is
  // the app's own, shipped with it), so such a model goes no further here.
  std::string unknown_key;
  std::unique_ptr<ModelBundle> probe = ModelBundle::CreateFromBuffer(model.data(), model.size());
  if (probe->TryLoadParams(research_vision::CardExpDateRecognizer::kParamEntry, &unknown_key) ==
      ModelBundle::ParamsStatus::kUnknownKey) {
    return 0;
  }
  srand48(5);
  research_vision::CardExpDateRecognizer recognizer(std::move(bundle), kLayout.field);
  recognizer.SetCurrentYear(year);
  recognizer.RecognizeExpDate(image.data());
  return 0;
}
