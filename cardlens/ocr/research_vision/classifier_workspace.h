// Scratch buffers shared by the HoG extractor and the character classifier
// for one window; one workspace serves the whole window loop of a recognizer.
#ifndef CARDLENS_OCR_RESEARCH_VISION_CLASSIFIER_WORKSPACE_H_
#define CARDLENS_OCR_RESEARCH_VISION_CLASSIFIER_WORKSPACE_H_

#include <cstdint>

#include "ocr/research_vision/aligned_memory.h"

namespace research_vision {

class ModelBundle;

class ClassifierWorkspace {
 public:
  // Sized by the feature dimension, the HoG cell count and the model's
  // orientation, class, bottleneck and hidden counts (negative counts give
  // empty buffers; the recognizer rejects such models before use).
  ClassifierWorkspace(int32_t feature_dim, int32_t num_cells, const ModelBundle& bundle);

  void ClearHistograms();
  void ClearEnergies();

  float* GetFeatures() { return features_.get(); }
  float* GetHistograms() { return histograms_.get(); }
  float* GetEnergies() { return energies_.get(); }
  // Scratch of the HoG normalisation: 5 x num_cells values.
  float* GetBlockFactors() { return block_factors_.get(); }
  float* GetBottleneck() { return bottleneck_.get(); }
  // Scratch of the hidden layer's inputs scaled by a bit-packed layer's
  // magnitude: bottleneck_length values.
  float* GetScaledInputs() { return scaled_inputs_.get(); }
  float* GetHidden() { return hidden_.get(); }
  float* GetScores() { return scores_.get(); }
  const float* GetScores() const { return scores_.get(); }

  int32_t feature_dim() const { return feature_dim_; }
  int32_t num_classes() const { return num_classes_; }
  int32_t histogram_length() const { return histogram_length_; }
  int32_t num_cells() const { return num_cells_; }
  int32_t bottleneck_length() const { return bottleneck_length_; }
  int32_t hidden_length() const { return hidden_length_; }

 private:
  int32_t feature_dim_;
  int32_t num_classes_;
  int32_t histogram_length_;
  int32_t num_cells_;
  int32_t bottleneck_length_;
  int32_t hidden_length_;
  AlignedFloatArray features_;
  AlignedFloatArray histograms_;
  AlignedFloatArray energies_;
  AlignedFloatArray block_factors_;
  AlignedFloatArray bottleneck_;
  AlignedFloatArray scaled_inputs_;
  AlignedFloatArray hidden_;
  AlignedFloatArray scores_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_CLASSIFIER_WORKSPACE_H_
