// Histogram-of-oriented-gradients features of one classifier window over a
// planar, column-major field image. Gradients are computed once per image
// into two interior planes ((rows-2) x (cols-2), column-major), and from them
// each pixel's vote for its two orientation bins; each window then reads its
// part of the votes.
#ifndef CARDLENS_OCR_RESEARCH_VISION_HOG_EXTRACTOR_H_
#define CARDLENS_OCR_RESEARCH_VISION_HOG_EXTRACTOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ocr/research_vision/plane_dims.h"

namespace research_vision {

class ClassifierWorkspace;
class ModelBundle;

class HogExtractor {
 public:
  // One interior pixel's gradient magnitude split between the two
  // orientation bins around its bin value, with each bin's offset in a
  // histogram (bin x cell count). From ComputeGradients' planes the weights
  // are finite and not negative, which the window sums rely on.
  struct GradientVote {
    float near_weight;
    float far_weight;
    int32_t near_offset;
    int32_t far_offset;
  };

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

  // The votes of `count` pixels of the bin-value and magnitude planes (as
  // ComputeGradients fills them).
  void ComputeVotes(const float* bins, const float* magnitudes, size_t count,
                    GradientVote* votes) const;

  // The feature vector of the window whose top-left interior position is
  // column x0, row y0, into the workspace's feature buffer: from the votes
  // of the whole interior, or (slower, for tools) from the two planes.
  void ComputeWindowFeatures(int32_t x0, int32_t y0, const GradientVote* votes,
                             ClassifierWorkspace* workspace) const;
  void ComputeWindowFeatures(int32_t x0, int32_t y0, const float* bins, const float* magnitudes,
                             ClassifierWorkspace* workspace) const;
  // The same for `count` windows (x0s[w], y0s[w]) into workspaces[w], up to
  // kWindowsAtOnce of them side by side.
  static constexpr int32_t kWindowsAtOnce = 4;
  void ComputeWindowFeatures(const int32_t* x0s, const int32_t* y0s, int32_t count,
                             const GradientVote* votes,
                             ClassifierWorkspace* const* workspaces) const;

  // Adds the window's votes to `histograms` (bin-major: bin x cells + cell).
  void ComputeCellHistograms(int32_t x0, int32_t y0, const GradientVote* votes,
                             float* histograms) const;
  void ComputeCellHistograms(int32_t x0, int32_t y0, const float* bins, const float* magnitudes,
                             float* histograms) const;
  // From cell histograms to features; `energies` (cleared) holds
  // GetNumCells() values, `block_factors` (scratch) five times as many.
  void NormalizeCells(const float* histograms, float* energies, float* block_factors,
                      float* features) const;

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
  // A window column's or row's nonzero weight for one cell of the window.
  struct CellShare {
    int32_t cell;  // cell column or row
    float weight;
  };
  // A window pixel's nonzero spatial weight for one cell.
  struct PixelShare {
    int32_t cell;  // cell column x cells_y_ + cell row
    float spatial;
  };
  // A window pixel's spatial weights for two cells of one cell column, the
  // cells `cell` and `cell` + 1 (one block of two cell rows), twice: both
  // histogram values of a bin are updated in one 64-bit step, near and far
  // bin side by side. A cell of the block that the pixel does not reach gets
  // weight 0, which adds +0 to a sum of non-negative terms and so changes
  // none of its bits.
  struct PairWeights {
    float spatial[4];
  };
  // The pixels of a window that reach one pair of cells (one cell column,
  // one block of two cell rows), as a rectangle of window columns and rows
  // with one PairWeights each, column-major. A tile alone updates its cells'
  // values, in the window's pixel order, so tiles can go one after another.
  struct PairTile {
    int32_t cell;  // cell column x cells_y_ + the upper cell row
    int32_t first_column;
    int32_t columns;
    int32_t first_row;
    int32_t rows;
    int32_t first_weight;  // index of the tile's first pixel in tile_weights_
  };

  // The votes of the B windows whose top-left votes are firsts[w] (columns
  // `column_stride` votes apart) into histograms[w].
  template <int B>
  void AccumulateWindows(const GradientVote* const* firsts, size_t column_stride,
                         float* const* histograms) const;

#if defined(__SSE2__)
  // AccumulateWindows with the votes of a pixel added to two cells at a
  // time, tile by tile (PairTile): every pixel of a tile makes exactly one
  // update, so the loops have no per-pixel trip counts to mispredict.
  template <int B>
  void AccumulateTiles(const GradientVote* const* firsts, size_t column_stride,
                       float* const* histograms) const;
  // Groups the pair weights of every window pixel into pair_tiles_.
  void BuildPairTiles(const std::vector<std::vector<CellShare>>& column_shares,
                      const std::vector<std::vector<CellShare>>& row_shares);
#endif
  // A pixel's bin value (its orientation, in bins, plus 0.5) from its two
  // differences (integers of magnitude at most 255, not both zero), through
  // bin_memo_.
  float BinValue(float dx, float dy, float bin_factor) const;
  // AccumulateWindows or AccumulateTiles, whichever the machine has.
  template <int B>
  void Accumulate(const GradientVote* const* firsts, size_t column_stride,
                  float* const* histograms) const;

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
  // The CPU has AVX: the normalisation takes eight cells at a time.
  bool use_avx_ = false;
  // The bin values of recently seen difference pairs, direct-mapped: a field
  // has a few thousand distinct pairs among tens of thousands of pixels, and
  // the arc tangent is most of a pixel's cost. An entry holds the value
  // computed for its key ((dx + 255) x 511 + dy + 255; -1 for none), so a
  // hit gives the very bits of computing it again. Written by the const
  // ComputeGradients: one extractor serves one thread at a time, as the
  // recognizer that owns it does.
  struct BinMemo {
    int32_t key;
    float value;
  };
  static constexpr int kBinMemoBits = 13;
  mutable std::vector<BinMemo> bin_memo_;
  std::vector<CellSplit> column_split_;
  std::vector<CellSplit> row_split_;
  // The shares of window pixel p (column-major) are pixel_shares_[k] for
  // share_begin_[p] <= k < share_begin_[p + 1]. Invariant: every share's
  // cell lies inside the window and its weight is not zero.
  std::vector<PixelShare> pixel_shares_;
  std::vector<int32_t> share_begin_;
  // Invariant: the tiles' cell pairs lie inside the window, each in one cell
  // column and in the block of cell rows that starts at an even row (or the
  // last two rows); a tile's rectangle lies inside the window and holds
  // columns x rows weights from first_weight on; the weights are finite and
  // not negative, and the nonzero ones are those of pixel_shares_.
  std::vector<PairTile> pair_tiles_;
  std::vector<PairWeights> tile_weights_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_HOG_EXTRACTOR_H_
