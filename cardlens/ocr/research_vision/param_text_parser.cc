/*
 * Fills ModelParams and ModelFileNames from a model's parameter text. ParseParamText splits the
 * text with Tokenize, then walks the tokens from left to right: FindKey looks up each key in
 * KeyTable, and the entry's KeyKind decides how many value tokens belong to it and how they are
 * converted. The entry also holds a pointer to the member to fill, so a further key of an existing
 * kind needs just a table row. Values are stored as the walk reaches them, not at the end, and the
 * table is the only state that outlives a call.
 */
#include "ocr/research_vision/param_text_parser.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "ocr/research_vision/log_sink.h"

namespace research_vision {
namespace {

// The kind selects both the number of value tokens, two for kPair and one otherwise, and the
// switch case in ParseParamText that stores them. A new kind has to be handled in both places.
enum class KeyKind { kInt, kFloat, kFlag, kPair, kFile, kDiscard };

// One row of the key table. The helpers below set just the target that fits the kind; the other
// member pointers stay null and file_index stays -1. The parser follows the target for the kind
// without a null test, so kind and target must agree.
struct KeyEntry {
  const char* name;
  KeyKind kind;
  int32_t ModelParams::*int_field = nullptr;
  float ModelParams::*float_field = nullptr;
  bool ModelParams::*flag_field = nullptr;
  std::array<int32_t, 2> ModelParams::*pair_field = nullptr;
  int file_index = -1;
  // Keys of the name model log only their value line.
  bool quiet = false;
  // Name in the key's log line when it differs from the key.
  const char* log_name = nullptr;
};

// The name is kept as a bare pointer, not copied, so it must live as long as the table; string
// literals do.
KeyEntry Int(const char* name, int32_t ModelParams::*field, bool quiet = false) {
  KeyEntry k{name, KeyKind::kInt};
  k.int_field = field;
  k.quiet = quiet;
  return k;
}
KeyEntry Float(const char* name, float ModelParams::*field, bool quiet = false) {
  KeyEntry k{name, KeyKind::kFloat};
  k.float_field = field;
  k.quiet = quiet;
  return k;
}
KeyEntry Flag(const char* name, bool ModelParams::*field) {
  KeyEntry k{name, KeyKind::kFlag};
  k.flag_field = field;
  return k;
}
KeyEntry Pair(const char* name, std::array<int32_t, 2> ModelParams::*field) {
  KeyEntry k{name, KeyKind::kPair};
  k.pair_field = field;
  return k;
}
// The index is the slot of ModelFileNames that receives the value. With a log_name, matching still
// uses the key: bottleneck_offset_2nd_file is looked up under that name but logged as
// bottleneck_offset_vector_2nd_file.
KeyEntry File(const char* name, int index, const char* log_name = nullptr) {
  KeyEntry k{name, KeyKind::kFile};
  k.file_index = index;
  k.log_name = log_name;
  return k;
}
// Has no target: the key is recognised and its value token skipped, so a text containing it does
// not end the parse as an unknown key would.
KeyEntry Discard(const char* name) { return KeyEntry{name, KeyKind::kDiscard}; }

using P = ModelParams;

// Built once, on the first call, and never freed, so the entry pointers that FindKey hands out
// stay valid until the process ends.
const std::vector<KeyEntry>& KeyTable() {
  static const std::vector<KeyEntry>* table = new std::vector<KeyEntry>{
      Float("foreground_thresh", &P::foreground_thresh),
      Int("num_orientations", &P::num_orientations),
      Int("num_classes", &P::num_classes),
      Int("dim_bottleneck", &P::dim_bottleneck),
      Int("using_bitpacked_hidden_weights", &P::using_bitpacked_hidden_weights),
      Int("using_3rd_layer_classification", &P::using_3rd_layer_classification),
      Int("using_soft_max_3rd_layer", &P::using_soft_max_3rd_layer),
      Int("dim_hidden_2nd", &P::dim_hidden_2nd),
      Int("dim_hidden_3rd", &P::dim_hidden_3rd),
      Int("cell_size", &P::cell_size),
      Pair("window_size", &P::window_size),
      Pair("sample_step", &P::sample_step),
      Float("sigma_image", &P::sigma_image),
      Float("sigma_conf", &P::sigma_conf),
      Float("sigmoid_alpha", &P::sigmoid_alpha),
      Int("local_max_suppr_range_x_ransac", &P::local_max_suppr_range_x_ransac),
      Float("low_points_confidence_ransac", &P::low_points_confidence_ransac),
      Float("high_points_confidence_ransac", &P::high_points_confidence_ransac),
      Int("using_aux_points_ransac", &P::using_aux_points_ransac),
      Int("preferred_number_points_ransac", &P::preferred_number_points_ransac),
      Int("min_number_points_ransac", &P::min_number_points_ransac),
      Int("min_line_length", &P::min_line_length),
      Float("thresh_line_generation", &P::thresh_line_generation),
      Float("thresh_inlier", &P::thresh_inlier),
      Float("thresh_x_dist", &P::thresh_x_dist),
      Int("num_best_lines", &P::num_best_lines),
      Int("num_trials_min", &P::num_trials_min),
      Int("num_trials_max", &P::num_trials_max),
      Int("max_data_trials", &P::max_data_trials),
      Float("min_scale_factor", &P::min_scale_factor),
      Float("max_scale_factor", &P::max_scale_factor),
      Float("scale_factor_step", &P::scale_factor_step),
      Int("min_translation", &P::min_translation),
      Int("max_translation", &P::max_translation),
      Int("translation_step", &P::translation_step),
      Int("neighbor_scale", &P::neighbor_scale),
      Int("neighbor_translation", &P::neighbor_translation),
      Float("date_conf_relative_thresh", &P::date_conf_relative_thresh),
      Float("expdate_conf_thresh_4digit", &P::expdate_conf_thresh_4digit),
      Float("expdate_conf_thresh_6digit", &P::expdate_conf_thresh_6digit),
      Int("fine_grained_char_search_range", &P::fine_grained_char_search_range),
      Int("reject_illegal_dual_date", &P::reject_illegal_dual_date),
      Int("legal_year_span_past", &P::legal_year_span_past),
      Int("legal_year_bound_past", &P::legal_year_bound_past),
      Int("legal_year_bound_future", &P::legal_year_bound_future),
      Int("max_card_duration_year", &P::max_card_duration_year),
      Flag("use_quantization", &P::use_quantization),
      Flag("is_name_classification", &P::is_name_classification),
      Int("text_line_finder_nms_window_width", &P::text_line_finder_nms_window_width, true),
      Float("text_line_finder_nms_threshold", &P::text_line_finder_nms_threshold, true),
      Int("max_vertical_distance_from_first_text_line",
          &P::max_vertical_distance_from_first_text_line, true),
      Int("min_char_spacing", &P::min_char_spacing, true),
      Int("max_char_spacing", &P::max_char_spacing, true),
      Int("char_finder_nms_window_width", &P::char_finder_nms_window_width, true),
      Float("char_finder_nms_threshold", &P::char_finder_nms_threshold, true),
      Float("confidence_weight_mean_all_chars", &P::confidence_weight_mean_all_chars, true),
      Float("confidence_weight_min_non_space_chars", &P::confidence_weight_min_non_space_chars,
            true),
      Float("confidence_weight_decoding_score", &P::confidence_weight_decoding_score, true),
      Float("confidence_bias", &P::confidence_bias, true),
      Float("decoding_weight_character_score", &P::decoding_weight_character_score),
      Float("decoding_weight_lm_cost", &P::decoding_weight_lm_cost),
      Float("decoding_weight_spaces_before_name", &P::decoding_weight_spaces_before_name),
      Float("decoding_weight_chars_in_name", &P::decoding_weight_chars_in_name),
      Float("decoding_weight_spaces_after_name", &P::decoding_weight_spaces_after_name),
      Float("decoding_weight_internal_spaces", &P::decoding_weight_internal_spaces),
      Discard("background_confidence_threshold"),
      Discard("name_score_threshold"),
      File("bottleneck_offset_2nd_file", kBottleneckOffset2ndFile,
           "bottleneck_offset_vector_2nd_file"),
      File("bottleneck_weights_2nd_file", kBottleneckWeights2ndFile),
      File("bottleneck_offset_3rd_file", kBottleneckOffset3rdFile,
           "bottleneck_offset_vector_3rd_file"),
      File("bottleneck_weights_3rd_file", kBottleneckWeights3rdFile),
      File("hidden_bias_2nd_file", kHiddenBias2ndFile),
      File("hidden_weights_2nd_file", kHiddenWeights2ndFile),
      File("hidden_bias_3rd_file", kHiddenBias3rdFile),
      File("hidden_weights_3rd_file", kHiddenWeights3rdFile),
      File("output_bias_2nd_file", kOutputBias2ndFile),
      File("output_weights_2nd_file", kOutputWeights2ndFile),
      File("output_bias_3rd_file", kOutputBias3rdFile),
      File("output_weights_3rd_file", kOutputWeights3rdFile),
      File("svm_weights_foreground_file", kSvmWeightsForegroundFile),
      File("language_model_file", kLanguageModelFile),
      File("trie_language_model_file", kTrieLanguageModelFile),
  };
  return *table;
}

// Linear search with an exact, case-sensitive match; the first row wins if a name occurs twice.
// Null tells the parser to stop.
const KeyEntry* FindKey(const std::string& token) {
  for (const KeyEntry& k : KeyTable()) {
    if (token == k.name) return &k;
  }
  return nullptr;
}

// Other punctuation stays inside a token: "cell_size=8" is one token and matches no key, while
// "cell_size: 8" gives two.
bool IsSeparator(char c) { return c == ' ' || c == ':' || c == '\t' || c == '\n'; }

// Works within `length`, so the text needs no terminating NUL. For example, "cell_size:
// 8\nwindow_size: 16 32" becomes cell_size, 8, window_size, 16, 32. Line breaks carry no meaning
// of their own, so a key and its values may stand on different lines.
std::vector<std::string> Tokenize(const char* text, size_t length) {
  std::vector<std::string> tokens;
  size_t end = 0;
  while (end < length && text[end] != '\0') ++end;
  size_t i = 0;
  while (i < end) {
    while (i < end && IsSeparator(text[i])) ++i;
    const size_t start = i;
    while (i < end && !IsSeparator(text[i])) ++i;
    // Trailing separators leave start equal to end; the test keeps an empty token out of the list.
    if (i > start) tokens.emplace_back(text + start, i - start);
  }
  return tokens;
}

// As atoi on the devices, where long has 32 bits: out-of-range values clamp.
int32_t ToInt(const std::string& token) {
  // Conversion stops at the first character that is not part of a decimal number: "12.7" gives 12,
  // and a token with no leading number gives 0. No error is reported in either case.
  const long v = std::strtol(token.c_str(), nullptr, 10);
  // These tests matter where long has 64 bits: "3000000000" fits there and is cut to 2147483647
  // instead of wrapping in the cast.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

float ToFloat(const std::string& token) {
  return static_cast<float>(std::strtod(token.c_str(), nullptr));
}

}  // namespace

// Fields whose keys do not occur keep the values they had on entry, so the caller's defaults
// survive. After a failure, the keys before the unknown one have already been stored in `params`
// and `files`; nothing is rolled back.
ParamTextOutcome ParseParamText(const char* text, size_t length, ModelParams* params,
                                ModelFileNames* files) {
  ParamTextOutcome outcome;
  const std::vector<std::string> tokens = Tokenize(text, length);
  size_t i = 0;
  while (i < tokens.size()) {
    const std::string& token = tokens[i];
    const KeyEntry* key = FindKey(token);
    if (key == nullptr) {
      outcome.ok = false;
      outcome.unknown_key = token;
      return outcome;
    }
    // Value tokens are taken by position and never looked up as keys. A key with too few values in
    // mid-text therefore takes the next key as its value, and the walk continues from the token
    // after that.
    const size_t values = key->kind == KeyKind::kPair ? 2 : 1;
    // The last value sits at i + values, which must be a valid index. With the tokens window_size,
    // 16 the test is 0 + 2 >= 2, so the loop ends with ok still true and neither half of the pair
    // changed.
    if (i + values >= tokens.size()) {
      // The text ends before the key's values: nothing left to assign.
      break;
    }
    const std::string& value = tokens[i + 1];
    const char* log_name = key->log_name != nullptr ? key->log_name : key->name;
    switch (key->kind) {
      case KeyKind::kInt:
        LogLine("int = %s", value.c_str());
        params->*(key->int_field) = ToInt(value);
        // Logs the stored number rather than the token, so a clamped or partly read value shows up
        // in the log.
        if (!key->quiet) LogLine("%s = %d", log_name, params->*(key->int_field));
        break;
      case KeyKind::kFloat:
        LogLine("float = %s", value.c_str());
        params->*(key->float_field) = ToFloat(value);
        if (!key->quiet) {
          LogLine("%s = %.4f", log_name, static_cast<double>(params->*(key->float_field)));
        }
        break;
      case KeyKind::kFlag:
        LogLine("int = %s", value.c_str());
        // Any nonzero integer sets the flag. A word such as "true" converts to 0 and so clears it.
        params->*(key->flag_field) = ToInt(value) != 0;
        LogLine("%s = %d", log_name, params->*(key->flag_field) ? 1 : 0);
        break;
      case KeyKind::kPair: {
        // The length test above used two values for this kind, which is what makes index i + 2
        // valid.
        const std::string& second = tokens[i + 2];
        LogLine("int = %s", value.c_str());
        LogLine("int = %s", second.c_str());
        std::array<int32_t, 2>& pair = params->*(key->pair_field);
        pair[0] = ToInt(value);
        pair[1] = ToInt(second);
        LogLine("%s = [%d, %d]", log_name, pair[0], pair[1]);
        break;
      }
      case KeyKind::kFile:
        LogLine("token: %s", value.c_str());
        LogLine("filename = %s", value.c_str());
        (*files)[key->file_index] = value;
        LogLine("%s = \"%s\"", log_name, value.c_str());
        break;
      case KeyKind::kDiscard:
        break;
    }
    // Steps over the key and its values to the next key: from i = 2, a pair moves on to 5 and the
    // other kinds to 4.
    i += 1 + values;
  }
  return outcome;
}

}  // namespace research_vision
