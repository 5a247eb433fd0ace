// Runs the library's cardholder-name pipeline over name fields, for the
// name trainer's checks and the model report.
//
//   cardlens_read_names planes BUNDLE FIELDS OUT
//   cardlens_read_names names BUNDLE FIELDS [EXPECTED]
//   cardlens_read_names lines BUNDLE FIELDS
//
// BUNDLE: a serialized name model bundle. FIELDS: images of 63 x 375 x 3
// bytes each, planar and column-major, as the entry point hands them over.
// planes: writes the name network's raw output (29 x 177 x 19 bytes per
//         field, channels fastest, then columns, then rows) to OUT.
// names:  one line per field on standard output, tab-separated: return
//         code, match code, name score, recognised name, matched name.
//         EXPECTED, when given, holds one expected name per field per line
//         (an empty line: none).
// lines:  what the decoding starts from, to tell the network's misreads from
//         the decoding's: one line per field, tab-separated: return code,
//         best line index, the best line's greedy reading (the best label
//         of each position), the grid columns of its positions (comma-
//         separated), and the first ended hypothesis of the beam before
//         trimming.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "models/tools/read_file.h"
#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/card_holder_name_recognizer.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/name_cnn.h"
#include "ocr/research_vision/name_network_weights.h"
#include "ocr/research_vision/peak_selection.h"

namespace {

constexpr research_vision::PlaneDims kField{63, 375, 3};

// Planar column-major planes -> the interleaved rows the network reads.
void Interleave(const uint8_t* planar, uint8_t* interleaved) {
  for (int32_t p = 0; p < kField.planes; ++p) {
    for (int32_t k = 0; k < kField.cols; ++k) {
      for (int32_t r = 0; r < kField.rows; ++r) {
        interleaved[(static_cast<size_t>(r) * kField.cols + k) * kField.planes + p] =
            planar[(static_cast<size_t>(p) * kField.cols + k) * kField.rows + r];
      }
    }
  }
}

int WritePlanes(const std::vector<uint8_t>& bundle_bytes, const std::vector<uint8_t>& fields,
                size_t field_bytes, const char* out_path) {
  std::unique_ptr<research_vision::ModelBundle> bundle =
      research_vision::ModelBundle::CreateFromBuffer(bundle_bytes.data(), bundle_bytes.size());
  if (bundle == nullptr) {
    std::fprintf(stderr, "invalid model bundle\n");
    return 1;
  }
  research_vision::NameNetworkWeights weights;
  weights.Load(*bundle);
  research_vision::NameCnnDims dims;
  research_vision::name_cnn_output_dims(&dims);
  const size_t out_bytes = static_cast<size_t>(dims.strides[3]);
  auto scratch = research_vision::AlignedCalloc<uint8_t>(research_vision::name_cnn_scratch_size());
  auto input = research_vision::AlignedCalloc<uint8_t>(field_bytes);
  auto output = research_vision::AlignedCalloc<uint8_t>(out_bytes);
  FILE* out = std::fopen(out_path, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", out_path);
    return 1;
  }
  int rc = 0;
  for (size_t f = 0; f < fields.size() / field_bytes; ++f) {
    Interleave(fields.data() + f * field_bytes, input.get());
    if (!research_vision::run_name_cnn(input.get(), output.get(), scratch.get(), weights.table())) {
      std::fprintf(stderr, "the bundle's arrays do not fit the network\n");
      rc = 1;
      break;
    }
    std::fwrite(output.get(), 1, out_bytes, out);
  }
  std::fclose(out);
  return rc;
}

// Calls read(f, recognizer) for every field f with a recognizer of its own,
// built from the bundle; 1 when the bundle holds no valid name model.
template <typename Read>
int ForEachField(const std::vector<uint8_t>& bundle_bytes, const std::vector<uint8_t>& fields,
                 size_t field_bytes, Read read) {
  for (size_t f = 0; f < fields.size() / field_bytes; ++f) {
    // The line search draws from the process-wide lrand48 sequence; a fixed
    // start per field makes each reading independent of the ones before it.
    srand48(1);
    research_vision::CardHolderNameRecognizer recognizer(
        research_vision::ModelBundle::CreateFromBuffer(bundle_bytes.data(), bundle_bytes.size()),
        kField, research_vision::CardHolderNameRecognizer::kLevelNetwork);
    if (!recognizer.IsModelValid()) {
      std::fprintf(stderr, "invalid name model\n");
      return 1;
    }
    read(f, recognizer);
  }
  return 0;
}

int ReadNames(const std::vector<uint8_t>& bundle_bytes, const std::vector<uint8_t>& fields,
              size_t field_bytes, const char* expected_path) {
  std::vector<std::string> expected;
  if (expected_path != nullptr) {
    std::ifstream in(expected_path);
    for (std::string line; std::getline(in, line);) expected.push_back(line);
  }
  return ForEachField(bundle_bytes, fields, field_bytes,
                      [&](size_t f, research_vision::CardHolderNameRecognizer& recognizer) {
    if (f < expected.size()) recognizer.set_expected_name(expected[f]);
    const int32_t rc = recognizer.Recognize(fields.data() + f * field_bytes);
    const research_vision::NameHypothesis& name = recognizer.result().name();
    std::printf("%d\t%d\t%.4f\t%s\t%s\n", rc, name.match_code,
                rc == 1 ? recognizer.result().name_score : 0.0f, name.recognized_name.c_str(),
                name.matched_name.c_str());
  });
}

int ReadLines(const std::vector<uint8_t>& bundle_bytes, const std::vector<uint8_t>& fields,
              size_t field_bytes) {
  return ForEachField(bundle_bytes, fields, field_bytes,
                      [&](size_t f, research_vision::CardHolderNameRecognizer& recognizer) {
    const int32_t rc = recognizer.Recognize(fields.data() + f * field_bytes);
    const int32_t line = recognizer.best_line_index();
    std::string greedy, columns, beam;
    const auto& candidates = recognizer.candidates();
    const auto& lines = recognizer.candidate_lines();
    // Only runs that reached the decoding have prepared class values.
    const bool prepared = rc == research_vision::CardHolderNameRecognizer::kRecognized ||
                          rc == research_vision::CardHolderNameRecognizer::kNotDecoded;
    if (prepared && line >= 0 &&
        static_cast<size_t>(line) < candidates.size() && static_cast<size_t>(line) < lines.size()) {
      const research_vision::CharCandidates& c = candidates[line];
      research_vision::CardHolderNameRecognizer::LineValues values(1);
      research_vision::CardHolderNameRecognizer::LineOrders orders(1);
      for (size_t j = 0; j < c.positions.size(); ++j) {
        greedy.push_back(research_vision::LabelToChar(c.best_labels[j]));
        columns += (j ? "," : "") + std::to_string(lines[line].points[2 * c.positions[j]]);
        values[0].emplace_back(c.values[j], c.values[j] + research_vision::kNameAlphabetSize);
        orders[0].push_back(research_vision::ArgSortDescending(values[0].back()));
      }
      std::vector<research_vision::NameHypothesis> ended;
      if (recognizer.BeamSearch(values, orders, 0, &ended)) beam = ended.front().recognized_name;
    }
    std::printf("%d\t%d\t%s\t%s\t%s\n", rc, line, greedy.c_str(), columns.c_str(), beam.c_str());
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool planes = argc == 5 && std::strcmp(argv[1], "planes") == 0;
  const bool names = (argc == 4 || argc == 5) && std::strcmp(argv[1], "names") == 0;
  const bool lines = argc == 4 && std::strcmp(argv[1], "lines") == 0;
  if (!planes && !names && !lines) {
    std::fprintf(stderr,
                 "usage: %s planes BUNDLE FIELDS OUT | names BUNDLE FIELDS [EXPECTED] | "
                 "lines BUNDLE FIELDS\n",
                 argv[0]);
    return 2;
  }
  const std::vector<uint8_t> bundle_bytes = cardlens_models::ReadFile(argv[2]);
  const std::vector<uint8_t> fields = cardlens_models::ReadFile(argv[3]);
  const size_t field_bytes = static_cast<size_t>(kField.rows) * kField.cols * kField.planes;
  if (bundle_bytes.empty() || fields.empty() || fields.size() % field_bytes != 0) {
    std::fprintf(stderr, "bad bundle or field file\n");
    return 1;
  }
  if (planes) return WritePlanes(bundle_bytes, fields, field_bytes, argv[4]);
  if (lines) return ReadLines(bundle_bytes, fields, field_bytes);
  return ReadNames(bundle_bytes, fields, field_bytes, argc == 5 ? argv[4] : nullptr);
}
