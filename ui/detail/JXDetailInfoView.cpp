/*
 * Stacks field rows by asking each for its own height at the full width, then offers that stack's
 * height through sizeToFit, which reads the frames left by the last layout and so must follow
 * layoutSubviews.
 */
#include "ui/detail/JXDetailInfoView.h"

#include <algorithm>
#include <cmath>

#include "ui/detail/JXDetailFieldView.h"

using namespace platform::ui;

namespace {

template <class F>
void forEachRow(const View& view, F&& f) {
  for (const auto& sub : view.subviews())
    if (auto row = std::dynamic_pointer_cast<JXDetailFieldView>(sub)) f(*row);
}

}  // namespace

void JXDetailInfoView::setTitleWidth(double width) {
  forEachRow(*this, [width](JXDetailFieldView& row) { row.setTitleWidth(width); });
}

void JXDetailInfoView::layoutSubviews() {
  View::layoutSubviews();
  double y = 0;
  const double width = bounds().width();
  forEachRow(*this, [&](JXDetailFieldView& row) {
    row.sizeToFitWidth(width);
    Rect f = row.frame();
    row.setFrame(Rect::make(0, y, f.width(), f.height()));
    // Dropping the fraction starts the next row on a whole point: after a row 21.5 high it begins
    // at 21.
    y = std::trunc(y + f.height());
  });
}

void JXDetailInfoView::sizeToFit() {
  double bottom = 0;
  forEachRow(*this, [&](JXDetailFieldView& row) { bottom = std::max(bottom, row.frame().maxY()); });
  Rect f = frame();
  setFrame(Rect::make(f.minX(), f.minY(), f.width(), bottom));
}
