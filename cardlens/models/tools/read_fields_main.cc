// Reads card numbers or expiration dates from field images with the
// library's recognizers, for the model report and the trainer's checks.
//
//   cardlens_read_fields numbers BUNDLE ROWS COLS FIELDS
//   cardlens_read_fields dates BUNDLE ROWS COLS FIELDS YEAR
//
// BUNDLE: a serialized model bundle, or "-" for the built-in card-number
// model. FIELDS: images of ROWS x COLS x 3 bytes each, planar and
// column-major. One line per field on standard output:
//   numbers: return code, the digits ("-" for none), minimum and mean digit
//            confidence;
//   dates:   date status, the date text, the date confidence, the return code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "models/tools/read_file.h"
#include "ocr/research_vision/card_exp_date_recognizer.h"
#include "ocr/research_vision/card_layout_models.h"
#include "ocr/research_vision/card_num_recognizer.h"
#include "ocr/research_vision/model_bundle.h"

int main(int argc, char** argv) {
  const bool numbers = argc == 6 && std::strcmp(argv[1], "numbers") == 0;
  const bool dates = argc == 7 && std::strcmp(argv[1], "dates") == 0;
  if (!numbers && !dates) {
    std::fprintf(stderr, "usage: %s numbers|dates BUNDLE ROWS COLS FIELDS [YEAR]\n", argv[0]);
    return 2;
  }
  const bool built_in = std::strcmp(argv[2], "-") == 0;
  const std::vector<uint8_t> bundle_bytes =
      built_in ? std::vector<uint8_t>() : cardlens_models::ReadFile(argv[2]);
  const research_vision::PlaneDims dims{std::atoi(argv[3]), std::atoi(argv[4]), 3};
  const std::vector<uint8_t> fields = cardlens_models::ReadFile(argv[5]);
  const size_t field_bytes = static_cast<size_t>(dims.rows) * dims.cols * dims.planes;
  if (field_bytes == 0 || fields.empty() || fields.size() % field_bytes != 0) {
    std::fprintf(stderr, "bad field file size\n");
    return 1;
  }
  auto make_bundle = [&]() {
    return built_in ? research_vision::ModelBundle::CreateDefaultCardNumModel()
                    : research_vision::ModelBundle::CreateFromBuffer(bundle_bytes.data(),
                                                                     bundle_bytes.size());
  };
  std::vector<uint8_t> image(field_bytes);
  for (size_t f = 0; f < fields.size() / field_bytes; ++f) {
    std::memcpy(image.data(), fields.data() + f * field_bytes, field_bytes);
    // The line search draws from the process-wide lrand48 sequence; a fixed
    // start per field makes each reading independent of the ones before it.
    srand48(1);
    std::unique_ptr<research_vision::ModelBundle> bundle = make_bundle();
    if (bundle == nullptr) {
      std::fprintf(stderr, "invalid model bundle\n");
      return 1;
    }
    if (numbers) {
      research_vision::CardNumRecognizer recognizer(std::move(bundle), dims,
                                                    research_vision::CallerLayouts(), false);
      const int rc = recognizer.RecognizeCard(image.data());
      const research_vision::RecognitionResult& r = *recognizer.GetResult();
      std::string digits;
      for (int32_t i = 0; rc == 1 && i < r.GetCount(); ++i) {
        digits += static_cast<char>('0' + r.GetLabels()[i]);
      }
      std::printf("%d %s %.4f %.4f\n", rc, digits.empty() ? "-" : digits.c_str(),
                  rc == 1 ? r.GetMinDigitConfidence() : 0.0f,
                  rc == 1 ? r.GetMeanDigitConfidence() : 0.0f);
    } else {
      research_vision::CardExpDateRecognizer recognizer(std::move(bundle), dims);
      recognizer.SetCurrentYear(std::atoi(argv[6]));
      const int rc = recognizer.RecognizeExpDate(image.data());
      const research_vision::RecognitionResult& r = *recognizer.GetResult();
      std::printf("%d %s %.4f %d\n", r.date_status,
                  r.date_text.empty() ? "-" : r.date_text.c_str(), r.date_confidence, rc);
    }
  }
  return 0;
}
