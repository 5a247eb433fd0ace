// Speed of card detection on a 1280 x 720 NV21 camera frame.
#include <cstdint>
#include <vector>

#include "benchmark/benchmark.h"
#include "ocr/card_detector/blur_detector.h"
#include "ocr/card_detector/testing/synthetic_card.h"
#include "ocr/card_rectifier/card_rectifier.h"
#include "ocr/jni/image_formats.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t> frame =
      card_detector_testing::RenderNv21Card(kWidth, kHeight, card_detector_testing::CardPlacement());
  return frame;
}

// Down-sampling, segments, merging, corners, quads and pose validation.
void BM_LineSegmentCardDetection(benchmark::State& state) {
  const std::vector<uint8_t>& frame = Frame();
  for (auto _ : state) {
    auto quads =
        card_detector_testing::DetectCardInGray(frame.data(), kWidth, kHeight, {240, 108, 800, 504});
    benchmark::DoNotOptimize(quads.data());
  }
}
BENCHMARK(BM_LineSegmentCardDetection)->Unit(benchmark::kMillisecond);

// Gray view, four edge strips with Hough transforms, pose-checked corners.
void BM_StrictCardDetection(benchmark::State& state) {
  const std::vector<uint8_t>& frame = Frame();
  card_rectifier::SetMinHoughVariation(0.0f);
  for (auto _ : state) {
    ByteMat* gray = nullptr;
    commerce_ocr_jni::GetGrayMat(kWidth, kHeight, commerce_ocr_jni::kImageFormatNv21,
                                 frame.data(), static_cast<int>(frame.size()), &gray);
    card_rectifier::CardRectifier rectifier({240, 108, 800, 504}, 0.1f);
    card_rectifier::Result result;
    rectifier.Detect(*gray, &result);
    benchmark::DoNotOptimize(result.found);
    DeleteMat(gray, frame.data());
  }
}
BENCHMARK(BM_StrictCardDetection)->Unit(benchmark::kMillisecond);

// Colour conversion, rectification to 500 x 315 and the number-field blur test.
void BM_RectifyAndBlurTest(benchmark::State& state) {
  const std::vector<uint8_t>& frame = Frame();
  card_rectifier::Result result;
  result.found = true;
  result.SetCorners({250, 114}, {1030, 114}, {250, 606}, {1030, 606});
  std::vector<uint8_t> card(315 * 500 * 3);
  std::vector<uint8_t> field(480 * 59);
  std::vector<int32_t> matrix(480 * 56), row(480);
  for (auto _ : state) {
    ByteMat* color = nullptr;
    commerce_ocr_jni::GetColorMat(kWidth, kHeight, commerce_ocr_jni::kImageFormatNv21,
                                  frame.data(), static_cast<int>(frame.size()), &color);
    ByteMat out{315, 1500, card.data()};
    card_rectifier::RectifyCard(result, *color, &out);
    // A number-field-sized gray crop (blue channel) of the card.
    for (int r = 0; r < 59; ++r) {
      for (int c = 0; c < 480; ++c) field[r * 480 + c] = card[(150 + r) * 1500 + 3 * (10 + c)];
    }
    float blur = 0, extent = 0;
    benchmark::DoNotOptimize(IsBlurry(field.data(), 480, 59, 0, 1, 480, 57, 0.01f, 40.0f, &blur,
                                      &extent, matrix.data(), row.data()));
    DeleteMat(color);
  }
}
BENCHMARK(BM_RectifyAndBlurTest)->Unit(benchmark::kMillisecond);

}  // namespace
