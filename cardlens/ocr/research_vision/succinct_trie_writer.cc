/*
 * Builds the byte layout that SuccinctTrie reads. SerializeSuccinctTrie numbers the nodes breadth
 * first while it emits shape bits, labels and costs, then joins the header, the padded bit vector
 * and the two byte arrays. SerializeSuccinctBits packs the bits into words and adds the directory
 * that lets Select jump close to a given one. Field order, padding and the sparse-block rule have
 * to match the reader exactly.
 */
#include "ocr/research_vision/succinct_trie_writer.h"

#include <algorithm>
#include <deque>

#include "ocr/research_vision/model_bundle_writer.h"

namespace research_vision {

std::vector<uint8_t> SerializeSuccinctBits(const std::vector<bool>& bits,
                                           const SuccinctBitsLayout& layout) {
  const uint32_t length = static_cast<uint32_t>(bits.size());
  std::vector<uint32_t> ones;
  for (uint32_t i = 0; i < length; ++i) {
    if (bits[i]) ones.push_back(i);
  }
  const uint32_t b = layout.ones_per_block, s = layout.ones_per_sub_block;
  const uint32_t blocks = static_cast<uint32_t>((ones.size() + b - 1) / b);
  std::vector<uint32_t> words((length + 31) / 32, 0);
  for (uint32_t i = 0; i < length; ++i) {
    if (bits[i]) words[i / 32] |= 1u << (i % 32);
  }
  std::vector<uint32_t> explicit_positions;
  std::vector<uint8_t> directory;
  for (uint32_t q = 0; q <= blocks; ++q) {
    // One record more than there are blocks is written. The closing record holds the bit length,
    // so the last block has an end to measure its span against.
    const uint32_t first = q < blocks ? ones[q * b] : length;
    AppendU32(&directory, first);
    std::vector<uint8_t> body(64, 0);
    if (q < blocks) {
      const uint32_t next = q + 1 < blocks ? ones[(q + 1) * b] : length;
      const size_t end = std::min<size_t>(size_t{q + 1} * b, ones.size());
      // This is the same span the reader computes from two neighbouring records. A sparse block
      // lists all its ones, and its body holds only the list's starting index, low byte first.
      if (next - first >= layout.sparse_threshold) {
        const uint32_t index = static_cast<uint32_t>(explicit_positions.size());
        for (int i = 0; i < 4; ++i) body[i] = static_cast<uint8_t>(index >> (8 * i));
        explicit_positions.insert(explicit_positions.end(), ones.begin() + size_t{q} * b,
                                  ones.begin() + end);
      } else {
        for (uint32_t sub = 0; sub < 32 && sub * s < b; ++sub) {
          const size_t index = size_t{q} * b + size_t{sub} * s;
          if (index >= end) break;
          // In this branch the offset is below sparse_threshold, so a threshold of at most 65536
          // keeps it within the two bytes stored.
          const uint32_t offset = ones[index] - first;
          body[2 * sub] = static_cast<uint8_t>(offset);
          body[2 * sub + 1] = static_cast<uint8_t>(offset >> 8);
        }
      }
    }
    directory.insert(directory.end(), body.begin(), body.end());
  }
  std::vector<uint8_t> out;
  AppendU32(&out, length);
  AppendU32(&out, static_cast<uint32_t>(ones.size()));
  AppendU32(&out, static_cast<uint32_t>(words.size()));
  AppendU32(&out, 0);
  AppendU32(&out, blocks + 1);
  AppendU32(&out, b);
  AppendU32(&out, s);
  AppendU32(&out, static_cast<uint32_t>(explicit_positions.size()));
  AppendU32(&out, layout.sparse_threshold);
  AppendU32(&out, 0);
  for (uint32_t w : words) AppendU32(&out, w);
  for (uint32_t p : explicit_positions) AppendU32(&out, p);
  out.insert(out.end(), directory.begin(), directory.end());
  return out;
}

std::vector<uint8_t> SerializeSuccinctTrie(const TrieData& design) {
  // Breadth-first numbering: node p is the p-th zero of the shape vector;
  // the children of node v are the zeros after its own one bit.
  std::vector<bool> bits = {false};
  std::vector<uint8_t> labels, costs;
  std::deque<const TrieNodeData*> queue = {&design.root};
  while (!queue.empty()) {
    const TrieNodeData* node = queue.front();
    queue.pop_front();
    // The root's label is stored too, so that label and cost bytes can both be indexed by node
    // number.
    labels.push_back(node->label);
    costs.push_back(node->cost);
    std::vector<const TrieNodeData*> children;
    for (const TrieNodeData& child : node->children) children.push_back(&child);
    // The reader's binary search needs siblings in ascending label order. Sorting before they are
    // queued gives the bits, labels and costs the same order.
    std::stable_sort(children.begin(), children.end(),
                     [](const TrieNodeData* a, const TrieNodeData* b) { return a->label < b->label; });
    // A root with three childless children yields 0, 1000, 1, 1, 1 and then the closing 1.
    bits.push_back(true);
    for (const TrieNodeData* child : children) {
      bits.push_back(false);
      queue.push_back(child);
    }
  }
  // The last node's child range ends at the one after its own, so without this bit its lookup
  // would find no end.
  bits.push_back(true);

  std::vector<uint8_t> header;
  AppendU32(&header, design.depth);
  AppendU32(&header, static_cast<uint32_t>(labels.size()));
  AppendU32(&header, static_cast<uint32_t>(design.factors.size()));
  for (float f : design.factors) AppendF32(&header, f);
  AppendU32(&header, static_cast<uint32_t>(design.vocabulary.size()));
  for (const std::string& word : design.vocabulary) {
    AppendU32(&header, static_cast<uint32_t>(word.size()));
    header.insert(header.end(), word.begin(), word.end());
  }
  std::vector<uint8_t> out;
  // The stored size leaves out these four bytes themselves; the reader adds them back before
  // rounding up to the bit vector.
  AppendU32(&out, static_cast<uint32_t>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  while (out.size() % 4 != 0) out.push_back(0);
  const std::vector<uint8_t> shape = SerializeSuccinctBits(bits, design.layout);
  out.insert(out.end(), shape.begin(), shape.end());
  out.insert(out.end(), labels.begin(), labels.end());
  out.insert(out.end(), costs.begin(), costs.end());
  return out;
}

}  // namespace research_vision
