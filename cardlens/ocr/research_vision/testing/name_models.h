// Cardholder-name models built by tests and benchmarks: the parameter text,
// a character trie over a few names, and a name network with known weights
// that reads "glyphs" (solid blocks whose ink level tells the letter).
#ifndef CARDLENS_OCR_RESEARCH_VISION_TESTING_NAME_MODELS_H_
#define CARDLENS_OCR_RESEARCH_VISION_TESTING_NAME_MODELS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ocr/research_vision/succinct_trie_writer.h"

namespace research_vision_testing {

// The letters the glyph network tells apart (each by its own ink level).
extern const char kGlyphLetters[];

struct NameModelDesign {
  // Decoding weights, in the order of the hypothesis features.
  float decoding_weights[6] = {1, 1, 0, 0, 0, 0};
  // Confidence weights: mean of all positions, minimum of the name
  // characters, decoding score, bias.
  float confidence_weights[4] = {1, 1, 0.5f, 2};
  // Lines appended to the parameter text (override earlier keys).
  std::string extra_params;
  // Names the language model is built from; none: no trie entry.
  std::vector<std::string> lm_names;
  bool with_network = true;
};

// Parameter text for the glyph network's geometry (column step 2, window 18,
// one text row), followed by design.extra_params.
std::string NameParamText(const NameModelDesign& design);

// A bigram model over "b" + name + "e" of each name: a seen bigram costs 2,
// a seen character alone 10, anything else 30, all scaled by 0.1.
research_vision::TrieData NameTrie(const std::vector<std::string>& names);

// The serialized bundle: "params_chname.txt", the trie, the 14 arrays.
std::vector<uint8_t> BuildNameBundle(const NameModelDesign& design);

// Adds the glyph network's 14 arrays to a list of (name, bytes) entries.
struct NamedEntry {
  std::string name;
  std::vector<uint8_t> bytes;
};
std::vector<NamedEntry> GlyphNetworkEntries();

// A planar 63 x 375 x 3 name field, white, with one glyph per character of
// `text` in slots of 18 columns (a blank leaves its slot empty). Characters
// outside kGlyphLetters are left empty too.
std::vector<uint8_t> RenderNameField(const std::string& text);

}  // namespace research_vision_testing

#endif  // CARDLENS_OCR_RESEARCH_VISION_TESTING_NAME_MODELS_H_
