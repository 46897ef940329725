// Vector paths (the bezier path of the toolkit): lines, curves, rectangles,
// rounded rectangles with a chosen set of rounded corners, ellipses. A value.
#pragma once

#include <vector>

#include "platform/ui/core/Geometry.h"

namespace platform::ui {

class Path {
 public:
  enum class Op { move, line, curve, close };
  struct Element {
    Op op;
    Point p[3];  // curve: control 1, control 2, end
  };

  static Path rect(const Rect& r);
  static Path roundedRect(const Rect& r, double radius);
  // Rounds only the corners of `corners` (RectCorner bits) with `radii`.
  static Path roundedRect(const Rect& r, unsigned corners, Size radii);
  static Path ellipse(const Rect& r);

  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point c1, Point c2, Point end);
  void close();
  // An arc around `center` from `start` to `end` (radians, y down, so
  // growing angles turn clockwise on screen), as line segments; a line
  // joins it to the current point (a move when the path is empty).
  void addArc(Point center, double radius, double start, double end, bool clockwise = true);
  void append(const Path& other);

  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w) { lineWidth_ = w; }
  const std::vector<Element>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  Rect bounds() const;  // of the points, controls included
  // Whether the path (non-zero winding, curves flattened) holds the point.
  bool contains(Point p) const;

 private:
  std::vector<Element> elements_;
  double lineWidth_ = 1;
};

}  // namespace platform::ui
