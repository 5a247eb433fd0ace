// The card detectors on rendered camera frames (make detect-eval): per
// condition, frame size and detector, the share of card frames whose four
// corners it finds within 8 pixels, what it reports on card-free frames, and
// its time per frame on one core.
//
//   cardlens_detect_eval [DIR] [--only line-segment|strict] [--each]
// DIR holds frames.txt and the frames of
// cardlens/models/training/detection_frames.py (by default the few frames of
// make test, which is what make bench shows). --only runs one detector
// (for profiling); --each also prints, per frame and detector, the largest
// corner error (-1: nothing found) and the corners found.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ocr/card_detector/testing/camera_frames.h"

namespace {

using card_detector_testing::CameraFrame;

constexpr float kCornerTolerance = 8.0f;  // pixels

struct Tally {
  int frames = 0;
  int within = 0;      // card frames: all four corners within tolerance
  int reported = 0;    // any quadrilateral reported
  double seconds = 0;  // summed detection time
};

struct Row {
  std::string condition;
  std::string size;
  Tally detectors[2];
};

using Detector = bool (*)(const CameraFrame&, float[8]);
const Detector kDetectors[2] = {card_detector_testing::DetectWithLineSegments,
                                card_detector_testing::DetectStrictly};
const char* const kDetectorNames[2] = {"line-segment", "strict"};

// Returns the largest corner error (-1: nothing found, 0 for any finding on a
// card-free frame) and the corners found.
float Run(const CameraFrame& frame, Detector detect, Tally* tally, float corners[8]) {
  const auto start = std::chrono::steady_clock::now();
  const bool found = detect(frame, corners);
  tally->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ++tally->frames;
  tally->reported += found;
  if (!found) return -1;
  if (!frame.has_card) return 0;
  const float error = card_detector_testing::LargestCornerError(frame, corners);
  if (error <= kCornerTolerance) ++tally->within;
  return error;
}

std::string Share(int k, int n) {
  char text[32];
  std::snprintf(text, sizeof(text), "%d/%d (%.0f%%)", k, n, n > 0 ? 100.0 * k / n : 0.0);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, only;
  bool each = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--each") {
      each = true;
    } else if (dir.empty() && arg[0] != '-') {
      dir = arg;
    } else {
      std::fprintf(stderr, "usage: %s [FRAME_DIR] [--only line-segment|strict] [--each]\n",
                   argv[0]);
      return 2;
    }
  }
  if (dir.empty()) dir = CARDLENS_FRAME_TESTDATA;
  std::vector<CameraFrame> frames = card_detector_testing::ReadFrameList(dir);
  if (frames.empty()) {
    std::fprintf(stderr, "no frames listed in %s/frames.txt\n", dir.c_str());
    return 1;
  }
  std::vector<Row> rows;
  std::map<std::string, size_t> row_of;
  for (CameraFrame& frame : frames) {
    if (!card_detector_testing::LoadFramePixels(dir, &frame)) {
      std::fprintf(stderr, "cannot read frame %s\n", frame.name.c_str());
      return 1;
    }
    const std::string size = std::to_string(frame.width) + "x" + std::to_string(frame.height);
    const std::string key = frame.condition + " " + size;
    if (row_of.count(key) == 0) {
      row_of[key] = rows.size();
      rows.push_back({frame.condition, size, {}});
    }
    Row& row = rows[row_of[key]];
    for (int d = 0; d < 2; ++d) {
      if (!only.empty() && only != kDetectorNames[d]) continue;
      float corners[8] = {};
      const float error = Run(frame, kDetectors[d], &row.detectors[d], corners);
      if (!each) continue;
      std::printf("%s %s %s %.1f", frame.name.c_str(), frame.condition.c_str(), kDetectorNames[d],
                  error);
      if (error >= 0) {
        for (float c : corners) std::printf(" %.3f", c);
      }
      std::printf("\n");
    }
    frame.nv21 = {};
  }

  std::printf("| condition | size | frames |");
  for (const char* name : kDetectorNames) {
    std::printf(" %s: corners within 8 px | false detections | ms/frame |", name);
  }
  std::printf("\n|---|---|---|");
  for (int d = 0; d < 2; ++d) std::printf("---|---|---|");
  std::printf("\n");
  for (const Row& row : rows) {
    const bool card_free = row.condition == "card-free";
    std::printf("| %s | %s | %d |", row.condition.c_str(), row.size.c_str(),
                std::max(row.detectors[0].frames, row.detectors[1].frames));
    for (const Tally& t : row.detectors) {
      if (t.frames == 0) {
        std::printf(" | | |");
        continue;
      }
      std::printf(" %s | %s | %.1f |", card_free ? "-" : Share(t.within, t.frames).c_str(),
                  card_free ? Share(t.reported, t.frames).c_str() : "-",
                  1000.0 * t.seconds / t.frames);
    }
    std::printf("\n");
  }
  return 0;
}
