/*
 * Turns an optional title into a measured size, a section height or a finished view. Heights and
 * views both start from one text measurement per kind, sizeForHeader for headers and footerSize
 * for footers, which wraps the title to the table's current width less its margins. No state is
 * kept, so a caller has to pass the same title, table and margin choice to the height and the view
 * function for the two to fit together. styleTable stands apart and sets the look of the table
 * itself.
 */
#include "ui/kit/JXStyledTableSections.h"

#include <limits>

#include "platform/ui/controls/Label.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/TextMetrics.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

namespace {
// The height limit for measuring, so large that in practice the width alone decides how the text
// wraps.
constexpr double kLargest = std::numeric_limits<float>::max();
bool seven() { return DeviceTraits::current().systemVersion >= 7.0; }
// An absent title and an empty one are treated alike, as no title.
bool hasText(const std::optional<std::string>& t) { return t && !t->empty(); }
Font footerFont() { return Font::systemFont(14); }
// Measures the footer text between two equal margins: a wide table of 768 leaves 768 - 80 = 688
// for it. viewForFooter repeats the margins 20 and 40, so both places must change together.
Size footerSize(const std::optional<std::string>& title, const TableView& table, bool wide) {
  if (!hasText(title)) return {};
  double m = wide ? 40 : 20;
  return TextMetrics::current()->sizeOfText(*title, footerFont(), {table.bounds().width() - 2 * m, kLargest},
                                            LineBreakMode::wordWrap);
}
}  // namespace

Font JXStyledTableSections::headerFont() { return Font::boldSystemFont(16); }

// A table 320 wide leaves 280 for a narrow header, one 768 wide leaves 692 for a wide one.
// viewForHeader gives its label this same width, so the text wraps there as it was measured.
Size JXStyledTableSections::headerConstraintSize(const TableView& table, bool wide) {
  return {table.bounds().width() - (wide ? 76 : 40), kLargest};
}

Size JXStyledTableSections::sizeForHeader(const std::optional<std::string>& title, const TableView& table,
                                          bool wide) {
  if (!hasText(title)) return {};
  return TextMetrics::current()->sizeOfText(*title, headerFont(), headerConstraintSize(table, wide),
                                            LineBreakMode::wordWrap);
}

double JXStyledTableSections::heightForHeader(const std::optional<std::string>& title, const TableView& table,
                                              bool wide) {
  // The early return drops the padding too: a title 20 high gives 42, but no title gives 0 and not
  // 22.
  if (!hasText(title)) return 0;
  return sizeForHeader(title, table, wide).height + 22;
}

Ref<View> JXStyledTableSections::viewForHeader(const std::optional<std::string>& title, const TableView& table,
                                               bool wide) {
  if (!hasText(title)) return View::make();
  Size s = sizeForHeader(title, table, wide);
  auto view = View::make(Rect::make(10, 0, table.bounds().width() - 20, s.height + 28));
  view->setBackgroundColor(std::nullopt);
  // The margin choice moves the label only before 7.0; from 7.0 on the inset is 15 either way.
  double x = seven() ? 15 : wide ? 38 : 20;
  auto label = View::make<Label>(Rect::make(x, 2, headerConstraintSize(table, wide).width, s.height + 24));
  label->setText(*title);
  label->setBackgroundColor(Color::clear());
  label->setOpaque(false);
  label->setTextColor(Color::white(0.8f, 1));
  label->setHighlightedTextColor(Color::whiteColor());
  label->setFont(headerFont());
  label->setLineBreakMode(LineBreakMode::wordWrap);
  // Zero means no limit on lines, which a wrapped title needs.
  label->setNumberOfLines(0);
  if (!seven()) label->setShadowColor(Color::darkGray());
  view->addSubview(label);
  return view;
}

double JXStyledTableSections::heightForFooter(const std::optional<std::string>& title, const TableView& table,
                                              bool wide) {
  return footerSize(title, table, wide).height + 20;
}

// Without text the label is still built, with height 0, in a view 20 high, the same as
// heightForFooter reports.
Ref<View> JXStyledTableSections::viewForFooter(const std::optional<std::string>& title, const TableView& table,
                                               bool wide) {
  Size t = footerSize(title, table, wide);
  double w = table.bounds().width(), m = wide ? 40 : 20;
  auto view = View::make(Rect::make(0, 0, w, t.height + 20));
  view->setBackgroundColor(std::nullopt);
  // The label starts 8 down in a view 20 higher than the text, which leaves 12 below it.
  auto label = View::make<Label>(Rect::make(m, 8, w - 2 * m, t.height));
  label->setText(title.value_or(""));
  label->setBackgroundColor(Color::clear());
  label->setOpaque(false);
  label->setTextAlignment(TextAlignment::center);
  label->setLineBreakMode(LineBreakMode::wordWrap);
  label->setNumberOfLines(0);
  label->setTextColor(Color::white(0.8f, 1));
  label->setHighlightedTextColor(Color::whiteColor());
  label->setFont(footerFont());
  label->setShadowColor(Color::darkGray());
  view->addSubview(label);
  return view;
}

void JXStyledTableSections::styleTable(TableView& table) {
  auto background = View::make();
  background->setBackgroundColor(UIColor::zelkVeryDarkColor());
  background->setOpaque(true);
  table.setBackgroundView(background);
  table.setIndicatorStyle(ScrollIndicatorStyle::white);
  table.setSeparatorStyle(TableViewCellSeparatorStyle::none);
}
