/*
 * Loads the weights of a small two-stage character classifier from a model bundle and scores
 * windows of HoG features with it. Loading runs once, in the constructor, which checks lengths,
 * fetches each array and prepares faster layouts of the weight matrices; scoring then only reads
 * these members and keeps its per-window data in the caller's workspaces. A window's features are
 * scaled to unit length, tested against a linear foreground gate, optionally projected to a
 * shorter bottleneck, and passed through one hidden layer and one output layer. Stages 2 and 3
 * share this path and differ only in their weights and in how many classes they score.
 */
#include "ocr/research_vision/char_classifier.h"

#include <cmath>
#include <cstddef>

#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/log_sink.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/numeric_kernels.h"

namespace research_vision {
namespace {

// Largest array a model may declare; anything larger is a broken model.
constexpr int64_t kMaxArrayValues = int64_t{1} << 28;

// Single dimensions pass this test before they are multiplied, so a product is at most 2^28 * 2^28
// = 2^56. That fits in int64_t, and the product can then be tested the same way without overflow.
bool ValidLength(int64_t n) { return n > 0 && n <= kMaxArrayValues; }

}  // namespace

// Loads in a fixed order and stops at the first failure, because ok guards each later step. The
// hidden layer of a stage has to come before its output layer, since LoadOutput sizes its matrix
// from the hidden_length that LoadHidden stores.
CharClassifier::CharClassifier(int32_t feature_dim, ModelBundle* bundle) {
  const ModelParams& p = bundle->params();
  num_classes_ = p.num_classes;
  feature_dim_ = feature_dim;
  dim_bottleneck_ = p.dim_bottleneck;
  dim_hidden_2nd_ = p.dim_hidden_2nd;
  dim_hidden_3rd_ = p.dim_hidden_3rd;
  // Only a bottleneck shorter than the features needs a projection. With a bottleneck of 40, 144
  // features are projected, 40 features go straight to the hidden layer, and 30 features are
  // refused further down.
  projects_ = feature_dim_ > dim_bottleneck_;
  using_bitpacked_hidden_weights_ = p.using_bitpacked_hidden_weights;
  third_stage_ = p.using_3rd_layer_classification != 0;
  foreground_thresh_ = p.foreground_thresh;
  name_model_ = p.is_name_classification;
  GetCpuCapabilities(&capabilities_);

  if (!ValidLength(feature_dim_) || !ValidLength(dim_bottleneck_) ||
      !ValidLength(dim_hidden_2nd_) || !ValidLength(num_classes_) ||
      (third_stage_ && !ValidLength(dim_hidden_3rd_))) {
    LogLine("Classifier dimensions out of range");
    return;
  }
  // Without a projection the stages read dim_bottleneck values of the
  // features directly, so the two lengths must agree.
  if (!projects_ && feature_dim_ != dim_bottleneck_) {
    LogLine("Feature dimension %d does not match bottleneck %d", feature_dim_, dim_bottleneck_);
    return;
  }
  // Stage 3 of a non-name model has exactly ten output rows.
  const int32_t third_rows = name_model_ ? num_classes_ : kStage3DigitClasses;
  // The mean's length follows from where RunLayers applies it: a name model adds it to the
  // projected bottleneck, the other models subtract it from the features before projecting.
  const int32_t offset_length = name_model_ ? dim_bottleneck_ : feature_dim_;
  bool ok = LoadHidden(bundle, "hidden_bias_2nd", "hidden_weights_2nd", dim_hidden_2nd_, &second_);
  if (ok && third_stage_) {
    ok = LoadHidden(bundle, "hidden_bias_3rd", "hidden_weights_3rd", dim_hidden_3rd_, &third_);
  }
  if (ok && projects_) {
    second_.mean = bundle->LoadFloatArray(offset_length, "mean_vector_2nd");
    ok = second_.mean != nullptr && LoadProjection(bundle, "bottleneck_weights_2nd", &second_);
  }
  ok = ok && LoadOutput(bundle, "output_weights_2nd", "output_bias_2nd", num_classes_, &second_);
  if (ok && third_stage_) {
    if (projects_) {
      third_.mean = bundle->LoadFloatArray(offset_length, "mean_vector_3rd");
      ok = third_.mean != nullptr &&
           LoadProjection(bundle, "bottleneck_weights_3rd", &third_);
    }
    ok = ok && LoadOutput(bundle, "output_weights_3rd", "output_bias_3rd", third_rows, &third_);
  }
  if (ok) {
    // The gate's weights are required even if callers never ask for gating, so a model without
    // them is not valid.
    foreground_weights_ = bundle->LoadFloatArray(feature_dim_, "svm_weights_foreground");
    ok = foreground_weights_ != nullptr;
    foreground_flush_proof_ =
        ok && IsFlushProof(foreground_weights_, static_cast<size_t>(feature_dim_));
  }
  valid_ = ok;
}

// Loads one stage's bias and its matrix of hidden_length rows by dim_bottleneck_ columns. The
// weights end up in one of two forms: sign rows with a common magnitude, or plain floats with an
// optional paired copy. RunStage chooses between them by whether hidden_signs is set.
bool CharClassifier::LoadHidden(ModelBundle* bundle, const char* bias_request,
                                const char* weights_request, int32_t hidden_length,
                                Stage* stage) {
  const int64_t weights = int64_t{dim_bottleneck_} * hidden_length;
  if (!ValidLength(weights)) return false;
  stage->hidden_length = hidden_length;
  stage->hidden_bias = bundle->LoadFloatArray(hidden_length, bias_request);
  if (stage->hidden_bias == nullptr) return false;
  // The float form is fetched for bit-packed models too: the sign kernel also takes it as an
  // argument, and it is what remains to work with when no valid sign rows can be built.
  stage->hidden_weights = using_bitpacked_hidden_weights_ == 1
                              ? bundle->LoadBitpackedArray(weights, weights_request)
                              : bundle->LoadFloatArray(weights, weights_request);
  if (stage->hidden_weights == nullptr) return false;
  float magnitude = 0.0f;
  const uint8_t* bits = using_bitpacked_hidden_weights_ == 1
                            ? bundle->FindBitpackedSigns(weights, weights_request, &magnitude)
                            : nullptr;
  if (bits != nullptr) {
    auto signs = std::make_unique<SignRows>(magnitude, bits, dim_bottleneck_, hidden_length);
    if (signs->IsValid()) {
      // Every weight is +-m, so the whole matrix is flush-proof when m is.
      const float m = signs->magnitude();
      stage->hidden_flush_proof = IsFlushProof(&m, 1);
      stage->hidden_signs = std::move(signs);
      // Returns without pairing the rows, as RunStage never looks at hidden_pairs once
      // hidden_signs is set.
      return true;
    }
  }
  stage->hidden_flush_proof = IsFlushProof(stage->hidden_weights, static_cast<size_t>(weights));
  stage->hidden_pairs = PairRows(stage->hidden_weights, dim_bottleneck_, hidden_length);
  return true;
}

// Makes a rearranged copy of a weight matrix for the AVX kernels. A null result is not an error:
// it means that no such copy applies here, and the kernels are still given the plain rows. The
// copies belong to paired_rows_, so the pointers kept in the stages are valid only as long as this
// object keeps that list.
const float* CharClassifier::PairRows(const float* rows, int64_t n, int64_t count) {
#if defined(__x86_64__) || defined(__i386__)
  if (!capabilities_.use_avx || capabilities_.use_neon) return nullptr;
  const size_t length = PairedRowsLength(static_cast<size_t>(n), static_cast<size_t>(count));
  if (length == 0) return nullptr;
  paired_rows_.push_back(AlignedFloatAlloc(length));
  PairRowsForAvx(rows, static_cast<size_t>(n), static_cast<size_t>(count),
                 paired_rows_.back().get());
  return paired_rows_.back().get();
#else
  return nullptr;
#endif
}

bool CharClassifier::LoadProjection(ModelBundle* bundle, const char* weights_request,
                                    Stage* stage) {
  const int64_t weights = int64_t{feature_dim_} * dim_bottleneck_;
  if (!ValidLength(weights)) return false;
  stage->bottleneck = bundle->LoadFloatArray(weights, weights_request);
  if (stage->bottleneck == nullptr) return false;
  stage->bottleneck_flush_proof = IsFlushProof(stage->bottleneck, static_cast<size_t>(weights));
  stage->bottleneck_pairs = PairRows(stage->bottleneck, feature_dim_, dim_bottleneck_);
  return true;
}

// Needs stage->hidden_length, so LoadHidden must have succeeded for the same stage. The row count
// is stored as well, because RunStage uses it to avoid reading past the last output row.
bool CharClassifier::LoadOutput(ModelBundle* bundle, const char* weights_request,
                                const char* bias_request, int32_t rows, Stage* stage) {
  const int64_t weights = int64_t{rows} * stage->hidden_length;
  if (!ValidLength(weights)) return false;
  stage->output_rows = rows;
  stage->output_weights = bundle->LoadFloatArray(weights, weights_request);
  if (stage->output_weights == nullptr) return false;
  stage->output_flush_proof = IsFlushProof(stage->output_weights, static_cast<size_t>(weights));
  stage->output_pairs = PairRows(stage->output_weights, stage->hidden_length, rows);
  stage->output_bias = bundle->LoadFloatArray(rows, bias_request);
  return stage->output_bias != nullptr;
}

// A batch of one: the address of the single pointer serves as the array of workspaces. Returns 1
// when the window was scored and 0 when the gate rejected it.
int CharClassifier::Classify(ClassifierWorkspace* workspace, bool gate, int stage) const {
  int result;
  ClassifyBatch(&workspace, 1, gate, stage, &result);
  return result;
}

namespace {

// Each window's sum of squares in its own order, K windows side by side so
// that their additions overlap.
template <int K>
void SumSquares(float* const* features, size_t d, float* sums) {
  float s[K];
  for (int k = 0; k < K; ++k) s[k] = 0.0f;
  for (size_t i = 0; i < d; ++i) {
    for (int k = 0; k < K; ++k) s[k] += features[k][i] * features[k][i];
  }
  for (int k = 0; k < K; ++k) sums[k] = s[k];
}

// Splits the count into runs of eight, four and one, so 15 windows go as 8 + 4 + 1 + 1 + 1. Float
// addition depends on order, and each window is summed from index 0 upwards in every run size, so
// the split does not change the order of its additions.
void SumSquares(float* const* features, int count, size_t d, float* sums) {
  int k = 0;
  for (; k + 8 <= count; k += 8) SumSquares<8>(features + k, d, sums + k);
  for (; k + 4 <= count; k += 4) SumSquares<4>(features + k, d, sums + k);
  for (; k < count; ++k) SumSquares<1>(features + k, d, sums + k);
}

}  // namespace

// Sets results[k] to 1 for a scored window and 0 for a rejected one. The scores in a rejected
// window's workspace are not written, so callers must check the result before reading them.
void CharClassifier::ClassifyBatch(ClassifierWorkspace* const* workspaces, int count, bool gate,
                                   int stage, int* results) const {
  CheckStage(stage);
  for (int first = 0; first < count; first += kMaxBatch) {
    const int group = count - first < kMaxBatch ? count - first : kMaxBatch;
    NormalizeAndGate(workspaces + first, group, gate, results + first);
    // The windows the gate lets through, in their order.
    ClassifierWorkspace* passed[kMaxBatch] = {};
    int m = 0;
    for (int k = 0; k < group; ++k) {
      // Packs the survivors together so the layers run without gaps. With results 1, 0, 1 the list
      // holds windows 0 and 2, and m is 2.
      if (results[first + k]) passed[m++] = workspaces[first + k];
    }
    ClassifyNormalized(passed, m, stage);
  }
}

void CharClassifier::CheckStage(int stage) const {
  if (stage != 2 && stage != 3) {
    LogLine("I only have 2nd and 3rd stage classifiers!");
    ExitOnModelError();
  }
}

// Cuts the windows into runs of at most kMaxBatch, the size of the fixed arrays in
// NormalizeAndGateRun. Features are normalized in place, for rejected windows too.
void CharClassifier::NormalizeAndGate(ClassifierWorkspace* const* workspaces, int count, bool gate,
                                      int* passed) const {
  for (int first = 0; first < count; first += kMaxBatch) {
    const int group = count - first < kMaxBatch ? count - first : kMaxBatch;
    NormalizeAndGateRun(workspaces + first, group, gate, passed + first);
  }
}

void CharClassifier::NormalizeAndGateRun(ClassifierWorkspace* const* workspaces, int count,
                                         bool gate, int* passed) const {
  if (count < 1) return;
  const size_t d = static_cast<size_t>(feature_dim_);
  float* features[kMaxBatch] = {};
  for (int k = 0; k < count; ++k) features[k] = workspaces[k]->GetFeatures();
  float sum_squares[kMaxBatch];
  SumSquares(features, count, d, sum_squares);
  for (int k = 0; k < count; ++k) {
    // An all-zero window stays as it is, since scaling it would divide by zero. Otherwise features
    // 3 and 4 have the sum 25, the factor 0.2 and become 0.6 and 0.8.
    if (sum_squares[k] != 0.0f) {
      const float inverse = 1.0f / std::sqrt(sum_squares[k]);
      for (size_t i = 0; i < d; ++i) features[k][i] *= inverse;
    }
  }
  float gate_scores[kMaxBatch] = {};
  if (gate) {
    // DotProduct of each window with the gate's weights, one row of them.
    float* score_out[kMaxBatch] = {};
    for (int k = 0; k < count; ++k) score_out[k] = gate_scores + k;
    DotProductRowsBatch(capabilities_, features, static_cast<size_t>(count), foreground_weights_,
                        d, 1, score_out, foreground_flush_proof_);
  }
  // The comparison is strict: a score equal to the threshold is rejected, and so is a NaN. Without
  // the gate every window passes.
  for (int k = 0; k < count; ++k) passed[k] = !gate || gate_scores[k] > foreground_thresh_;
}

// Expects features already normalized by NormalizeAndGate, and does not test the gate again. Stage
// 3 needs a model loaded with third_stage_, because third_ has no arrays otherwise. Classes from
// `classes` on receive kUnscoredClass.
void CharClassifier::ClassifyNormalized(ClassifierWorkspace* const* workspaces, int count,
                                        int stage, int32_t classes) const {
  CheckStage(stage);
  for (int first = 0; first < count; first += kLayerGroup) {
    const int group = count - first < kLayerGroup ? count - first : kLayerGroup;
    float* inputs[kLayerGroup] = {};
    for (int k = 0; k < group; ++k) inputs[k] = workspaces[first + k]->GetFeatures();
    const bool third = stage == 3;
    RunLayers(third ? third_ : second_, inputs, workspaces + first, group, third, classes);
  }
}

// Takes at most kMaxBatch windows, the size of its pointer arrays. Without a projection the
// features themselves are the hidden layer's input and no mean is applied.
void CharClassifier::RunLayers(const Stage& layers, float* const* inputs,
                               ClassifierWorkspace* const* workspaces, int m, bool third,
                               int32_t classes) const {
  if (!projects_) {
    RunStage(layers, inputs, workspaces, m, third, classes);
    return;
  }
  const size_t d = static_cast<size_t>(feature_dim_);
  if (!name_model_) {
    for (int k = 0; k < m; ++k) {
      // This overwrites the workspace's features. They must be filled and normalized again before
      // another pass, or a mean would be subtracted from values already shifted.
      for (size_t i = 0; i < d; ++i) inputs[k][i] -= layers.mean[i];
    }
  }
  float* bottlenecks[kMaxBatch] = {};
  for (int k = 0; k < m; ++k) bottlenecks[k] = workspaces[k]->GetBottleneck();
  DotProductRowsBatch(capabilities_, inputs, static_cast<size_t>(m), layers.bottleneck, d,
                      static_cast<size_t>(dim_bottleneck_), bottlenecks,
                      layers.bottleneck_flush_proof, layers.bottleneck_pairs);
  if (name_model_) {
    for (int k = 0; k < m; ++k) {
      for (int32_t j = 0; j < dim_bottleneck_; ++j) bottlenecks[k][j] += layers.mean[j];
    }
  }
  RunStage(layers, bottlenecks, workspaces, m, third, classes);
}

// Computes the hidden units, applies the activation and then the output scores for `count` windows
// at once. Inputs are only read here; results go to each workspace's own hidden and score buffers,
// so no workspace may appear twice in a batch.
void CharClassifier::RunStage(const Stage& stage, const float* const* inputs,
                              ClassifierWorkspace* const* workspaces, int count, bool third,
                              int32_t classes) const {
  const size_t inputs_length = static_cast<size_t>(dim_bottleneck_);
  const size_t hidden_length = static_cast<size_t>(stage.hidden_length);
  const size_t vectors = static_cast<size_t>(count);
  float* hidden[kMaxBatch] = {};
  float* scores[kMaxBatch] = {};
  for (int k = 0; k < count; ++k) {
    hidden[k] = workspaces[k]->GetHidden();
    scores[k] = workspaces[k]->GetScores();
  }
  // Each unit is bias + dot, as one addition (the order of its operands does
  // not change an IEEE sum).
  if (stage.hidden_signs != nullptr) {
    float* scaled[kMaxBatch] = {};
    for (int k = 0; k < count; ++k) scaled[k] = workspaces[k]->GetScaledInputs();
    DotProductSignRowsBatch(capabilities_, inputs, vectors, *stage.hidden_signs,
                            stage.hidden_weights, scaled, hidden, stage.hidden_flush_proof);
  } else {
    DotProductRowsBatch(capabilities_, inputs, vectors, stage.hidden_weights, inputs_length,
                        hidden_length, hidden, stage.hidden_flush_proof, stage.hidden_pairs);
  }
  for (int k = 0; k < count; ++k) {
    float* h = hidden[k];
    for (size_t i = 0; i < hidden_length; ++i) h[i] = stage.hidden_bias[i] + h[i];
    if (name_model_) {
      // Name models clamp negative units to zero, while the others take the cosine of the biased
      // sum. The weights are trained for one activation, so the two branches are not
      // interchangeable.
      for (size_t i = 0; i < hidden_length; ++i) h[i] = h[i] > 0.0f ? h[i] : 0.0f;
    } else {
      CosineInPlace(capabilities_, h, hidden_length);
    }
  }
  // Stage 3 of a non-name model scores only the ten digits.
  const int32_t computed = third && !name_model_ && num_classes_ > kStage3DigitClasses
                               ? kStage3DigitClasses
                               : num_classes_;
  // The smallest of three limits wins: the classes this stage computes, the rows its matrix has
  // and the caller's `classes`. With 11 classes in a non-name stage 3, computed is 10; a caller
  // asking for 5 gets 5, and a negative request gives 0. Each class depends only on its own output
  // row, so the leading rows can be computed alone.
  int32_t scored = computed < stage.output_rows ? computed : stage.output_rows;
  if (classes < scored) scored = classes < 0 ? 0 : classes;
  if (scored > 0) {
    DotProductRowsBatch(capabilities_, hidden, vectors, stage.output_weights, hidden_length,
                        static_cast<size_t>(scored), scores, stage.output_flush_proof,
                        stage.output_pairs);
  }
  for (int k = 0; k < count; ++k) {
    for (int32_t j = 0; j < scored; ++j) scores[k][j] = stage.output_bias[j] + scores[k][j];
    // Fills the rest up to num_classes_, so a reader of the whole score array does not meet values
    // left from an earlier window in the same workspace.
    for (int32_t j = scored; j < num_classes_; ++j) scores[k][j] = kUnscoredClass;
  }
}

}  // namespace research_vision
