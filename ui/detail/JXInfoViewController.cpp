/*
 * Answers the table's questions from a list of info sections held in memory. infoSectionFor is the
 * one place that turns a table section into an info section, and the table methods that take a
 * section go through it, so numbering stays consistent with and without a next level. Subclasses
 * steer the rest by overriding hasNextLevel and the title and navigation methods.
 */
#include "ui/detail/JXInfoViewController.h"

#include "platform/Format.h"
#include "platform/Localization.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXStyledTableViewCell.h"

using namespace platform::ui;

JXInfoViewController::JXInfoViewController() : JXStyledTableViewController(TableViewStyle::grouped) {}

JXInfoViewController::~JXInfoViewController() = default;

std::string JXInfoViewController::bitrateText(long kbps) { return platform::format("%ld Kbps", kbps); }

// With a next level, even table sections show info and odd ones the link below it: sections 4 and
// 5 give {2, false} and {2, true}. Without one the number passes through unchanged.
std::pair<size_t, bool> JXInfoViewController::infoSectionFor(long tableSection) const {
  if (!hasNextLevel()) return {size_t(tableSection), false};
  return {size_t(tableSection / 2), tableSection % 2 == 1};
}

long JXInfoViewController::numberOfSectionsInTableView(TableView&) {
  return long(info_.size()) * (hasNextLevel() ? 2 : 1);
}

long JXInfoViewController::numberOfRowsInSection(TableView&, long section) {
  auto [index, nextLevel] = infoSectionFor(section);
  // An index outside the content counts as an empty section.
  if (index >= info_.size()) return 0;
  return nextLevel ? 1 : long(info_[index].size());
}

Ref<TableViewCell> JXInfoViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto [index, nextLevel] = infoSectionFor(indexPath.section);
  if (nextLevel) {
    auto cell = JXStyledTableViewCell::reusableCellForTableView(table, TableViewCellStyle::defaultStyle);
    cell->textLabel().setText(titleForNextLevel().value_or(""));
    cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
    cell->setSelectionStyle(TableViewCellSelectionStyle::blue);
    return cell;
  }
  const Row& row = info_.at(index).at(size_t(indexPath.row));
  auto cell = JXStyledTableViewCell::reusableCellForTableView(table, TableViewCellStyle::value1);
  cell->textLabel().setText(row.title);
  if (auto* detail = cell->detailTextLabel()) detail->setText(row.value);
  // A reused cell may still carry another row's looks, so the selection style and the accessory
  // are set in both cases, even to none.
  cell->setSelectionStyle(row.flagged ? TableViewCellSelectionStyle::blue : TableViewCellSelectionStyle::none);
  cell->setAccessoryType(TableViewCellAccessoryType::none);
  return cell;
}

std::optional<std::string> JXInfoViewController::titleForHeaderInSection(TableView&, long section) {
  auto [index, nextLevel] = infoSectionFor(section);
  if (nextLevel) return std::nullopt;
  return titleForInfoSection(index);
}

void JXInfoViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto [index, nextLevel] = infoSectionFor(indexPath.section);
  if (index >= info_.size()) return;
  if (nextLevel) {
    navigateToNextLevel(index);
    return;
  }
  const Row& row = info_[index].at(size_t(indexPath.row));
  // Unflagged rows were given no selection style, so there is no highlight to take back here.
  if (!row.flagged) return;
  JXAlertView::showWithTitle(row.title, row.value, platform::localizedString("OK"));
  table.deselectRowAtIndexPath(indexPath, true);
}
