/*
 * Edits two lists of section keys in memory: one gives the order of the rows, the other holds the
 * keys that are switched on. A drag changes only the first and a tap only the second. The second
 * works as a set, since a row merely looks up whether its key is in it, so its own order has no
 * effect on this screen. Both lists are read from user defaults on construction and written back
 * together when the screen goes away.
 */
#include "ui/settings/JXHomeScreenSettingsViewController.h"

#include <algorithm>

#include "ui/kit/JXScreenServices.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/NavigationItem.h"
#include "ui/kit/JXStyledTableViewCell.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

// Pairs a stored key with its title before translation; titleForKey localizes the title at lookup,
// which lets the table be a compile-time constant.
struct Section {
  const char* key;
  const char* title;
};
// The order here does not set the order of the rows, which comes from the stored list. A stored
// key that is absent here still gets a row, but with an empty title.
constexpr Section kSections[] = {
    {"ownedSections", "My Library"}, {"playlists", "Playlists"},   {"sharedSections", "Shared Libraries"},
    {"channels", "Channels"},        {"queue", "Queue"},           {"onDeck", "On Deck"},
    {"recommendations", "Recommendations"}, {"recentlyAdded", "Recently Added"},
};

// A missing array gives an empty list and entries that are not strings are dropped, so the result
// can be shorter than what is stored.
JXHomeScreenSettingsViewController::Keys storedKeys(std::string_view key) {
  JXHomeScreenSettingsViewController::Keys keys;
  if (auto list = platform::UserDefaults::standard().arrayForKey(key))
    for (const platform::Value& value : *list)
      if (const std::string* text = value.string()) keys.push_back(*text);
  return keys;
}

platform::Array arrayOf(const JXHomeScreenSettingsViewController::Keys& keys) {
  platform::Array array;
  for (const std::string& key : keys) array.emplace_back(key);
  return array;
}

// The check is an editing accessory because the table stays in editing mode. Each branch sets both
// properties, since a reused or tapped cell still holds what the other branch left: without the
// reset, a row turned on again would keep the empty accessory view.
void showCheckmark(TableViewCell& cell, bool on) {
  if (on) {
    cell.setEditingAccessoryType(TableViewCellAccessoryType::checkmark);
    cell.setAccessoryView(nullptr);
  } else {
    cell.setEditingAccessoryType(TableViewCellAccessoryType::none);
    cell.setAccessoryView(View::make<View>(Rect::make(0, 0, 0, 0)));
  }
}

}  // namespace

JXHomeScreenSettingsViewController::JXHomeScreenSettingsViewController(TableViewStyle style)
    : JXStyledTableViewController(style) {
  // Reading here and not on appearing keeps lists that are given through the setters before the
  // screen is shown.
  readKeys();
}

std::string JXHomeScreenSettingsViewController::titleForKey(std::string_view key) {
  for (const Section& s : kSections)
    if (key == s.key) return localizedString(s.title);
  return {};
}

void JXHomeScreenSettingsViewController::readKeys() {
  orderedKeys_ = storedKeys(JXHomeScreenSectionOrderKey);
  enabledKeys_ = storedKeys(JXHomeScreenEnabledSectionsKey);
}

void JXHomeScreenSettingsViewController::resetToDefaults() {
  auto& defaults = platform::UserDefaults::standard();
  // Both removals must come before readKeys, which would otherwise read the user's own lists back.
  defaults.removeObject(JXHomeScreenSectionOrderKey);
  defaults.removeObject(JXHomeScreenEnabledSectionsKey);
  readKeys();
  // Before the view is loaded there is no table to refresh, and the rows are later built from the
  // new lists anyway.
  if (isViewLoaded()) tableView()->reloadSections({0}, TableViewRowAnimation::fade);
}

// Both lists are stored before the notice goes out, so an observer that reads the defaults at once
// finds the new pair.
void JXHomeScreenSettingsViewController::save() {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(JXHomeScreenSectionOrderKey, platform::Value(arrayOf(orderedKeys_)));
  defaults.setObject(JXHomeScreenEnabledSectionsKey, platform::Value(arrayOf(enabledKeys_)));
  platform::NotificationCenter::defaultCenter().post(JXHomeScreenSettingsDidChange, nullptr);
}

void JXHomeScreenSettingsViewController::viewWillAppear(bool animated) {
  JXStyledTableViewController::viewWillAppear(animated);
  setTitle(localizedString("Home Screen"));
  auto table = tableView();
  // Rows show their drag handles only in editing mode, and that mode ignores taps unless selection
  // is allowed for it, so the screen needs both settings.
  table->setEditing(true, false);
  table->setAllowsSelectionDuringEditing(true);
  // The handler holds the screen weakly: the screen's navigation item keeps the button, and a
  // strong reference back would keep the screen alive.
  WeakRef<JXHomeScreenSettingsViewController> weak = weakSelf<JXHomeScreenSettingsViewController>();
  navigationItem()->setRightBarButtonItem(
      BarButtonItem::withTitle(localizedString("Default"), BarButtonItemStyle::plain, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->resetToDefaults();
      }));
}

void JXHomeScreenSettingsViewController::viewWillDisappear(bool animated) {
  // The home screen is never left without a section.
  if (enabledKeys_.empty()) resetToDefaults();
  // Must follow the fallback above, which removes both keys: the lists it has read back are then
  // stored as explicit values, and an empty selection is never written.
  save();
  JXStyledTableViewController::viewWillDisappear(animated);
}

long JXHomeScreenSettingsViewController::numberOfRowsInSection(TableView&, long) {
  return static_cast<long>(orderedKeys_.size());
}

std::optional<std::string> JXHomeScreenSettingsViewController::titleForHeaderInSection(TableView&, long) {
  return localizedString("Sections");
}

std::optional<std::string> JXHomeScreenSettingsViewController::titleForFooterInSection(TableView&, long) {
  return localizedString(
      "Drag the section names to change the order of your home screen, or tap them to turn sections on or off.");
}

Ref<TableViewCell> JXHomeScreenSettingsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& path) {
  auto cell = JXStyledTableViewCell::reusableCellForTableView<JXStyledTableViewCell>(table);
  const std::string& key = orderedKeys_[static_cast<size_t>(path.row)];
  cell->textLabel().setText(titleForKey(key));
  cell->setShowsReorderControl(true);
  showCheckmark(*cell, std::find(enabledKeys_.begin(), enabledKeys_.end(), key) != enabledKeys_.end());
  return cell;
}

// Without this, editing mode would put a delete control on the rows; with it they offer only the
// drag handle.
TableViewCellEditingStyle JXHomeScreenSettingsViewController::editingStyleForRowAtIndexPath(TableView&,
                                                                                         const IndexPath&) {
  return TableViewCellEditingStyle::none;
}

// The key is removed first and then inserted at the target's index in the shortened list. With A B
// C D, moving row 0 to row 2 leaves B C D and then gives B C A D. Moving row 0 to row 3 goes past
// the end of the shortened list, so the key is appended: B C D A.
void JXHomeScreenSettingsViewController::moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) {
  if (from.row == to.row) return;
  const auto source = static_cast<size_t>(from.row);
  // A negative row turns into a very large number in the cast, so this one test refuses it too.
  if (source >= orderedKeys_.size()) return;
  std::string key = orderedKeys_[source];
  orderedKeys_.erase(orderedKeys_.begin() + static_cast<std::ptrdiff_t>(source));
  const auto target = static_cast<size_t>(to.row);
  if (target < orderedKeys_.size())
    orderedKeys_.insert(orderedKeys_.begin() + static_cast<std::ptrdiff_t>(target), std::move(key));
  else
    orderedKeys_.push_back(std::move(key));
}

void JXHomeScreenSettingsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
  const auto row = static_cast<size_t>(path.row);
  if (row < orderedKeys_.size()) {
    const std::string& key = orderedKeys_[row];
    // The table returns no cell for a row that is out of sight; then only the list changes, and
    // the row gets its mark when its cell is next built.
    auto cell = table.cellForRowAtIndexPath(path);
    auto found = std::find(enabledKeys_.begin(), enabledKeys_.end(), key);
    // Worked out before the list is changed, because both push_back and erase can invalidate the
    // iterator that found holds.
    const bool on = found == enabledKeys_.end();
    if (on)
      enabledKeys_.push_back(key);
    else
      enabledKeys_.erase(found);
    if (cell) showCheckmark(*cell, on);
  }
  // Drops the highlight of the tap, leaving the checkmark alone to show the state.
  table.deselectRowAtIndexPath(path, true);
}
