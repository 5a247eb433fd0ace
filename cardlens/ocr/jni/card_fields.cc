/*
 * Rectifies a found card from a color image and cuts out its number, date and name, with helpers
 * for the source region, for mapping points back to the sensor frame and for judging blur. Color
 * Mats hold three bytes per pixel and their cols counts bytes, so pixel positions are multiplied
 * by 3. Outside high resolution, CardWarpRegion and RectifyAndCut both limit the warp to
 * kFieldsPart and must keep using the same size and part.
 */
#include "ocr/jni/card_fields.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "ocr/card_detector/blur_detector.h"
#include "ocr/jni/log_sink.h"

namespace commerce_ocr_jni {

// The caller owns the returned Mat and its array. The crop is in pixels and is not checked, so it
// must lie inside the card.
ByteMat* CopyCrop(const ByteMat& card, const card_rectifier::Rect& crop) {
  ByteMat* out = new ByteMat{crop.height, 3 * crop.width, nullptr};
  out->data = new unsigned char[static_cast<size_t>(out->rows) * out->cols];
  for (int r = 0; r < crop.height; ++r) {
    std::memcpy(out->data + static_cast<size_t>(r) * out->cols,
                card.data + static_cast<size_t>(crop.y + r) * card.cols + 3 * crop.x, out->cols);
  }
  return out;
}

bool CardWarpRegion(const card_rectifier::Result& result, bool high_res, int width, int height,
                    PixelRegion* region) {
  // The four corners are dereferenced below, so one missing corner ends the call. `region` is
  // written only on success.
  if (!result.found || !result.top_right || !result.top_left || !result.bottom_right ||
      !result.bottom_left) {
    return false;
  }
  float h[9];
  card_rectifier::ComputeHomography(*result.top_right, *result.top_left, *result.bottom_right,
                                    *result.bottom_left, h);
  int bounds[4];
  if (!card_rectifier::WarpSourceRegion(h, high_res ? kHighResCardWidth : kCardWidth,
                                        high_res ? kHighResCardHeight : kCardHeight, width,
                                        height, bounds, high_res ? nullptr : &kFieldsPart)) {
    return false;
  }
  *region = {bounds[0], bounds[1], bounds[2], bounds[3]};
  return true;
}

void RectifyAndCut(const ByteMat& color, bool high_res, float min_zero, float edge_threshold,
                   card_rectifier::Result* result) {
  card_rectifier::OwnedMat card(new ByteMat{high_res ? kHighResCardHeight : kCardHeight,
                                            3 * (high_res ? kHighResCardWidth : kCardWidth),
                                            nullptr});
  card_rectifier::RectifyCard(*result, color, card.get(), nullptr,
                              high_res ? nullptr : &kFieldsPart);
  ocr_log::Log("Successfully rectified color image.");
  // High resolution hands over the whole card, without a blur test or field crops.
  if (high_res) {
    result->rectified = std::move(card);
    return;
  }
  card_rectifier::OwnedMat number(CopyCrop(*card, kNumberCrop));
  // A negative min_zero turns the blur test off. The test needs just the number crop, so it runs
  // before the other copies are made, and a blurry card leaves without storing that crop.
  if (min_zero >= 0) {
    float blur = 0, extent = 0;
    result->blurry = IsNumberCropBlurry(*number, min_zero, edge_threshold, &blur, &extent);
    if (result->blurry) return;  // no crops at all
  }
  ocr_log::Log("Successfully cropped number image.");
  result->number = std::move(number);
  result->date.reset(CopyCrop(*card, kDateCrop));
  ocr_log::Log("Successfully cropped expiration date image.");
  result->name.reset(CopyCrop(*card, kNameCrop));
  ocr_log::Log("Successfully cropped name image.");
}

bool UprightToSensor(int w, int h, int orientation, float* x, float* y) {
  // In 64 bits: Java may state any int, and 360 - INT32_MIN overflows an int.
  const int64_t rot = (360 - static_cast<int64_t>(orientation)) % 360;
  const bool half_turns = orientation % 180 == 0;
  // w and h are the sensor frame's size, so a and b are the width and height of the upright frame,
  // swapped for quarter turns. With 640 x 480 and orientation 90, the upright point (100, 200)
  // maps to (200, 380). An orientation of -90 acts like 270, while 45 returns false and leaves the
  // point unchanged.
  const float a = static_cast<float>(half_turns ? w : h);
  const float b = static_cast<float>(half_turns ? h : w);
  // Both inputs are saved first because a quarter turn computes y from the old x after *x has been
  // overwritten.
  const float px = *x, py = *y;
  switch (rot) {
    case 0: return true;
    case 90: *x = b - py; *y = px; return true;
    case 180: *x = a - px; *y = b - py; return true;
    case 270: *x = py; *y = a - px; return true;
    default: return false;
  }
}

bool IsNumberCropBlurry(const ByteMat& crop, float min_zero, float edge_threshold, float* blur,
                        float* extent) {
  const int cw = crop.cols / 3, ch = crop.rows;
  std::vector<uint8_t> gray(static_cast<size_t>(cw) * ch);
  for (size_t i = 0; i < gray.size(); ++i) {
    const unsigned char* p = crop.data + 3 * i;
    // The weights add up to 255, so white stays 255 and the result fits a byte. Indexing by 3 * i
    // relies on rows without padding.
    gray[i] = static_cast<uint8_t>((29u * p[0] + 150u * p[1] + 76u * p[2]) / 255u);
  }
  const int blocks = cw / 8, rows8 = (ch / 8) * 8;
  // Trims the crop to whole 8 x 8 blocks, roughly centred. A 100 x 30 crop has 12 blocks across
  // and 24 usable rows, giving x 2..98 and y 3..27.
  const int left = (cw - 8 * blocks) / 2, top = (ch % 8) / 2;
  const int right = left + 8 * blocks, bottom = top + rows8;
  // Working buffers for IsBlurry: one value per pixel of the trimmed area, and one trimmed row.
  std::vector<int32_t> matrix(static_cast<size_t>(rows8) * 8 * blocks);
  std::vector<int32_t> row(static_cast<size_t>(8) * blocks);
  const bool blurry = IsBlurry(gray.data(), cw, ch, left, top, right, bottom, min_zero,
                               edge_threshold, blur, extent, matrix.data(), row.data());
  // Both outputs are read here, so `blur` and `extent` must not be null.
  ocr_log::Log("Blur detector: blurry=%d blur=%f extent=%f", blurry ? 1 : 0, *blur, *extent);
  return blurry;
}

}  // namespace commerce_ocr_jni
