/*
 * Builds name-reader bundles whose network can be predicted by hand, and draws the fields it
 * reads. Each letter is a solid block whose grey level alone identifies it. GlyphNetworkEntries
 * sets the weights so that five layers carry the ink through, the sixth compares it with one
 * threshold per letter and the seventh turns the thresholds into class scores. RenderNameField and
 * the weights share InkOfLevel, so a change there moves both together. BuildNameBundle joins the
 * network with the parameter text and an optional trie from NameTrie.
 */
#include "ocr/research_vision/testing/name_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "ocr/research_vision/model_bundle_writer.h"
#include "ocr/research_vision/name_alphabet.h"
#include "ocr/research_vision/name_cnn.h"
#include "ocr/research_vision/name_network_weights.h"

namespace research_vision_testing {

using research_vision::NameCnnConvLayer;
using research_vision::NameCnnLayer;
using research_vision::TrieData;
using research_vision::TrieNodeData;

// A letter's position is its level, used for its ink, its ramp channel and its score. At 18 per
// level the ink stays within a byte up to level 12 (246), so the string can hold at most 13
// letters.
const char kGlyphLetters[] = "ABCDEIKLMOR";

namespace {

constexpr int32_t kLevels = sizeof(kGlyphLetters) - 1;
constexpr int32_t kRows = 63, kCols = 375;
// Glyph geometry in input pixels: rows 26..31 reach the name network's
// output rows 8..10 (grid row 8 fully); slot s covers 10 columns from
// 18 + 18 s, grid columns 5 + 9 s .. 9 + 9 s.
constexpr int32_t kGlyphTop = 26, kGlyphHeight = 6;
constexpr int32_t kFirstColumn = 18, kSlotWidth = 18, kGlyphWidth = 10;

// Level 0 gives ink 30 and level 10 gives 210; the pixel drawn is 255 minus the ink.
int32_t InkOfLevel(int32_t level) { return 30 + 18 * level; }

// The network's output pipeline in integer arithmetic.
int32_t Rescale(int64_t acc, int32_t multiplier, int32_t shift) {
  const int64_t product = acc * multiplier;
  // The division below truncates toward zero, so negative products need a negative nudge to round
  // to nearest.
  const int64_t nudge = product >= 0 ? (int64_t{1} << 30) : 1 - (int64_t{1} << 30);
  const int32_t high = static_cast<int32_t>((product + nudge) / (int64_t{1} << 31));
  const int32_t mask = (1 << shift) - 1;
  const int32_t remainder = high & mask;
  // The extra 1 for negative values makes ties round away from zero: -5 with shift 1 gives -3, as
  // 5 gives 3.
  const int32_t threshold = (mask >> 1) + (high < 0 ? 1 : 0);
  return (high >> shift) + (remainder > threshold ? 1 : 0);
}
int32_t Saturate(int32_t v) { return std::min(std::max(v, 0), 255); }
// The real number that Rescale approximates: multiplier 2^30 with shift 1 is 0.25.
double Factor(const NameCnnConvLayer& l) {
  return l.multiplier / 2147483648.0 / static_cast<double>(1 << l.shift);
}

// Layers 1..5 copy the ink into every channel through the centre tap:
// weight delta per input channel (negative in layer 1, which inverts).
constexpr int32_t kCopyDelta[5] = {-90, 9, 11, 5, 5};
constexpr int32_t kRampDelta = 100;  // layer 6
constexpr int32_t kScoreDelta = 100;  // layer 7

// With three input channels, layer 1 accumulates -270 * (pixel - 128) + 270 * 127 = 270 * (255 -
// pixel). White thus becomes 0 and darker pixels grow in proportion to their ink.
int32_t CopyBias(int32_t layer) { return layer == 0 ? 3 * 90 * 127 : 0; }

// Value of the copied ink after layer 5 (uniform glyph interior).
int32_t PassedInk(int32_t ink) {
  int32_t g = 255 - ink;  // the pixel
  for (int32_t l = 0; l < 5; ++l) {
    const NameCnnConvLayer& layer = NameCnnLayer(l);
    // Layer 1 subtracts an input zero point of 128; the later layers take their input as it is.
    const int64_t acc = l == 0 ? int64_t{layer.input_channels} * kCopyDelta[0] * (g - 128) + CopyBias(0)
                               : int64_t{layer.input_channels} * kCopyDelta[l] * g;
    g = Saturate(Rescale(acc, layer.multiplier, layer.shift) + layer.output_zero_point);
  }
  return g;
}

std::vector<uint8_t> Int32Bytes(const std::vector<int32_t>& values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Patches are ordered by row, column, then channel. For a 3 x 3 kernel with 64 channels the centre
// starts at (1 * 3 + 1) * 64 = 256, and callers add the channel.
int32_t CentreTap(const NameCnnConvLayer& layer) {
  return ((layer.kernel_height / 2) * layer.kernel_width + layer.kernel_width / 2) *
         layer.input_channels;
}

}  // namespace

std::vector<NamedEntry> GlyphNetworkEntries() {
  std::vector<NamedEntry> entries;
  std::vector<std::vector<int32_t>> biases(research_vision::kNameCnnLayers);
  std::vector<std::vector<uint8_t>> weights(research_vision::kNameCnnLayers);
  for (int32_t l = 0; l < research_vision::kNameCnnLayers; ++l) {
    const NameCnnConvLayer& layer = NameCnnLayer(l);
    biases[l].assign(layer.output_channels, 0);
    // A weight equal to the zero point counts as 0, so every tap not set below has no effect.
    weights[l].assign(static_cast<size_t>(layer.output_channels) * layer.patch_bytes(),
                      static_cast<uint8_t>(layer.weight_zero_point));
  }
  for (int32_t l = 0; l < 5; ++l) {
    const NameCnnConvLayer& layer = NameCnnLayer(l);
    for (int32_t o = 0; o < layer.output_channels; ++o) {
      biases[l][o] = CopyBias(l);
      for (int32_t c = 0; c < layer.input_channels; ++c) {
        weights[l][static_cast<size_t>(o) * layer.patch_bytes() + CentreTap(layer) + c] =
            static_cast<uint8_t>(layer.weight_zero_point + kCopyDelta[l]);
      }
    }
  }
  // Layer 6: channel j ramps from 0 to 255 between the passed ink of levels
  // j - 1 (level -1: no ink) and j.
  const NameCnnConvLayer& ramp = NameCnnLayer(5);
  // Output steps per unit of passed ink, with all input channels adding up.
  const double slope = ramp.input_channels * kRampDelta * Factor(ramp);
  for (int32_t j = 0; j < kLevels; ++j) {
    const double below = j == 0 ? 0.0 : PassedInk(InkOfLevel(j - 1));
    const double above = PassedInk(InkOfLevel(j));
    // Puts the ramp's middle, 127.5, halfway between the two levels. With below 100, above 120 and
    // slope 17, the ramp starts at 110 - 7.5 = 102.5 and is full at 117.5, so both levels lie
    // outside it.
    const double start = (below + above) / 2 - 127.5 / slope;
    // The bias moves the zero crossing to start, expressed in accumulator units.
    biases[5][j] = -static_cast<int32_t>(std::lround(start * ramp.input_channels * kRampDelta));
    for (int32_t c = 0; c < ramp.input_channels; ++c) {
      weights[5][static_cast<size_t>(j) * ramp.patch_bytes() + CentreTap(ramp) + c] =
          static_cast<uint8_t>(ramp.weight_zero_point + kRampDelta);
    }
  }
  // Layer 7: letter of level i scores ramp i minus ramp i + 1; the blank
  // scores while ramp 0 is off.
  const NameCnnConvLayer& score = NameCnnLayer(6);
  auto weight = [&](int32_t cls, int32_t channel) -> uint8_t& {
    return weights[6][static_cast<size_t>(cls) * score.patch_bytes() + channel];
  };
  // For ink of level 2, ramps 0 to 2 are full and ramp 3 is off. Class 2 gets 255 - 0, class 1
  // gets 255 - 255 and class 3 gets 0 - 0, so only the right letter scores. The last level has no
  // next ramp to subtract.
  for (int32_t i = 0; i < kLevels; ++i) {
    const int32_t cls = research_vision::CharToLabel(kGlyphLetters[i]);
    weight(cls, i) = static_cast<uint8_t>(score.weight_zero_point + kScoreDelta);
    if (i + 1 < kLevels) weight(cls, i + 1) = static_cast<uint8_t>(score.weight_zero_point - kScoreDelta);
  }
  const int32_t blank = research_vision::kNameSpaceLabel;
  weight(blank, 0) = static_cast<uint8_t>(score.weight_zero_point - kScoreDelta);
  // Without ink the blank gets the same accumulator as a matched letter, 100 * 255; a full ramp 0
  // brings it down to 0.
  biases[6][blank] = kScoreDelta * 255;

  for (int32_t l = 0; l < research_vision::kNameCnnLayers; ++l) {
    entries.push_back({research_vision::kNameCnnBiasEntries[l], Int32Bytes(biases[l])});
  }
  for (int32_t l = 0; l < research_vision::kNameCnnLayers; ++l) {
    entries.push_back({research_vision::kNameCnnWeightEntries[l], weights[l]});
  }
  return entries;
}

std::vector<uint8_t> RenderNameField(const std::string& text) {
  std::vector<uint8_t> image(static_cast<size_t>(3) * kRows * kCols, 255);
  for (size_t s = 0; s < text.size(); ++s) {
    const char* found = std::strchr(kGlyphLetters, text[s]);
    // strchr also finds the terminator, so a null character must be excluded explicitly or it
    // would be drawn as level 11.
    if (text[s] == '\0' || found == nullptr) continue;
    const int32_t level = static_cast<int32_t>(found - kGlyphLetters);
    const uint8_t pixel = static_cast<uint8_t>(255 - InkOfLevel(level));
    const int32_t left = kFirstColumn + kSlotWidth * static_cast<int32_t>(s);
    for (int32_t p = 0; p < 3; ++p) {
      // Columns are clipped at the right edge. Slot 19 fills columns 360 to 369; slot 20 would
      // start at 378, so characters from there on leave no ink.
      for (int32_t k = left; k < left + kGlyphWidth && k < kCols; ++k) {
        for (int32_t r = kGlyphTop; r < kGlyphTop + kGlyphHeight; ++r) {
          image[(static_cast<size_t>(p) * kCols + k) * kRows + r] = pixel;
        }
      }
    }
  }
  return image;
}

std::string NameParamText(const NameModelDesign& d) {
  std::ostringstream text;
  text << "is_name_classification: 1\n"
       << "window_size: 18 18\n"
       << "sample_step: 2 2\n"
       << "sigmoid_alpha: 1\n"
       << "foreground_thresh: 0.95\n"
       << "min_line_length: 100\n"
       << "num_best_lines: 2\n"
       << "num_trials_min: 1\n"
       << "num_trials_max: 20\n"
       << "max_data_trials: 100\n"
       << "thresh_line_generation: 1\n"
       << "thresh_inlier: 1.5\n"
       << "thresh_x_dist: -1000\n"
       << "text_line_finder_nms_window_width: 19\n"
       << "text_line_finder_nms_threshold: 20\n"
       << "max_vertical_distance_from_first_text_line: 3\n"
       << "min_char_spacing: 8\n"
       << "max_char_spacing: 24\n"
       << "char_finder_nms_window_width: 3\n"
       << "char_finder_nms_threshold: 0.5\n"
       << "decoding_weight_character_score: " << d.decoding_weights[0] << "\n"
       << "decoding_weight_lm_cost: " << d.decoding_weights[1] << "\n"
       << "decoding_weight_spaces_before_name: " << d.decoding_weights[2] << "\n"
       << "decoding_weight_chars_in_name: " << d.decoding_weights[3] << "\n"
       << "decoding_weight_spaces_after_name: " << d.decoding_weights[4] << "\n"
       << "decoding_weight_internal_spaces: " << d.decoding_weights[5] << "\n"
       << "confidence_weight_mean_all_chars: " << d.confidence_weights[0] << "\n"
       << "confidence_weight_min_non_space_chars: " << d.confidence_weights[1] << "\n"
       << "confidence_weight_decoding_score: " << d.confidence_weights[2] << "\n"
       << "confidence_bias: " << d.confidence_weights[3] << "\n";
  if (!d.lm_names.empty()) text << "trie_language_model_file: names.trie\n";
  // Comes last so that its lines can override the keys above.
  text << d.extra_params;
  return text.str();
}

// Each path from the root is a character followed by its predecessor. For the name "AB" the tokens
// are b, A, B, e, and B after A is found at root, B, A with cost 2 * 0.1. Names must use
// characters of the alphabet, and a lowercase b or e would share the label of a marker.
TrieData NameTrie(const std::vector<std::string>& names) {
  TrieData design;
  design.depth = 2;
  design.factors = {0.1f, 0.1f, 0.1f};
  for (int32_t i = 0; i < research_vision::kNameAlphabetSize; ++i) {
    design.vocabulary.push_back(std::string(1, research_vision::kNameAlphabet[i]));
  }
  design.vocabulary.push_back("b");
  design.vocabulary.push_back("e");
  auto id = [&design](char c) {
    const std::string s(1, c);
    return static_cast<uint8_t>(std::find(design.vocabulary.begin(), design.vocabulary.end(), s) -
                                design.vocabulary.begin());
  };
  // Newest label first, then the one before it.
  std::map<uint8_t, std::map<uint8_t, bool>> seen;
  for (const std::string& name : names) {
    const std::string tokens = "b" + name + "e";
    // The start marker has no predecessor, so it is entered here as a node without children.
    seen[id(tokens[0])];
    for (size_t i = 1; i < tokens.size(); ++i) seen[id(tokens[i])][id(tokens[i - 1])] = true;
  }
  design.root.cost = 30;
  for (const auto& [label, before] : seen) {
    TrieNodeData node{label, 10, {}};
    for (const auto& entry : before) node.children.push_back({entry.first, 2, {}});
    design.root.children.push_back(node);
  }
  return design;
}

std::vector<uint8_t> BuildNameBundle(const NameModelDesign& design) {
  research_vision::ModelBundleWriter writer;
  writer.AddText("params_chname.txt", NameParamText(design));
  // Same condition as in NameParamText, so the trie key and the trie entry appear together.
  if (!design.lm_names.empty()) {
    writer.AddEntry("names.trie", research_vision::SerializeSuccinctTrie(NameTrie(design.lm_names)));
  }
  if (design.with_network) {
    for (NamedEntry& entry : GlyphNetworkEntries()) writer.AddEntry(entry.name, entry.bytes);
  }
  return writer.Serialize();
}

}  // namespace research_vision_testing
