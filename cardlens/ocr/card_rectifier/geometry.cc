/*
 * Basic geometry for rectangles and for lines stored as a point plus a direction. LineFromPolar
 * turns a Hough distance and angle into such a line, and IntersectEdges runs IntersectLines over
 * the six pairs of four edges, keeping crossings in or near the image.
 */
#include "ocr/card_rectifier/geometry.h"

#include <cmath>

namespace card_rectifier {
namespace {
constexpr float kCornerSlack = 30.0f;  // pixels a corner may lie outside the image
}

Rect InflateRect(const Rect& rect, float f) {
  const int grow_x = static_cast<int>(std::lround(f * static_cast<float>(rect.width)));
  const int grow_y = static_cast<int>(std::lround(f * static_cast<float>(rect.height)));
  return {rect.x - grow_x, rect.y - grow_y, rect.width + 2 * grow_x, rect.height + 2 * grow_y};
}

bool IntersectLines(const Line& a, const Line& b, Point* out) {
  // Exactly parallel lines stop here; nearly parallel ones go on and may cross very far away,
  // which the bounds test in IntersectEdges filters out.
  if (a.dx * b.dy - a.dy * b.dx == 0.0f) return false;
  const float s = card_detector::CrossingParameter({a.px, a.py}, {a.dx, a.dy}, {b.px, b.py},
                                                   {b.dx, b.dy});
  out->x = a.px + s * a.dx;
  out->y = a.py + s * a.dy;
  return true;
}

Line TranslateLine(const Line& line, float x, float y) {
  return {line.dx, line.dy, line.px + x, line.py + y};
}

Line LineFromPolar(float rho, float angle) {
  // The normal is (cos a, sin a). For angle pi/2 and rho 5 the direction is (1, 0) and the point
  // (0, 5), the horizontal line y = 5.
  const double a = angle;
  Line line;
  line.dx = static_cast<float>(std::sin(a));
  line.dy = static_cast<float>(-std::cos(a));
  line.px = static_cast<float>(rho * std::sin(a + M_PI / 2));
  line.py = static_cast<float>(-rho * std::cos(a + M_PI / 2));
  return line;
}

void IntersectEdges(const Line* const edges[4], int cols, int rows, std::vector<Point>* out) {
  out->clear();
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      if (edges[i] == nullptr || edges[j] == nullptr) continue;
      Point p;
      if (!IntersectLines(*edges[i], *edges[j], &p)) continue;
      if (p.x >= -kCornerSlack && p.y >= -kCornerSlack && p.x < cols + kCornerSlack &&
          p.y < rows + kCornerSlack) {
        out->push_back(p);
      }
    }
  }
}

}  // namespace card_rectifier
