// Writes a language-model trie entry from a text description, for the name
// model's trainer.
//
//   cardlens_write_trie DESCRIPTION OUT
//
// DESCRIPTION, one record per line:
//   depth D
//   factors F0 F1 ...          cost factor per node depth (root first)
//   vocabulary H0 H1 ...       the strings in label-id order, each as hex bytes
//   node PATH COST             PATH: label ids from the root joined by ','
//                              ("-" for the root), COST: the cost byte
// Nodes on a path that has no record of its own get cost 255 (no cost).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ocr/research_vision/succinct_trie_writer.h"

namespace {

// The description's tree before it becomes TrieNodeData: children by label.
struct Node {
  int cost = 255;
  std::map<int, std::unique_ptr<Node>> children;
};

research_vision::TrieNodeData Convert(int label, const Node& node) {
  research_vision::TrieNodeData out;
  out.label = static_cast<uint8_t>(label);
  out.cost = static_cast<uint8_t>(node.cost);
  for (const auto& [child_label, child] : node.children) {
    out.children.push_back(Convert(child_label, *child));
  }
  return out;
}

bool ParseHexString(const std::string& hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    out->push_back(static_cast<char>(v));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DESCRIPTION OUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  research_vision::TrieData design;
  Node root;
  int line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    bool ok = true;
    if (kind == "depth") {
      ok = static_cast<bool>(words >> design.depth);
    } else if (kind == "factors") {
      for (float f; words >> f;) design.factors.push_back(f);
    } else if (kind == "vocabulary") {
      for (std::string hex, s; ok && words >> hex;) {
        ok = ParseHexString(hex, &s);
        design.vocabulary.push_back(s);
      }
      ok = ok && design.vocabulary.size() <= 256;
    } else if (kind == "node") {
      std::string path;
      int cost = -1;
      ok = static_cast<bool>(words >> path >> cost) && cost >= 0 && cost <= 255;
      Node* node = &root;
      if (ok && path != "-") {
        std::istringstream ids(path);
        for (std::string id; ok && std::getline(ids, id, ',');) {
          char* end = nullptr;
          const long label = std::strtol(id.c_str(), &end, 10);
          ok = !id.empty() && *end == '\0' && label >= 0 &&
               label < static_cast<long>(design.vocabulary.size());
          if (!ok) break;
          std::unique_ptr<Node>& child = node->children[static_cast<int>(label)];
          if (child == nullptr) child = std::make_unique<Node>();
          node = child.get();
        }
      }
      if (ok) node->cost = cost;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "%s:%d: bad record\n", argv[1], line_number);
      return 1;
    }
  }
  design.root = Convert(0, root);
  const std::vector<uint8_t> bytes = research_vision::SerializeSuccinctTrie(design);
  FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    if (out != nullptr) std::fclose(out);
    return 1;
  }
  std::fclose(out);
  return 0;
}
