// The replay test of a libFuzzer target: runs its entry point over every file
// of the target's committed corpus and over a fixed, seeded set of mutations
// of each, so that every test run (the sanitizer one included) exercises the
// target without clang, and every regression input stays checked.
//
// Usage: NAME_replay CORPUS_DIR [MUTATIONS_PER_FILE]
// With FUZZ_REPLAY_LAST_INPUT=PATH each input is written to PATH before it
// runs, so after a crash PATH holds the one that failed (for the corpus).

// 64-bit directory offsets and inode numbers: on a 32-bit target readdir
// otherwise fails with EOVERFLOW on hosts with large inode numbers and the
// corpus looks empty.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> CorpusFiles(const std::string& dir) {
  std::vector<std::string> files;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return files;
  while (const dirent* entry = readdir(handle)) {
    if (entry->d_name[0] == '.') continue;
    files.push_back(dir + "/" + entry->d_name);
  }
  closedir(handle);
  std::sort(files.begin(), files.end());  // the same order, so the same mutations
  return files;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One to four edits of the kinds libFuzzer makes most often.
void Mutate(std::vector<uint8_t>* bytes, std::mt19937* random) {
  const int edits = 1 + static_cast<int>((*random)() % 4);
  for (int e = 0; e < edits; ++e) {
    const size_t at = bytes->empty() ? 0 : (*random)() % bytes->size();
    const uint8_t value = static_cast<uint8_t>((*random)());
    switch ((*random)() % 6) {
      case 0: bytes->insert(bytes->begin() + at, value); break;
      case 1: if (!bytes->empty()) (*bytes)[at] ^= static_cast<uint8_t>(1u << (value % 8)); break;
      case 2: if (!bytes->empty()) bytes->resize(at); break;
      case 3: if (!bytes->empty()) (*bytes)[at] = value; break;
      case 4: if (!bytes->empty()) (*bytes)[at] = (value & 1) ? 0xff : 0x00; break;
      default:  // a copied run, as cross-over does
        if (bytes->size() > 1) {
          const size_t from = (*random)() % bytes->size();
          const size_t length = std::min<size_t>(1 + value % 16, bytes->size() - from);
          std::vector<uint8_t> run(bytes->begin() + from, bytes->begin() + from + length);
          bytes->insert(bytes->begin() + at, run.begin(), run.end());
        }
        break;
    }
  }
}

void Run(const std::vector<uint8_t>& input) {
  static const char* last_input_path = std::getenv("FUZZ_REPLAY_LAST_INPUT");
  if (last_input_path != nullptr) {
    std::ofstream(last_input_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [MUTATIONS_PER_FILE]\n", argv[0]);
    return 2;
  }
  const int mutations = argc > 2 ? std::atoi(argv[2]) : 200;
  const std::vector<std::string> files = CorpusFiles(argv[1]);
  if (files.empty()) {
    std::fprintf(stderr, "no corpus files in %s\n", argv[1]);
    return 1;
  }
  std::mt19937 random(20261227);
  int runs = 0;
  for (const std::string& file : files) {
    const std::vector<uint8_t> seed = ReadFile(file);
    Run(seed);
    ++runs;
    std::vector<uint8_t> input = seed;
    for (int m = 0; m < mutations; ++m) {
      if (m % 8 == 0) input = seed;  // walks of a few steps from the seed
      Mutate(&input, &random);
      Run(input);
      ++runs;
    }
  }
  std::printf("replayed %zu corpus files and %d inputs\n", files.size(), runs);
  return 0;
}
