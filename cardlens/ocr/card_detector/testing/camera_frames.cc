/*
 * Reads a list of test frames, loads their compressed pixels on request and runs either detector
 * on one of them. A frame from ReadFrameList has no pixels until LoadFramePixels succeeds, and
 * both detection functions read nv21 directly, so loading must come first. Both write corners in
 * the order that LargestCornerError compares, and leave them untouched when they return false.
 */
#include "ocr/card_detector/testing/camera_frames.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "ocr/card_rectifier/card_rectifier.h"

namespace card_detector_testing {

std::vector<CameraFrame> ReadFrameList(const std::string& dir) {
  std::vector<CameraFrame> frames;
  std::ifstream list(dir + "/frames.txt");
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream in(line);
    CameraFrame f;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string first_corner;
    if (!(in >> f.name >> f.condition >> f.width >> f.height >> left >> top >> right >> bottom >>
          first_corner)) {
      // One malformed line, even a blank one, discards the whole list rather than shortening it.
      return {};
    }
    // Edges become a size: left 10 and right 110 give a width of 100.
    f.guide = {left, top, right - left, bottom - top};
    f.has_card = first_corner != "-";
    // The first corner is read as text because "-" stands in its place when there is no card.
    if (f.has_card) {
      f.corners[0] = std::stof(first_corner);
      for (int k = 1; k < 8; ++k) {
        if (!(in >> f.corners[k])) return {};
      }
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

bool LoadFramePixels(const std::string& dir, CameraFrame* frame) {
  const size_t expected = static_cast<size_t>(frame->width) * frame->height * 3 / 2;
  gzFile file = gzopen((dir + "/" + frame->name + ".nv21.gz").c_str(), "rb");
  if (file == nullptr) return false;
  // The spare byte exposes files that are too long: for 12 expected bytes, a longer file yields 13
  // and is rejected.
  frame->nv21.assign(expected + 1, 0);
  const int read = gzread(file, frame->nv21.data(), static_cast<unsigned>(expected + 1));
  gzclose(file);
  if (read < 0 || static_cast<size_t>(read) != expected) {
    frame->nv21.clear();
    return false;
  }
  frame->nv21.resize(expected);
  return true;
}

float LargestCornerError(const CameraFrame& frame, const float corners[8]) {
  float largest = 0;
  for (int k = 0; k < 4; ++k) {
    largest = std::max(largest, std::hypot(corners[2 * k] - frame.corners[2 * k],
                                           corners[2 * k + 1] - frame.corners[2 * k + 1]));
  }
  return largest;
}

bool DetectWithLineSegments(const CameraFrame& frame, float corners[8]) {
  const std::vector<card_detector::QuadCandidate> quads =
      DetectCardInGray(frame.nv21.data(), frame.width, frame.height, frame.guide);
  if (quads.empty()) return false;
  std::copy(quads[0].corners, quads[0].corners + 8, corners);
  return true;
}

bool DetectStrictly(const CameraFrame& frame, float corners[8]) {
  card_rectifier::SetMinHoughVariation(0.0f);
  card_rectifier::CardRectifier rectifier(
      {frame.guide.x, frame.guide.y, frame.guide.width, frame.guide.height}, 0.1f);
  card_rectifier::Result result;
  // NV21 starts with the full-size gray plane, so the frame buffer serves as the gray image
  // without a copy.
  ByteMat gray{frame.height, frame.width, const_cast<unsigned char*>(frame.nv21.data())};
  rectifier.Detect(gray, &result);
  if (!result.found) return false;
  // These pointers are borrowed from result, which must outlive them.
  const card_rectifier::Point* order[4] = {result.top_left.get(), result.top_right.get(),
                                           result.bottom_right.get(), result.bottom_left.get()};
  for (int k = 0; k < 4; ++k) {
    corners[2 * k] = order[k]->x;
    corners[2 * k + 1] = order[k]->y;
  }
  return true;
}

}  // namespace card_detector_testing
