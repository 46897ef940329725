/*
 * Reads a list of names and one text per name into memory when the view loads, then serves the
 * table from those two containers. Section 0 is kept for the introduction, which moves the names
 * up by one section. A row's height comes from building its cell and measuring the label, so the
 * height always uses the text and font the row shows. The folder is looked up once per load, so an
 * override must be set before the view loads.
 */
#include "ui/settings/JXCreditsViewController.h"

#include <limits>

#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Localization.h"
#include "platform/Plist.h"
#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/view/View.h"
#include "ui/kit/JXStockTableViewCells.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

// Created on first use and never freed, so the override stays usable even while other statics are
// destroyed at exit.
std::optional<std::string>& folderOverride() {
  static auto* folder = new std::optional<std::string>;
  return *folder;
}

std::string introduction() {
  return localizedString(
      "Zelk for iOS makes use of a number of third-party components to help us provide you with the best media "
      "experience possible. We'd like to express our gratitude to the developers of these components.");
}

}  // namespace

std::string JXCreditsViewController::creditsFolder() {
  return folderOverride().value_or(platform::Folders::resourceRoot() + "/Credits");
}

void JXCreditsViewController::setCreditsFolder(std::string folder) {
  if (folder.empty())
    folderOverride().reset();
  else
    folderOverride() = std::move(folder);
}

// Makes a new cell on each call instead of dequeuing one, so nothing set for another row has to be
// undone here.
Ref<TableViewCell> JXCreditsViewController::paragraphCell(const std::string& text, const Font& font,
                                                          const char* identifier) {
  auto cell = TableViewCell::withStyle<TableViewCell>(TableViewCellStyle::defaultStyle, identifier);
  cell->setBackgroundColor(Color::clear());
  cell->setBackgroundView(View::make<View>(Rect::make(0, 0, 0, 0)));
  cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  Label& label = cell->textLabel();
  label.setText(text);
  label.setFont(font);
  label.setTextColor(Color::white(0.8f, 1.0f));
  label.setNumberOfLines(0);
  label.setShadowColor(Color::darkGray());
  label.setShadowOffset({0, -1});
  return cell;
}

void JXCreditsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Credits and Licenses"));
  const std::string folder = creditsFolder();
  // Both containers are emptied first, so that a second load neither appends the names twice nor
  // keeps the text of a name that has left the list.
  titles_.clear();
  licenses_.clear();
  if (auto list = platform::Plist::readFile(folder + "/Credits.plist")) {
    // Entries that are not strings are skipped and get no section.
    if (const platform::Array* names = list->array())
      for (const platform::Value& value : *names)
        if (const std::string* name = value.string()) titles_.push_back(*name);
  }
  // A name listed twice gives two sections but one entry in licenses_, so both show the same text.
  for (const std::string& name : titles_) {
    // A name that leaves the folder reads nothing.
    if (name.find('/') != std::string::npos || name == "..") continue;
    if (auto text = platform::FileManager::readTextFile(folder + "/" + name + ".txt")) licenses_[name] = *text;
  }
}

// The extra section is the introduction: 3 names give 4 sections, numbered 0 to 3.
long JXCreditsViewController::numberOfSectionsInTableView(TableView&) { return static_cast<long>(titles_.size()) + 1; }

long JXCreditsViewController::numberOfRowsInSection(TableView&, long) { return 1; }

// The introduction has no header. With 3 names, sections 1 to 3 take titles_[0] to titles_[2], and
// section 4 is refused before the index is used.
std::optional<std::string> JXCreditsViewController::titleForHeaderInSection(TableView&, long section) {
  if (section < 1 || section > static_cast<long>(titles_.size())) return std::nullopt;
  return titles_[static_cast<size_t>(section - 1)];
}

Ref<TableViewCell> JXCreditsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& path) {
  if (path.section == 0) return paragraphCell(introduction(), Font::boldSystemFont(15), "TopCell");
  auto cell = JXDefaultTableViewCell::reusableCellForTableView(table);
  // A reused cell may still hold the image, accessory or selection style of its earlier use, so
  // each is set again.
  cell->imageView().setImage(nullptr);
  cell->setAccessoryType(TableViewCellAccessoryType::none);
  cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  Label& label = cell->textLabel();
  const std::string& name = titles_[static_cast<size_t>(path.section - 1)];
  auto found = licenses_.find(name);
  label.setText(found == licenses_.end() ? std::string() : found->second);
  label.setFont(Font::systemFont(13));
  label.setNumberOfLines(0);
  return cell;
}

std::optional<double> JXCreditsViewController::heightForRowAtIndexPath(TableView& table, const IndexPath& path) {
  auto cell = cellForRowAtIndexPath(table, path);
  const Label& label = cell->textLabel();
  // The width is the table's less 40 points, and the height is unbounded so that wrapping alone
  // decides the result. A text that wraps to 100 points gives a row of 120.
  const Size box{table.bounds().width() - 40, std::numeric_limits<double>::max()};
  return TextMetrics::current()->sizeOfText(label.text(), label.font(), box, LineBreakMode::wordWrap).height + 20;
}
