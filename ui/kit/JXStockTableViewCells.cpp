/*
 * Supplies ready-made rows by the same path: take a cell from the table's reuse pool, create one
 * if there is none, then put back what the last row may have changed. Fixed looks are set once in
 * initWithStyle, while text, fonts and spinner state are set on each request where a type needs
 * it. The loading cell instead restarts its spinner during layout.
 */
#include "ui/kit/JXStockTableViewCells.h"

#include <cmath>

#include "platform/Localization.h"
#include "platform/ui/core/DeviceTraits.h"

using namespace platform::ui;

Ref<JXDefaultTableViewCell> JXDefaultTableViewCell::reusableCellForTableView(TableView& table) {
  auto cell = std::dynamic_pointer_cast<JXDefaultTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kJXDefaultTableViewCellIdentifier));
  if (!cell)
    cell = TableViewCell::withStyle<JXDefaultTableViewCell>(TableViewCellStyle::defaultStyle,
                                                            kJXDefaultTableViewCellIdentifier);
  return cell;
}

// Sets text, image and accessory on each call, even when the image is null, so a reused cell keeps
// none of the three from its last row.
Ref<JXDefaultTableViewCell> JXDefaultTableViewCell::cellForTableView(TableView& table, const std::string& text,
                                                                     Ref<Image> image,
                                                                     TableViewCellAccessoryType accessory) {
  auto cell = reusableCellForTableView(table);
  cell->textLabel().setText(text);
  cell->imageView().setImage(std::move(image));
  cell->setAccessoryType(accessory);
  return cell;
}

void JXActivityTableViewCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXStyledTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  setAccessoryView(ActivityIndicatorView::withStyle(ActivityIndicatorStyle::white));
}

Ref<JXActivityTableViewCell> JXActivityTableViewCell::reusableCellForTableView(TableView& table) {
  auto cell = JXStyledTableViewCell::reusableCellForTableView<JXActivityTableViewCell>(table);
  // The cast gives null if the accessory view was swapped for another kind of view, and the cell
  // is then returned without a spinner.
  if (auto spinner = std::dynamic_pointer_cast<ActivityIndicatorView>(cell->accessoryView())) {
    // A reused cell may come back with its spinner hidden or stopped, so both are undone here.
    spinner->setHidden(false);
    spinner->startAnimating();
  }
  return cell;
}

void JXInformativeTableViewCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXStyledTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  setSelectionStyle(TableViewCellSelectionStyle::none);
}

Ref<JXInformativeTableViewCell> JXInformativeTableViewCell::reusableCellForTableView(TableView& table) {
  auto cell = JXStyledTableViewCell::reusableCellForTableView<JXInformativeTableViewCell>(table);
  // Set on each request and not in initWithStyle, so a font changed by the last row does not
  // survive reuse.
  cell->textLabel().setFont(Font::italicSystemFont(17));
  return cell;
}

Ref<JXInformativeTableViewCell> JXInformativeTableViewCell::reusableCellForTableView(TableView& table,
                                                                                    const std::string& text) {
  auto cell = reusableCellForTableView(table);
  cell->textLabel().setText(text);
  return cell;
}

// Dequeues by hand because this cell does not derive from JXStyledTableViewCell, whose template
// helper serves the activity and informative cells.
Ref<JXLoadingTableViewCell> JXLoadingTableViewCell::reusableCellForTableView(TableView& table) {
  auto cell = std::dynamic_pointer_cast<JXLoadingTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kJXLoadingTableViewCellIdentifier));
  if (!cell)
    cell = TableViewCell::withStyle<JXLoadingTableViewCell>(TableViewCellStyle::defaultStyle,
                                                            kJXLoadingTableViewCellIdentifier);
  return cell;
}

void JXLoadingTableViewCell::initWithStyle(TableViewCellStyle style, std::string reuseIdentifier) {
  TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  setSelectionStyle(TableViewCellSelectionStyle::none);
  activityIndicator_ = ActivityIndicatorView::withStyle(ActivityIndicatorStyle::white);
  activityIndicator_->setAlpha(0.6f);
  // Spinner and label are added to the cell itself, not to its content view, which is why
  // layoutSubviews centres them on the cell's own bounds.
  addSubview(activityIndicator_);
  label_ = View::make<Label>(Rect::make(0, 0, 100, 20));
  label_->setFont(Font::boldSystemFont(13));
  label_->setText(platform::localizedString("Loading"));
  label_->setTextAlignment(TextAlignment::center);
  label_->setTextColor(Color::white(1, 0.6f));
  label_->setBackgroundColor(Color::clear());
  label_->setShadowColor(Color::darkGray());
  addSubview(label_);
  // From system version 7 on the cell's own background is cleared, so the pale spinner and text
  // stand on whatever lies behind the row.
  if (DeviceTraits::current().systemVersion >= 7.0) setBackgroundColor(Color::clear());
}

void JXLoadingTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double x = bounds().midX();
  activityIndicator_->setCenter({x, 28});
  // The label is 20 high, so a centre at 52 puts it between 42 and 62; a row lower than 62 does
  // not hold it fully.
  label_->setCenter({x, 52});
  // Layout can run many times, so the spinner is started only when it is at rest. A stopped
  // spinner starts again at the next layout.
  if (!activityIndicator_->isAnimating()) activityIndicator_->startAnimating();
}
