// The trained cardholder-name model that ships with the Java side, on fixed
// held-out name fields (cardlens/models/testdata, written by
// make_name_model.py from seeds and names no trainer used).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/card_holder_name_recognizer.h"
#include "ocr/research_vision/model_bundle.h"

namespace research_vision {
namespace {

constexpr PlaneDims kField{63, 375, 3};
constexpr size_t kFieldBytes = 63 * 375 * 3;
// Floors just under what the shipped model reads here (18 and 22 of 24). The
// aim is 90 and 98 percent, which this model does not reach yet.
constexpr double kExactFloor = 0.74;
constexpr double kExactWithExpectedFloor = 0.91;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Read(const std::vector<uint8_t>& model, const std::vector<uint8_t>& image,
                 const std::string& expected) {
  srand48(1);  // each reading independent of the line-search draws before it
  CardHolderNameRecognizer recognizer(ModelBundle::CreateFromBuffer(model.data(), model.size()),
                                      kField, CardHolderNameRecognizer::kLevelNetwork);
  EXPECT_TRUE(recognizer.IsModelValid());
  recognizer.set_expected_name(expected);
  if (recognizer.Recognize(image.data()) != 1) return "";
  return recognizer.result().name().recognized_name;
}

TEST(TrainedNameModelTest, ReadsHeldOutNames) {
  std::ifstream model_file(Env("CARDLENS_NAME_MODEL"), std::ios::binary);
  const std::vector<uint8_t> model((std::istreambuf_iterator<char>(model_file)),
                                   std::istreambuf_iterator<char>());
  ASSERT_FALSE(model.empty()) << "no name model at " << Env("CARDLENS_NAME_MODEL");
  const std::string dir = Env("CARDLENS_MODEL_TESTDATA");
  std::ifstream index(dir + "/names.txt");
  gzFile data = gzopen((dir + "/names.fields.gz").c_str(), "rb");
  ASSERT_TRUE(index && data != nullptr) << "held-out names missing from " << dir;
  std::vector<uint8_t> image(kFieldBytes);
  std::string line;
  int total = 0, exact = 0, exact_with_expected = 0;
  while (std::getline(index, line) &&
         gzread(data, image.data(), kFieldBytes) == static_cast<int>(kFieldBytes)) {
    // set, seed, style, name; tab-separated (names hold blanks).
    const std::string truth = line.substr(line.rfind('\t') + 1);
    ++total;
    const std::string plain = Read(model, image, "");
    const std::string guided = Read(model, image, truth);
    exact += plain == truth;
    exact_with_expected += guided == truth;
    if (plain != truth || guided != truth) {
      std::printf("%s read as '%s', with it expected '%s'\n", truth.c_str(), plain.c_str(),
                  guided.c_str());
    }
  }
  gzclose(data);
  ASSERT_GE(total, 20);
  EXPECT_GE(exact, kExactFloor * total) << exact << " of " << total;
  EXPECT_GE(exact_with_expected, kExactWithExpectedFloor * total)
      << exact_with_expected << " of " << total;
  // The expected name never makes a reading worse.
  EXPECT_GE(exact_with_expected, exact);
}

}  // namespace
}  // namespace research_vision
