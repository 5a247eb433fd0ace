// Line segment detector: regions of pixels with aligned gradients grown into
// rectangles and validated a contrario by their number of false alarms
// (NFA), in single precision. Plus the image preparation around it:
// down-sampling, box blur and mapping the segments back.
#ifndef CARDLENS_OCR_CARD_DETECTOR_LINE_SEGMENT_DETECTOR_H_
#define CARDLENS_OCR_CARD_DETECTOR_LINE_SEGMENT_DETECTOR_H_

#include <array>
#include <cstdint>
#include <vector>

namespace card_detector {

// Row-major float image. Invariant: data.size() == width * height.
struct FloatImage {
  std::vector<float> data;
  unsigned width = 0;
  unsigned height = 0;
};

// 8-bit gray pixels addressed by row and column strides in bytes.
struct GraySourceView {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int row_stride = 0;
  int col_stride = 1;
};

// {x1, y1, x2, y2, width, p, -log10(NFA)}.
using LsdSegment = std::array<float, 7>;

// Detector parameters; defaults are the values the card detection uses.
struct LsdParams {
  float densityThreshold = 0.7f;     // minimum share of region points in their rectangle
  float scale = 1.0f;                 // image scale; 1 = no Gaussian sub-sampling
  float quantization = 2.0f;          // bound on the gradient quantization error (gray levels)
  float angleTolerance = 22.5f;      // gradient angle tolerance, degrees
  float logEpsilon = 0.0f;           // detection threshold on -log10(NFA)
  float radiusReductionFactor = 0.5f;  // region radius factor per reduction step
  int refinementTrials = 5;          // tries per step of the rectangle improvement
};

class LineSegmentDetector {
 public:
  explicit LineSegmentDetector(const LsdParams& params = LsdParams());

  // Appends one segment per detection. An empty image gives none.
  void Detect(const FloatImage& image, std::vector<LsdSegment>* segments);

  // Rectangle of a region: central line, width, centre, angle, unit
  // direction, angle tolerance (radians) and aligned-point probability.
  struct Rect {
    float x1, y1, x2, y2, width, x, y, theta, dx, dy, prec, p;
  };
  struct Pixel {
    int x, y;
  };

 private:
  void ComputeGradientAngles(const FloatImage& image, float threshold);
  // Orders the listed pixels by gradient magnitude, highest first; equal
  // magnitudes keep their order.
  void SortByMagnitude();
  void GrowRegion(int x, int y, float prec, float* region_angle);
  bool IsPointAligned(int x, int y, float theta, float prec) const;
  float ComputeRegionAngle(float cx, float cy, float region_angle, float prec) const;
  void RectFromRegion(float region_angle, float prec, float p, Rect* rect) const;
  float RectNfa(const Rect& rect, float log_nt) const;
  float ImproveRect(Rect* rect, float log_nt, float logEpsilon) const;
  bool ReduceRegionSize(float region_angle, float prec, float p, Rect* rect);
  bool RefineRect(float region_angle, float prec, float p, Rect* rect);

  bool Used(int x, int y) const;
  void SetUsed(int x, int y, bool used);
  float Angle(int x, int y) const { return angles_[y * width_ + x]; }

  LsdParams params_;
  // Scratch, sized per image.
  std::vector<Pixel> sorted_pixels_;
  std::vector<Pixel> region_;
  std::vector<float> angles_;
  std::vector<float> magnitudes_;
  std::vector<uint32_t> used_bits_;
  int width_ = 0;
  int height_ = 0;
  FloatImage scaled_;
};

// Mean of factor x factor blocks of `source`, centred (the crop offsets go to
// offset_xy). Needs factor >= 1.
void DownsampleImage(int offset_xy[2], const GraySourceView& source, int factor,
                     FloatImage* out);

// Mean over a window_width x window_height box, clipped at the borders.
// `out` may be `in`.
void BoxBlur(const FloatImage& in, int window_width, int window_height, FloatImage* out);

// Maps segments of a down-sampled image back: x <- offset_x + x * factor.
void RescaleSegments(float factor, float offset_x, float offset_y,
                     std::vector<LsdSegment>* segments);

// Internal consistency failure: prints "Error: <message>" and aborts.
[[noreturn]] void LsdError(const char* message);

// Relative float comparison of the detector (100 float epsilons).
bool FloatEqual(float a, float b);
// Binomial-tail -log10(NFA) of k aligned points among n at probability p.
float ComputeNfa(int n, int k, float p, float log_nt);
float LogGamma(float x);

// Image sub-sampled by `scale` after Gaussian smoothing.
void GaussianSampler(const FloatImage& in, float scale, FloatImage* out);

}  // namespace card_detector

#endif  // CARDLENS_OCR_CARD_DETECTOR_LINE_SEGMENT_DETECTOR_H_
