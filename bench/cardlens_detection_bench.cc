// Speed of card detection and rectification: on the ideal 1280 x 720 NV21
// frame, and on rendered camera frames (the frames of make test, or those of
// make detect-eval when CARDLENS_DETECT_FRAMES names their folder).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "benchmark/benchmark.h"
#include "ocr/card_detector/blur_detector.h"
#include "ocr/card_detector/testing/camera_frames.h"
#include "ocr/card_detector/testing/synthetic_card.h"
#include "ocr/card_rectifier/card_rectifier.h"
#include "ocr/jni/card_fields.h"
#include "ocr/jni/image_formats.h"

namespace {

// Times the stages from a camera frame to cut-out card fields: finding the card, converting
// colour, warping, cropping and testing for blur. The first three benchmarks share one rendered
// frame, while the later ones load frames through CameraFrames and step through them in turn.
// Rendering and file reading come before each timed loop. The matrices taken from commerce_ocr_jni
// are made and deleted inside it, so their cost is part of the result.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The static is filled on the first call and shared by the benchmarks that follow. Callers take
// the reference before their loop, so rendering is not timed.
const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t> frame =
      card_detector_testing::RenderNv21Card(kWidth, kHeight, card_detector_testing::CardPlacement());
  return frame;
}

// Down-sampling, segments, merging, corners, quads and pose validation.
void BM_LineSegmentCardDetection(benchmark::State& state) {
  const std::vector<uint8_t>& frame = Frame();
  for (auto _ : state) {
    // In NV21 the first width x height bytes are the luma plane, so the frame itself serves as the
    // gray picture and no conversion is timed. The guide box is centred: 240 + 800 + 240 = 1280
    // across and 108 + 504 + 108 = 720 down.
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
    // The rectifier and its result are built anew in each round, so no detection starts from what
    // the previous one left behind.
    card_rectifier::CardRectifier rectifier({240, 108, 800, 504}, 0.1f);
    card_rectifier::Result result;
    rectifier.Detect(*gray, &result);
    benchmark::DoNotOptimize(result.found);
    // Frame() keeps owning the pixels and the next round reads them again, so the frame pointer is
    // handed over along with the gray view.
    DeleteMat(gray, frame.data());
  }
}
BENCHMARK(BM_StrictCardDetection)->Unit(benchmark::kMillisecond);

// Colour conversion, rectification to 500 x 315 and the number-field blur test.
void BM_RectifyAndBlurTest(benchmark::State& state) {
  const std::vector<uint8_t>& frame = Frame();
  card_rectifier::Result result;
  result.found = true;
  // The corners are set by hand, so no detection time is included. The order is top left, top
  // right, bottom left, bottom right. The box is 780 x 492, a ratio of about 1.585, close to the
  // 500 / 315 of the output, so the warp hardly stretches the card.
  result.SetCorners({250, 114}, {1030, 114}, {250, 606}, {1030, 606});
  // These buffers, and the scratch space for the blur test below, are allocated once, so their
  // allocation stays out of the timing.
  std::vector<uint8_t> card(315 * 500 * 3);
  std::vector<uint8_t> field(480 * 59);
  std::vector<int32_t> matrix(480 * 56), row(480);
  for (auto _ : state) {
    ByteMat* color = nullptr;
    commerce_ocr_jni::GetColorMat(kWidth, kHeight, commerce_ocr_jni::kImageFormatNv21,
                                  frame.data(), static_cast<int>(frame.size()), &color);
    // A row is 1500 bytes, 500 pixels of three channels, which is also the stride the crop loop
    // below relies on.
    ByteMat out{315, 1500, card.data()};
    card_rectifier::RectifyCard(result, *color, &out);
    // A number-field-sized gray crop (blue channel) of the card.
    for (int r = 0; r < 59; ++r) {
      // Field pixel (0, 0) reads byte 150 * 1500 + 30 = 225030, the first channel at row 150,
      // column 10. The last one, r = 58 and c = 479, reads row 208, column 489, still inside the
      // 315 x 500 card.
      for (int c = 0; c < 480; ++c) field[r * 480 + c] = card[(150 + r) * 1500 + 3 * (10 + c)];
    }
    float blur = 0, extent = 0;
    benchmark::DoNotOptimize(IsBlurry(field.data(), 480, 59, 0, 1, 480, 57, 0.01f, 40.0f, &blur,
                                      &extent, matrix.data(), row.data()));
    DeleteMat(color);
  }
}
BENCHMARK(BM_RectifyAndBlurTest)->Unit(benchmark::kMillisecond);

using card_detector_testing::CameraFrame;

constexpr char kNoFrames[] =
    "none of these frames here (CARDLENS_DETECT_FRAMES may name the make detect-eval frames)";

// The card frames of one condition and size ("" for any condition).
std::vector<CameraFrame> CameraFrames(const std::string& condition, int width) {
  const char* chosen = std::getenv("CARDLENS_DETECT_FRAMES");
  // A variable that is set but empty still counts as chosen and gives an empty folder name.
  const std::string dir = chosen != nullptr ? chosen : CARDLENS_FRAME_TESTDATA;
  std::vector<CameraFrame> kept;
  for (CameraFrame& frame : card_detector_testing::ReadFrameList(dir)) {
    if (!frame.has_card || frame.width != width) continue;
    if (!condition.empty() && frame.condition != condition) continue;
    if (card_detector_testing::LoadFramePixels(dir, &frame)) kept.push_back(std::move(frame));
  }
  return kept;
}

// What nativeDetectCard does to a frame at orientation 0 with the default
// options: gray view, down-sampling, segments, the line-segment detector.
void BM_DetectCardOnCameraFrames(benchmark::State& state, const char* condition, int width) {
  const std::vector<CameraFrame> frames = CameraFrames(condition, width);
  // Besides reporting the reason, this return keeps the modulo below from dividing by zero.
  if (frames.empty()) return state.SkipWithError(kNoFrames);
  size_t i = 0;
  for (auto _ : state) {
    // With three frames the rounds use 0, 1, 2, 0 and so on, so the reported time is an average
    // over the mix of frames, not the cost of one.
    const CameraFrame& frame = frames[i++ % frames.size()];
    ByteMat* gray = nullptr;
    commerce_ocr_jni::GetGrayMat(frame.width, frame.height, commerce_ocr_jni::kImageFormatNv21,
                                 frame.nv21.data(), static_cast<int>(frame.nv21.size()), &gray);
    auto quads = card_detector_testing::DetectCardInGray(gray->data, frame.width, frame.height,
                                                         frame.guide);
    benchmark::DoNotOptimize(quads.data());
    DeleteMat(gray, frame.nv21.data());
  }
}
BENCHMARK_CAPTURE(BM_DetectCardOnCameraFrames, cluttered_720p, "cluttered", 1280)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DetectCardOnCameraFrames, cluttered_1080p, "cluttered", 1920)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DetectCardOnCameraFrames, any_720p, "", 1280)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DetectCardOnCameraFrames, any_1080p, "", 1920)->Unit(benchmark::kMillisecond);

// What nativeRectify does at normal resolution with the blur test, the true
// corners as the quadrilateral: colour conversion of the frame region the
// warp reads, warp of the fields' rows, crops; or, as before, conversion of
// the whole frame, warp of the whole card, crops.
void RectifyCameraFrames(benchmark::State& state, int width, bool as_before) {
  const std::vector<CameraFrame> frames = CameraFrames("", width);
  if (frames.empty()) return state.SkipWithError(kNoFrames);
  size_t i = 0;
  for (auto _ : state) {
    const CameraFrame& frame = frames[i++ % frames.size()];
    card_rectifier::Result result;
    result.found = true;
    const float* c = frame.corners;
    // The frame's corners run around the card, with the bottom right one third, whereas SetCorners
    // takes the bottom left one third. The last two pairs are therefore swapped; passing them in
    // stored order would cross the quadrilateral.
    result.SetCorners({c[0], c[1]}, {c[2], c[3]}, {c[6], c[7]}, {c[4], c[5]});
    // Starts as the whole frame, which the older path keeps. Otherwise CardWarpRegion replaces it
    // with the part the warp needs, and the colour conversion below is limited to that.
    commerce_ocr_jni::PixelRegion region{0, 0, frame.width, frame.height};
    if (!as_before) {
      commerce_ocr_jni::CardWarpRegion(result, false, frame.width, frame.height, &region);
    }
    ByteMat* color = nullptr;
    commerce_ocr_jni::GetColorMatRegion(frame.width, frame.height,
                                        commerce_ocr_jni::kImageFormatNv21, frame.nv21.data(),
                                        static_cast<int>(frame.nv21.size()), region, &color);
    if (as_before) {
      card_rectifier::OwnedMat card(new ByteMat{315, 1500, nullptr});
      card_rectifier::RectifyCard(result, *color, card.get());
      card_rectifier::OwnedMat number(commerce_ocr_jni::CopyCrop(*card, commerce_ocr_jni::kNumberCrop));
      float blur = 0, extent = 0;
      // The date and name are cut just when the number is sharp enough, so blurry frames cost less
      // here. The number is tested before it is moved into the result.
      if (!commerce_ocr_jni::IsNumberCropBlurry(*number, 0.01f, 40.0f, &blur, &extent)) {
        result.date.reset(commerce_ocr_jni::CopyCrop(*card, commerce_ocr_jni::kDateCrop));
        result.name.reset(commerce_ocr_jni::CopyCrop(*card, commerce_ocr_jni::kNameCrop));
      }
      result.number = std::move(number);
    } else {
      // Takes the same two blur limits as the older path, so both variants judge sharpness by the
      // same settings.
      commerce_ocr_jni::RectifyAndCut(*color, false, 0.01f, 40.0f, &result);
    }
    benchmark::DoNotOptimize(result.number.get());
    DeleteMat(color);
  }
}

// This wrapper and the next one fix the flag, so the two paths appear under separate names and can
// be compared at the same frame width.
void BM_RectifyCameraFrames(benchmark::State& state, int width) {
  RectifyCameraFrames(state, width, false);
}
void BM_RectifyCameraFramesAsBefore(benchmark::State& state, int width) {
  RectifyCameraFrames(state, width, true);
}
BENCHMARK_CAPTURE(BM_RectifyCameraFrames, 720p, 1280)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RectifyCameraFramesAsBefore, 720p, 1280)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RectifyCameraFrames, 1080p, 1920)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RectifyCameraFramesAsBefore, 1080p, 1920)
    ->Unit(benchmark::kMillisecond);

// The strict detector as nativeDetect runs it, border fraction 0.1.
void BM_StrictDetectionOnCameraFrames(benchmark::State& state, int width) {
  const std::vector<CameraFrame> frames = CameraFrames("", width);
  if (frames.empty()) return state.SkipWithError(kNoFrames);
  size_t i = 0;
  float corners[8];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        card_detector_testing::DetectStrictly(frames[i++ % frames.size()], corners));
  }
}
BENCHMARK_CAPTURE(BM_StrictDetectionOnCameraFrames, 720p, 1280)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StrictDetectionOnCameraFrames, 1080p, 1920)->Unit(benchmark::kMillisecond);

}  // namespace
