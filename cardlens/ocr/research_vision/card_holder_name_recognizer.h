// Reads the cardholder name from the rectified name field (63 rows x 375
// columns, three planes): the name network scores 177 x 19 cells for the 29
// name classes; the blank class is the background from which the text lines
// and the character positions along them are found; the ranked class
// log-probabilities of those positions are decoded with a beam search and a
// character n-gram language model, trimmed, and optionally corrected towards
// the name the caller expects.
#ifndef CARDLENS_OCR_RESEARCH_VISION_CARD_HOLDER_NAME_RECOGNIZER_H_
#define CARDLENS_OCR_RESEARCH_VISION_CARD_HOLDER_NAME_RECOGNIZER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/char_candidates.h"
#include "ocr/research_vision/name_hypothesis.h"
#include "ocr/research_vision/name_network_weights.h"
#include "ocr/research_vision/plane_dims.h"
#include "ocr/research_vision/ransac_line_fitter.h"
#include "ocr/research_vision/recognition_result.h"
#include "ocr/research_vision/succinct_trie.h"

namespace research_vision {

class ModelBundle;

class CardHolderNameRecognizer {
 public:
  // Codes of Recognize.
  static constexpr int32_t kRecognized = 1;
  // No vector support, an unsupported level, no position on the constant
  // planes, or a model that cannot drive the recognizer (see IsModelValid).
  static constexpr int32_t kNoClassPlanes = -1;
  static constexpr int32_t kNoTextLine = -2;
  static constexpr int32_t kNoCharPositions = -3;
  static constexpr int32_t kNoPreparedPositions = -4;
  static constexpr int32_t kNotDecoded = -5;

  // Levels: 0 the name network; 3 constant planes (every cell blank).
  static constexpr int32_t kLevelNetwork = 0;
  static constexpr int32_t kLevelConstant = 3;

  static constexpr const char* kParamEntry = "params_chname.txt";
  static constexpr int32_t kBeamWidth = 100;
  static constexpr int32_t kLabelsPerPosition = 5;
  static constexpr int32_t kMaxBestLines = 64;
  // Names shorter than this after trimming are not reported.
  static constexpr size_t kMinNameLength = 4;

  // Takes over the bundle; `dims` are {rows, columns, planes} of the field.
  CardHolderNameRecognizer(std::unique_ptr<ModelBundle> bundle, const PlaneDims& dims,
                           int32_t optimization_level);
  ~CardHolderNameRecognizer();
  CardHolderNameRecognizer(const CardHolderNameRecognizer&) = delete;
  CardHolderNameRecognizer& operator=(const CardHolderNameRecognizer&) = delete;

  // False when the model cannot drive the recognizer: no parameter entry,
  // a field other than 63 x 375 x 3, a column step or window width below 1,
  // a line count outside 1..kMaxBestLines, or at level 0 network arrays that
  // do not fit the network. Recognize then answers kNoClassPlanes.
  bool IsModelValid() const { return valid_; }

  void set_expected_name(const std::string& name) { expected_name_ = name; }
  const std::string& expected_name() const { return expected_name_; }

  // Reads the name from the planar image (plane p, column k, row r at
  // p x rows x columns + k x rows + r); returns one of the codes above.
  int32_t Recognize(const uint8_t* image);

  const RecognitionResult& result() const { return *result_; }
  int32_t best_line_index() const { return best_line_index_; }

  // Name decoding. Per line: per position the 29 class log-probabilities
  // indexed by label, and the labels ordered from the highest value down.
  using LineValues = std::vector<std::vector<std::vector<float>>>;
  using LineOrders = std::vector<std::vector<std::vector<int32_t>>>;
  bool RecognizeNameWithLM(const LineValues& values, const LineOrders& orders,
                           const std::vector<CharCandidates>& candidates, int32_t* best_line,
                           NameHypothesis* hypothesis);
  // The line whose greedy reading of the name part is the most probable;
  // the earliest wins ties. `chosen` may be null.
  void SelectBestLine(const std::vector<CharCandidates>& candidates, int32_t* best_line,
                      CharCandidates* chosen) const;
  // The ended hypotheses of the final beam, in beam order; false when none.
  bool BeamSearch(const LineValues& values, const LineOrders& orders, int32_t line,
                  std::vector<NameHypothesis>* ended) const;
  // Negated n-gram cost of the last character of `text` (changed in place);
  // 0 for a text ending in two blanks.
  float LanguageModelScore(std::string* text) const;
  int32_t ScoreLastChar(const std::string& text, float* score) const;

  // The helpers of the stages, on the class planes of the current run.
  const std::vector<FittedLine>& candidate_lines() const { return lines_; }
  const std::vector<CharCandidates>& candidates() const { return candidates_; }
  // Character positions along a line's foreground vector, of which the
  // first `num_points` values belong to sampled points.
  std::vector<int32_t> FindCharPositions(const std::vector<float>& foreground,
                                         int32_t num_points) const;

 private:
  bool Build(const PlaneDims& dims);
  void LoadNetworkWeights();

  void TransposeImg(const uint8_t* image);
  bool ComputeBgConf();
  bool ComputeCnnProbabilities();
  bool ComputeConstantProbabilities();
  bool FindCandidateLines(const float* background, std::vector<FittedLine>* lines);
  void ComputeLineFgConf();
  void CollectLinePoints(std::vector<FittedLine>* lines) const;
  void ComputeLineForeground(const float* background, std::vector<FittedLine>* lines) const;
  void CollectLineProbabilities(std::vector<FittedLine>* lines) const;
  bool ComputeCharPos(const std::vector<FittedLine>& lines,
                      std::vector<CharCandidates>* candidates) const;
  void ComputeCharConf();
  bool PrepareCandidates();
  bool Decode();
  float DecodingScore(const NameHypothesis& h) const;

  float ClassPlane(int32_t k, int32_t x, int32_t y) const {
    return class_planes_[(static_cast<size_t>(k) * grid_w_ + x) * grid_h_ + y];
  }
  const float* SpacePlane() const {
    return class_planes_.get() + static_cast<size_t>(space_label_) * grid_w_ * grid_h_;
  }

  int32_t level_;
  int32_t column_step_ = 0;  // input pixels per grid column
  float sigmoid_alpha_ = 0;
  float foreground_thresh_ = 0;
  int32_t min_line_length_ = 0;  // sampled points
  int32_t window_width_ = 0;  // input pixels
  int32_t text_line_finder_nms_window_width_ = 0;  // grid rows
  float text_line_finder_nms_threshold_ = 0;
  int32_t max_vertical_distance_from_first_text_line_ = 0;  // grid rows
  int32_t min_char_spacing_ = 0;  // input pixels
  int32_t max_char_spacing_ = 0;  // input pixels
  int32_t char_finder_nms_window_width_ = 0;  // grid columns
  float char_finder_nms_threshold_ = 0;
  float decoding_weights_[6] = {};
  float confidence_weight_mean_all_chars_ = 0;
  float confidence_weight_min_non_space_chars_ = 0;
  float confidence_weight_decoding_score_ = 0;
  float confidence_bias_ = 0;
  int32_t image_cols_ = 0, image_rows_ = 0, channels_ = 0;
  int32_t grid_w_ = 0, grid_h_ = 0, grid_k_ = 0;
  int32_t best_line_index_ = 0;
  LineValues line_values_;
  LineOrders line_orders_;
  int32_t space_label_ = kNameSpaceLabel;
  bool valid_ = false;

  std::unique_ptr<ModelBundle> bundle_;
  NameNetworkWeights network_weights_;
  std::unique_ptr<RansacLineFitter> fitter_;
  std::unique_ptr<RecognitionResult> result_;
  SuccinctTrie language_model_;
  uint32_t language_model_depth_ = 0;
  AlignedArray<uint8_t> scratch_;
  std::string expected_name_;

  // Live for one run.
  std::vector<uint8_t> interleaved_;
  AlignedFloatArray class_planes_;
  std::vector<FittedLine> lines_;
  std::vector<CharCandidates> candidates_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_CARD_HOLDER_NAME_RECOGNIZER_H_
