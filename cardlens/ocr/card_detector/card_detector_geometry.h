// Plane geometry of the line-segment card detector. Coordinates are pixels of
// the upright frame, x to the right, y downwards.
#ifndef CARDLENS_OCR_CARD_DETECTOR_CARD_DETECTOR_GEOMETRY_H_
#define CARDLENS_OCR_CARD_DETECTOR_CARD_DETECTOR_GEOMETRY_H_

namespace card_detector {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
};

// From (x, y) to (x + dx, y + dy).
struct LineSegment {
  float x = 0.0f;
  float y = 0.0f;
  float dx = 0.0f;
  float dy = 0.0f;
};

// A line through `point` with unit direction `direction` ((0, 0) when the
// fit had no direction).
struct FittedLine {
  Vec2 point;
  Vec2 direction;
};

// Where the line through `point` along `direction` meets the line through
// `other_point` along `other_direction`: point + t * direction, with
// t = ((other_point - point) x other_direction) / (direction x other_direction)
// (infinite or NaN for parallel lines).
float CrossingParameter(const Vec2& point, const Vec2& direction, const Vec2& other_point,
                        const Vec2& other_direction);

float PointSegmentDistance(const LineSegment& segment, const Vec2& p);
// Vector from `point` to the nearer (farther) end of `segment`; ties give
// the end point.
Vec2 NearestEndpointVector(const Vec2& point, const LineSegment& segment);
Vec2 FarthestEndpointVector(const Vec2& point, const LineSegment& segment);
// Where the lines of a and b cross (written to *out when given). True when
// they cross inside the inner part of either segment, beyond `margin` (a
// fraction of the length) from its ends: a T or X junction rather than a
// corner.
bool IntersectSegments(const LineSegment& a, const LineSegment& b, float margin, Vec2* out);
LineSegment ProjectSegmentOntoLine(const LineSegment& segment, const FittedLine& line);
// Least-squares line through both segments seen as evenly spread mass;
// returns the mean squared distance from it (the smaller eigenvalue).
float FitLineToSegments(const LineSegment& s1, const LineSegment& s2, FittedLine* line);
float TriangleArea(const Vec2& a, const Vec2& b, const Vec2& c);
// Corners in order around the quadrilateral.
float QuadArea(const Vec2 corners[4]);

}  // namespace card_detector

#endif  // CARDLENS_OCR_CARD_DETECTOR_CARD_DETECTOR_GEOMETRY_H_
