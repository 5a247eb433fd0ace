// Two-stage character classifier on a HoG vector: L2 normalisation, an
// optional foreground gate, a PCA bottleneck, random Fourier features (or a
// rectified layer for name models) and a linear output layer. Stage 3 is an
// optional second set of layers used when characters are re-read.
#ifndef CARDLENS_OCR_RESEARCH_VISION_CHAR_CLASSIFIER_H_
#define CARDLENS_OCR_RESEARCH_VISION_CHAR_CLASSIFIER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/cpu_capabilities.h"
#include "ocr/research_vision/sign_rows.h"

namespace research_vision {

class ClassifierWorkspace;
class ModelBundle;

class CharClassifier {
 public:
  // Stage 3 of a non-name model scores the ten digits only; other classes get this.
  static constexpr float kUnscoredClass = -1.0f;
  static constexpr int32_t kStage3DigitClasses = 10;

  // Loads the layers from the bundle (whose parameters are parsed). When a
  // dimension is not positive or an array is missing or short, IsValid() is
  // false and the classifier must not be used.
  CharClassifier(int32_t feature_dim, ModelBundle* bundle);

  bool IsValid() const { return valid_; }

  // Classifies the features in the workspace (normalised in place). Returns 1
  // when class scores were written to the workspace's score buffer, 0 when
  // the foreground gate rejected the window. A stage other than 2 or 3 ends
  // the process with exit status -1.
  int Classify(ClassifierWorkspace* workspace, bool gate, int stage) const;
  // Windows ClassifyBatch gates together, and how many of those the gate
  // lets through go through the layers side by side.
  static constexpr int kMaxBatch = 8;
  static constexpr int kLayerGroup = 4;
  // results[k] = Classify(workspaces[k], gate, stage) for k < count, with the
  // same bits in every workspace; the layers' weights are read once for up to
  // kLayerGroup windows that passed the gate.
  void ClassifyBatch(ClassifierWorkspace* const* workspaces, int count, bool gate, int stage,
                     int* results) const;
  // ClassifyBatch in two steps, so that a caller can gather the windows that
  // pass the gate into full layer groups: the features normalised in place
  // and gated (passed[k] = 1 when window k goes on, as ClassifyBatch's
  // result), then the layers of `stage` for windows that passed (scores into
  // each workspace). Each window gets the bits of Classify alone. A caller
  // that reads only the first `classes` scores may ask for those; the
  // others are kUnscoredClass.
  void NormalizeAndGate(ClassifierWorkspace* const* workspaces, int count, bool gate,
                        int* passed) const;
  void ClassifyNormalized(ClassifierWorkspace* const* workspaces, int count, int stage,
                          int32_t classes = INT32_MAX) const;

  int32_t GetNumClasses() const { return num_classes_; }
  bool UsesBottleneck() const { return projects_; }

 private:
  struct Stage {
    const float* hidden_weights = nullptr;
    const float* hidden_bias = nullptr;
    const float* output_weights = nullptr;
    const float* output_bias = nullptr;
    const float* bottleneck = nullptr;
    const float* mean = nullptr;
    int32_t hidden_length = 0;
    int32_t output_rows = 0;
    // IsFlushProof of each weight matrix, found once when it is loaded.
    bool bottleneck_flush_proof = false;
    bool hidden_flush_proof = false;
    bool output_flush_proof = false;
    // The weight matrices in the plain AVX kernel's row-pair layout
    // (PairRowsForAvx), made once when loaded where that kernel runs; null
    // elsewhere.
    const float* bottleneck_pairs = nullptr;
    const float* hidden_pairs = nullptr;
    const float* output_pairs = nullptr;
    // The hidden weights as signs of one magnitude when they are bit-packed
    // (the same values as hidden_weights, which the kernels without a sign
    // form read); null otherwise. Where it is set, hidden_pairs is null: the
    // plain AVX kernel reads the signs.
    std::unique_ptr<SignRows> hidden_signs;
  };

  // A stage other than 2 or 3 ends the process with exit status -1.
  void CheckStage(int stage) const;
  // NormalizeAndGate for up to kMaxBatch windows.
  void NormalizeAndGateRun(ClassifierWorkspace* const* workspaces, int count, bool gate,
                           int* passed) const;
  bool LoadHidden(ModelBundle* bundle, const char* bias_request, const char* weights_request,
                  int32_t hidden_length, Stage* stage);
  bool LoadProjection(ModelBundle* bundle, const char* weights_request, Stage* stage);
  bool LoadOutput(ModelBundle* bundle, const char* weights_request, const char* bias_request,
                  int32_t rows, Stage* stage);
  // The mean, projection and stage of up to kLayerGroup windows whose
  // normalised features are inputs[k] (of workspaces[k], k < count).
  void RunLayers(const Stage& layers, float* const* inputs, ClassifierWorkspace* const* workspaces,
                 int count, bool third, int32_t classes) const;
  // inputs[k] belongs to workspaces[k], k < count.
  void RunStage(const Stage& stage, const float* const* inputs,
                ClassifierWorkspace* const* workspaces, int count, bool third,
                int32_t classes) const;

  // The row-pair copy of `rows` (count x n) when the plain AVX kernel will
  // read it, else null; the classifier keeps the copy.
  const float* PairRows(const float* rows, int64_t n, int64_t count);

  Stage second_;
  Stage third_;
  std::vector<AlignedFloatArray> paired_rows_;
  const float* foreground_weights_ = nullptr;
  bool foreground_flush_proof_ = false;  // IsFlushProof of the gate's weights
  int32_t num_classes_ = 0;
  bool projects_ = false;
  int32_t using_bitpacked_hidden_weights_ = 0;
  bool third_stage_ = false;
  int32_t feature_dim_ = 0;
  int32_t dim_bottleneck_ = 0;
  int32_t dim_hidden_2nd_ = 0;
  int32_t dim_hidden_3rd_ = 0;
  float foreground_thresh_ = 0;
  bool name_model_ = false;
  CpuCapabilities capabilities_;
  bool valid_ = false;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_CHAR_CLASSIFIER_H_
