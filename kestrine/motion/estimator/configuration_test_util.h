// Serialized fixtures for the configuration tests, encoded at build time.
#ifndef MOTION_ESTIMATOR_CONFIGURATION_TEST_UTIL_H_
#define MOTION_ESTIMATOR_CONFIGURATION_TEST_UTIL_H_

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace motion {
namespace estimator {

inline std::vector<uint8_t> ReadFixture(const std::string& stem) {
  std::ifstream in(std::string(KESTRINE_TESTDATA_DIR) + "/" + stem + ".bin", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_CONFIGURATION_TEST_UTIL_H_
