// The recommended configuration: the bytes the Java side ships are the
// encoding of config/recommended_configuration.txtpb, and they decode into
// a configuration that corrects and waits for the magnetometer.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "motion/estimator/configuration_decoder.h"

namespace motion {
namespace estimator {
namespace {

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The values of the Java array initialiser "BYTES = { ... };".
std::vector<uint8_t> JavaBytes(const std::string& source) {
  std::vector<uint8_t> bytes;
  const size_t begin = source.find("BYTES = {");
  if (begin == std::string::npos) return bytes;
  const size_t end = source.find("};", begin);
  std::string list = source.substr(begin + 9, end - begin - 9);
  for (char& c : list) {
    if (c == ',') c = ' ';
  }
  std::istringstream values(list);
  int value;
  while (values >> value) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

TEST(RecommendedConfigurationTest, JavaShipsTheEncodedConfigurationAndItCorrects) {
  const std::string encoded = ReadText(KESTRINE_RECOMMENDED_CONFIGURATION);
  ASSERT_FALSE(encoded.empty());
  const std::vector<uint8_t> expected(encoded.begin(), encoded.end());
  EXPECT_EQ(JavaBytes(ReadText(KESTRINE_RECOMMENDED_CONFIGURATION_JAVA)), expected)
      << "regenerate RecommendedConfiguration.java from " << KESTRINE_RECOMMENDED_CONFIGURATION;

  InertialEstimatorConfiguration configuration;
  ASSERT_TRUE(
      DecodeInertialEstimatorConfiguration(expected.data(), expected.size(), &configuration));
  ASSERT_TRUE(configuration.has_filter_configuration);
  const InertialNavigationFilterConfiguration& filter = configuration.filter_configuration;
  EXPECT_EQ(filter.attitude_correction_mode, 2u);
  EXPECT_EQ(filter.dynamics_model_type, 3u);
  EXPECT_GE(filter.filter_parameters.attitude_estimate_initialization_parameters.min_mag_samples,
            1);
}

}  // namespace
}  // namespace estimator
}  // namespace motion
