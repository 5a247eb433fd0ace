// The printed layouts of an expiration date and their fit along one text
// line: three formats (MM/YY, MM/DD/YY, MM.YY) over a grid of character
// pitches and translations, scored by the digit and separator confidences
// sampled along the line. Cell positions are in character pitches.
#ifndef CARDLENS_OCR_RESEARCH_VISION_DATE_MODELS_H_
#define CARDLENS_OCR_RESEARCH_VISION_DATE_MODELS_H_

#include <cstdint>
#include <vector>

namespace research_vision {

struct FittedLine;
struct ModelParams;

class DateModels {
 public:
  static constexpr int32_t kNumFormats = 3;
  static constexpr int32_t kMaxDigits = 6;
  static constexpr int32_t kMaxSeparators = 2;
  // Grid points beyond which a model's scale and translation ranges are
  // taken as broken.
  static constexpr int64_t kMaxGridPoints = int64_t{1} << 22;

  explicit DateModels(const ModelParams& params);

  // True when the scale and translation grids are finite, ascending and of
  // bounded size, and the column step is positive.
  bool IsValid() const { return valid_; }

  // Finds the best and second-best (format, scale, translation) over n
  // digit confidences and two separator rows of n values (`separators`
  // holds row 0 then row 1). Returns false, leaving both fits empty, when
  // the grid cannot cover the n sampled columns.
  bool FitTopTwoDates(const float* digits, const float* separators, int32_t n);

  // Grid cells of the digits ('d') or separators ('s') of `format` along
  // `line`: column = rnd(translation + cell x scale) + first_column, row =
  // the rounded line value there (-1 where the line has no finite value).
  void GetCellPositions(const FittedLine& line, int32_t first_column, char kind, int32_t format,
                        float scale, float translation, int32_t* columns, int32_t* rows) const;

  int32_t GetFitFormat(int32_t fit) const { return fit_format_[fit]; }
  float GetFitScore(int32_t fit) const { return fit_score_[fit]; }
  float GetFitScale(int32_t fit) const { return fit_scale_[fit]; }
  float GetFitTranslation(int32_t fit) const { return fit_translation_[fit]; }

  static char GetSeparatorChar(int32_t format);
  // The separator confidence row (0 '.', 1 '/') the format is scored with.
  static int32_t GetSeparatorClass(int32_t format);
  static int32_t GetNumDigits(int32_t format);
  static int32_t GetNumSeparators(int32_t format);

  int32_t step() const { return step_; }
  int32_t window_cols() const { return window_cols_; }
  int32_t window_rows() const { return window_rows_; }
  int32_t scale_count() const { return scale_count_; }
  int32_t translation_count() const { return translation_count_; }

 private:
  // The best score strictly above 0 (first on ties) as fit `fit`, and the
  // clearing of its neighbourhood in its format's plane.
  void TakeBestFit(int32_t fit);

  int32_t step_;
  int32_t window_cols_;  // kept with the model; the fit does not use them
  int32_t window_rows_;
  float min_scale_, max_scale_, scale_step_;
  float min_translation_, max_translation_, translation_step_;
  int32_t neighbor_scale_;
  int32_t neighbor_translation_;
  int32_t scale_count_ = 0;
  int32_t translation_count_ = 0;
  bool valid_ = false;
  int32_t fit_format_[2] = {-1, -1};
  float fit_scale_[2] = {0, 0};
  float fit_translation_[2] = {0, 0};
  float fit_score_[2] = {0, 0};
  // Scores by (format, scale index, translation index); -1 where not fitted.
  std::vector<float> scores_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_DATE_MODELS_H_
