// Runs the bundle fuzz target over seed bundles and many mutations of them,
// so that every test run (and the sanitizer run) exercises the parsers of
// app-supplied models. `--write-corpus DIR` stores the seeds for make fuzz.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ocr/research_vision/model_bundle_writer.h"
#include "ocr/research_vision/succinct_trie_writer.h"
#include "ocr/research_vision/testing/test_models.h"

// The entry point that libFuzzer calls; here main calls it directly, so the inputs run without the
// fuzzing engine.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace research_vision;

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  research_vision_testing::CardNumModelDesign design;
  design.dim_bottleneck = 8;
  design.dim_hidden_2nd = 16;
  research_vision_testing::FillRandomWeights(&design, 5);
  seeds.push_back(research_vision_testing::BuildCardNumBundle(design));

  TrieData trie;
  trie.depth = 2;
  trie.factors = {1, 0.5f, 0.25f};
  trie.vocabulary = {"a", "b", "c", "e"};
  trie.root.cost = 30;
  trie.root.children = {{0, 5, {{1, 3, {}}}}, {1, 6, {}}, {3, 2, {}}};
  trie.layout = {4, 2, 8};
  ModelBundleWriter name_model;
  // The two file keys name the entries lm and hb added below, and dim_hidden_2nd and
  // use_quantization agree with the four raw floats in hb; change them together.
  name_model.AddText("params_chname.txt",
                     "is_name_classification: 1\nuse_quantization: 0\n"
                     "trie_language_model_file: lm\nhidden_bias_2nd_file: hb\n"
                     "dim_hidden_2nd: 4\nnum_classes: 3\n");
  name_model.AddEntry("lm", SerializeSuccinctTrie(trie));
  name_model.AddEntry("hb", EncodeRawFloats({1, 2, 3, 4}));
  seeds.push_back(name_model.Serialize());

  ModelBundleWriter small;
  // Mixes colon, space and tab as separators and ends without a newline; the 3-byte entry added
  // next needs a padding byte.
  small.AddText("p", "window_size: 1 2\nsample_step 3:4\ncell_size\t5");
  small.AddEntry("x", {1, 2, 3});
  seeds.push_back(small.Serialize());
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::vector<uint8_t>> seeds = Seeds();
  if (argc == 3 && std::strcmp(argv[1], "--write-corpus") == 0) {
    for (size_t i = 0; i < seeds.size(); ++i) {
      const std::string path = std::string(argv[2]) + "/seed" + std::to_string(i);
      FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr) return 1;
      std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
      std::fclose(f);
    }
    return 0;
  }
  // The fixed seed gives the same mutations in every run, so a failing input comes back. Adding or
  // reordering a draw changes the inputs that follow.
  std::mt19937 rng(2024);
  int runs = 0;
  for (const auto& seed : seeds) {
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (int m = 0; m < 700; ++m) {
      std::vector<uint8_t> input = seed;
      const int edits = 1 + static_cast<int>(rng() % 4);
      // A cut at 0 empties the input, and the modulo below would then divide by zero.
      for (int e = 0; e < edits && !input.empty(); ++e) {
        const size_t at = rng() % input.size();
        switch (rng() % 5) {
          case 0: input[at] = static_cast<uint8_t>(rng()); break;
          case 1: input[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
          case 2: input.resize(at); break;
          // Shifts the bytes from here on by one, which upsets the 4-byte padding that the bundle
          // format relies on.
          case 3: input.insert(input.begin() + at, static_cast<uint8_t>(rng())); break;
          default: input[at] = static_cast<uint8_t>(rng() % 2 ? 0xff : 0x00); break;
        }
      }
      // The return value is ignored, so a bad input shows itself only by ending the process.
      LLVMFuzzerTestOneInput(input.data(), input.size());
      ++runs;
    }
  }
  // Three seeds give 2100; the runs of the unchanged seeds are not counted.
  std::printf("replayed %d mutated bundles\n", runs);
  return 0;
}
