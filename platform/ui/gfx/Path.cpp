/*
 * Builds shapes as a flat list of move, line, curve and close elements, and answers questions
 * about them by walking that list. The shape factories go through the same moveTo(), lineTo(),
 * curveTo() and close() that callers use, and run clockwise with y down, so shapes joined by
 * append() wind the same way. bounds() reads the raw points, while contains() first flattens
 * curves into polygons.
 */
#include "platform/ui/gfx/Path.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
// Control-point share of a quarter circle drawn with one cubic.
constexpr double kKappa = 0.5522847498;
}  // namespace

Path Path::rect(const Rect& r) {
  Path p;
  p.elements_.reserve(5);  // one block for the rectangle each layer is drawn with
  p.moveTo({r.minX(), r.minY()});
  p.lineTo({r.maxX(), r.minY()});
  p.lineTo({r.maxX(), r.maxY()});
  p.lineTo({r.minX(), r.maxY()});
  p.close();
  return p;
}

Path Path::roundedRect(const Rect& r, double radius) { return roundedRect(r, kRectCornerAll, {radius, radius}); }

// Each radius is held to half its side: 30 on a 40 x 20 rectangle becomes 20 across and 10 down. A
// corner whose bit is unset, or with either radius 0, stays square.
Path Path::roundedRect(const Rect& r, unsigned corners, Size radii) {
  double rx = std::clamp(radii.width, 0.0, r.width() / 2), ry = std::clamp(radii.height, 0.0, r.height() / 2);
  auto round = [&](RectCorner c) { return (corners & c) && rx > 0 && ry > 0; };
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  double kx = rx * kKappa, ky = ry * kKappa;
  Path p;
  p.elements_.reserve(10);
  p.moveTo({round(kRectCornerTopLeft) ? x0 + rx : x0, y0});
  if (round(kRectCornerTopRight)) {
    p.lineTo({x1 - rx, y0});
    // For a 100 x 100 rectangle at the origin with radius 10, the curve runs from (90, 0) to (100,
    // 10) with controls near (95.5, 0) and (100, 4.5).
    p.curveTo({x1 - rx + kx, y0}, {x1, y0 + ry - ky}, {x1, y0 + ry});
  } else {
    p.lineTo({x1, y0});
  }
  if (round(kRectCornerBottomRight)) {
    p.lineTo({x1, y1 - ry});
    p.curveTo({x1, y1 - ry + ky}, {x1 - rx + kx, y1}, {x1 - rx, y1});
  } else {
    p.lineTo({x1, y1});
  }
  if (round(kRectCornerBottomLeft)) {
    p.lineTo({x0 + rx, y1});
    p.curveTo({x0 + rx - kx, y1}, {x0, y1 - ry + ky}, {x0, y1 - ry});
  } else {
    p.lineTo({x0, y1});
  }
  // A square top left corner needs nothing here, as close() draws the left edge back to the start.
  if (round(kRectCornerTopLeft)) {
    p.lineTo({x0, y0 + ry});
    p.curveTo({x0, y0 + ry - ky}, {x0 + rx - kx, y0}, {x0 + rx, y0});
  }
  p.close();
  return p;
}

Path Path::ellipse(const Rect& r) {
  double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
  double kx = rx * kKappa, ky = ry * kKappa;
  Path p;
  p.elements_.reserve(10);
  p.moveTo({cx + rx, cy});
  p.curveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  p.curveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  p.curveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  p.curveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  p.close();
  return p;
}

void Path::moveTo(Point p) { elements_.push_back({Op::move, {p, {}, {}}}); }
void Path::lineTo(Point p) { elements_.push_back({Op::line, {p, {}, {}}}); }
void Path::curveTo(Point c1, Point c2, Point end) { elements_.push_back({Op::curve, {c1, c2, end}}); }
void Path::close() { elements_.push_back({Op::close, {}}); }

void Path::addArc(Point c, double radius, double start, double end, bool clockwise) {
  double sweep = end - start;
  // Whole turns are added until the sweep runs the asked way: from 3π/2 to 0 clockwise, -3π/2
  // becomes π/2. A sweep already running that way is kept, even past a full turn.
  if (clockwise && sweep < 0) sweep += 2 * M_PI * std::ceil(-sweep / (2 * M_PI));
  if (!clockwise && sweep > 0) sweep -= 2 * M_PI * std::ceil(sweep / (2 * M_PI));
  // No step exceeds π/32, so a quarter turn takes 16 lines. At least one step keeps the division
  // below from dividing by zero.
  int steps = std::max(1, int(std::ceil(std::abs(sweep) / (M_PI / 32))));
  for (int i = 0; i <= steps; ++i) {
    double a = start + sweep * i / steps;
    Point p{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
    if (i == 0 && elements_.empty()) moveTo(p);
    else lineTo(p);
  }
}
void Path::append(const Path& other) {
  elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

Rect Path::bounds() const {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (auto& e : elements_) {
    int n = e.op == Op::curve ? 3 : e.op == Op::close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      auto q = e.p[i];
      // The first point seeds the box, so a path far from the origin doesn't stretch to (0, 0).
      // With no points the box is empty at the origin.
      if (!any) x0 = x1 = q.x, y0 = y1 = q.y, any = true;
      x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
  }
  return Rect::make(x0, y0, x1 - x0, y1 - y0);
}

bool Path::contains(Point pt) const {
  // Flatten into polygons, then count windings.
  std::vector<std::vector<Point>> polys;
  Point cur{};
  for (auto& e : elements_) {
    switch (e.op) {
      case Op::move:
        polys.push_back({e.p[0]});
        cur = e.p[0];
        break;
      case Op::line:
        if (polys.empty()) polys.push_back({cur});
        polys.back().push_back(e.p[0]);
        cur = e.p[0];
        break;
      case Op::curve:
        if (polys.empty()) polys.push_back({cur});
        // Starts at 1 because the curve's first point is already in the polygon; t = 1 lands on
        // its end.
        for (int i = 1; i <= 16; ++i) {
          double t = i / 16.0, u = 1 - t;
          polys.back().push_back({u * u * u * cur.x + 3 * u * u * t * e.p[0].x + 3 * u * t * t * e.p[1].x +
                                      t * t * t * e.p[2].x,
                                  u * u * u * cur.y + 3 * u * u * t * e.p[0].y + 3 * u * t * t * e.p[1].y +
                                      t * t * t * e.p[2].y});
        }
        cur = e.p[2];
        break;
      // Nothing to add: the edge loop below joins each polygon's last point to its first, closed
      // or not.
      case Op::close:
        break;
    }
  }
  int winding = 0;
  for (auto& poly : polys) {
    for (size_t i = 0; i < poly.size(); ++i) {
      Point a = poly[i], b = poly[(i + 1) % poly.size()];
      // Counts edges crossing the point's level to its right, +1 when y grows and -1 when it
      // falls. For (5, 5) in a 10 x 10 rect() at the origin, only the right edge counts (cross
      // product 50), giving 1. Taking one end of the range and not the other counts a shared
      // vertex once and skips horizontal edges.
      if (a.y <= pt.y) {
        if (b.y > pt.y && (b.x - a.x) * (pt.y - a.y) - (pt.x - a.x) * (b.y - a.y) > 0) ++winding;
      } else if (b.y <= pt.y && (b.x - a.x) * (pt.y - a.y) - (pt.x - a.x) * (b.y - a.y) < 0) {
        --winding;
      }
    }
  }
  return winding != 0;
}

}  // namespace platform::ui
