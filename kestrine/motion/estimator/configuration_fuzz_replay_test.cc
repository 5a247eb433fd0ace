// Drives the decoder fuzz entry point over the test fixtures and a fixed,
// seeded set of mutations of them, so every test run (sanitizers included)
// exercises the decoders with hostile bytes.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motion/estimator/configuration_test_util.h"

// No header declares the entry point, so it is repeated here; the fuzzer source that defines it
// must be linked into this test.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace motion {
namespace estimator {
namespace {

constexpr int kMutationsPerSeed = 3000;

// Works on its own copy and applies one random edit: insert a byte, flip a bit, cut the tail or
// overwrite a byte.
std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  const int kind = static_cast<int>(random() % 4);
  // Empty input takes the insert branch whatever the kind, since the other branches would compute
  // a remainder by zero.
  if (bytes.empty() || kind == 0) {
    bytes.insert(bytes.begin() + (bytes.empty() ? 0 : random() % bytes.size()),
                 static_cast<uint8_t>(byte(random)));
  } else if (kind == 1) {
    bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
  } else if (kind == 2) {
    // The new size is 0 to size - 1, so this always shortens and may empty the buffer.
    bytes.resize(random() % bytes.size());
  } else {
    bytes[random() % bytes.size()] = static_cast<uint8_t>(byte(random));
  }
  return bytes;
}

TEST(ConfigurationFuzzReplayTest, DecodersSurviveMutatedFixtures) {
  const char* stems[] = {"full_configuration", "trace_metadata", "model_verifier_only",
                         "five_calibration_modes", "trace_metadata_41_temperature_samples"};
  // The fixed seed makes a failing run repeatable.
  std::mt19937 random(20261227);
  for (const char* stem : stems) {
    const std::vector<uint8_t> seed = ReadFixture(stem);
    ASSERT_FALSE(seed.empty()) << stem;
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    std::vector<uint8_t> current = seed;
    for (int i = 0; i < kMutationsPerSeed; ++i) {
      // Restarts from the fixture every eighth round, so at most seven edits pile up.
      current = (i % 8 == 0) ? seed : Mutate(current, random);
      LLVMFuzzerTestOneInput(current.data(), current.size());
    }
  }
  for (size_t size = 0; size < 64; ++size) {
    std::vector<uint8_t> noise(size);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    LLVMFuzzerTestOneInput(noise.data(), noise.size());
  }
}

}  // namespace
}  // namespace estimator
}  // namespace motion
