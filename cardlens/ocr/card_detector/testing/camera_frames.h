// Rendered camera frames with their true card corners (written by
// cardlens/models/training/detection_frames.py), and the two detectors run
// on a frame the way the detection entry points run them at orientation 0.
#ifndef CARDLENS_OCR_CARD_DETECTOR_TESTING_CAMERA_FRAMES_H_
#define CARDLENS_OCR_CARD_DETECTOR_TESTING_CAMERA_FRAMES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ocr/card_detector/testing/synthetic_card.h"

namespace card_detector_testing {

struct CameraFrame {
  std::string name;       // "<seed>-<cols>x<rows>"
  std::string condition;  // plain, cluttered, low-light, ..., card-free
  int width = 0;
  int height = 0;
  Roi guide;
  bool has_card = false;
  // Top-left, top-right, bottom-right, bottom-left as x, y (has_card only).
  float corners[8] = {};
  std::vector<uint8_t> nv21;  // width x height x 3 / 2 bytes once loaded
};

// The frames listed in `dir`/frames.txt, pixels not yet loaded; empty when
// the list cannot be read.
std::vector<CameraFrame> ReadFrameList(const std::string& dir);
// Reads `dir`/<name>.nv21.gz into frame->nv21; false when it is missing or
// not exactly one NV21 frame of the frame's size.
bool LoadFramePixels(const std::string& dir, CameraFrame* frame);

// Largest distance between a found corner and the true one, corners in the
// order top-left, top-right, bottom-right, bottom-left.
float LargestCornerError(const CameraFrame& frame, const float corners[8]);

// Best quadrilateral of the line-segment detector with the entry point's
// default options; false when it found none.
bool DetectWithLineSegments(const CameraFrame& frame, float corners[8]);
// The strict detector with the app's settings (border fraction 0.1, minimum
// Hough variation 0); false when it accepted no quadrilateral.
bool DetectStrictly(const CameraFrame& frame, float corners[8]);

}  // namespace card_detector_testing

#endif  // CARDLENS_OCR_CARD_DETECTOR_TESTING_CAMERA_FRAMES_H_
