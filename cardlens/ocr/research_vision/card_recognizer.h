// Base of the card-number and expiration-date recognizers: owns the model,
// the HoG extractor, the classifier and its workspace, the sliding-window
// confidence matrix, the search for confident character positions and the
// RANSAC line fitter. A recognizer is built, run once on one field image and
// destroyed within one call.
#ifndef CARDLENS_OCR_RESEARCH_VISION_CARD_RECOGNIZER_H_
#define CARDLENS_OCR_RESEARCH_VISION_CARD_RECOGNIZER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/hog_extractor.h"
#include "ocr/research_vision/plane_dims.h"
#include "ocr/research_vision/recognition_result.h"

namespace research_vision {

class CharClassifier;
class ClassifierWorkspace;
class ModelBundle;
class RansacLineFitter;
struct FittedLine;

class CardRecognizer {
 public:
  static constexpr int32_t kMaxPositions = 19;
  // Results of FindTextLines, shared by the recognizers' own results.
  static constexpr int kTextLinesFound = 1;
  static constexpr int kTooFewPoints = -1;
  static constexpr int kNoTextLine = -2;

  // Takes over the bundle and parses its parameter entry `param_entry`. When
  // the bundle, its parameters or its arrays cannot drive a recognizer over a
  // field of `dims` (missing entries, short arrays, zero steps, cells or
  // windows, a window larger than the field, too few classes),
  // IsModelValid() is false and nothing is read from the model afterwards.
  CardRecognizer(std::unique_ptr<ModelBundle> bundle, const char* param_entry,
                 const PlaneDims& dims);
  virtual ~CardRecognizer();
  CardRecognizer(const CardRecognizer&) = delete;
  CardRecognizer& operator=(const CardRecognizer&) = delete;

  bool IsModelValid() const { return valid_; }
  RecognitionResult* GetResult() { return result_.get(); }

  // Classifies every window in stage 2 into the confidence matrix (K planes
  // of grid_cols x grid_rows, column-major); a window the gate rejects keeps
  // 0 in every class, and so does every window in the planes from
  // read_classes_ on. Needs the image's gradient planes.
  void ComputeConfidenceMatrix(bool gate);

  // Collects confident character positions of the (smoothed) confidence
  // matrix. Returns 1 when at least min_number_points_ransac were found.
  int FindPointsForLineFitting();

  int32_t grid_cols() const { return grid_cols_; }
  int32_t grid_rows() const { return grid_rows_; }
  int32_t num_classes() const { return num_classes_; }
  const float* confidence_matrix() const { return confidences_.get(); }
  float* mutable_confidence_matrix() { return confidences_.get(); }
  int32_t num_points() const { return num_points_; }
  const float* points() const { return points_.data(); }
  const float* point_weights() const { return point_weights_.data(); }

 protected:
  // Smooths the image in place, hands it to the extractor and computes the
  // gradient planes and votes.
  void PrepareImage(uint8_t* image);
  // The gradient planes and votes of the image handed to the extractor.
  void ComputeGradientVotes();
  // HoG features and classification of window (column i, row j); writes the
  // sigmoid confidences of classes 0 .. last_class - 1 into `matrix` and
  // returns true, or returns false when the gate rejected the window.
  bool ClassifyWindow(int32_t i, int32_t j, bool gate, int stage, int32_t last_class,
                      float* matrix);
  // ClassifyWindow on features already in `workspace`.
  bool ClassifyFeatures(int32_t i, int32_t j, bool gate, int stage, int32_t last_class,
                        ClassifierWorkspace* workspace, float* matrix);
  // The sigmoid confidences of the scores in `workspace` for window (i, j).
  void StoreScores(int32_t i, int32_t j, int32_t last_class, const ClassifierWorkspace& workspace,
                   float* matrix);
  // From the image's gradient planes to text lines: the confidence matrix
  // (with or without the gate), its raw copy in unsmoothed_, the smoothed
  // matrix, the confident points and the RANSAC fit. Returns
  // kTextLinesFound, kTooFewPoints or kNoTextLine.
  int FindTextLines(bool gate);
  // The points of `line` inside the matrix into line_samples_ (x, y pairs, x
  // counting up from the first one) and, at each, the largest smoothed
  // confidence of classes 0 .. last_class into line_profile_ (0 where the
  // gate rejected the window). Returns the point count, or 0 for a line of
  // fewer than min_line_length points.
  int32_t SampleLineProfile(const FittedLine& line, int32_t last_class);

  // The cells a character's re-read looks at: fine_grained_char_search_range_
  // cells each way around (column, row), clipped to the grid (empty when the
  // centre lies wholly outside).
  struct CellWindow {
    int32_t first_column, last_column, first_row, last_row;
  };
  CellWindow SearchWindow(int32_t column, int32_t row) const;
  // Whether the re-read classifies cell (i, j) again: every cell with stage
  // 3; else those the gate rejected, which were never scored.
  bool NeedsReread(int32_t i, int32_t j) const {
    return third_stage_ || !(unsmoothed_[MatrixIndex(0, i, j)] > 0.0f);
  }
  // Mean of the largest floor(n / 2) + 1 of the n values of plane k of
  // unsmoothed_ in `window`; 0 for an empty window.
  float TopValuesMean(int32_t k, const CellWindow& window);
  size_t MatrixIndex(int32_t k, int32_t i, int32_t j) const {
    return (static_cast<size_t>(k) * grid_cols_ + i) * grid_rows_ + j;
  }
  const ModelBundle& bundle() const { return *bundle_; }

  uint8_t* image_ = nullptr;
  float sigma_image_ = 0;
  float sigma_conf_ = 0;
  float sigmoid_alpha_ = 0;
  PlaneDims dims_;
  int32_t step_x_ = 0;
  int32_t step_y_ = 0;
  int32_t grid_cols_ = 0;  // A: window columns
  int32_t grid_rows_ = 0;  // Dn: window rows
  AlignedFloatArray confidences_;
  int32_t num_confidences_ = 0;
  PlaneDims matrix_dims_;
  std::unique_ptr<HogExtractor> hog_;
  std::unique_ptr<CharClassifier> classifier_;
  int32_t num_classes_ = 0;
  // The classes the recognizer reads from the confidence matrix, from class
  // 0 on (at most num_classes_): the others are neither scored nor smoothed.
  int32_t read_classes_ = 0;
  std::unique_ptr<ModelBundle> bundle_;
  std::unique_ptr<RansacLineFitter> fitter_;
  bool gate_ = true;
  bool third_stage_ = false;
  bool soft_max_ = false;
  std::unique_ptr<RecognitionResult> result_;
  AlignedFloatArray smoothing_scratch_;
  AlignedFloatArray bins_;
  AlignedFloatArray magnitudes_;
  std::vector<HogExtractor::GradientVote> votes_;  // one per interior pixel
  std::unique_ptr<ClassifierWorkspace> workspace_;
  // The windows whose features ComputeConfidenceMatrix computes side by side
  // (a run of CharClassifier::kMaxBatch), beside those waiting for a full
  // layer group (fewer than CharClassifier::kLayerGroup).
  static constexpr int32_t kWindowWorkspaces = 12;
  std::vector<std::unique_ptr<ClassifierWorkspace>> window_workspaces_;
  AlignedFloatArray matrix_scratch_;
  AlignedFloatArray column_maxima_;
  std::vector<int32_t> column_max_rows_;
  int32_t local_max_suppr_range_x_ransac_ = 0;
  float low_points_confidence_ransac_ = 0;
  float high_points_confidence_ransac_ = 0;
  int32_t using_aux_points_ransac_ = 0;
  int32_t preferred_number_points_ransac_ = 0;
  int32_t min_number_points_ransac_ = 0;
  int32_t min_line_length_ = 0;
  int32_t num_points_ = 0;
  std::vector<float> points_;  // x, y pairs in window-grid units
  std::vector<float> point_weights_;
  AlignedFloatArray unsmoothed_;
  int32_t fine_grained_char_search_range_ = 0;
  // Scratch of SampleLineProfile (grid_cols_ points) and TopValuesMean.
  std::vector<int32_t> line_samples_;
  std::vector<float> line_profile_;
  std::vector<float> window_values_;

 private:
  bool Build(const char* param_entry);
  // Auxiliary list of the point search, strongest first.
  std::vector<float> aux_points_;
  std::vector<float> aux_weights_;
  bool valid_ = false;
};

// Confidence of a class score: 1 / (exp(-score * alpha) + 1).
float ScoreToConfidence(float score, float alpha);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_CARD_RECOGNIZER_H_
