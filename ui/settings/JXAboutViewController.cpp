/*
 * Fills three sections: version alone, then revision and build date, then the credits link. The
 * first two share value cells without a selection highlight; the last uses a plain cell and is the
 * one row that willSelectRowAtIndexPath() lets through to didSelectRowAtIndexPath(), which pushes
 * the credits screen.
 */
#include "ui/settings/JXAboutViewController.h"

#include "core/UIApplication.h"
#include "platform/Localization.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/settings/JXCreditsViewController.h"
#include "ui/settings/JXSettingsNavigation.h"

using namespace platform::ui;
using platform::localizedString;

void JXAboutViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("About"));
}

long JXAboutViewController::numberOfSectionsInTableView(TableView&) { return 3; }

long JXAboutViewController::numberOfRowsInSection(TableView&, long section) { return section == 1 ? 2 : 1; }

Ref<TableViewCell> JXAboutViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& path) {
  // Returns before the "AboutCell" code, whose cells take no selection highlight.
  if (path.section == 2) return JXDefaultTableViewCell::cellForTableView(table, localizedString("Credits and Licenses"));
  // The cast gives null both for an empty queue and for a cell of another type; either way a new
  // one is made.
  auto cell = std::dynamic_pointer_cast<JXStyledTableViewCell>(table.dequeueReusableCellWithIdentifier("AboutCell"));
  if (!cell) cell = TableViewCell::withStyle<JXStyledTableViewCell>(TableViewCellStyle::value1, "AboutCell");
  cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  const auto& application = UIApplication::sharedApplication();
  std::optional<std::string> value;
  if (path.section == 0) {
    cell->textLabel().setText(localizedString("Version"));
    value = application.version();
  } else if (path.row == 0) {
    cell->textLabel().setText(localizedString("Revision"));
    value = application.revision();
  } else {
    cell->textLabel().setText(localizedString("Build Date"));
    value = application.buildDate();
  }
  // A missing value still writes "", or a reused cell would keep the text of its former row.
  if (auto* detail = cell->detailTextLabel()) detail->setText(value.value_or(""));
  return cell;
}

std::optional<IndexPath> JXAboutViewController::willSelectRowAtIndexPath(TableView&, const IndexPath& path) {
  if (path.section == 2) return path;
  return std::nullopt;
}

void JXAboutViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& path) {
  if (path.section == 2) JXPushSettingsScreen(*this, makeRef<JXCreditsViewController>());
}
