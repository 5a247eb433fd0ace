/*
 * Proposes card outlines in a camera frame from detected line segments. PreprocessSegments merges
 * collinear pieces and limits their number; Detect then indexes the segments, pairs them into
 * corners, pairs opposite corners into scored quads and keeps those whose fitted card pose is
 * plausible. Corners and quads refer to segments by 16-bit index into the lengths and directions
 * that BuildSegmentIndex sets up, so that call must come first. The index also keeps a pointer to
 * the caller's segments, which must stay unchanged while the stages run.
 */
#include "ocr/card_detector/card_detector.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <numeric>
#include <utility>

#include "ocr/card_detector/card_detector_impl.h"
#include "ocr/jni/log_sink.h"

namespace card_detector {
namespace {

// Segment indices are stored in 16 bits; more segments are never indexed.
constexpr size_t kMaxIndexedSegments = std::numeric_limits<uint16_t>::max();

float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
float Cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }
Vec2 Start(const LineSegment& s) { return {s.x, s.y}; }
Vec2 End(const LineSegment& s) { return {s.x + s.dx, s.y + s.dy}; }
Vec2 Vector(const LineSegment& s) { return {s.dx, s.dy}; }
float SquaredLength(const Vec2& v) { return Dot(v, v); }

Vec2 UnitDirection(const LineSegment& s) {
  const float length = std::sqrt(s.dx * s.dx + s.dy * s.dy);
  // A zero-length segment gets the zero vector instead of a division by zero; its dot product with
  // any direction is then 0.
  return length > 0 ? Vec2{s.dx / length, s.dy / length} : Vec2{0, 0};
}

// std::clock counts processor time, not elapsed wall time. Adding 0.5 before the cast rounds to
// the nearest millisecond.
int ElapsedMilliseconds(std::clock_t since) {
  const double micros = static_cast<double>(std::clock() - since) * 1e6 / CLOCKS_PER_SEC;
  return static_cast<int>(micros * 0.001 + 0.5);
}

// corner k takes the old corner k + shift.
void RotateCorners(QuadCandidate* quad, int shift) {
  float old[8];
  std::copy(quad->corners, quad->corners + 8, old);
  for (int k = 0; k < 4; ++k) {
    // Adding 4 keeps the index non-negative for a shift of -1: corner 0 then takes old corner 3.
    const int from = (k + shift + 4) % 4;
    quad->corners[2 * k] = old[2 * from];
    quad->corners[2 * k + 1] = old[2 * from + 1];
  }
}

Vec2 Corner(const QuadCandidate& q, int k) { return {q.corners[2 * k], q.corners[2 * k + 1]}; }

}  // namespace

CardDetectorImpl::CardDetectorImpl(const CardDetectorOptions& o) : options_(o) {
  // An angle tolerance of 15 degrees gives cos 75, about 0.26; two directions count as a corner
  // only while the absolute cosine between them stays below this.
  max_corner_cosine_ =
      static_cast<float>(std::cos((90.0 - o.cornerAngleTolerance) * M_PI / 180.0));
  // The mean of half the height and half the width, so one value serves as the expected distance
  // from the centre to long and short sides alike: a 400 x 250 region gives 162.5, between 125 and
  // 200.
  expected_edge_distance_ = (o.roiHeight + o.roiWidth) * 0.25f;
  min_corner_x_ = -o.cornerOutsideImageTolerance;
  min_corner_y_ = -o.cornerOutsideImageTolerance;
  max_corner_x_ = static_cast<float>(o.imageWidth) + o.cornerOutsideImageTolerance;
  max_corner_y_ = static_cast<float>(o.imageHeight) + o.cornerOutsideImageTolerance;
  card_aspect_ratio_ = o.cardWidth / o.cardHeight;
  // The bound lies on the elongated side of the card's ratio: with a factor of 1.25, a ratio of
  // 1.6 gives 2.0 and a ratio of 0.625 gives 0.5.
  aspect_ratio_bound_ = card_aspect_ratio_ > 1
                            ? card_aspect_ratio_ * o.aspectRatioToleranceFactor
                            : card_aspect_ratio_ / o.aspectRatioToleranceFactor;
  roi_area_ = o.roiHeight * o.roiWidth;
  min_area_ = roi_area_ / o.areaToleranceFactor;
  max_area_ = o.areaToleranceFactor * roi_area_;
  const int image_size[2] = {o.imageWidth, o.imageHeight};
  pose_model_ = std::make_unique<CardPoseModel>(o.cardWidth, o.cardHeight, image_size,
                                                o.cameraHorizontalFov);
}

bool CardDetectorImpl::InsideCornerBounds(const Vec2& p) const {
  return p.x >= min_corner_x_ && p.x <= max_corner_x_ && p.y >= min_corner_y_ &&
         p.y <= max_corner_y_;
}

namespace {

// The segment from the hindmost to the foremost of the four end points of
// two collinear segments, in the direction of `first`: the merge of a
// segment with one it contains keeps its length and direction. Where the
// far end of `second` lies ahead of `first` it is the vector from
// `first`'s start to that end, exactly.
LineSegment CoveringSegment(const LineSegment& first, const LineSegment& second) {
  const Vec2 points[4] = {Start(first), End(first), Start(second), End(second)};
  const Vec2 origin = points[0];
  const Vec2 along{first.dx, first.dy};
  int back = 0, front = 1;
  // The positions are unnormalized dot products, which is enough for ordering. For a first segment
  // from (0,0) to (10,0) and a second from (8,0) to (15,0), front_t starts at 100 and the second's
  // ends give 80 and 150, so the result runs from (0,0) to (15,0).
  float back_t = 0, front_t = Dot(along, along);
  for (int k = 2; k < 4; ++k) {
    const float t = Dot(along, Vec2{points[k].x - origin.x, points[k].y - origin.y});
    if (t < back_t) {
      back = k;
      back_t = t;
    }
    if (t > front_t) {
      front = k;
      front_t = t;
    }
  }
  return {points[back].x, points[back].y, points[front].x - points[back].x,
          points[front].y - points[back].y};
}

}  // namespace

// Greedy merging in place, repeated until a full pass changes nothing. A grown segment can fit
// partners that were refused earlier in the same pass, and only another pass compares them again.
// Each merge removes one segment, so the loop ends.
void CardDetectorImpl::MergeSegments(std::vector<LineSegment>* segments) const {
  const float cos_tolerance =
      static_cast<float>(std::cos(options_.mergeAngleTolerance * M_PI / 180.0));
  const float max_gap_squared = options_.mergeMaxGap * options_.mergeMaxGap;
  bool removed_any = true;
  while (removed_any) {
    removed_any = false;
    std::vector<LineSegment>& s = *segments;
    const size_t n = s.size();
    std::vector<bool> removed(n, false);
    std::vector<Vec2> dirs(n);
    for (size_t i = 0; i < n; ++i) dirs[i] = UnitDirection(s[i]);
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n && !removed[i]; ++j) {
        if (removed[j]) continue;
        // Opposite directions never merge.
        if (Dot(dirs[i], dirs[j]) < cos_tolerance) continue;
        // A mergeMaxGap of 0 or less switches the distance test off. Otherwise one short vector of
        // the two is enough to go on; lengths are compared squared to avoid the roots.
        if (options_.mergeMaxGap > 0) {
          const Vec2 a = NearestEndpointVector(Start(s[i]), s[j]);
          const Vec2 b = NearestEndpointVector(End(s[i]), s[j]);
          if (SquaredLength(a) > max_gap_squared && SquaredLength(b) > max_gap_squared) continue;
        }
        FittedLine line;
        // Written as a negated <= so that a NaN fit error also refuses the merge.
        if (!(FitLineToSegments(s[i], s[j], &line) <= options_.mergeMaxFitError)) continue;
        s[i] = CoveringSegment(ProjectSegmentOntoLine(s[i], line),
                               ProjectSegmentOntoLine(s[j], line));
        removed[j] = true;
        removed_any = true;
        // The merged segment may point slightly differently, and the remaining partners must be
        // compared with its new direction.
        dirs[i] = UnitDirection(s[i]);
      }
    }
    // Compaction waits until the pass is over, because the flags and directions are indexed by the
    // old positions.
    if (removed_any) {
      size_t kept = 0;
      for (size_t i = 0; i < n; ++i) {
        if (!removed[i]) s[kept++] = s[i];
      }
      s.resize(kept);
    }
  }
}

// Keeps the maxLineSegments segments whose distance from the region's centre is closest to the
// expected edge distance. Segments through the middle of the card or far outside it go first.
void CardDetectorImpl::SelectSegments(std::vector<LineSegment>* segments) const {
  // Clamping comes before the cast, as a negative limit would turn into a huge size_t and disable
  // the selection.
  const size_t limit = static_cast<size_t>(std::max(0, options_.maxLineSegments));
  if (segments->size() <= limit) return;
  const Vec2 centre{options_.roiCenterX, options_.roiCenterY};
  std::vector<std::pair<float, size_t>> keys(segments->size());
  for (size_t i = 0; i < segments->size(); ++i) {
    keys[i] = {std::fabs(PointSegmentDistance((*segments)[i], centre) - expected_edge_distance_),
               i};
  }
  // Only the split at `limit` matters, so a partial ordering suffices; equal distances are decided
  // by the lower index.
  std::nth_element(keys.begin(), keys.begin() + limit, keys.end());
  std::vector<size_t> kept_indices;
  for (size_t i = 0; i < limit; ++i) kept_indices.push_back(keys[i].second);
  // nth_element leaves the chosen keys in no useful order; sorting the indices restores the input
  // order of the survivors.
  std::sort(kept_indices.begin(), kept_indices.end());
  std::vector<LineSegment> kept;
  for (size_t i : kept_indices) kept.push_back((*segments)[i]);
  segments->swap(kept);
}

void CardDetectorImpl::BuildSegmentIndex(const std::vector<LineSegment>& segments) {
  segments_ = segments.data();
  // Indices run up to 65534 at most and so fit the uint16_t fields of corners and quads; segments
  // beyond that are ignored by the later stages.
  segment_count_ = std::min(segments.size(), kMaxIndexedSegments);
  lengths_.resize(segment_count_);
  directions_.resize(segment_count_);
  for (size_t i = 0; i < segment_count_; ++i) {
    lengths_[i] = std::sqrt(segments_[i].dx * segments_[i].dx + segments_[i].dy * segments_[i].dy);
    directions_[i] = UnitDirection(segments_[i]);
  }
}

// Tries each pair of indexed segments and records a corner where their lines meet at a near right
// angle without the segments crossing. Both arms are stored as vectors starting at the corner
// point.
void CardDetectorImpl::FindCornerCandidates(std::vector<CornerCandidate>* corners) const {
  const std::clock_t start = std::clock();
  corners->clear();
  for (size_t i = 0; i < segment_count_; ++i) {
    for (size_t j = i + 1; j < segment_count_; ++j) {
      if (std::fabs(Dot(directions_[i], directions_[j])) >= max_corner_cosine_) continue;
      Vec2 point;
      // The point is needed after a false result too: it is then the corner where the two extended
      // lines meet.
      if (IntersectSegments(segments_[i], segments_[j], options_.cornerSegmentMargin, &point)) {
        continue;  // T or X junction
      }
      if (!InsideCornerBounds(point)) continue;
      const Vec2 a = FarthestEndpointVector(point, segments_[i]);
      const Vec2 b = FarthestEndpointVector(point, segments_[j]);
      CornerCandidate c;
      const LineSegment arm_a{point.x, point.y, a.x, a.y};
      const LineSegment arm_b{point.x, point.y, b.x, b.y};
      // Orders the arms so that Cross(first, second) is never positive, whichever segment came
      // first. With one arm pointing right (1,0) and the other down (0,1), the downward one
      // becomes `first`. MakeQuad depends on this to know which arms of two opposite corners meet.
      if (a.y * b.x - a.x * b.y >= 0) {
        c.first = arm_a;
        c.second = arm_b;
        c.first_index = static_cast<uint16_t>(i);
        c.second_index = static_cast<uint16_t>(j);
      } else {
        c.first = arm_b;
        c.second = arm_a;
        c.first_index = static_cast<uint16_t>(j);
        c.second_index = static_cast<uint16_t>(i);
      }
      corners->push_back(c);
    }
  }
  ocr_log::Log("Found %zu corner candidates in %d milliseconds.", corners->size(),
               ElapsedMilliseconds(start));
}

bool CardDetectorImpl::MakeQuad(const CornerCandidate& a, const CornerCandidate& b,
                                QuadCandidate* quad) const {
  // A quad needs four different segments, so corners that share one are refused.
  if (a.first_index == b.first_index || a.first_index == b.second_index ||
      a.second_index == b.first_index || a.second_index == b.second_index) {
    return false;
  }
  // d is the diagonal from a to b: a's arms may not point against it, nor b's arms along it.
  const Vec2 d{b.first.x - a.first.x, b.first.y - a.first.y};
  if (Dot(Vector(a.first), d) < 0 || Dot(Vector(a.second), d) < 0 ||
      Dot(Vector(b.first), d) > 0 || Dot(Vector(b.second), d) > 0) {
    return false;
  }
  // The two arms of a corner must lie on opposite sides of the diagonal, otherwise they cannot
  // enclose it.
  if ((Cross(d, Vector(a.second)) > 0) == (Cross(d, Vector(a.first)) > 0)) return false;
  if ((Cross(d, Vector(b.second)) > 0) == (Cross(d, Vector(b.first)) > 0)) return false;
  if (!(std::fabs(Dot(Direction(a.first_index), Direction(b.second_index))) <
        max_corner_cosine_) ||
      !(std::fabs(Dot(Direction(a.second_index), Direction(b.first_index))) <
        max_corner_cosine_)) {
    return false;
  }
  Vec2 q1, q2;
  if (IntersectSegments(a.first, b.second, options_.cornerSegmentMargin, &q1) ||
      !InsideCornerBounds(q1)) {
    return false;
  }
  if (IntersectSegments(a.second, b.first, options_.cornerSegmentMargin, &q2) ||
      !InsideCornerBounds(q2)) {
    return false;
  }
  const Vec2 corners[4] = {Start(a.first), q2, Start(b.first), q1};
  for (int k = 0; k < 4; ++k) {
    quad->corners[2 * k] = corners[k].x;
    quad->corners[2 * k + 1] = corners[k].y;
  }
  // Sides are listed the other way round from the corners: a to q1, q1 to b, b to q2, q2 to a.
  // Later corner rotations leave them as they are, which is harmless to ScoreQuad because it only
  // sums their lengths.
  quad->sides[0] = a.first_index;
  quad->sides[1] = b.second_index;
  quad->sides[2] = b.first_index;
  quad->sides[3] = a.second_index;
  return true;
}

// Rejects quads by area, coverage and aspect ratio, cheapest tests first, then rates the rest. It
// may also rotate the corners so that side 0-1 matches the card's width.
bool CardDetectorImpl::ScoreQuad(QuadCandidate* quad) const {
  Vec2 c[4];
  for (int k = 0; k < 4; ++k) c[k] = Corner(*quad, k);
  const float area = QuadArea(c);
  if (!(area >= min_area_ && area <= max_area_)) return false;
  float side[4];  // L01, L12, L23, L30
  for (int k = 0; k < 4; ++k) {
    const Vec2 e{c[(k + 1) % 4].x - c[k].x, c[(k + 1) % 4].y - c[k].y};
    side[k] = std::sqrt(SquaredLength(e));
  }
  float segment_sum = 0;
  for (uint16_t index : quad->sides) segment_sum += lengths_[index];
  // The share of the outline backed by segments. It can exceed 1 when segments reach beyond the
  // corners.
  const float coverage = segment_sum / (side[0] + side[1] + side[2] + side[3]);
  if (!(coverage >= options_.minPerimeterCoverageFraction)) return false;
  float ratio = (side[2] + side[0]) / (side[3] + side[1]);
  // The quad lies across the card's orientation: a ratio of 0.6 for a wide card becomes about
  // 1.67, and shifting the corners by one makes the old side 3-0 the new side 0-1. The local copy
  // must follow for the angle loop below.
  if ((ratio > 1 && card_aspect_ratio_ < 1) || (ratio < 1 && card_aspect_ratio_ > 1)) {
    ratio = 1 / ratio;
    RotateCorners(quad, -1);
    for (int k = 0; k < 4; ++k) c[k] = Corner(*quad, k);
  }
  if (card_aspect_ratio_ > 1 ? ratio > aspect_ratio_bound_ : ratio < aspect_ratio_bound_) {
    return false;
  }
  float largest_cosine = 0;
  for (int k = 0; k < 4; ++k) {
    const Vec2& p = c[k];
    const Vec2 u{c[(k + 3) % 4].x - p.x, c[(k + 3) % 4].y - p.y};
    const Vec2 v{c[(k + 1) % 4].x - p.x, c[(k + 1) % 4].y - p.y};
    // The absolute value treats 80 and 100 degrees alike, so the largest cosine belongs to the
    // corner farthest from a right angle.
    const float cosine =
        std::fabs(Dot(u, v)) / std::sqrt(SquaredLength(u) * SquaredLength(v));
    largest_cosine = std::max(largest_cosine, cosine);
  }
  const float area_dev = (area - roi_area_) / roi_area_;
  // Rounding can push the cosine just above 1, where acos would give NaN. The deviation is zero or
  // negative, but only its square is used.
  const float angle_dev = std::acos(std::min(largest_cosine, 1.0f)) - static_cast<float>(M_PI / 2);
  const float aspect_dev = ratio - card_aspect_ratio_;
  // Deviations are squared and subtracted; the logarithm adds nothing at full coverage and falls
  // steeply as coverage shrinks. With positive weights, a quad of ideal shape and a coverage of 1
  // scores 0.
  quad->score = -options_.areaDeviationWeight * area_dev * area_dev -
                options_.cornerAngleDeviationWeight * angle_dev * angle_dev -
                options_.aspectRatioDeviationWeight * aspect_dev * aspect_dev +
                options_.perimeterCoverageWeight * std::log(coverage);
  return true;
}

// Tests each pair of corners as a diagonal and holds the best maxQuadCandidates quads in a heap,
// so memory stays bounded however cluttered the frame is. The result is sorted best first.
void CardDetectorImpl::BuildQuadCandidates(const std::vector<CornerCandidate>& corners,
                                           std::vector<QuadCandidate>* quads) const {
  const std::clock_t start = std::clock();
  quads->clear();
  const size_t capacity = static_cast<size_t>(std::max(0, options_.maxQuadCandidates));
  // Min-heap on score: the lowest held quad on top.
  auto higher = [](const QuadCandidate& x, const QuadCandidate& y) { return x.score > y.score; };
  // MakeQuad's first geometric test, for all later corners at once and
  // ahead of the parity count: most pairs of a cluttered frame fail it.
  const size_t n = corners.size();
  std::vector<float> px(n), py(n), first_x(n), first_y(n), second_x(n), second_y(n);
  for (size_t k = 0; k < n; ++k) {
    px[k] = corners[k].first.x;
    py[k] = corners[k].first.y;
    first_x[k] = corners[k].first.dx;
    first_y[k] = corners[k].first.dy;
    second_x[k] = corners[k].second.dx;
    second_y[k] = corners[k].second.dy;
  }
  std::vector<uint8_t> facing(n);
  // A capacity of 0 skips the search altogether, since front() below needs a non-empty heap.
  for (size_t i = 0; i < n && capacity > 0; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      const float dx = px[j] - px[i], dy = py[j] - py[i];
      // Non-short-circuit on purpose, so the loop stays branch-free.
      facing[j] = static_cast<uint8_t>(!(first_x[i] * dx + first_y[i] * dy < 0)) &
                  static_cast<uint8_t>(!(second_x[i] * dx + second_y[i] * dy < 0)) &
                  static_cast<uint8_t>(!(first_x[j] * dx + first_y[j] * dy > 0)) &
                  static_cast<uint8_t>(!(second_x[j] * dx + second_y[j] * dy > 0));
    }
    for (size_t j = i + 1; j < n; ++j) {
      if (!facing[j]) continue;
      const uint16_t seq[4] = {corners[i].first_index, corners[i].second_index,
                               corners[j].first_index, corners[j].second_index};
      // A quad can be reached through either diagonal, and the fixed arm order gives the two index
      // sequences opposite parity; keeping even ones avoids duplicates. Going round a quad with
      // sides 0, 1, 2, 3, one diagonal gives 0,3,2,1 with 3 inversions and is dropped, the other
      // gives 1,0,3,2 with 2 and is kept. Swapping the two corners does not change the parity.
      int inversions = 0;
      for (int x = 0; x < 4; ++x) {
        for (int y = x + 1; y < 4; ++y) inversions += seq[x] > seq[y];
      }
      if (inversions % 2 != 0) continue;
      QuadCandidate quad;
      if (!MakeQuad(corners[i], corners[j], &quad) || !ScoreQuad(&quad)) continue;
      if (quads->size() == capacity && quad.score < quads->front().score) continue;
      // Turns the quad by half a turn if corners 1 and 2 lie left of corners 0 and 3 on average.
      // The side ratio and the score are unaffected.
      if ((quad.corners[2] + quad.corners[4]) - (quad.corners[0] + quad.corners[6]) < 0) {
        RotateCorners(&quad, 2);
      }
      if (quads->size() == capacity) {
        std::pop_heap(quads->begin(), quads->end(), higher);
        quads->pop_back();
      }
      quads->push_back(quad);
      std::push_heap(quads->begin(), quads->end(), higher);
    }
  }
  // With this comparator the sort runs from the highest score down, the order Detect relies on.
  std::sort(quads->begin(), quads->end(), higher);
  ocr_log::Log("Found %zu quad candidates in %d milliseconds.", quads->size(),
               ElapsedMilliseconds(start));
}

// Fits the card pose to the corners and refuses implausible ones; the pose fields are written only
// when all tests pass. Fit updates the shared pose model even for a quad that is then refused.
bool CardDetectorImpl::ValidateQuad(QuadCandidate* quad) {
  const float* c = quad->corners;
  // Swaps the first two corners: a quad (0,0), (100,0), (100,60), (0,60) is passed on as (100,0),
  // (0,0), (100,60), (0,60).
  const float fit_corners[8] = {c[2], c[3], c[0], c[1], c[4], c[5], c[6], c[7]};
  const float error = pose_model_->Fit(fit_corners);
  if (!(error <= options_.maxGeometricError)) return false;
  const auto& pose = pose_model_->pose();
  const float rx = pose[CardPoseModel::kRx], ry = pose[CardPoseModel::kRy];
  const float rz = pose[CardPoseModel::kRz], tz = pose[CardPoseModel::kTz];
  // Tilt of the card plane out of the image plane, folded into 0 to 90 degrees by the absolute
  // value. Rotations of 30 and 40 degrees about x and y combine to about 48.
  const float slant = acosf(std::fabs(cosf(ry) * cosf(rx)));
  if (slant > options_.maxSlant * static_cast<float>(M_PI) / 180.0f) return false;
  if (tz > options_.maxDistance) return false;
  // The period of 180 degrees makes an upside-down card equal to an upright one: 175 degrees
  // against an expected 0 gives -5.
  const float tilt = std::remainder(rz * 180.0f / static_cast<float>(M_PI) -
                                        options_.expectedTilt, 180.0f);
  if (std::fabs(tilt) > options_.maxTiltDeviation) return false;
  quad->rx = rx;
  quad->ry = ry;
  quad->rz = rz;
  quad->tx = pose[CardPoseModel::kTx];
  quad->ty = pose[CardPoseModel::kTy];
  quad->tz = tz;
  return true;
}

CardDetector::CardDetector(const CardDetectorOptions& options)
    : impl_(std::make_unique<CardDetectorImpl>(options)), usable_(OptionsAreUsable(options)) {
  if (!usable_) ocr_log::Log("Detector options are not numbers; no quads will be proposed.");
}

CardDetector::~CardDetector() = default;

// Turns end point pairs into start plus vector, then merges before selecting, so that the pieces
// of one broken edge do not use up several places of the limit.
void CardDetector::PreprocessSegments(const std::vector<LsdSegment>& lsd_segments,
                                      std::vector<LineSegment>* segments) {
  segments->clear();
  for (const LsdSegment& s : lsd_segments) segments->push_back({s[0], s[1], s[2] - s[0], s[3] - s[1]});
  impl_->MergeSegments(segments);
  impl_->SelectSegments(segments);
}

void CardDetector::Detect(const std::vector<LineSegment>& segments,
                          std::vector<QuadCandidate>* quads) {
  quads->clear();
  if (!usable_) return;
  impl_->BuildSegmentIndex(segments);
  std::vector<CornerCandidate> corners;
  impl_->FindCornerCandidates(&corners);
  impl_->BuildQuadCandidates(corners, quads);
  const std::clock_t start = std::clock();
  // Fitted best first: the pose model starts each fit from the previous one.
  size_t kept = 0;
  // Compacts in place: `kept` never passes i, so no unread quad is overwritten, and the survivors
  // stay in score order.
  for (size_t i = 0; i < quads->size(); ++i) {
    if (impl_->ValidateQuad(&(*quads)[i])) (*quads)[kept++] = (*quads)[i];
  }
  quads->resize(kept);
  ocr_log::Log("Validated quad candidates in %d milliseconds, %d remaining.",
               ElapsedMilliseconds(start), static_cast<int>(kept));
}

}  // namespace card_detector
