// RANSAC search for the straight text lines through confident character
// positions, with a total-least-squares refit of each line found.
#ifndef CARDLENS_OCR_RESEARCH_VISION_RANSAC_LINE_FITTER_H_
#define CARDLENS_OCR_RESEARCH_VISION_RANSAC_LINE_FITTER_H_

#include <cstdint>
#include <vector>

namespace research_vision {

class ModelBundle;

struct FittedLine {
  // Filled by the cardholder-name recognizer; the line search leaves them empty.
  std::vector<int32_t> points;  // x, y pairs
  std::vector<float> values;
  std::vector<std::vector<float>> value_rows;
  // Two points of the line.
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  // y of the line at x; not finite for a vertical line.
  float EvaluateAt(int32_t x) const;
  // For x = 0 .. n, stores (x, y) with y the rounded line value when
  // 0 <= y <= limit; `out` has room for n + 1 pairs. Returns the pair count.
  // A vertical line samples no points.
  int32_t SamplePoints(int32_t* out, int32_t n, int32_t limit) const;
};

class RansacLineFitter {
 public:
  static constexpr int32_t kSampleSize = 2;

  // Reads the line-search parameters of the bundle (parsed); the number of
  // best lines is at least 1 (the recognizer checks the model).
  explicit RansacLineFitter(const ModelBundle& bundle);

  // Fits up to num_best_lines lines through n points (x, y pairs) with their
  // weights, drawing samples from lrand48. Returns 1 when a line was found.
  int Find2DLine(const float* points, int32_t n, const float* weights);

  int32_t GetNumLines() const { return num_lines_; }
  const FittedLine& GetLine(int32_t i) const { return lines_[i]; }
  // Summed weight of line i's inliers after thinning, and their number.
  float GetLineScore(int32_t i) const { return scores_[i]; }
  int32_t GetNumInliers(int32_t i) const { return inlier_counts_[i]; }

 private:
  float X(int32_t i) const { return points_[2 * i]; }
  float Y(int32_t i) const { return points_[2 * i + 1]; }
  // Returns false when a trial ran out of draws: the search ends with no line.
  bool Search();
  void Refit(int32_t line);

  float thresh_inlier_;
  float thresh_x_dist_;
  float thresh_line_generation_;
  int32_t num_best_lines_;
  int32_t num_lines_ = 0;
  int32_t num_trials_min_;
  int32_t num_trials_max_;
  int32_t max_data_trials_;
  std::vector<std::vector<int32_t>> inliers_;
  std::vector<int32_t> inlier_counts_;
  std::vector<FittedLine> lines_;
  std::vector<float> scores_;
  std::vector<int32_t> candidate_;
  const float* points_ = nullptr;
  const float* weights_ = nullptr;
  int32_t num_points_ = 0;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_RANSAC_LINE_FITTER_H_
