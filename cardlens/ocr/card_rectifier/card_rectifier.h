// Strict card detector: looks for each card edge inside a strip along the
// matching side of a card-shaped guide rectangle and keeps the combination of
// edges that a physical card pose explains best. Also the rectification of a
// found card onto a card-sized image.
#ifndef CARDLENS_OCR_CARD_RECTIFIER_CARD_RECTIFIER_H_
#define CARDLENS_OCR_CARD_RECTIFIER_CARD_RECTIFIER_H_

#include <memory>

#include "ocr/card_rectifier/edge_finder.h"
#include "ocr/card_rectifier/geometry.h"
#include "ocr/jni/mat.h"

namespace card_rectifier {

struct MatDeleter {
  void operator()(ByteMat* mat) const { DeleteMat(mat); }
};
using OwnedMat = std::unique_ptr<ByteMat, MatDeleter>;

// Outcome of a strict detection (edges, corners) and of the rectification
// that follows it (images, blur flag). Corners are present exactly when
// `found` is true.
struct Result {
  bool found = false;
  std::unique_ptr<Line> top;
  std::unique_ptr<Line> left;
  std::unique_ptr<Line> right;
  std::unique_ptr<Line> bottom;
  std::unique_ptr<Point> top_right;
  std::unique_ptr<Point> top_left;
  std::unique_ptr<Point> bottom_right;
  std::unique_ptr<Point> bottom_left;
  OwnedMat number;
  OwnedMat date;
  OwnedMat name;
  OwnedMat rectified;
  bool blurry = false;

  // Lines in edge-finder order: top, left, bottom, right (any may be null).
  void SetEdges(const Line* top_line, const Line* left_line, const Line* bottom_line,
                const Line* right_line);
  void SetCorners(const Point& top_left_corner, const Point& top_right_corner,
                  const Point& bottom_left_corner, const Point& bottom_right_corner);
};

class CardRectifier {
 public:
  // Largest accepted |1 - card aspect / ROI aspect|.
  static constexpr float kAspectTolerance = 0.1f;
  // Largest accepted pose error over the expected card width.
  static constexpr float kMaxRelativePoseError = 0.01f;

  // `roi` is the guide rectangle; `border_fraction` the strip width as a
  // share of the ROI's side. A ROI that is not card-shaped is refused:
  // initialized() is false and Detect finds nothing.
  CardRectifier(const Rect& roi, float border_fraction);
  virtual ~CardRectifier() = default;

  bool initialized() const { return initialized_; }
  const Rect& roi() const { return roi_; }
  const Rect& inner() const { return inner_; }
  float border_fraction() const { return border_fraction_; }
  // Finders in the order top, left, bottom, right (empty when refused).
  const EdgeFinder& finder(int i) const { return *finders_[i]; }

  // Sets the Result's edges (strongest line per side) and, when an edge
  // combination is accepted, its corners and found flag. A gray image that
  // does not hold the ROI with its strips leaves everything unset. Frames
  // whose shorter side exceeds 720 pixels are searched reduced to 720 (the
  // guide with them); edges and corners come back in frame pixels.
  void Detect(const ByteMat& gray, Result* result);

 private:
  // The search on a frame reduced to 720 pixels on its shorter side; false
  // (nothing set) when the reduced guide is refused.
  bool DetectReduced(const ByteMat& gray, Result* result);
  void DetectAtFullSize(const ByteMat& gray, Result* result);

  Rect roi_;
  Rect inner_;
  float border_fraction_;
  bool initialized_ = false;
  std::unique_ptr<EdgeFinder> finders_[4];
};

// 3 x 3 row-major map from card coordinates (u, v) in [-50, 50]^2 to the
// image: (-50, -50) is top-left, (50, -50) top-right, (50, 50) bottom-right.
void ComputeHomography(const Point& top_right, const Point& top_left, const Point& bottom_right,
                       const Point& bottom_left, float homography[9]);

// Fills `output` (B, G, R; its rows and cols give the size) by bilinear
// sampling of `source` through `homography`; only the pixels of `part`
// (clipped to the output) when it is given, each as the whole warp gives it.
void WarpPerspective(const ByteMat& source, const float homography[9], ByteMat* output,
                     const Rect* part = nullptr);

// The source pixels [x0, x1) x [y0, y1) (region[0..3]) that WarpPerspective
// reads for `part` (or all) of an output of out_width x out_height pixels
// through `homography` from a source of src_width x src_height pixels.
// False when no region short of the whole source can be promised: the map's
// depth is not of one sign over the part, or a corner maps to no finite
// point.
bool WarpSourceRegion(const float homography[9], int out_width, int out_height, int src_width,
                      int src_height, int region[4], const Rect* part = nullptr);

// Warps the found card of `result` onto `output` (rows and cols set by the
// caller; data allocated when absent), only its `part` when given. Returns
// 0 when nothing was found (output untouched), else 1. The homography is
// copied into a 3 x 3 `homography_out` when given (allocated when it has no
// buffer).
int RectifyCard(const Result& result, const ByteMat& source, ByteMat* output,
                Mat<float>* homography_out = nullptr, const Rect* part = nullptr);

}  // namespace card_rectifier

#endif  // CARDLENS_OCR_CARD_RECTIFIER_CARD_RECTIFIER_H_
