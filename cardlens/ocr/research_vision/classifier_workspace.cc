/*
 * Allocates the buffers one window needs, once, from the feature dimension, the cell count and the
 * model's parameters, and zeroes the histogram and energy buffers on request so the workspace can
 * be reused.
 */
#include "ocr/research_vision/classifier_workspace.h"

#include <algorithm>
#include <cstring>

#include "ocr/research_vision/model_bundle.h"

namespace research_vision {
namespace {

size_t Length(int64_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

}  // namespace

ClassifierWorkspace::ClassifierWorkspace(int32_t feature_dim, int32_t num_cells,
                                         const ModelBundle& bundle) {
  const ModelParams& p = bundle.params();
  feature_dim_ = std::max(feature_dim, 0);
  num_classes_ = std::max(p.num_classes, 0);
  num_cells_ = std::max(num_cells, 0);
  // Computed in 64 bits and capped, so large counts cannot wrap in the cast. With 4 cells and 2
  // orientations there are 4 bins per cell and 16 values.
  const int64_t bins = 2 * int64_t{std::max(p.num_orientations, 0)};
  histogram_length_ = static_cast<int32_t>(std::min<int64_t>(num_cells_ * bins, INT32_MAX));
  bottleneck_length_ = std::max(p.dim_bottleneck, 0);
  // Both stages share one hidden buffer, so it takes the longer length; the third counts only when
  // that stage is on.
  const int32_t third = p.using_3rd_layer_classification != 0 ? p.dim_hidden_3rd : 0;
  hidden_length_ = std::max({p.dim_hidden_2nd, third, 0});
  features_ = AlignedFloatCalloc(Length(feature_dim_));
  histograms_ = AlignedFloatCalloc(Length(histogram_length_));
  energies_ = AlignedFloatCalloc(Length(num_cells_));
  block_factors_ = AlignedFloatCalloc(5 * Length(num_cells_));
  bottleneck_ = AlignedFloatCalloc(Length(bottleneck_length_));
  scaled_inputs_ = AlignedFloatCalloc(Length(bottleneck_length_));
  hidden_ = AlignedFloatCalloc(Length(hidden_length_));
  scores_ = AlignedFloatCalloc(Length(num_classes_));
}

void ClassifierWorkspace::ClearHistograms() {
  std::memset(histograms_.get(), 0, Length(histogram_length_) * sizeof(float));
}

void ClassifierWorkspace::ClearEnergies() {
  std::memset(energies_.get(), 0, Length(num_cells_) * sizeof(float));
}

}  // namespace research_vision
