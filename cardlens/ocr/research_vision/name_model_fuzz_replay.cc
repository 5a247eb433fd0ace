// Runs the name-model fuzz target over a seed bundle and many mutations of
// it in every test run. `--write-corpus DIR` stores the seed for make fuzz.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ocr/research_vision/testing/name_models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  research_vision_testing::NameModelDesign design;
  design.lm_names = {"KALO MERIDE", "AB"};
  design.with_network = false;
  const std::vector<uint8_t> seed = research_vision_testing::BuildNameBundle(design);
  // This mode stores the seed and exits before any input is run.
  if (argc == 3 && std::strcmp(argv[1], "--write-corpus") == 0) {
    const std::string path = std::string(argv[2]) + "/name_seed";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fwrite(seed.data(), 1, seed.size(), f);
    std::fclose(f);
    return 0;
  }
  // The fixed seed makes every run produce the same mutations, so a failing input comes back on
  // the next run.
  std::mt19937 rng(77);
  LLVMFuzzerTestOneInput(seed.data(), seed.size());
  // Each round starts from the seed again, so at most four edits separate an input from it.
  for (int m = 0; m < 600; ++m) {
    std::vector<uint8_t> input = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // Truncating at 0 empties the input, and the next modulo by its size would then divide by
    // zero.
    for (int e = 0; e < edits && !input.empty(); ++e) {
      const size_t at = rng() % input.size();
      switch (rng() % 4) {
        case 0: input[at] = static_cast<uint8_t>(rng()); break;
        case 1: input[at] = static_cast<uint8_t>('0' + rng() % 10); break;
        case 2: input.resize(at); break;
        default: input[at] = static_cast<uint8_t>(rng() % 2 ? '-' : ' '); break;
      }
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  // The count is the unmodified seed plus 600 mutations. Target results are ignored, so a failure
  // shows only as a crash or early exit.
  std::printf("name model fuzz replay: 601 inputs\n");
  return 0;
}
