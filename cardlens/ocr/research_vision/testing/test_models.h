// Card-number models built by tests and benchmarks: the parameter text of the
// shipped card-number model with weights the caller chooses.
#ifndef CARDLENS_OCR_RESEARCH_VISION_TESTING_TEST_MODELS_H_
#define CARDLENS_OCR_RESEARCH_VISION_TESTING_TEST_MODELS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace research_vision_testing {

struct CardNumModelDesign {
  // Parameters (the card-number model's values unless changed).
  int num_orientations = 9;
  int num_classes = 11;
  int dim_bottleneck = 64;
  int dim_hidden_2nd = 1024;
  int dim_hidden_3rd = 0;
  int cell_size = 5;
  int window_rows = 30, window_cols = 20;
  int step_rows = 2, step_cols = 2;
  bool bitpacked = true;
  bool quantized = true;
  bool third_stage = false;
  float foreground_thresh = 0.8f;
  // Lines appended to the parameter text (override earlier keys).
  std::string extra_params;

  // Weights; the feature dimension D follows from the HoG parameters. Hidden
  // weights are dim_bottleneck per unit; when bit-packed only their signs
  // count and bitpack_magnitude is the magnitude.
  std::vector<float> mean_2nd;  // D (only with D > dim_bottleneck)
  std::vector<float> pca_2nd;  // dim_bottleneck x D
  std::vector<float> hidden_bias_2nd;  // dim_hidden_2nd
  std::vector<float> hidden_weights_2nd;  // dim_hidden_2nd x dim_bottleneck
  std::vector<float> output_weights_2nd;  // num_classes x dim_hidden_2nd
  std::vector<float> output_bias_2nd;  // num_classes
  std::vector<float> foreground;  // D
  float bitpack_magnitude = 1.0f;
  // Stage 3 (ten output rows).
  std::vector<float> mean_3rd, pca_3rd, hidden_bias_3rd, hidden_weights_3rd, output_weights_3rd,
      output_bias_3rd;

  int FeatureDim() const;
};

// Fills every array of `design` with pseudo-random weights of its dimensions.
void FillRandomWeights(CardNumModelDesign* design, uint32_t seed);

// The parameter text: the shipped card-number model's keys and values, with
// the dimensions of `design`, followed by design.extra_params.
std::string CardNumParamText(const CardNumModelDesign& design);

// A serialized bundle with the parameter text under `param_entry` and the
// arrays (stage 3 too when design.third_stage).
std::vector<uint8_t> BuildCardNumBundle(const CardNumModelDesign& design,
                                        const char* param_entry = "params_cardnum.txt");

// Names of the array entries in the bundle.
extern const char* const kMeanEntry;
extern const char* const kPcaEntry;
extern const char* const kHiddenBiasEntry;
extern const char* const kHiddenWeightsEntry;
extern const char* const kOutputWeightsEntry;
extern const char* const kOutputBiasEntry;
extern const char* const kForegroundEntry;

}  // namespace research_vision_testing

#endif  // CARDLENS_OCR_RESEARCH_VISION_TESTING_TEST_MODELS_H_
