/*
 * Turns a CardNumModelDesign into a serialized model bundle. A caller sets the dimensions first,
 * then fills the weights, by hand or with FillRandomWeights, and passes the design to
 * BuildCardNumBundle. That function writes the parameter text and the arrays it refers to, in the
 * encoding the design's flags select. Text and arrays come from the same design and the same
 * entry-name constants, which is what keeps them consistent.
 */
#include "ocr/research_vision/testing/test_models.h"

#include <random>
#include <sstream>

#include "ocr/research_vision/model_bundle_writer.h"

namespace research_vision_testing {

using research_vision::EncodeBitpacked;
using research_vision::EncodeRawFloats;
using research_vision::ModelBundleWriter;
using research_vision::QuantizeFloats;

// These names are plain lookup keys. The dimensions inside them do not follow the design: a model
// with a bottleneck of 16 is still stored under the d-64 names, and the parameter text points to
// them.
const char* const kMeanEntry = "data_cardnum/hog_mean_2nd.char-s30x20.hog-s5-no9.dat";
const char* const kPcaEntry = "data_cardnum/pca_matrix_2nd.D-528.d-64.dat";
const char* const kHiddenBiasEntry = "data_cardnum/rffm-approx_bias_2nd.d-64.D-1024.dat";
const char* const kHiddenWeightsEntry =
    "data_cardnum/rffm-approx_matrix_2nd.bitpack.d-64.D-1024.dat";
const char* const kOutputWeightsEntry =
    "data_cardnum/svm_weights_2nd.n_class-11.rffm-approx.D-1024.dat";
const char* const kOutputBiasEntry = "data_cardnum/svm_bias_2nd.n_class-11.rffm-approx.D-1024.dat";
const char* const kForegroundEntry =
    "data_cardnum/svm_foreground_weights.char-s30x20.hog-s5-no9.dat";

namespace {

// CardNumParamText and BuildCardNumBundle both index this list by position, so a new order must be
// applied in both.
const char* const k3rdNames[] = {"data3/mean", "data3/pca", "data3/hidden_bias",
                                 "data3/hidden_weights", "data3/output_weights",
                                 "data3/output_bias"};

// Draws from the caller's generator and advances it, so the values of an array depend on all the
// draws made before it.
std::vector<float> Random(size_t n, std::mt19937* rng, float lo, float hi) {
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(n);
  for (float& x : v) x = dist(*rng);
  return v;
}

}  // namespace

// Cells across, times values per cell, times cells down. The defaults give (20 / 5) * (4 + 18) *
// (30 / 5) = 4 * 22 * 6 = 528. The divisions are integer, so pixels beyond the last whole cell do
// not count.
int CardNumModelDesign::FeatureDim() const {
  return (window_cols / cell_size) * (4 + 2 * num_orientations) * (window_rows / cell_size);
}

// Array sizes are read from the design at the time of the call, so dimensions must be set before
// it; changing them later leaves arrays of the wrong length. One generator serves all arrays in a
// fixed order, so moving a line changes the values of those after it.
void FillRandomWeights(CardNumModelDesign* design, uint32_t seed) {
  std::mt19937 rng(seed);
  const size_t d = design->FeatureDim();
  const size_t b = design->dim_bottleneck, h = design->dim_hidden_2nd, k = design->num_classes;
  design->mean_2nd = Random(d, &rng, 0.0f, 0.05f);
  design->pca_2nd = Random(b * d, &rng, -0.2f, 0.2f);
  design->hidden_bias_2nd = Random(h, &rng, 0.0f, 6.28f);
  design->hidden_weights_2nd = Random(h * b, &rng, -1.0f, 1.0f);
  design->output_weights_2nd = Random(k * h, &rng, -0.1f, 0.1f);
  design->output_bias_2nd = Random(k, &rng, -0.5f, 0.5f);
  design->foreground = Random(d, &rng, -0.1f, 0.1f);
  // Drawn last, so for a given seed the stage-2 weights are the same with or without stage 3.
  // dim_hidden_3rd defaults to 0 and must be set as well, or the hidden arrays stay empty.
  if (design->third_stage) {
    const size_t h3 = design->dim_hidden_3rd;
    design->mean_3rd = Random(d, &rng, 0.0f, 0.05f);
    design->pca_3rd = Random(b * d, &rng, -0.2f, 0.2f);
    design->hidden_bias_3rd = Random(h3, &rng, 0.0f, 6.28f);
    design->hidden_weights_3rd = Random(h3 * b, &rng, -1.0f, 1.0f);
    // Stage 3 has ten output rows whatever num_classes is.
    design->output_weights_3rd = Random(10 * h3, &rng, -0.1f, 0.1f);
    design->output_bias_3rd = Random(10, &rng, -0.5f, 0.5f);
  }
}

// Flags are written as 1 or 0, and size pairs with rows before columns. The file keys carry the
// entry names under which BuildCardNumBundle stores the arrays.
std::string CardNumParamText(const CardNumModelDesign& s) {
  std::ostringstream t;
  t << "use_quantization: " << (s.quantized ? 1 : 0) << "\n\n"
    << "sigma_image: 0.4000\nsigma_conf: 0.7000\nsigmoid_alpha: 1.0000\n"
    << "foreground_thresh: " << s.foreground_thresh << "\n\n"
    << "num_orientations: " << s.num_orientations << "\n"
    << "num_classes: " << s.num_classes << "\n"
    << "dim_bottleneck: " << s.dim_bottleneck << "\n"
    << "using_bitpacked_hidden_weights: " << (s.bitpacked ? 1 : 0) << "\n"
    << "using_3rd_layer_classification: " << (s.third_stage ? 1 : 0) << "\n"
    << "dim_hidden_2nd: " << s.dim_hidden_2nd << "\n"
    << "dim_hidden_3rd: " << s.dim_hidden_3rd << "\n"
    << "cell_size: " << s.cell_size << "\n"
    << "window_size: " << s.window_rows << " " << s.window_cols << "\n"
    << "sample_step: " << s.step_rows << " " << s.step_cols << "\n\n"
    << "local_max_suppr_range_x_ransac: 7\nlow_points_confidence_ransac: 0.5500\n"
    << "high_points_confidence_ransac: 0.8000\nusing_aux_points_ransac: 0\n"
    << "preferred_number_points_ransac: 15\nmin_number_points_ransac: 4\n"
    << "min_line_length: 140\n\n"
    << "thresh_line_generation: 15.0000\nthresh_inlier: 3.0000\nthresh_x_dist: 2.0000\n"
    << "num_best_lines: 3\nnum_trials_min: 20\nnum_trials_max: 60\nmax_data_trials: 100\n\n"
    << "min_scale_factor: 0.8000\nmax_scale_factor: 1.2000\n"
    << "fine_grained_char_search_range: 2\n\n"
    << "bottleneck_offset_2nd_file: " << kMeanEntry << "\n"
    << "bottleneck_weights_2nd_file: " << kPcaEntry << "\n"
    << "hidden_bias_2nd_file: " << kHiddenBiasEntry << "\n"
    << "hidden_weights_2nd_file: " << kHiddenWeightsEntry << "\n"
    << "output_weights_2nd_file: " << kOutputWeightsEntry << "\n"
    << "output_bias_2nd_file: " << kOutputBiasEntry << "\n"
    << "svm_weights_foreground_file: " << kForegroundEntry << "\n";
  if (s.third_stage) {
    t << "bottleneck_offset_3rd_file: " << k3rdNames[0] << "\n"
      << "bottleneck_weights_3rd_file: " << k3rdNames[1] << "\n"
      << "hidden_bias_3rd_file: " << k3rdNames[2] << "\n"
      << "hidden_weights_3rd_file: " << k3rdNames[3] << "\n"
      << "output_weights_3rd_file: " << k3rdNames[4] << "\n"
      << "output_bias_3rd_file: " << k3rdNames[5] << "\n";
  }
  // Placed after all other keys, since a later line overrides an earlier one; DateTemplateDesign
  // relies on this to replace min_line_length 140 with 60.
  t << s.extra_params;
  return t.str();
}

std::vector<uint8_t> BuildCardNumBundle(const CardNumModelDesign& s, const char* param_entry) {
  // One encoding for all float arrays, chosen by the same flag that is written as
  // use_quantization.
  auto floats = [&s](const std::vector<float>& v) {
    return s.quantized ? QuantizeFloats(v) : EncodeRawFloats(v);
  };
  auto hidden = [&s, &floats](const std::vector<float>& v) {
    // Bit packing takes precedence over quantization, but for hidden weights only; the biases and
    // other arrays still go through floats.
    if (!s.bitpacked) return floats(v);
    std::vector<bool> signs;
    // Zero counts as not positive: 0.7, 0 and -0.2 give true, false, false, and their sizes are
    // dropped in favour of bitpack_magnitude.
    for (float w : v) signs.push_back(w > 0);
    return EncodeBitpacked(s.bitpack_magnitude, signs);
  };
  ModelBundleWriter writer;
  writer.AddText(param_entry, CardNumParamText(s));
  writer.AddEntry(kMeanEntry, floats(s.mean_2nd));
  writer.AddEntry(kPcaEntry, floats(s.pca_2nd));
  writer.AddEntry(kHiddenBiasEntry, floats(s.hidden_bias_2nd));
  writer.AddEntry(kHiddenWeightsEntry, hidden(s.hidden_weights_2nd));
  writer.AddEntry(kOutputWeightsEntry, floats(s.output_weights_2nd));
  writer.AddEntry(kOutputBiasEntry, floats(s.output_bias_2nd));
  writer.AddEntry(kForegroundEntry, floats(s.foreground));
  // Same condition as in CardNumParamText, so the stage-3 file keys and their entries are written
  // together or not at all.
  if (s.third_stage) {
    writer.AddEntry(k3rdNames[0], floats(s.mean_3rd));
    writer.AddEntry(k3rdNames[1], floats(s.pca_3rd));
    writer.AddEntry(k3rdNames[2], floats(s.hidden_bias_3rd));
    writer.AddEntry(k3rdNames[3], hidden(s.hidden_weights_3rd));
    writer.AddEntry(k3rdNames[4], floats(s.output_weights_3rd));
    writer.AddEntry(k3rdNames[5], floats(s.output_bias_3rd));
  }
  return writer.Serialize();
}

}  // namespace research_vision_testing
