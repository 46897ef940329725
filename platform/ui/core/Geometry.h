// Plane geometry of the view toolkit, in points: points, sizes, rectangles
// (origin top left, y down), edge insets and affine transforms. Plain
// values, usable on any thread.
#pragma once

#include <string>

namespace platform::ui {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;
  bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
};

struct Rect {
  Point origin;
  Size size;

  static Rect make(double x, double y, double width, double height) { return {{x, y}, {width, height}}; }
  bool operator==(const Rect&) const = default;

  double minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
  double minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
  double maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
  double maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
  double midX() const { return (minX() + maxX()) / 2; }
  double midY() const { return (minY() + maxY()) / 2; }
  double width() const { return maxX() - minX(); }
  double height() const { return maxY() - minY(); }
  bool isEmpty() const { return size.width == 0 || size.height == 0; }

  // Half-open: the far edges are outside.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  Rect insetBy(double dx, double dy) const { return make(minX() + dx, minY() + dy, width() - 2 * dx, height() - 2 * dy); }
  Rect insetBy(const EdgeInsets& e) const {
    return make(minX() + e.left, minY() + e.top, width() - (e.left + e.right), height() - (e.top + e.bottom));
  }
  Rect offsetBy(double dx, double dy) const { return make(origin.x + dx, origin.y + dy, size.width, size.height); }
  // The smallest rectangle of whole numbers that holds this one.
  Rect integral() const;
  Rect intersection(const Rect& other) const;  // empty (all zero) when apart
  Rect unionWith(const Rect& other) const;
};

struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double radians);
  bool operator==(const AffineTransform&) const = default;
  bool isIdentity() const { return *this == AffineTransform{}; }

  // this, then `then`: a point goes through this first.
  AffineTransform concat(const AffineTransform& then) const;
  // The transform that applies the step before this one (CG's
  // translate/rotate/scale on a transform).
  AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
  AffineTransform rotated(double radians) const { return rotation(radians).concat(*this); }
  AffineTransform scaled(double sx, double sy) const { return scaling(sx, sy).concat(*this); }
  AffineTransform inverted() const;  // itself when not invertible
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Rect applyToRect(const Rect& r) const;  // bounding box
};

enum RectCorner : unsigned {
  kRectCornerTopLeft = 1 << 0,
  kRectCornerTopRight = 1 << 1,
  kRectCornerBottomLeft = 1 << 2,
  kRectCornerBottomRight = 1 << 3,
  kRectCornerAll = 0xF,
};

// "(x, y, w, h)" with the shortest exact number texts; also for dumps.
std::string toString(const Rect& r);
std::string toString(Point p);
std::string toString(Size s);
std::string formatNumber(double v);

}  // namespace platform::ui
