// Synthetic camera frames of a card and the frame-level line-segment
// detection, for tests, fuzzers and benchmarks.
#ifndef CARDLENS_OCR_CARD_DETECTOR_TESTING_SYNTHETIC_CARD_H_
#define CARDLENS_OCR_CARD_DETECTOR_TESTING_SYNTHETIC_CARD_H_

#include <cstdint>
#include <vector>

#include "ocr/card_detector/card_detector.h"

namespace card_detector_testing {

// A bright card (luma 200) on a dark background (luma 40).
struct CardPlacement {
  float center_x = 640;
  float center_y = 360;
  float width = 780;  // pixels
  float height = 492;
  float degrees = 2;  // in-plane rotation, clockwise on screen
};

// Corner k (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left).
void CardCorner(const CardPlacement& card, int k, float* x, float* y);

// NV21 frame of width x height pixels with neutral chroma.
std::vector<uint8_t> RenderNv21Card(int width, int height, const CardPlacement& card);

// Guide rectangle x, y, width, height.
struct Roi {
  int x, y, width, height;
};

// The frame detection of an upright gray frame: down-sample by height / 256,
// 3 x 3 box blur, segments mapped back, card detector with the frame
// settings (5 quads, gaps and tolerances relative to the height).
std::vector<card_detector::QuadCandidate> DetectCardInGray(const uint8_t* gray, int width,
                                                           int height, const Roi& roi);

}  // namespace card_detector_testing

#endif  // CARDLENS_OCR_CARD_DETECTOR_TESTING_SYNTHETIC_CARD_H_
