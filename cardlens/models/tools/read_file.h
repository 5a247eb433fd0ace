// Whole-file reading for the model tools.
#ifndef CARDLENS_MODELS_TOOLS_READ_FILE_H_
#define CARDLENS_MODELS_TOOLS_READ_FILE_H_

#include <cstdint>
#include <cstdio>
#include <vector>

namespace cardlens_models {

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return bytes;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

}  // namespace cardlens_models

#endif  // CARDLENS_MODELS_TOOLS_READ_FILE_H_
