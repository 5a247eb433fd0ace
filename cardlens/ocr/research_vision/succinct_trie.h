// The n-gram language model of the cardholder-name recognizer: a trie stored
// in a compact form (a shape bit vector with one zero per node and one one per
// child list, one label byte and one quantized cost byte per node) that is
// queried in place inside the model entry it was read from.
#ifndef CARDLENS_OCR_RESEARCH_VISION_SUCCINCT_TRIE_H_
#define CARDLENS_OCR_RESEARCH_VISION_SUCCINCT_TRIE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace research_vision {

class SuccinctTrie {
 public:
  // Penalty added for every context label that had to be dropped.
  static constexpr float kBackoffPenalty = 0.916291f;
  // Cost byte of a node that has no cost.
  static constexpr uint8_t kNoCost = 255;
  // Answer of Select when the position does not exist in the bit vector.
  static constexpr uint32_t kNoPosition = 0xffffffffu;

  SuccinctTrie();
  ~SuccinctTrie();
  SuccinctTrie(const SuccinctTrie&) = delete;
  SuccinctTrie& operator=(const SuccinctTrie&) = delete;

  // Takes over a serialized trie of `size` bytes and maps it in place. Returns
  // false, leaving an empty unfinalized trie, when the sizes recorded inside
  // do not fit into the entry; the buffer is then released.
  bool DeserializeSuccinct(std::unique_ptr<uint8_t[]> buffer, size_t size);

  // Highest n-gram order (the longest context kept).
  uint32_t GetDepth() const;

  // Appends `label` to `history` (trimmed to the depth), walks the stored
  // contexts from the new label backwards and writes the cost of the longest
  // stored context with a cost, plus the back-off penalty for each history
  // label not used. `state` gets the node index with the matched order in its
  // top byte. When no node on the path has a cost, state and cost are left
  // unchanged and the history is not trimmed.
  void GetNgramCost(const std::string& label, std::deque<std::string>* history,
                    uint64_t* state, float* cost) const;

  // Position of the k-th one bit (k counted from 1); kNoPosition when the
  // vector holds fewer ones or its directory does not describe it.
  uint32_t Select(uint32_t k) const;

  // Points the bit-vector fields into a serialized bit vector of `available`
  // bytes and returns its size; 0 when it does not fit or is inconsistent.
  uint32_t MapSerialized(const uint8_t* serialized, size_t available);

  bool finalized() const { return finalized_; }
  uint32_t num_nodes() const { return num_nodes_; }
  size_t vocabulary_size() const { return vocabulary_.size(); }

 private:
  struct BitVector {
    uint32_t num_words = 0;
    uint32_t num_records = 0;
    uint32_t ones_per_block = 0;
    uint32_t ones_per_sub_block = 0;
    uint32_t num_explicit = 0;
    uint32_t sparse_threshold = 0;
    const uint8_t* words = nullptr;
    const uint8_t* explicit_positions = nullptr;
    const uint8_t* directory = nullptr;
  };

  void Clear();
  uint32_t Word(uint32_t index) const;
  uint32_t RecordFirst(uint32_t record) const;

  // Tables of a trie under construction; a read-only model only empties them.
  std::vector<std::vector<float>> builder_tiers_;
  std::vector<std::vector<uint32_t>> builder_children_;
  std::vector<float> factors_;
  std::unordered_map<std::string, int32_t> vocabulary_;
  std::vector<std::string> vocabulary_list_;
  bool finalized_ = false;
  uint32_t num_nodes_ = 0;
  uint32_t depth_ = 0;
  BitVector bits_;
  const uint8_t* labels_ = nullptr;
  const uint8_t* costs_ = nullptr;
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_SUCCINCT_TRIE_H_
