// The trained expiration-date model that ships with the Java side, on fixed
// held-out date fields (cardlens/models/testdata, written by
// write_test_fields.py from seeds no trainer used).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/card_exp_date_recognizer.h"
#include "ocr/research_vision/model_bundle.h"

namespace research_vision {
namespace {

constexpr PlaneDims kField{41, 325, 3};
constexpr size_t kPlaneBytes = 41 * 325;
constexpr int kYear = 2026;
constexpr int kExactFloorPercent = 97;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

TEST(TrainedExpDateModelTest, ReadsHeldOutDates) {
  std::ifstream model_file(Env("CARDLENS_DATE_MODEL"), std::ios::binary);
  const std::vector<uint8_t> model((std::istreambuf_iterator<char>(model_file)),
                                   std::istreambuf_iterator<char>());
  ASSERT_FALSE(model.empty()) << "no date model at " << Env("CARDLENS_DATE_MODEL");
  const std::string dir = Env("CARDLENS_MODEL_TESTDATA");
  std::ifstream index(dir + "/dates.txt");
  gzFile data = gzopen((dir + "/dates.fields.gz").c_str(), "rb");
  ASSERT_TRUE(index && data != nullptr) << "held-out dates missing from " << dir;
  std::vector<uint8_t> plane(kPlaneBytes);
  std::string line;
  int total = 0, exact = 0;
  while (std::getline(index, line) &&
         gzread(data, plane.data(), kPlaneBytes) == static_cast<int>(kPlaneBytes)) {
    std::istringstream parts(line);
    std::string set, seed, truth;
    parts >> set >> seed >> truth;
    std::vector<uint8_t> image;
    for (int k = 0; k < 3; ++k) image.insert(image.end(), plane.begin(), plane.end());
    std::unique_ptr<ModelBundle> bundle = ModelBundle::CreateFromBuffer(model.data(), model.size());
    ASSERT_NE(bundle, nullptr);
    srand48(1);  // each reading independent of the line-search draws before it
    CardExpDateRecognizer recognizer(std::move(bundle), kField);
    recognizer.SetCurrentYear(kYear);
    recognizer.RecognizeExpDate(image.data());
    const RecognitionResult& r = *recognizer.GetResult();
    ++total;
    if (r.date_status >= 1 && r.date_text == truth) {
      ++exact;
    } else {
      std::printf("%s read as %s (status %d)\n", truth.c_str(), r.date_text.c_str(), r.date_status);
    }
  }
  gzclose(data);
  ASSERT_GE(total, 50);
  // The share of dates a shipped model must read exactly, every digit and
  // the format; counted in whole fields so that 97 of 100 meets it.
  EXPECT_GE(100 * exact, kExactFloorPercent * total) << exact << " of " << total;
}

}  // namespace
}  // namespace research_vision
