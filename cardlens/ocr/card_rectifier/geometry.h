// Rectangles, lines and points of the strict detector and rectifier.
#ifndef CARDLENS_OCR_CARD_RECTIFIER_GEOMETRY_H_
#define CARDLENS_OCR_CARD_RECTIFIER_GEOMETRY_H_

#include <vector>

#include "ocr/card_detector/card_detector_geometry.h"

namespace card_rectifier {

// Integer rectangle in pixels.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A line through (px, py) with direction (dx, dy).
struct Line {
  float dx = 0.0f;
  float dy = 0.0f;
  float px = 0.0f;
  float py = 0.0f;
};

// The plane point of the line-segment detector's geometry.
using Point = card_detector::Vec2;

// Grows `rect` by lround(f * width) left and right and lround(f * height)
// top and bottom; a negative f shrinks it.
Rect InflateRect(const Rect& rect, float f);

// Intersection of two lines; false for parallel ones.
bool IntersectLines(const Line& a, const Line& b, Point* out);

// Moves the line's point by (x, y).
Line TranslateLine(const Line& line, float x, float y);

// The line of points at signed distance `rho` from the origin along the
// normal of angle `angle` (radians).
Line LineFromPolar(float rho, float angle);

// Corners of the quadrilateral bounded by the edges top, left, bottom, right
// (any may be null): the pairwise intersections within 30 pixels of an image
// of cols x rows, in pair order (0,1), (0,2), (0,3), (1,2), (1,3), (2,3).
// Four of them are top-left, top-right, bottom-left and bottom-right.
void IntersectEdges(const Line* const edges[4], int cols, int rows, std::vector<Point>* out);

}  // namespace card_rectifier

#endif  // CARDLENS_OCR_CARD_RECTIFIER_GEOMETRY_H_
