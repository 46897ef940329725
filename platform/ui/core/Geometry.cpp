/*
 * Computes the longer rectangle and transform operations, and the number texts that descriptions
 * are built from. Rectangles are worked out from their min and max edges, so one with a negative
 * width or height counts as the area it covers. Transforms multiply points as row vectors, which
 * is why concat() puts this transform on the left.
 */
#include "platform/ui/core/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::ui {

Rect Rect::integral() const {
  double x0 = std::floor(minX()), y0 = std::floor(minY());
  double x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
  return make(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::intersection(const Rect& o) const {
  double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
  double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
  // Rectangles that only touch count as apart: spans 0 to 10 and 10 to 20 give x0 = x1 = 10.
  if (x1 <= x0 || y1 <= y0) return {};
  return make(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& o) const {
  // An empty operand is ignored, so its origin cannot stretch the result. The other comes back
  // unchanged, negative sizes included.
  if (isEmpty()) return o;
  if (o.isEmpty()) return *this;
  double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
  double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
  return make(x0, y0, x1 - x0, y1 - y0);
}

AffineTransform AffineTransform::rotation(double radians) {
  double cs = std::cos(radians), sn = std::sin(radians);
  // Keep quarter turns exact.
  if (std::abs(cs) < 1e-12) cs = 0;
  if (std::abs(sn) < 1e-12) sn = 0;
  return {cs, sn, -sn, cs, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
  return {a * t.a + b * t.c,           a * t.b + b * t.d,           c * t.a + d * t.c,
          c * t.b + d * t.d,           tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const {
  double det = a * d - b * c;
  if (det == 0) return *this;
  // Scaling by 2 with tx = 10 has det = 4 and inverts to a scale of 0.5 with tx = -20 / 4 = -5.
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect AffineTransform::applyToRect(const Rect& r) const {
  Point p[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}), apply({r.minX(), r.maxY()}),
                apply({r.maxX(), r.maxY()})};
  // All four corners are compared, since a rotation or flip can make any of them the outermost.
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto& q : p) {
    x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  }
  return Rect::make(x0, y0, x1 - x0, y1 - y0);
}

std::string formatNumber(double v) {
  // Tiny values and negative zero become plain 0, so no text reads "-0" or "1e-07".
  if (std::abs(v) < 5e-7) v = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string toString(const Rect& r) {
  return "(" + formatNumber(r.origin.x) + ", " + formatNumber(r.origin.y) + ", " + formatNumber(r.size.width) +
         ", " + formatNumber(r.size.height) + ")";
}
std::string toString(Point p) { return "(" + formatNumber(p.x) + ", " + formatNumber(p.y) + ")"; }
std::string toString(Size s) { return "(" + formatNumber(s.width) + ", " + formatNumber(s.height) + ")"; }

}  // namespace platform::ui
