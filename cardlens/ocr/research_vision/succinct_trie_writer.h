// Writes tries in the serialized form that SuccinctTrie reads in place.
#ifndef CARDLENS_OCR_RESEARCH_VISION_SUCCINCT_TRIE_WRITER_H_
#define CARDLENS_OCR_RESEARCH_VISION_SUCCINCT_TRIE_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace research_vision {

// Directory layout of the shape bit vector.
struct SuccinctBitsLayout {
  uint32_t ones_per_block = 64;  // B
  uint32_t ones_per_sub_block = 8;  // S; B / S at most 32
  uint32_t sparse_threshold = 4096;  // T; blocks spanning at least T bits are sparse (T <= 65536)
};

// The serialized bit vector (header, words, explicit positions, directory).
std::vector<uint8_t> SerializeSuccinctBits(const std::vector<bool>& bits,
                                           const SuccinctBitsLayout& layout);

struct TrieNodeData {
  uint8_t label = 0;  // vocabulary id
  uint8_t cost = 255;  // quantized cost; 255: no cost
  std::vector<TrieNodeData> children;  // any order; written in ascending label order
};

struct TrieData {
  uint32_t depth = 0;
  std::vector<float> factors;  // factor[k] scales the costs of nodes at depth k
  std::vector<std::string> vocabulary;  // label id i is string i
  TrieNodeData root;
  SuccinctBitsLayout layout;
};

// The trie entry: header, bit vector, labels and costs in breadth-first order.
std::vector<uint8_t> SerializeSuccinctTrie(const TrieData& design);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_SUCCINCT_TRIE_WRITER_H_
