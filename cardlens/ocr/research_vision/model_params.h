// Parameters of a recognizer model, parsed from the model's parameter text.
// One field per key, named as the key; a key absent from the text leaves its
// field at the default given here (0 unless stated).
#ifndef CARDLENS_OCR_RESEARCH_VISION_MODEL_PARAMS_H_
#define CARDLENS_OCR_RESEARCH_VISION_MODEL_PARAMS_H_

#include <array>
#include <cstdint>
#include <string>

namespace research_vision {

struct ModelParams {
  float foreground_thresh = 0;  // foreground SVM score a window must exceed
  int32_t num_orientations = 0;  // unsigned HoG orientations n (2n signed bins)
  int32_t num_classes = 0;  // classifier classes; the last is the non-character class
  int32_t dim_bottleneck = 0;  // PCA bottleneck length
  int32_t using_bitpacked_hidden_weights = 0;  // 1: hidden weights are bit-packed
  int32_t using_3rd_layer_classification = 0;  // non-zero: stage 3 exists
  int32_t using_soft_max_3rd_layer = 0;  // non-zero: soft-max over stage-3 scores
  int32_t dim_hidden_2nd = 0;  // hidden units of stage 2
  int32_t dim_hidden_3rd = 0;  // hidden units of stage 3
  int32_t cell_size = 0;  // HoG cell edge, pixels
  std::array<int32_t, 2> window_size = {0, 0};  // classifier window [rows, columns], pixels
  std::array<int32_t, 2> sample_step = {0, 0};  // window step [rows, columns], pixels
  float sigma_image = 0;  // Gaussian sigma of the image smoothing, pixels
  float sigma_conf = 0;  // Gaussian sigma of the confidence smoothing, windows
  float sigmoid_alpha = 0;  // slope of the score-to-confidence sigmoid
  int32_t local_max_suppr_range_x_ransac = 0;  // suppression half-width, windows
  float low_points_confidence_ransac = 0;  // weakest point kept (auxiliary list)
  float high_points_confidence_ransac = 0;  // weakest point of the main list
  int32_t using_aux_points_ransac = 0;  // 1: top up with auxiliary points
  int32_t preferred_number_points_ransac = 0;
  int32_t min_number_points_ransac = 0;
  int32_t min_line_length = 0;  // sampled points a text line needs, windows
  float thresh_line_generation = 0;  // least L1 distance of two sample points, windows
  float thresh_inlier = 0;  // largest inlier distance, windows
  float thresh_x_dist = 0;  // pair thinning distance, windows
  int32_t num_best_lines = 0;  // lines kept by the line search
  int32_t num_trials_min = 0;  // accepted lines that end the search
  int32_t num_trials_max = 0;  // trials that end the search
  int32_t max_data_trials = 0;  // draws per trial before the search gives up
  float min_scale_factor = 0;  // smallest layout scale
  float max_scale_factor = 0;  // layout scales stay below this
  float scale_factor_step = 0;
  int32_t min_translation = 0;
  int32_t max_translation = 0;
  int32_t translation_step = 0;
  int32_t neighbor_scale = 0;
  int32_t neighbor_translation = 0;
  float date_conf_relative_thresh = 0;
  float expdate_conf_thresh_4digit = 0;
  float expdate_conf_thresh_6digit = 0;
  int32_t fine_grained_char_search_range = 0;  // re-read half-width, windows
  int32_t reject_illegal_dual_date = 0;
  int32_t legal_year_span_past = 0;
  int32_t legal_year_bound_past = 0;
  int32_t legal_year_bound_future = 0;
  int32_t max_card_duration_year = 0;
  bool use_quantization = false;  // arrays are quantized (else raw float32)
  bool is_name_classification = false;  // the model classifies name characters
  int32_t text_line_finder_nms_window_width = 0;
  float text_line_finder_nms_threshold = 0;
  int32_t max_vertical_distance_from_first_text_line = 0;
  int32_t min_char_spacing = 0;
  int32_t max_char_spacing = 0;
  int32_t char_finder_nms_window_width = 0;
  float char_finder_nms_threshold = 0;
  float confidence_weight_mean_all_chars = 0;
  float confidence_weight_min_non_space_chars = 0;
  float confidence_weight_decoding_score = 0;
  float confidence_bias = 0;
  float decoding_weight_character_score = 0;
  float decoding_weight_lm_cost = 0;
  float decoding_weight_spaces_before_name = 0;
  float decoding_weight_chars_in_name = 0;
  float decoding_weight_spaces_after_name = 0;
  float decoding_weight_internal_spaces = 0;
};

// The entry names that the file keys of a parameter text fill in, in the
// order of the keys.
enum ModelFile {
  kBottleneckOffset2ndFile,
  kBottleneckWeights2ndFile,
  kBottleneckOffset3rdFile,
  kBottleneckWeights3rdFile,
  kHiddenBias2ndFile,
  kHiddenWeights2ndFile,
  kHiddenBias3rdFile,
  kHiddenWeights3rdFile,
  kOutputBias2ndFile,
  kOutputWeights2ndFile,
  kOutputBias3rdFile,
  kOutputWeights3rdFile,
  kSvmWeightsForegroundFile,
  kLanguageModelFile,
  kTrieLanguageModelFile,
  kNumModelFiles,
};
using ModelFileNames = std::array<std::string, kNumModelFiles>;

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_MODEL_PARAMS_H_
