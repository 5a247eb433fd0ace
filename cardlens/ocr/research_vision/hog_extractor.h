// Histogram-of-oriented-gradients features of one classifier window over a
// planar, column-major field image. Gradients are computed once per image
// into two interior planes ((rows-2) x (cols-2), column-major); each window
// then reads its part of them.
#ifndef CARDLENS_OCR_RESEARCH_VISION_HOG_EXTRACTOR_H_
#define CARDLENS_OCR_RESEARCH_VISION_HOG_EXTRACTOR_H_

#include <cstdint>
#include <vector>

#include "ocr/research_vision/plane_dims.h"

namespace research_vision {

class ClassifierWorkspace;
class ModelBundle;

class HogExtractor {
 public:
  // Weight of the four texture features of a cell.
  static constexpr float kTextureFactor = 0.2357f;
  // Normalised bin values are clipped here.
  static constexpr float kClip = 0.2f;

  // The model must have positive cell size, orientations and window size,
  // and at least 2 cells in each direction (the recognizer checks this).
  HogExtractor(const PlaneDims& dims, const ModelBundle& bundle);

  void SetImage(const uint8_t* image) { image_ = image; }

  // Fills the interior bin-value and magnitude planes.
  void ComputeGradients(float* bins, float* magnitudes) const;

  // The feature vector of the window whose top-left interior position is
  // column x0, row y0, into the workspace's feature buffer.
  void ComputeWindowFeatures(int32_t x0, int32_t y0, const float* bins, const float* magnitudes,
                             ClassifierWorkspace* workspace) const;

  void ComputeCellHistograms(int32_t x0, int32_t y0, const float* bins, const float* magnitudes,
                             float* histograms) const;
  void NormalizeCells(const float* histograms, float* energies, float* features) const;

  int32_t GetStepX() const { return step_x_; }
  int32_t GetStepY() const { return step_y_; }
  int32_t GetWindowWidth() const { return window_width_; }
  int32_t GetWindowHeight() const { return window_height_; }
  int32_t GetNumCells() const { return cells_x_ * cells_y_; }
  int32_t GetFeatureDim() const { return feature_dim_; }
  int32_t GetCellsX() const { return cells_x_; }
  int32_t GetCellsY() const { return cells_y_; }

 private:
  // Cell index and weight of the far cell for one window column or row.
  struct CellSplit {
    int32_t cell;
    float weight;
  };

  const uint8_t* image_ = nullptr;
  int32_t rows_;
  int32_t cols_;
  int32_t channels_;
  int32_t num_orientations_;
  int32_t window_width_;
  int32_t window_height_;
  int32_t step_x_;
  int32_t step_y_;
  int32_t cell_size_;
  int32_t cells_x_;
  int32_t cells_y_;
  int32_t features_per_cell_;
  int32_t feature_dim_;
  float texture_factor_ = kTextureFactor;
  std::vector<CellSplit> column_split_;
  std::vector<CellSplit> row_split_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_HOG_EXTRACTOR_H_
