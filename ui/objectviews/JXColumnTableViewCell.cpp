/*
 * Shows one row of a grid by binding consecutive children of a container to object views set side
 * by side. A cell is dequeued or made for a layout class, then prepareViewsForContainer() matches
 * the number of views to the columns and binds them, and layoutSubviews() places them and brings
 * the gridlines into step. The number of object views is the column count that the later steps
 * rely on. The class's metrics decide the columns, the gridlines and the reuse identifier.
 */
#include "ui/objectviews/JXColumnTableViewCell.h"

#include <cmath>

using platform::ui::Color;
using platform::ui::Rect;

namespace {

// Dark at both ends and light in the middle. createVerticalGridlines() follows the same curve, so
// each vertical line meets the bottom line in a similar grey.
const std::vector<Color>& bottomLineColors() {
  static const auto* colors = new std::vector<Color>{
      Color::white(JXColumnTableViewCell::kDarkGrey, 1), Color::white(JXColumnTableViewCell::kLightGrey, 1),
      Color::white(JXColumnTableViewCell::kDarkGrey, 1)};
  return *colors;
}

}  // namespace

Ref<JXColumnTableViewCell> JXColumnTableViewCell::withObjectViewClass(const JXObjectViewClass& objectViewClass) {
  auto cell = TableViewCell::withStyle<JXColumnTableViewCell>(platform::ui::TableViewCellStyle::defaultStyle,
                                                              objectViewClass.metrics->reuseIdentifier());
  // Binding and layout read the metrics through class_, so it has to be set before either runs.
  cell->class_ = objectViewClass;
  cell->gradientBorderLayer_ = platform::ui::GradientLayer::make();
  cell->gradientBorderLayer_->setColors(bottomLineColors());
  cell->gradientBorderLayer_->setStartPoint({0, 0});
  // Equal y values make the gradient run from left to right.
  cell->gradientBorderLayer_->setEndPoint({1, 0});
  cell->layer().insertSublayer(cell->gradientBorderLayer_, 0);
  cell->setBackgroundView(View::make());
  return cell;
}

Ref<JXColumnTableViewCell> JXColumnTableViewCell::dequeueReusableCell(
    platform::ui::TableView& tableView, const JXObjectViewClass& objectViewClass,
    const std::shared_ptr<JXObjectViewDelegate>& delegate) {
  // The identifier comes from the metrics, so a reused cell already holds views of the right
  // layout. An empty queue or a cell of another type gives null and leads to a new cell.
  auto cell = std::dynamic_pointer_cast<JXColumnTableViewCell>(
      tableView.dequeueReusableCellWithIdentifier(objectViewClass.metrics->reuseIdentifier()));
  if (!cell) {
    cell = withObjectViewClass(objectViewClass);
    cell->setBackgroundColor(Color::clear());
  }
  // The delegate has to be in place before prepareViewsForContainer(), which hands it to the views
  // as it creates them.
  cell->setDelegate(delegate);
  return cell;
}

void JXColumnTableViewCell::prepareViewsForContainer(const Ref<JXCContainer>& container, unsigned row,
                                                     bool loadThumbs, long orientation) {
  const long columns = class_.metrics->numberOfColumnsForContainer(container, orientation);
  if (columns != static_cast<long>(objectViews_.size())) {
    for (auto& view : objectViews_) view->removeFromSuperview();
    objectViews_.clear();
    for (long i = 0; i < columns; ++i) {
      auto view = class_.make();
      view->setDelegate(delegate());
      view->setBackgroundColor(Color::clear());
      contentView()->addSubview(view);
      objectViews_.push_back(view);
    }
  }
  const std::size_t count = container ? container->childCount() : 0;
  for (std::size_t i = 0; i < objectViews_.size(); ++i) {
    // Children fill the grid row by row. With 3 columns and 7 children, row 2 covers indexes 6, 7
    // and 8: the first view is bound and the other two are hidden. A null container counts as
    // empty and hides the whole row.
    const std::size_t index = static_cast<std::size_t>(row) * objectViews_.size() + i;
    if (index < count) objectViews_[i]->initializeWithContainer(container, static_cast<unsigned>(index), loadThumbs);
    objectViews_[i]->setHidden(index >= count);
  }
}

void JXColumnTableViewCell::createVerticalGridlines() {
  const std::size_t columns = objectViews_.size();
  // There is one line fewer than there are columns, so existing lines are kept while that still
  // holds. One column needs an empty list.
  if (verticalBorderLayers_ && verticalBorderLayers_->size() + 1 == columns) return;
  if (verticalBorderLayers_)
    for (auto& line : *verticalBorderLayers_) line->removeFromSuperlayer();
  if (!class_.metrics->drawsVerticalGridlines()) return;
  verticalBorderLayers_.emplace();
  for (std::size_t i = 1; i < columns; ++i) {
    // t rises to 1 at the middle of the row and falls again. Four columns give 0.5, 1 and 0.5,
    // hence greys of 0.225, 0.30 and 0.225.
    double t = 2.0 * static_cast<double>(i) / static_cast<double>(columns);
    if (t > 1) t = 2 - t;
    auto line = platform::ui::Layer::make();
    line->setBackgroundColor(Color::white(static_cast<float>(kDarkGrey + (kLightGrey - kDarkGrey) * t), 1));
    line->setNeedsDisplay();
    // Index 0 puts the line behind the object views.
    contentView()->layer().insertSublayer(line, 0);
    verticalBorderLayers_->push_back(line);
  }
}

void JXColumnTableViewCell::layoutSubviews() {
  // Frames jump to their new places even when the layout happens inside an animation.
  View::performWithoutAnimation([this] {
    // The base class goes first, because the content view's bounds read below depend on its
    // layout.
    TableViewCell::layoutSubviews();
    createVerticalGridlines();
    const Rect content = contentView()->bounds();
    const double width = content.size.width, height = content.size.height, top = content.origin.y;
    const std::size_t columns = objectViews_.size();
    if (columns > 0) {
      const double column = width / static_cast<double>(columns);
      const bool horizontal = class_.metrics->drawsHorizontalGridlines();
      const bool vertical = class_.metrics->drawsVerticalGridlines();
      for (std::size_t i = 0; i < columns; ++i) {
        const long baseWidth = std::lround(column);
        long w = baseWidth, h = std::lround(height);
        const long x = baseWidth * static_cast<long>(i);
        if (horizontal) h -= 1;
        if (vertical) w -= 1;
        // The last view takes what rounding left over. A width of 1000 in 3 columns gives views at
        // 0, 333 and 666; with vertical gridlines the first two are 332 wide, the last is 334, and
        // the lines fill the gaps at 332 and 665.
        if (i + 1 == columns) w = static_cast<long>(width - static_cast<double>(x));
        objectViews_[i]->setFrame(Rect::make(static_cast<double>(x), std::round(top), static_cast<double>(w),
                                             static_cast<double>(h)));
        objectViews_[i]->setOpaque(true);
        if (i + 1 < columns && verticalBorderLayers_ && i < verticalBorderLayers_->size())
          (*verticalBorderLayers_)[i]->setFrame(
              Rect::make(std::floor(column * static_cast<double>(i + 1)) - 1, top, 1, height - 1));
      }
    }
    // The bottom line belongs to the cell's own layer, not the content view's, so it spans the
    // full cell width on the last unit of height, which the views leave free when horizontal
    // gridlines are drawn.
    const Rect own = frame();
    gradientBorderLayer_->setFrame(Rect::make(0, own.size.height - 1, own.size.width, 1));
    gradientBorderLayer_->setHidden(!class_.metrics->drawsHorizontalGridlines());
  });
}
