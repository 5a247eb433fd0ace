/*
 * Computes the distances, end-point vectors, crossings, line fits and areas that the detector's
 * plane geometry consists of. The functions share no state and can be called in any order.
 * FitLineToSegments produces the line that ProjectSegmentOntoLine takes, and IntersectSegments
 * gets the first of its two crossing parameters from CrossingParameter.
 */
#include "ocr/card_detector/card_detector_geometry.h"

#include <cmath>

namespace card_detector {
namespace {
float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
float SquaredLength(const Vec2& v) { return Dot(v, v); }
}  // namespace

float PointSegmentDistance(const LineSegment& s, const Vec2& p) {
  const float px = p.x - s.x, py = p.y - s.y;
  // The direction is not normalised, so t runs from 0 to the squared length along the segment. For
  // (0, 0, 10, 0) and p = (4, 3), t = 40 lies within 0..100 and the distance is 30 / 10 = 3.
  const float t = s.dx * px + s.dy * py;
  const float length_squared = s.dx * s.dx + s.dy * s.dy;
  if (t < 0) return std::sqrt(px * px + py * py);
  if (t > length_squared) {
    const float ex = p.x - (s.x + s.dx), ey = p.y - (s.y + s.dy);
    return std::sqrt(ex * ex + ey * ey);
  }
  if (length_squared == 0) return 0.0f;
  return std::fabs(s.dx * py - s.dy * px) / std::sqrt(length_squared);
}

Vec2 NearestEndpointVector(const Vec2& point, const LineSegment& s) {
  const Vec2 to_start{s.x - point.x, s.y - point.y};
  const Vec2 to_end{s.x + s.dx - point.x, s.y + s.dy - point.y};
  return SquaredLength(to_start) < SquaredLength(to_end) ? to_start : to_end;
}

Vec2 FarthestEndpointVector(const Vec2& point, const LineSegment& s) {
  const Vec2 to_start{s.x - point.x, s.y - point.y};
  const Vec2 to_end{s.x + s.dx - point.x, s.y + s.dy - point.y};
  return SquaredLength(to_start) > SquaredLength(to_end) ? to_start : to_end;
}

float CrossingParameter(const Vec2& point, const Vec2& direction, const Vec2& other_point,
                        const Vec2& other_direction) {
  const float d = direction.x * other_direction.y - direction.y * other_direction.x;
  const float ox = other_point.x - point.x, oy = other_point.y - point.y;
  return (ox * other_direction.y - oy * other_direction.x) / d;
}

bool IntersectSegments(const LineSegment& a, const LineSegment& b, float margin, Vec2* out) {
  const float d = a.dx * b.dy - a.dy * b.dx;
  const float ox = b.x - a.x, oy = b.y - a.y;
  const float t = CrossingParameter({a.x, a.y}, {a.dx, a.dy}, {b.x, b.y}, {b.dx, b.dy});
  const float u = (ox * a.dy - oy * a.dx) / d;
  // Written before the parallel test, so a false result for parallel lines leaves infinite or NaN
  // coordinates in *out.
  if (out != nullptr) {
    out->x = a.x + t * a.dx;
    out->y = a.y + t * a.dy;
  }
  if (d == 0 || std::isinf(t)) return false;
  // t is the fraction along a and u the fraction along b. With margin 0.02, the inner part of a
  // 200-pixel segment runs from 4 to 196 pixels.
  return (margin <= t && t <= 1 - margin) || (margin <= u && u <= 1 - margin);
}

LineSegment ProjectSegmentOntoLine(const LineSegment& s, const FittedLine& line) {
  // Only the part along the normal n is removed, so a tilted segment gets shorter. A (0, 0)
  // direction makes n zero and returns the segment unchanged.
  const Vec2 n{line.direction.y, -line.direction.x};
  const float offset = (line.point.x - s.x) * n.x + (line.point.y - s.y) * n.y;
  const float along = s.dx * n.x + s.dy * n.y;
  return {s.x + offset * n.x, s.y + offset * n.y, s.dx - along * n.x, s.dy - along * n.y};
}

float FitLineToSegments(const LineSegment& s1, const LineSegment& s2, FittedLine* line) {
  const float l1 = std::sqrt(s1.dx * s1.dx + s1.dy * s1.dy);
  const float l2 = std::sqrt(s2.dx * s2.dx + s2.dy * s2.dy);
  const float l = l1 + l2;
  // Centroid of the two segments weighted by length. At least one length must be above zero,
  // because l is the divisor here and below.
  const Vec2 m0{(l1 * (s1.x + s1.dx / 2) + l2 * (s2.x + s2.dx / 2)) / l,
                (l1 * (s1.y + s1.dy / 2) + l2 * (s2.y + s2.dy / 2)) / l};
  float sxx = 0, syy = 0, sxy = 0;
  const LineSegment* parts[2] = {&s1, &s2};
  const float part_lengths[2] = {l1, l2};
  for (int k = 0; k < 2; ++k) {
    const LineSegment& s = *parts[k];
    const float ls = part_lengths[k];
    const float qx = s.x - m0.x, qy = s.y - m0.y;
    // Integral of the squared offset along the segment. A segment centred on m0 with qx = -100 and
    // dx = 200 gives 10000 - 20000 + 13333 = 3333, which is 200 * 200 / 12.
    sxx += ls * (qx * qx + qx * s.dx + s.dx * s.dx / 3);
    syy += ls * (qy * qy + qy * s.dy + s.dy * s.dy / 3);
    sxy += ls * (qx * qy + (qx * s.dy + qy * s.dx) / 2 + s.dx * s.dy / 3);
  }
  sxx /= l;
  syy /= l;
  sxy /= l;
  const float m = (sxx + syy) / 2;
  const float r = std::sqrt(sxy * sxy - sxx * syy + m * m);
  // Eigenvector for the larger eigenvalue m + r. Its sign does not follow the direction of either
  // segment.
  Vec2 direction{m - syy + r, sxy};
  const float norm = std::sqrt(SquaredLength(direction));
  if (norm > 0) {
    direction.x /= norm;
    direction.y /= norm;
  } else {
    direction = {0, 0};
  }
  line->point = m0;
  line->direction = direction;
  return m - r;
}

float TriangleArea(const Vec2& a, const Vec2& b, const Vec2& c) {
  return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
}

// The diagonal from corner 0 to corner 2 splits the quad. Both halves are unsigned, so clockwise
// and anticlockwise orders give the same area.
float QuadArea(const Vec2 c[4]) { return TriangleArea(c[0], c[1], c[2]) + TriangleArea(c[2], c[3], c[0]); }

}  // namespace card_detector
