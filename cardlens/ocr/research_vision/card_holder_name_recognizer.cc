/*
 * Reads a name from a planar image by running fixed stages over shared member state. Recognize
 * turns the image into class_planes_, then lines_, then candidates_, and finally line_values_ and
 * line_orders_, which Decode searches. A stage relies on what the earlier ones stored, so their
 * order cannot change, and a failing stage ends the run with its own code. Index i means the same
 * line in lines_ and candidates_, and a character position is an index into that line's sampled
 * points. Build decides once, at construction, whether the model can drive the stages at all.
 */
#include "ocr/research_vision/card_holder_name_recognizer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "ocr/research_vision/cpu_capabilities.h"
#include "ocr/research_vision/expected_name_matching.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/name_cnn.h"
#include "ocr/research_vision/name_end.h"
#include "ocr/research_vision/peak_selection.h"
#include "ocr/research_vision/stage_timer.h"

namespace research_vision {
namespace {

// Frees the per-run class planes and lines however the run ends.
class RunScope {
 public:
  RunScope(AlignedFloatArray* planes, std::vector<uint8_t>* image)
      : planes_(planes), image_(image) {}
  // Recognize has many early returns, so the release sits in a destructor. clear() alone would
  // keep the vector's capacity, hence the shrink request after it.
  ~RunScope() {
    planes_->reset();
    image_->clear();
    image_->shrink_to_fit();
  }

 private:
  AlignedFloatArray* planes_;
  std::vector<uint8_t>* image_;
};

}  // namespace

CardHolderNameRecognizer::CardHolderNameRecognizer(std::unique_ptr<ModelBundle> bundle,
                                                   const PlaneDims& dims,
                                                   int32_t optimization_level)
    : level_(optimization_level), bundle_(std::move(bundle)) {
  valid_ = Build(dims);
  // Build can return before it creates the result, yet Recognize resets it before looking at
  // valid_ and result() dereferences it. It must therefore exist even for an unusable model.
  if (result_ == nullptr) {
    result_ = std::make_unique<RecognitionResult>(CharCandidates::kMaxPositions, kNameAlphabetSize);
  }
}

CardHolderNameRecognizer::~CardHolderNameRecognizer() {
  // The network arrays are read through the table until here.
  scratch_.reset();
  result_.reset();
  // The fitter was constructed from the bundle, so it goes before the bundle does.
  fitter_.reset();
  bundle_.reset();
}

// Copies the parameters into members first and checks them last. A false return still leaves a
// constructed object, whose Recognize stops before any stage reads these values.
bool CardHolderNameRecognizer::Build(const PlaneDims& dims) {
  if (bundle_ == nullptr || !bundle_->LoadParams(kParamEntry)) return false;
  image_rows_ = dims.rows;
  image_cols_ = dims.cols;
  channels_ = dims.planes;
  NameCnnDims grid;
  name_cnn_output_dims(&grid);
  grid_k_ = grid.sizes[0];
  grid_w_ = grid.sizes[1];
  grid_h_ = grid.sizes[2];
  // Only the network stage uses scratch memory, so other levels ask for zero bytes.
  scratch_ = AlignedCalloc<uint8_t>(level_ == kLevelNetwork ? name_cnn_scratch_size() : 0);
  space_label_ = CharToLabel(' ');

  fitter_ = std::make_unique<RansacLineFitter>(*bundle_);
  result_ = std::make_unique<RecognitionResult>(CharCandidates::kMaxPositions, kNameAlphabetSize);

  const ModelParams& p = bundle_->params();
  // Clamped because the range check comes only at the end of Build: a count of 100000 allocates 64
  // entries here and 0 allocates one, and both are refused below.
  const int32_t lines = std::min(std::max(p.num_best_lines, 1), kMaxBestLines);
  line_values_.assign(lines, {});
  line_orders_.assign(lines, {});

  column_step_ = p.sample_step[0];
  sigmoid_alpha_ = p.sigmoid_alpha;
  foreground_thresh_ = p.foreground_thresh;
  min_line_length_ = p.min_line_length;
  window_width_ = p.window_size[0];
  text_line_finder_nms_window_width_ = p.text_line_finder_nms_window_width;
  text_line_finder_nms_threshold_ = p.text_line_finder_nms_threshold;
  max_vertical_distance_from_first_text_line_ = p.max_vertical_distance_from_first_text_line;
  min_char_spacing_ = p.min_char_spacing;
  max_char_spacing_ = p.max_char_spacing;
  char_finder_nms_window_width_ = p.char_finder_nms_window_width;
  char_finder_nms_threshold_ = p.char_finder_nms_threshold;
  decoding_weights_[0] = p.decoding_weight_character_score;
  decoding_weights_[1] = p.decoding_weight_lm_cost;
  decoding_weights_[2] = p.decoding_weight_spaces_before_name;
  decoding_weights_[3] = p.decoding_weight_chars_in_name;
  decoding_weights_[4] = p.decoding_weight_spaces_after_name;
  decoding_weights_[5] = p.decoding_weight_internal_spaces;
  confidence_weight_mean_all_chars_ = p.confidence_weight_mean_all_chars;
  confidence_weight_min_non_space_chars_ = p.confidence_weight_min_non_space_chars;
  confidence_weight_decoding_score_ = p.confidence_weight_decoding_score;
  confidence_bias_ = p.confidence_bias;

  // A missing or broken language model leaves an empty trie, which costs
  // nothing: the name is then read from the class values alone.
  bundle_->LoadTrie("trie_language_model_file", &language_model_, &language_model_depth_);
  LoadNetworkWeights();

  // The network reads exactly one 375 x 63 colour crop; steps and windows
  // divide.
  if (image_rows_ != kNameCnnInputHeight || image_cols_ != kNameCnnInputWidth ||
      channels_ != kNameCnnInputChannels) {
    return false;
  }
  // The alphabet size must match exactly: CollectLineProbabilities makes rows of grid_k_ values,
  // while PrepareCandidates walks kNameAlphabetSize of them.
  if (grid_k_ != kNameAlphabetSize || column_step_ < 1 || window_width_ < 1) return false;
  if (p.num_best_lines < 1 || p.num_best_lines > kMaxBestLines) return false;
  if (level_ == kLevelNetwork && !NameCnnWeightsFit(network_weights_.table())) return false;
  return true;
}

void CardHolderNameRecognizer::LoadNetworkWeights() { network_weights_.Load(*bundle_); }

int32_t CardHolderNameRecognizer::Recognize(const uint8_t* image) {
  StageTimer total("total");
  // Reset comes before every return, so a failed run cannot show the name of the previous one.
  result_->Reset();
  if (!valid_ || image == nullptr) return kNoClassPlanes;
  RunScope scope(&class_planes_, &interleaved_);
  // Lines and candidates outlive the run for the accessors, so they are emptied here rather than
  // by the scope. The stages append to them.
  lines_.clear();
  candidates_.clear();
  {
    StageTimer stage("transpose_img");
    TransposeImg(image);
  }
  {
    StageTimer stage("compute_bg_conf");
    if (!ComputeBgConf()) return kNoClassPlanes;
  }
  {
    StageTimer stage("find_candidate_lines");
    if (!FindCandidateLines(SpacePlane(), &lines_)) return kNoTextLine;
  }
  {
    StageTimer stage("compute_line_fg_conf");
    ComputeLineFgConf();
  }
  {
    StageTimer stage("compute_char_pos");
    if (!ComputeCharPos(lines_, &candidates_)) return kNoCharPositions;
  }
  {
    StageTimer stage("compute_char_conf");
    ComputeCharConf();
  }
  {
    StageTimer stage("prepare_candidates");
    if (!PrepareCandidates()) return kNoPreparedPositions;
  }
  {
    StageTimer stage("decode");
    if (!Decode()) return kNotDecoded;
  }
  return kRecognized;
}

// Turns planes stored column by column into rows of interleaved pixels. In a 63 x 375 x 3 field,
// plane 1, column 2, row 1 is read from 1 * 23625 + 2 * 63 + 1 = 23752 and written to (1 * 375 +
// 2) * 3 + 1 = 1132.
void CardHolderNameRecognizer::TransposeImg(const uint8_t* image) {
  const size_t rows = image_rows_, cols = image_cols_, channels = channels_;
  interleaved_.assign(rows * cols * channels, 0);
  for (size_t p = 0; p < channels; ++p) {
    const uint8_t* plane = image + p * rows * cols;
    for (size_t k = 0; k < cols; ++k) {
      for (size_t r = 0; r < rows; ++r) {
        interleaved_[(r * cols + k) * channels + p] = plane[k * rows + r];
      }
    }
  }
}

bool CardHolderNameRecognizer::ComputeBgConf() {
  CpuCapabilities capabilities;
  GetCpuCapabilities(&capabilities);
  // Checked ahead of the level, so the constant planes are refused as well when this capability is
  // absent.
  if (!capabilities.use_neon) return false;
  // Level 2 would leave the later stages without class planes: it is
  // reported as unsupported like any other level.
  if (level_ == kLevelNetwork) return ComputeCnnProbabilities();
  if (level_ == kLevelConstant) return ComputeConstantProbabilities();
  return false;
}

// Dequantizes the network's bytes, applies a softmax over the classes of each cell, and changes
// the layout from classes together per cell to one plane per class, stored column by column.
// ClassPlane and SpacePlane depend on that layout. On a 177 x 19 grid with 29 classes, class 1 at
// x = 2, y = 3 moves from (3 * 177 + 2) * 29 + 1 = 15458 to (1 * 177 + 2) * 19 + 3 = 3404.
bool CardHolderNameRecognizer::ComputeCnnProbabilities() {
  const size_t cells = static_cast<size_t>(grid_w_) * grid_h_;
  AlignedArray<uint8_t> raw = AlignedCalloc<uint8_t>(cells * grid_k_);
  class_planes_ = AlignedFloatCalloc(cells * grid_k_);
  if (!run_name_cnn(interleaved_.data(), raw.get(), scratch_.get(), network_weights_.table())) {
    return false;
  }
  int32_t zero_point = 0;
  float scale = 0;
  name_cnn_output_quantization(&zero_point, &scale);
  std::vector<float> a(grid_k_), e(grid_k_);
  for (int32_t y = 0; y < grid_h_; ++y) {
    for (int32_t x = 0; x < grid_w_; ++x) {
      const uint8_t* q = raw.get() + (static_cast<size_t>(y) * grid_w_ + x) * grid_k_;
      float m = -FLT_MAX;
      for (int32_t k = 0; k < grid_k_; ++k) {
        a[k] = scale * static_cast<float>(static_cast<int32_t>(q[k]) - zero_point);
        m = std::max(m, a[k]);
      }
      float sum = 0;
      for (int32_t k = 0; k < grid_k_; ++k) {
        // With the maximum subtracted, the largest term is exp(0) = 1. The exponentials cannot
        // overflow and the sum is at least 1, so the division below is defined.
        e[k] = std::exp(a[k] - m);
        sum += e[k];
      }
      const float inverse = 1.0f / sum;
      for (int32_t k = 0; k < grid_k_; ++k) {
        class_planes_[(static_cast<size_t>(k) * grid_w_ + x) * grid_h_ + y] = e[k] * inverse;
      }
    }
  }
  return true;
}

// Tries the line and position search on an all-blank background, using local lines and candidates
// so that the members stay empty. On success Recognize repeats these stages on the members,
// reading the same planes.
bool CardHolderNameRecognizer::ComputeConstantProbabilities() {
  const size_t cells = static_cast<size_t>(grid_w_) * grid_h_;
  class_planes_ = AlignedFloatCalloc(cells * grid_k_);
  float* space = class_planes_.get() + static_cast<size_t>(space_label_) * cells;
  std::fill(space, space + cells, 1.0f);
  std::vector<FittedLine> lines;
  if (!FindCandidateLines(space, &lines)) return false;
  CollectLinePoints(&lines);
  ComputeLineForeground(space, &lines);
  std::vector<CharCandidates> candidates;
  return ComputeCharPos(lines, &candidates);
}

// Appends the fitted lines that pass near the first peak row. Row sums take in every cell, but
// only cells above the threshold become points, stored as x, y pairs with their foreground value
// as weight.
bool CardHolderNameRecognizer::FindCandidateLines(const float* background,
                                                  std::vector<FittedLine>* lines) {
  std::vector<float> row_sums(grid_h_, 0.0f);
  std::vector<float> points;
  std::vector<float> weights;
  for (int32_t x = 0; x < grid_w_; ++x) {
    for (int32_t y = 0; y < grid_h_; ++y) {
      const float f = 1.0f - background[static_cast<size_t>(x) * grid_h_ + y];
      row_sums[y] += f;
      if (f > foreground_thresh_) {
        points.push_back(static_cast<float>(x));
        points.push_back(static_cast<float>(y));
        weights.push_back(f);
      }
    }
  }
  const std::vector<int32_t> rows = SuppressNonMaxima(
      row_sums, text_line_finder_nms_window_width_, text_line_finder_nms_threshold_);
  if (rows.empty()) return false;
  fitter_->Find2DLine(points.data(), static_cast<int32_t>(weights.size()), weights.data());
  if (fitter_->GetNumLines() == 0) return false;
  const float first_row = static_cast<float>(rows[0]);
  const float limit = static_cast<float>(max_vertical_distance_from_first_text_line_);
  for (int32_t i = 0; i < fitter_->GetNumLines(); ++i) {
    const FittedLine& line = fitter_->GetLine(i);
    // Height is compared at the middle column, 88 of 177, so a slanted line is judged by its
    // centre. The limit itself is excluded: with first row 8 and limit 3, a line at 10.9 stays and
    // one at 11 goes.
    const float d = std::fabs(line.EvaluateAt(grid_w_ / 2) - first_row);
    if (d < limit) lines->push_back(line);
  }
  // True even if the distance test dropped every line. ComputeCharPos then finds no position, and
  // a network run ends with kNoCharPositions rather than kNoTextLine.
  return true;
}

// Points come first: the other two steps read them, and lines that are too short are erased before
// values are collected for them.
void CardHolderNameRecognizer::ComputeLineFgConf() {
  CollectLinePoints(&lines_);
  ComputeLineForeground(SpacePlane(), &lines_);
  CollectLineProbabilities(&lines_);
}

void CardHolderNameRecognizer::CollectLinePoints(std::vector<FittedLine>* lines) const {
  std::vector<int32_t> samples(2 * static_cast<size_t>(grid_w_));
  for (size_t i = 0; i < lines->size();) {
    FittedLine& line = (*lines)[i];
    const int32_t m = line.SamplePoints(samples.data(), grid_w_ - 1, grid_h_ - 1);
    if (m < min_line_length_) {
      // The index stays put after an erase, because the next line has moved into this slot.
      lines->erase(lines->begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    line.points.assign(samples.begin(), samples.begin() + 2 * static_cast<size_t>(m));
    ++i;
  }
}

void CardHolderNameRecognizer::ComputeLineForeground(const float* background,
                                                     std::vector<FittedLine>* lines) const {
  for (FittedLine& line : *lines) {
    // Values are indexed by sampled point, not by grid column. The vector has grid_w_ entries
    // whatever the number of points, so the tail stays 0 and callers must pass the real point
    // count along.
    line.values.assign(grid_w_, 0.0f);
    const size_t m = line.points.size() / 2;
    for (size_t i = 0; i < m; ++i) {
      const int32_t x = line.points[2 * i], y = line.points[2 * i + 1];
      line.values[i] = 1.0f - background[static_cast<size_t>(x) * grid_h_ + y];
    }
  }
}

void CardHolderNameRecognizer::CollectLineProbabilities(std::vector<FittedLine>* lines) const {
  for (FittedLine& line : *lines) {
    line.value_rows.clear();
    const size_t m = line.points.size() / 2;
    for (size_t i = 0; i < m; ++i) {
      const int32_t x = line.points[2 * i], y = line.points[2 * i + 1];
      std::vector<float> row(grid_k_);
      for (int32_t k = 0; k < grid_k_; ++k) row[k] = ClassPlane(k, x, y);
      line.value_rows.push_back(std::move(row));
    }
  }
}

bool CardHolderNameRecognizer::ComputeCharPos(const std::vector<FittedLine>& lines,
                                              std::vector<CharCandidates>* candidates) const {
  bool any = false;
  for (const FittedLine& line : lines) {
    CharCandidates c;
    c.positions = FindCharPositions(line.values, static_cast<int32_t>(line.points.size() / 2));
    any = any || !c.positions.empty();
    // A line without positions still gets an entry; skipping it would shift the pairing with
    // lines_ that ComputeCharConf relies on.
    candidates->push_back(std::move(c));
  }
  return any;
}

// Finds peaks, merges close ones, fills moderate gaps with evenly spaced positions and stops at a
// wide gap. The spacing parameters are in input pixels and are divided down to grid columns, so a
// spacing of 9 with step 2 becomes 4.
std::vector<int32_t> CardHolderNameRecognizer::FindCharPositions(
    const std::vector<float>& foreground, int32_t num_points) const {
  std::vector<int32_t> peaks =
      SuppressNonMaxima(foreground, char_finder_nms_window_width_, char_finder_nms_threshold_);
  // Values past the sampled points are padding, not places on the line: a
  // peak there would address a point the line does not have.
  peaks.erase(std::remove_if(peaks.begin(), peaks.end(),
                             [num_points](int32_t i) { return i >= num_points; }),
              peaks.end());
  const int32_t min_gap = min_char_spacing_ / column_step_;
  const int32_t max_gap = max_char_spacing_ / column_step_;

  std::vector<int32_t> groups;
  for (size_t i = 0; i < peaks.size();) {
    int64_t sum = peaks[i];
    size_t count = 1;
    size_t j = i + 1;
    // Each peak is compared with its neighbour, not with the start of the group, so groups can
    // chain: with a minimum gap of 4, peaks 10, 13 and 16 merge into 13.
    while (j < peaks.size() && peaks[j] - peaks[j - 1] < min_gap) {
      sum += peaks[j];
      ++count;
      ++j;
    }
    const double mean = static_cast<double>(sum) / static_cast<double>(count);
    groups.push_back(static_cast<int32_t>(mean + 0.5));
    i = j;
  }

  std::vector<int32_t> positions;
  for (int32_t p : groups) {
    if (!positions.empty() && p - positions.back() > max_gap) {
      const int32_t q = positions.back();
      const double widths =
          static_cast<double>(p - q) * column_step_ / static_cast<double>(window_width_);
      // Decided in double: a large step over a small window would not fit
      // an int32.
      const double missing = std::max(std::trunc(widths - 0.5), 1.0);
      // Ends the whole search: this position and all later ones are dropped, while those already
      // collected are kept.
      if (missing >= 3) break;
      const int32_t k = static_cast<int32_t>(missing);
      for (int32_t j = 1; j <= k; ++j) {
        const double step = static_cast<double>(p - q) / (k + 1);
        positions.push_back(q + static_cast<int32_t>(step * j + 0.5));
      }
    }
    positions.push_back(p);
  }
  if (positions.size() > static_cast<size_t>(CharCandidates::kMaxPositions)) {
    positions.resize(CharCandidates::kMaxPositions);
  }
  return positions;
}

void CardHolderNameRecognizer::ComputeCharConf() {
  for (size_t i = 0; i < candidates_.size(); ++i) {
    CharCandidates& c = candidates_[i];
    const FittedLine& line = lines_[i];
    // Clears the rows past the last position too, so unused ones hold zeros.
    for (auto& row : c.values) std::fill(std::begin(row), std::end(row), 0.0f);
    for (size_t j = 0; j < c.positions.size(); ++j) {
      const std::vector<float>& probabilities = line.value_rows[c.positions[j]];
      std::copy(probabilities.begin(), probabilities.end(), c.values[j]);
    }
  }
}

// Raises each probability to the power sigmoid_alpha_, renormalizes, and keeps the logarithm. With
// alpha 2, classes at 0.8 and 0.2 become 0.64 / 0.68 = 0.94 and 0.06. It overwrites c.values in
// place, so it must run exactly once after ComputeCharConf.
bool CardHolderNameRecognizer::PrepareCandidates() {
  // Each run replaces the values of every line; those of a longer earlier
  // run must not linger behind the current positions.
  for (auto& entry : line_values_) entry.clear();
  for (auto& entry : line_orders_) entry.clear();
  bool any = false;
  // Lines beyond the configured number of best lines get no values or orders, though they remain
  // in candidates_.
  const size_t lines = std::min(candidates_.size(), line_values_.size());
  for (size_t i = 0; i < lines; ++i) {
    CharCandidates& c = candidates_[i];
    c.best_labels.clear();
    c.best_values.clear();
    c.sum = 0;
    for (size_t j = 0; j < c.positions.size(); ++j) {
      std::vector<float> v(kNameAlphabetSize);
      float m = -FLT_MAX;
      for (int32_t k = 0; k < kNameAlphabetSize; ++k) {
        // A probability of 0 would give minus infinity and, weighted, NaN
        // scores; the smallest normal float stands in for it.
        const float probability = std::max(c.values[j][k], FLT_MIN);
        v[k] = sigmoid_alpha_ * std::log(probability);
        m = std::max(m, v[k]);
      }
      float total = 0;
      for (int32_t k = 0; k < kNameAlphabetSize; ++k) total += std::exp(v[k] - m);
      const float log_total = std::log(total);
      for (int32_t k = 0; k < kNameAlphabetSize; ++k) {
        v[k] = v[k] - m - log_total;
        c.values[j][k] = v[k];
      }
      std::vector<int32_t> order = ArgSortDescending(v);
      c.best_labels.push_back(order[0]);
      c.best_values.push_back(v[order[0]]);
      // Sums the best log-probability of each position, which is the score of reading the line
      // greedily without a language model.
      c.sum += v[order[0]];
      // Moved only now, since the best label and value above are read from both vectors.
      line_values_[i].push_back(std::move(v));
      line_orders_[i].push_back(std::move(order));
      any = true;
    }
  }
  return any;
}

bool CardHolderNameRecognizer::Decode() {
  NameHypothesis hypothesis;
  if (!RecognizeNameWithLM(line_values_, line_orders_, candidates_, &best_line_index_,
                           &hypothesis)) {
    return false;
  }
  std::string text = hypothesis.recognized_name;
  const int32_t end = FindNameEnd(text, ' ');
  // `end` is the index of the last character kept, so 10 keeps 11 characters. A negative index
  // gives an empty text, which the length check below rejects.
  text.resize(std::min(text.size(), static_cast<size_t>(std::max(end + 1, 0))));
  text = CollapseBlankRuns(text);
  if (text.size() < kMinNameLength) return false;
  hypothesis.recognized_name = text;
  // With an expected name, matched_name keeps the text as read and recognized_name takes the
  // corrected one: "KALO MERID" against "KALO MERIDE" reports the latter as recognized. Without
  // one, match_code and matched_name are left as the search returned them.
  if (!expected_name_.empty()) {
    std::string corrected = text;
    hypothesis.match_code = MatchToExpectedName(text, expected_name_, &corrected);
    hypothesis.matched_name = text;
    hypothesis.recognized_name = corrected;
  }
  // Stored before scoring because the mean and minimum confidences are asked of result_. With
  // weights 1, 1 and 0.5 and bias 2, a mean of -0.1, a minimum of -0.15 and a decoding score of -1
  // give 1.25.
  result_->SetNameHypothesis(hypothesis);
  result_->name_score = confidence_weight_mean_all_chars_ * result_->GetMeanCharConfidence() +
                        confidence_weight_min_non_space_chars_ * result_->GetMinCharConfidence() +
                        confidence_weight_decoding_score_ * hypothesis.decoding_score +
                        confidence_bias_;
  return true;
}

}  // namespace research_vision
