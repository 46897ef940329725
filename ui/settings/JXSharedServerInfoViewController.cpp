/*
 * Lists who owns a shared server and which libraries it offers. The screen keeps a reference to
 * the server record and reads it again for each row count and each cell, so a reload shows the
 * record's present state. Both the count and the cells go through `libraryTitles`, and a missing
 * server or library list ends in a placeholder row.
 */
#include "ui/settings/JXSharedServerInfoViewController.h"

#include "model/JXCBaseObject.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "servers/JXServerConfig.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/settings/JXServersViewController.h"

using namespace platform::ui;
using platform::localizedString;

Ref<JXSharedServerInfoViewController> JXSharedServerInfoViewController::withServer(
    const Ref<JXServerConfig>& server) {
  auto screen = makeRef<JXSharedServerInfoViewController>();
  screen->server_ = server;
  // The title is taken once, at creation; unlike the rows, it does not follow a later change of
  // name.
  if (server) screen->setTitle(server->friendlyName().value_or(""));
  return screen;
}

JXSharedServerInfoViewController::~JXSharedServerInfoViewController() = default;

std::vector<std::string> JXSharedServerInfoViewController::libraryTitles() const {
  std::vector<std::string> titles;
  if (!server_) return titles;
  if (auto sections = server_->librarySections())
    for (const auto& section : *sections) {
      auto object = std::dynamic_pointer_cast<JXCBaseObject>(section);
      // A section of another type or without a title adds an empty string instead of being
      // skipped, so there is one row for each section.
      titles.push_back(object ? object->title().value_or("") : std::string());
    }
  return titles;
}

long JXSharedServerInfoViewController::numberOfSectionsInTableView(TableView&) { return 2; }

long JXSharedServerInfoViewController::numberOfRowsInSection(TableView&, long section) {
  if (section == 0) return 1;
  // At least one row, which leaves room for the placeholder when there are no titles.
  return std::max<long>(1, long(libraryTitles().size()));
}

Ref<TableViewCell> JXSharedServerInfoViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& p) {
  std::string text;
  if (p.section == 0) {
    auto owner = server_ ? server_->myZelkAccount() : std::nullopt;
    // The account name comes first, then the source title, and with neither the row stays empty.
    if (!owner && server_) owner = server_->sourceTitle();
    text = owner.value_or("");
  } else {
    auto titles = libraryTitles();
    // True for row 0 of an empty list, and also when the list has become shorter since the rows
    // were counted, which keeps the index below in range.
    if (p.row >= long(titles.size()))
      return JXServersViewController::placeholderCell(localizedString("No library information available"),
                                                      "NoLibrariesCell");
    text = titles[p.row];
  }
  auto cell = JXStyledTableViewCell::reusableCellForTableView(table);
  cell->textLabel().setText(text);
  cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  cell->setAccessoryType(TableViewCellAccessoryType::none);
  return cell;
}

std::optional<std::string> JXSharedServerInfoViewController::titleForHeaderInSection(TableView&, long section) {
  return localizedString(section == 0 ? "Owner" : "Shared Libraries");
}

// Returning no index path refuses the selection, so no row reacts to a tap.
std::optional<IndexPath> JXSharedServerInfoViewController::willSelectRowAtIndexPath(TableView&, const IndexPath&) {
  return std::nullopt;
}
