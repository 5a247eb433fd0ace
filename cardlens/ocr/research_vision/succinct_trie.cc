/*
 * Loads a serialized trie and answers n-gram cost queries directly from its bytes.
 * DeserializeSuccinct copies the factors and the vocabulary out of the header, then leaves the
 * shape bits, labels and costs in the buffer and keeps raw pointers to them, so these are valid
 * only as long as buffer_ is held. GetNgramCost turns history strings into label ids and descends
 * one node per label, newest first. It finds a node's children by calling Select twice on the
 * shape bits and then searching the label bytes. Loading must succeed before queries can produce a
 * cost.
 */
#include "ocr/research_vision/succinct_trie.h"

#include <utility>

#include "ocr/research_vision/byte_reader.h"
#include "ocr/research_vision/log_sink.h"

namespace research_vision {
namespace {

// Cost of the root in a trie under construction; no query reads it.
constexpr float kBuilderRootCost = 20.292482f;
constexpr size_t kBitVectorHeaderBytes = 40;
// Four bytes for the position of the block's first one, then 64 bytes of body: either 32 two-byte
// offsets or, for a sparse block, an index into the explicit positions.
constexpr size_t kDirectoryRecordBytes = 68;
constexpr uint32_t kDirectoryOffsets = 32;

int PopCount(uint32_t word) { return __builtin_popcount(word); }

uint64_t RoundUp4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

}  // namespace

// The single tier with the root makes GetDepth answer 0 for a new trie.
SuccinctTrie::SuccinctTrie() { builder_tiers_.push_back({kBuilderRootCost}); }

SuccinctTrie::~SuccinctTrie() = default;

void SuccinctTrie::Clear() {
  builder_tiers_.clear();
  builder_children_.clear();
  factors_.clear();
  vocabulary_.clear();
  vocabulary_list_.clear();
  finalized_ = false;
  num_nodes_ = 0;
  depth_ = 0;
  bits_ = BitVector();
  labels_ = nullptr;
  costs_ = nullptr;
  buffer_.reset();
}

bool SuccinctTrie::DeserializeSuccinct(std::unique_ptr<uint8_t[]> buffer, size_t size) {
  buffer_ = std::move(buffer);
  builder_tiers_.clear();
  builder_children_.clear();
  finalized_ = true;
  const uint8_t* data = buffer_.get();

  // The entry comes from a model file handed in by the app: every size read
  // from it is checked against the entry before anything behind it is read.
  auto fail = [this] {
    Clear();
    return false;
  };
  if (data == nullptr || size < 4) return fail();
  // Sizes are widened to 64 bits before they are added or multiplied, so a huge 32-bit value
  // cannot wrap around and pass a check.
  const uint64_t header_size = LoadU32(data);
  if (4 + header_size > size || header_size < 12) return fail();
  const uint8_t* header = data + 4;
  const uint32_t depth = LoadU32(header);
  const uint32_t num_nodes = LoadU32(header + 4);
  const uint64_t num_factors = LoadU32(header + 8);
  uint64_t cursor = 12;
  // The extra 4 covers the string count after the factors. Checking first also bounds the reserve
  // below by the size of the entry.
  if (cursor + 4 * num_factors + 4 > header_size) return fail();
  factors_.clear();
  factors_.reserve(num_factors);
  for (uint64_t i = 0; i < num_factors; ++i) factors_.push_back(LoadF32(header + cursor + 4 * i));
  cursor += 4 * num_factors;
  const uint32_t num_strings = LoadU32(header + cursor);
  cursor += 4;
  vocabulary_.clear();
  vocabulary_list_.clear();
  for (uint32_t i = 0; i < num_strings; ++i) {
    if (cursor + 4 > header_size) return fail();
    const uint64_t length = LoadU32(header + cursor);
    cursor += 4;
    if (cursor + length > header_size) return fail();
    std::string s(reinterpret_cast<const char*>(header + cursor), length);
    cursor += length;
    vocabulary_list_.push_back(s);
    // A repeated string is renumbered with the count of distinct strings
    // seen so far, as the model tools wrote it.
    const int32_t id = static_cast<int32_t>(vocabulary_.size());
    vocabulary_[s] = id;
  }

  LogLine("DeserializeSuccinct");
  num_nodes_ = num_nodes;
  depth_ = depth;
  const uint64_t bits_offset = RoundUp4(4 + header_size);
  // Rounding up can step past the end when the entry stops inside the padding; without this check
  // size - bits_offset would wrap to a huge length.
  if (bits_offset > size) return fail();
  const uint32_t bits_size = MapSerialized(data + bits_offset, size - bits_offset);
  // A mapped vector has at least its 40 header bytes, so 0 can only mean failure.
  if (bits_size == 0) return fail();
  const uint64_t labels_offset = bits_offset + bits_size;
  if (labels_offset + 2 * static_cast<uint64_t>(num_nodes) > size) return fail();
  labels_ = data + labels_offset;
  costs_ = labels_ + num_nodes;
  LogLine("Deserialized Succinct Trie: Depth=%d  vocab_.size()=%lu", static_cast<int>(depth_),
          static_cast<unsigned long>(vocabulary_.size()));
  return true;
}

// Stores pointers into `serialized` without copying, so the caller must keep those bytes alive
// while Select is used. bits_ is reset first and assigned only after all checks pass, so after a
// refusal Select answers kNoPosition.
uint32_t SuccinctTrie::MapSerialized(const uint8_t* serialized, size_t available) {
  bits_ = BitVector();
  if (available < kBitVectorHeaderBytes) return 0;
  BitVector bits;
  bits.num_words = LoadU32(serialized + 8);
  bits.num_records = LoadU32(serialized + 16);
  bits.ones_per_block = LoadU32(serialized + 20);
  bits.ones_per_sub_block = LoadU32(serialized + 24);
  bits.num_explicit = LoadU32(serialized + 28);
  bits.sparse_threshold = LoadU32(serialized + 32);
  const uint64_t total = kBitVectorHeaderBytes + 4 * uint64_t{bits.num_words} +
                         4 * uint64_t{bits.num_explicit} +
                         kDirectoryRecordBytes * uint64_t{bits.num_records};
  if (total > available || total > 0xffffffffu) return 0;
  // A block's directory holds 32 sampled offsets.
  if (bits.ones_per_block == 0 || bits.ones_per_sub_block == 0 ||
      (bits.ones_per_block - 1) / bits.ones_per_sub_block >= kDirectoryOffsets) {
    // The last one of a block has index ones_per_block - 1. With 64 ones and sub-blocks of 2 it
    // uses offset 63 / 2 = 31, the last available; 65 ones would need offset 32.
    return 0;
  }
  bits.words = serialized + kBitVectorHeaderBytes;
  bits.explicit_positions = bits.words + 4 * uint64_t{bits.num_words};
  bits.directory = bits.explicit_positions + 4 * uint64_t{bits.num_explicit};
  bits_ = bits;
  return static_cast<uint32_t>(total);
}

uint32_t SuccinctTrie::Word(uint32_t index) const { return LoadU32(bits_.words + 4 * size_t{index}); }

uint32_t SuccinctTrie::RecordFirst(uint32_t record) const {
  return LoadU32(bits_.directory + kDirectoryRecordBytes * size_t{record});
}

// Splits k - 1 into a block q and a rank r inside it. A sparse block has its positions listed
// outright; otherwise the nearest sampled offset gives a starting one, and the words are scanned
// from there by population count.
uint32_t SuccinctTrie::Select(uint32_t k) const {
  if (k == 0 || bits_.directory == nullptr) return kNoPosition;
  const uint32_t q = (k - 1) / bits_.ones_per_block;
  const uint32_t r = (k - 1) % bits_.ones_per_block;
  // The record after the block must exist: it bounds a sparse block.
  if (uint64_t{q} + 1 >= bits_.num_records) return kNoPosition;
  const uint8_t* record = bits_.directory + kDirectoryRecordBytes * size_t{q};
  const uint32_t base = LoadU32(record);
  if (r == 0) return base;
  // The distance to the next block's first one decides how this record's body is to be read, so
  // the writer has to apply the same threshold.
  if (RecordFirst(q + 1) - base >= bits_.sparse_threshold) {
    const uint64_t index = uint64_t{LoadU32(record + 4)} + r;
    if (index >= bits_.num_explicit) return kNoPosition;
    return LoadU32(bits_.explicit_positions + 4 * index);
  }
  const uint32_t s = r / bits_.ones_per_sub_block;
  const uint32_t p = base + LoadU16(record + 4 + 2 * s);
  if (r == s * bits_.ones_per_sub_block) return p;

  uint32_t word_index = p / 32;
  if (word_index >= bits_.num_words) return kNoPosition;
  // A shift by 32 is undefined, hence the separate case for p on a word boundary. For p = 37 the
  // mask is 0x1f, the five bits below bit 5 of word 1.
  const uint32_t below_mask = (p % 32 == 0) ? 0u : (0xffffffffu >> (32 - p % 32));
  // Restates the target as a count from the start of the word, because whole words are counted
  // below. If two ones precede p in its word and the target is three ones after p, need is 3 + 2 +
  // 1 = 6.
  uint32_t need = r - s * bits_.ones_per_sub_block + PopCount(Word(word_index) & below_mask) + 1;
  for (;;) {
    const uint32_t ones = PopCount(Word(word_index));
    if (need <= ones) break;
    need -= ones;
    if (++word_index >= bits_.num_words) return kNoPosition;
  }
  const uint32_t word = Word(word_index);
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if ((word >> bit) & 1u) {
      if (--need == 0) return word_index * 32 + bit;
    }
  }
  return kNoPosition;  // not reached: the word holds at least `need` ones
}

uint32_t SuccinctTrie::GetDepth() const {
  if (finalized_) return depth_;
  return static_cast<uint32_t>(builder_tiers_.size()) - 1;
}

void SuccinctTrie::GetNgramCost(const std::string& label, std::deque<std::string>* history,
                                uint64_t* state, float* cost) const {
  history->push_back(label);
  const uint32_t depth = GetDepth();
  while (history->size() > depth) history->pop_front();
  if (!finalized_ || labels_ == nullptr) return;

  const size_t history_size = history->size();
  uint32_t node = 0;
  size_t order = 0;
  bool found = false;
  size_t matched = 0;
  while (node < num_nodes_) {
    const uint8_t node_cost = costs_[node];
    // Deeper nodes overwrite the result of shallower ones, so the last costed node on the path
    // wins. The order also picks the factor, and a node deeper than the factor list is passed
    // over.
    if (node_cost != kNoCost && order < factors_.size()) {
      *cost = static_cast<float>(history_size - order) * kBackoffPenalty +
              factors_[order] * static_cast<float>(node_cost);
      *state = (uint64_t{order & 0xff} << 56) | node;
      matched = order;
      found = true;
    }
    if (order == history_size) break;
    const std::string& next = (*history)[history_size - 1 - order];
    const auto it = vocabulary_.find(next);
    // An unknown label ends the walk but keeps the cost found so far.
    if (it == vocabulary_.end() || it->second == -1) break;
    const int32_t id = it->second;

    // Node v owns the (v + 1)-th one. Before it stand v ones, so its position minus v counts the
    // zeros before it, which is the index of the first child. The following one gives the end in
    // the same way. If ones 1 and 2 are at positions 1 and 5, the root's children are nodes 1 - 0
    // = 1 up to, not including, 5 - 1 = 4.
    const uint32_t first_one = Select(node + 1);
    const uint32_t next_one = node + 2 > node ? Select(node + 2) : kNoPosition;
    if (first_one == kNoPosition || next_one == kNoPosition || first_one < node ||
        next_one < node + 1) {
      break;
    }
    const uint32_t begin = first_one - node;
    const uint32_t end = next_one - (node + 1);
    // Bounding end by the node count keeps each labels_[mid] below inside the label array.
    if (begin > end || end > num_nodes_) break;
    // Children are stored in ascending label order; labels are unsigned bytes.
    uint32_t lo = begin, hi = end;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (static_cast<int32_t>(labels_[mid]) < id) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == end || static_cast<int32_t>(labels_[lo]) != id) break;
    // order grows with each descent and the walk stops at history_size, so it ends even if a
    // damaged shape leads back to an earlier node.
    node = lo;
    ++order;
  }
  // Drops the oldest labels that the match did not use, so the next call starts from the matched
  // context. A match at the root empties the history.
  if (found) {
    while (history->size() > matched) history->pop_front();
  }
}

}  // namespace research_vision
