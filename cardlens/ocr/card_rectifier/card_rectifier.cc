/*
 * Finds the four edges of a card near the sides of a guide rectangle and resamples the card onto
 * an upright image. The constructor lays one strip along each guide side; Detect searches the
 * strips in the frame or in a reduced copy, tries the line combinations and keeps the corners with
 * the smallest pose error. RectifyCard does its work only once found and the corners are set: it
 * turns them into a homography, through which WarpPerspective samples the source for each output
 * pixel. WarpSourceRegion bounds the source pixels that walk reads, so both must use the same card
 * coordinates and clipping.
 */
#include "ocr/card_rectifier/card_rectifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "ocr/card_detector/card_pose_model.h"
#include "ocr/card_rectifier/downscale.h"
#include "ocr/jni/log_sink.h"

namespace card_rectifier {
namespace {

constexpr float kCardAspect = 1.5857725f;  // 85.6 / 53.98

// The copy lets a Result outlive the candidate vectors of DetectAtFullSize, into which these
// pointers point.
std::unique_ptr<Line> CopyOrNull(const Line* line) {
  return line != nullptr ? std::make_unique<Line>(*line) : nullptr;
}

float Length(float x, float y) { return sqrtf(x * x + y * y); }

// The strips' filters and thresholds suit frames whose shorter side is at
// most this many pixels: a card edge a few pixels wide fills enough of a
// strip of a tenth of the guide. Larger frames are searched reduced to it.
constexpr int kLargestSearchedSide = 720;
// Reduced pixels read around a strip: the filters' margin and one more.
constexpr int kReducedMargin = 6;

// A point of the reduced image in the frame: reduced pixel k covers frame
// pixels k * scale .. (k + 1) * scale, and pixel centres lie on integers.
Point Enlarged(const Point& p, float scale) {
  // At a scale of 1.5, reduced pixel 10 covers the frame from 15 to 16.5 measured at pixel
  // borders; its middle, 15.75, is 15.25 once centres lie on integers. Without the half-pixel
  // terms the result would be 15, a shift that grows with the scale.
  return {(p.x + 0.5f) * scale - 0.5f, (p.y + 0.5f) * scale - 0.5f};
}

void EnlargeLine(std::unique_ptr<Line>* line, float scale) {
  if (!*line) return;
  // Only the point on the line moves. The scale is the same in x and y, so the direction holds.
  const Point p = Enlarged({(*line)->px, (*line)->py}, scale);
  (*line)->px = p.x;
  (*line)->py = p.y;
}

void EnlargePoint(std::unique_ptr<Point>* point, float scale) {
  if (*point) **point = Enlarged(**point, scale);
}

// Truncates a weighted channel sum that is finite by construction.
unsigned char SampleToByte(float value) {
  // Written as a negated comparison so that a NaN ends here too and does not reach the cast.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<unsigned char>(value);
}

// floorf(v) as an index clamped into 0..n-1; NaN and huge values included.
int ClampedIndex(float floored, int n) {
  // Both limits are tested in float, before the cast, because casting a float outside int's range
  // is undefined. With n = 200, -1 gives 0 and 200 gives 199.
  if (!(floored >= 0.0f)) return 0;
  if (floored >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<int>(floored);
}

}  // namespace

void Result::SetEdges(const Line* top_line, const Line* left_line, const Line* bottom_line,
                      const Line* right_line) {
  top = CopyOrNull(top_line);
  left = CopyOrNull(left_line);
  bottom = CopyOrNull(bottom_line);
  right = CopyOrNull(right_line);
}

void Result::SetCorners(const Point& top_left_corner, const Point& top_right_corner,
                        const Point& bottom_left_corner, const Point& bottom_right_corner) {
  top_left = std::make_unique<Point>(top_left_corner);
  top_right = std::make_unique<Point>(top_right_corner);
  bottom_left = std::make_unique<Point>(bottom_left_corner);
  bottom_right = std::make_unique<Point>(bottom_right_corner);
}

CardRectifier::CardRectifier(const Rect& roi, float border_fraction)
    : roi_(roi), border_fraction_(border_fraction) {
  const float w = static_cast<float>(roi.width), h = static_cast<float>(roi.height);
  // Longer over shorter side, so upright and lying guides pass alike. Two zero sides give NaN,
  // which the negated comparison below refuses. With a tolerance of 0.1, ratios from about 1.44 to
  // 1.76 are accepted: 400 x 252 gives 1.587 and passes, a square gives 1 and fails.
  const float ratio = std::max(w, h) / std::min(w, h);
  if (roi.width <= 0 || roi.height <= 0 || !(std::fabs(1.0f - kCardAspect / ratio) <=
                                             kAspectTolerance)) {
    ocr_log::Log(
        "CardRectifier init failed. ROI Aspect ratio (%f) too different from expected aspect "
        "ratio (%f)",
        ratio, kCardAspect);
    // The finders stay null on this path, so finder() must not be called on a refused rectifier;
    // Detect returns before it would use them.
    return;
  }
  // The guide and the fraction come from Java unchecked: the strips and the
  // inner rectangle must be placeable in int coordinates.
  const double grow_x = std::fabs(static_cast<double>(border_fraction) * roi.width) + 1.0;
  // Computed in double, where these sums cannot overflow. The absolute value covers negative
  // fractions, and the extra pixel covers the rounding of the strip widths below.
  const double grow_y = std::fabs(static_cast<double>(border_fraction) * roi.height) + 1.0;
  const double kIntMax = std::numeric_limits<int>::max(), kIntMin = std::numeric_limits<int>::min();
  // The finite check has to stand on its own: comparisons with NaN are false, so the range tests
  // alone would let a NaN fraction through.
  if (!std::isfinite(border_fraction) || roi.x - grow_x < kIntMin || roi.y - grow_y < kIntMin ||
      static_cast<double>(roi.x) + roi.width + grow_x > kIntMax ||
      static_cast<double>(roi.y) + roi.height + grow_y > kIntMax ||
      roi.width + 2.0 * grow_x > kIntMax || roi.height + 2.0 * grow_y > kIntMax) {
    ocr_log::Log("CardRectifier init failed. ROI or border fraction out of range.");
    return;
  }
  // The negative fraction moves each side inwards by one strip width, so the inner rectangle is
  // what the strips leave free.
  inner_ = InflateRect(roi, -border_fraction);
  const int sw = static_cast<int>(lroundf(border_fraction * w));
  const int sh = static_cast<int>(lroundf(border_fraction * h));
  // The index order top, left, bottom, right is relied on by DetectAtFullSize, which passes the
  // lists on to SetEdges and IntersectEdges by position. Neighbouring strips overlap at the
  // guide's corners.
  finders_[0].reset(new EdgeFinder({roi.x, roi.y, roi.width, sh}));
  finders_[1].reset(new EdgeFinder({roi.x, roi.y, sw, roi.height}));
  finders_[2].reset(new EdgeFinder({roi.x, roi.y + roi.height - sh, roi.width, sh}));
  finders_[3].reset(new EdgeFinder({roi.x + roi.width - sw, roi.y, sw, roi.height}));
  initialized_ = true;
}

// Expects a fresh Result: found and the corners are set here but not cleared.
void CardRectifier::Detect(const ByteMat& gray, Result* result) {
  if (!initialized_) return;
  // True from DetectReduced means the reduced search ran, not that it found a card, so a fruitless
  // one is not repeated at full size. Only missing pixels or a refused reduced guide lead on to
  // the search below.
  if (std::min(gray.rows, gray.cols) > kLargestSearchedSide && DetectReduced(gray, result)) {
    return;
  }
  DetectAtFullSize(gray, result);
}

bool CardRectifier::DetectReduced(const ByteMat& gray, Result* result) {
  if (gray.data == nullptr) return false;
  // Above 1, since Detect comes here only for frames larger than the limit. A 1920 x 1080 frame
  // gives 1.5 and a reduced image of 1280 x 720.
  const float scale = static_cast<float>(std::min(gray.rows, gray.cols)) / kLargestSearchedSide;
  const int cols = static_cast<int>(static_cast<float>(gray.cols) / scale);
  const int rows = static_cast<int>(static_cast<float>(gray.rows) / scale);
  // Guide coordinates from Java may be anything: sums in int64, reduced
  // values held to +-1e9 so that their differences fit an int.
  auto reduce = [scale](int64_t v) {
    const float reduced = static_cast<float>(v) / scale;
    return static_cast<int>(lroundf(std::min(1e9f, std::max(-1e9f, reduced))));
  };
  // Both ends of the guide are reduced and then subtracted, so each side lands on its own rounded
  // position. Rounding the width by itself could move the far side by a pixel.
  const int left = reduce(roi_.x), top = reduce(roi_.y);
  const Rect roi{left, top, reduce(int64_t{roi_.x} + roi_.width) - left,
                 reduce(int64_t{roi_.y} + roi_.height) - top};
  CardRectifier reduced(roi, border_fraction_);
  if (!reduced.initialized()) return false;
  // Only the strips and the filters' margins around them are read.
  std::vector<unsigned char> pixels(static_cast<size_t>(rows) * cols, 0);
  // Only borrows the vector's buffer. The lines and points are copied into the Result, so nothing
  // refers to it after the return.
  ByteMat small{rows, cols, pixels.data()};
  for (int i = 0; i < 4; ++i) {
    const Rect& strip = reduced.finder(i).strip();
    // The strip with its margin is clipped to the reduced image. For a strip wholly outside, the
    // start can lie past the end.
    DownscaleRegion(gray, scale, std::max(0, strip.x - kReducedMargin),
                    std::max(0, strip.y - kReducedMargin),
                    std::min(cols, strip.x + strip.width + kReducedMargin),
                    std::min(rows, strip.y + strip.height + kReducedMargin), &small);
  }
  reduced.DetectAtFullSize(small, result);
  // Up to here the Result is in reduced pixels. Sides without a line and corners that were not
  // accepted are null, and the helpers pass over them.
  for (std::unique_ptr<Line>* line : {&result->top, &result->left, &result->bottom, &result->right}) {
    EnlargeLine(line, scale);
  }
  for (std::unique_ptr<Point>* point :
       {&result->top_left, &result->top_right, &result->bottom_left, &result->bottom_right}) {
    EnlargePoint(point, scale);
  }
  return true;
}

void CardRectifier::DetectAtFullSize(const ByteMat& gray, Result* result) {
  std::vector<Line> candidates[4];
  for (int i = 0; i < 4; ++i) finders_[i]->FindEdges(gray, &candidates[i]);
  auto first = [&](int i) { return candidates[i].empty() ? nullptr : &candidates[i][0]; };
  // Set before any combination is tried, so the Result shows which sides had a line even when no
  // card is accepted.
  result->SetEdges(first(0), first(1), first(2), first(3));

  // The mean of the guide's and the inner rectangle's widths, which is the card's width if its
  // edges run along the middle of the strips: 400 and 320 give 360.
  const float expected_width = static_cast<float>((roi_.width + inner_.width) * 0.5);
  const int image_size[2] = {gray.cols, gray.rows};
  CardPoseModel pose(expected_width, image_size);
  // Starting at the limit makes one comparison do for both acceptance and choice. For an expected
  // width of 360 a pose error of up to 3.6 passes.
  float best_error = kMaxRelativePoseError;
  const float inverse_width = 1.0f / expected_width;
  std::vector<Point> corners;
  // Tries the product of the four lists. If one side has no candidate, the innermost body is never
  // reached and found stays as it was.
  for (const Line& top : candidates[0]) {
    for (const Line& left : candidates[1]) {
      for (const Line& bottom : candidates[2]) {
        for (const Line& right : candidates[3]) {
          const Line* edges[4] = {&top, &left, &bottom, &right};
          IntersectEdges(edges, gray.cols, gray.rows, &corners);
          // Lines that are parallel or meet too far outside the image yield no corner, and fewer
          // than four cannot describe a card.
          if (corners.size() != 4) continue;
          const Point& tl = corners[0];
          const Point& tr = corners[1];
          const Point& bl = corners[2];
          const Point& br = corners[3];
          // The order is top-right, top-left, bottom-right, bottom-left, which differs from that
          // of `corners`; ComputeHomography takes its points in this order too.
          const float fit_corners[8] = {tr.x, tr.y, tl.x, tl.y, br.x, br.y, bl.x, bl.y};
          const float error = pose.Fit(fit_corners) * inverse_width;
          // A NaN error fails this test, and on a tie the later combination wins.
          if (error <= best_error) {
            result->SetCorners(tl, tr, bl, br);
            // The edges remain the strongest line of each side, so the accepted corners may come
            // from other candidates.
            result->SetEdges(first(0), first(1), first(2), first(3));
            result->found = true;
            best_error = error;
          }
        }
      }
    }
  }
}

void ComputeHomography(const Point& top_right, const Point& top_left, const Point& bottom_right,
                       const Point& bottom_left, float h[9]) {
  const Point& tl_abs = top_left;
  const Point& bl_abs = bottom_left;
  // The diagonals, bottom-left to top-right and top-left to bottom-right, cross at the image of
  // the card's centre, since a perspective map keeps lines straight. For corners (10, 20), (110,
  // 20), (110, 80), (10, 80), s is 6000 / 12000 = 0.5 and the crossing is (60, 50). Parallel
  // diagonals give a zero denominator, and the non-finite values travel through h to
  // WarpPerspective's check.
  const float e1x = top_right.x - bl_abs.x, e1y = top_right.y - bl_abs.y;
  const float e2x = bottom_right.x - tl_abs.x, e2y = bottom_right.y - tl_abs.y;
  const float numerator = e2y * (tl_abs.x - bl_abs.x) + e2x * (bl_abs.y - tl_abs.y);
  const float denominator = e2y * e1x - e2x * e1y;
  const double s = static_cast<double>(numerator) / denominator;
  const float mx = static_cast<float>(bl_abs.x + s * e1x);
  const float my = static_cast<float>(bl_abs.y + s * e1y);
  const float tlx = top_left.x - mx, tly = top_left.y - my;
  const float trx = top_right.x - mx, try_ = top_right.y - my;
  const float blx = bottom_left.x - mx, bly = bottom_left.y - my;
  const float brx = bottom_right.x - mx, bry = bottom_right.y - my;
  // On a diagonal, the distances of its two ends from the centre are in inverse ratio to their
  // depths. With the centre at depth 1, the top-left corner has depth 1 - a and the bottom-right
  // one 1 + a; b does the same for bottom-left and top-right. For example q1 = 3 gives a = 0.5 and
  // depths of 0.5 and 1.5.
  const float q1 = Length(tlx, tly) / Length(brx, bry);
  const float q2 = Length(blx, bly) / Length(trx, try_);
  const float a = (q1 - 1) / (q1 + 1);
  const float b = (q2 - 1) / (q2 + 1);
  const float p = a + b, d = a - b;
  const float g = 1 - p / 2;
  // The depths of the top-left, bottom-left and top-right corners: 1 - a, 1 - b and 1 + b.
  const float k1 = g - d / 2, k2 = g + d / 2, k3 = p / 2 + 1 - d / 2;
  // Each of the first two columns is the difference of two depth-weighted corners across a card
  // side of 100 units, hence the factor 0.01. The term with the centre adds back the offset that
  // the relative corners lack.
  h[0] = 0.01f * p * mx + 0.01f * (k3 * trx - k1 * tlx);
  h[1] = 0.01f * d * mx + 0.01f * (k2 * blx - k1 * tlx);
  h[2] = mx;
  h[3] = 0.01f * p * my + 0.01f * (k3 * try_ - k1 * tly);
  h[4] = 0.01f * d * my + 0.01f * (k2 * bly - k1 * tly);
  h[5] = my;
  h[6] = 0.01f * p;
  h[7] = 0.01f * d;
  h[8] = 1.0f;
}

namespace {

// The output pixels a warp fills: `part` clipped to the output, or all.
Rect OutputPart(int out_width, int out_height, const Rect* part) {
  if (part == nullptr) return {0, 0, out_width, out_height};
  const int x0 = std::max(0, part->x), y0 = std::max(0, part->y);
  const int x1 = std::min(out_width, part->x + part->width);
  const int y1 = std::min(out_height, part->y + part->height);
  // A part that misses the output gets size 0, so the warp's loops do not run.
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Card coordinate of output index i of n: i * 100 / (n - 1) - 50.
float CardCoordinate(int i, int n) { return static_cast<float>(i * 100.0 / (n - 1) - 50); }

// floorf of a finite value without a library call.
float Floor(float x) {
  // The negated test also returns NaN unchanged, and it keeps the cast below within int's range.
  if (!(std::fabs(x) < 8388608.0f)) return x;  // 2^23 and beyond: already whole
  const float truncated = static_cast<float>(static_cast<int>(x));
  // The cast rounds towards zero, which is one too high for negative fractions: -2.5 becomes -2
  // and then -3.
  return truncated > x ? truncated - 1.0f : truncated;
}

}  // namespace

void WarpPerspective(const ByteMat& source, const float h[9], ByteMat* output, const Rect* part) {
  // cols counts bytes, three to a pixel, and also serves as the row stride below.
  const int ws = source.cols / 3, hs = source.rows;
  const int wo = output->cols / 3, ho = output->rows;
  if (ws <= 0 || hs <= 0 || source.data == nullptr) return;
  const Rect fill = OutputPart(wo, ho, part);
  // The card coordinates of the filled columns, computed once.
  std::vector<float> us(static_cast<size_t>(fill.width));
  // Scaled by the full output width, not the part's, so that a partial warp gives the same pixels
  // as a whole one.
  for (int q = 0; q < fill.width; ++q) us[q] = CardCoordinate(fill.x + q, wo);
  for (int r = fill.y; r < fill.y + fill.height; ++r) {
    const float v = CardCoordinate(r, ho);
    unsigned char* out = output->data + static_cast<size_t>(r) * output->cols + 3 * fill.x;
    for (int q = 0; q < fill.width; ++q) {
      const float u = us[q];
      const float z = h[6] * u + h[7] * v + h[8];
      const float x = (h[0] * u + h[1] * v + h[2]) / z;
      const float y = (h[3] * u + h[4] * v + h[5]) / z;
      unsigned char* px = out + 3 * q;
      // Degenerate corners (collinear, coincident) give no finite position.
      if (!std::isfinite(x) || !std::isfinite(y)) {
        px[0] = px[1] = px[2] = 0;
        continue;
      }
      const float fx = Floor(x), fy = Floor(y);
      const float wx = x - fx, wy = y - fy;
      // Outside the source both neighbours clamp to the same border pixel, so the border is
      // repeated outwards.
      const int x0 = ClampedIndex(fx, ws), x1 = ClampedIndex(fx + 1, ws);
      const int y0 = ClampedIndex(fy, hs), y1 = ClampedIndex(fy + 1, hs);
      const unsigned char* p00 = source.data + static_cast<size_t>(y0) * source.cols + 3 * x0;
      const unsigned char* p10 = source.data + static_cast<size_t>(y0) * source.cols + 3 * x1;
      const unsigned char* p01 = source.data + static_cast<size_t>(y1) * source.cols + 3 * x0;
      const unsigned char* p11 = source.data + static_cast<size_t>(y1) * source.cols + 3 * x1;
      // The four weights add up to 1. Offsets of 0.25 in x and 0.5 in y give 0.375, 0.125, 0.375
      // and 0.125.
      const float w00 = (1 - wx) * (1 - wy), w10 = wx * (1 - wy);
      const float w01 = (1 - wx) * wy, w11 = wx * wy;
      for (int c = 0; c < 3; ++c) {
        px[c] = SampleToByte(w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c]);
      }
    }
  }
}

bool WarpSourceRegion(const float h[9], int out_width, int out_height, int src_width,
                      int src_height, int region[4], const Rect* part) {
  // With a side of one pixel CardCoordinate would divide by zero.
  if (out_width < 2 || out_height < 2 || src_width <= 0 || src_height <= 0) return false;
  const Rect fill = OutputPart(out_width, out_height, part);
  if (fill.width <= 0 || fill.height <= 0) return false;
  // With the depth of one sign over the filled part of the card, the map
  // takes that rectangle onto the convex hull of its corners' images: every
  // sample lies within their bounds.
  float low_x = INFINITY, high_x = -INFINITY, low_y = INFINITY, high_y = -INFINITY;
  int positive = 0;
  for (const float u : {CardCoordinate(fill.x, out_width),
                        CardCoordinate(fill.x + fill.width - 1, out_width)}) {
    for (const float v : {CardCoordinate(fill.y, out_height),
                          CardCoordinate(fill.y + fill.height - 1, out_height)}) {
      const float z = h[6] * u + h[7] * v + h[8];
      const float x = (h[0] * u + h[1] * v + h[2]) / z;
      const float y = (h[3] * u + h[4] * v + h[5]) / z;
      if (!(z != 0.0f) || !std::isfinite(x) || !std::isfinite(y)) return false;
      positive += z > 0.0f;
      low_x = std::min(low_x, x);
      high_x = std::max(high_x, x);
      low_y = std::min(low_y, y);
      high_y = std::max(high_y, y);
    }
  }
  // Depth is linear in u and v, so equal signs at the four corners hold for the whole part. With
  // mixed signs a line of zero depth crosses it, and the images there run off to infinity.
  if (positive != 0 && positive != 4) return false;
  // Bilinear sampling reads the next pixel too; two more absorb rounding.
  // Clamped reads land on the border pixels, which stay inside.
  auto bound = [](float value, int low, int high) {
    // Clamped in float before the cast, for huge positions.
    return static_cast<int>(std::min(std::max(value, static_cast<float>(low)),
                                     static_cast<float>(high)));
  };
  // Ends are exclusive. Samples between x = 10.3 and 110.7 give 8 to 114, where bilinear reads
  // need 10 to 111. The limits leave one column and one row even if the card maps wholly beside
  // the source, as the clamped reads still touch its border.
  region[0] = bound(floorf(low_x) - 2, 0, src_width - 1);
  region[1] = bound(floorf(low_y) - 2, 0, src_height - 1);
  region[2] = bound(floorf(high_x) + 4, 1, src_width);
  region[3] = bound(floorf(high_y) + 4, 1, src_height);
  return true;
}

int RectifyCard(const Result& result, const ByteMat& source, ByteMat* output,
                Mat<float>* homography_out, const Rect* part) {
  if (!result.found || !result.top_right || !result.top_left || !result.bottom_right ||
      !result.bottom_left) {
    return 0;
  }
  float h[9];
  ComputeHomography(*result.top_right, *result.top_left, *result.bottom_right,
                    *result.bottom_left, h);
  if (output->data == nullptr) {
    // The caller takes over this array. new leaves it unset, so when `part` is given only that
    // part holds values.
    output->data = new unsigned char[static_cast<size_t>(output->rows) * output->cols];
  }
  WarpPerspective(source, h, output, part);
  if (homography_out != nullptr) {
    // A buffer passed in must have room for nine floats; one allocated here belongs to the caller.
    if (homography_out->data == nullptr) {
      homography_out->data = new float[9];
    }
    homography_out->rows = 3;
    homography_out->cols = 3;
    std::copy(h, h + 9, homography_out->data);
  }
  return 1;
}

}  // namespace card_rectifier
