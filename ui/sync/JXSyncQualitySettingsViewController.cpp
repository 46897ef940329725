/*
 * Offers four quality levels per section and marks the current one with a checkmark. Whether
 * syncItem_ is set, which is fixed at construction, decides the mode: with an item there is one
 * section whose level goes to all three media kinds, without one there are three sections, each
 * tied to a user default through keyForSection. Cells read the level through qualityForSection and
 * a tap writes it through setQualityForSection, so both must branch on the mode in the same way.
 */
#include "ui/sync/JXSyncQualitySettingsViewController.h"

#include "platform/DeviceProfile.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "sync/JXCSyncItem.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/NSStringAdditions.h"

using namespace platform::ui;
using platform::localizedString;

JXSyncQualitySettingsViewController::JXSyncQualitySettingsViewController()
    : JXSyncQualitySettingsViewController(nullptr) {}

JXSyncQualitySettingsViewController::JXSyncQualitySettingsViewController(Ref<JXCSyncItem> syncItem)
    : JXStyledTableViewController(TableViewStyle::grouped), syncItem_(std::move(syncItem)) {}

JXSyncQualitySettingsViewController::~JXSyncQualitySettingsViewController() = default;

void JXSyncQualitySettingsViewController::viewWillAppear(bool animated) {
  JXStyledTableViewController::viewWillAppear(animated);
  setTitle(localizedString(syncItem_ ? "Quality" : "Default Quality"));
}

std::optional<std::string> JXSyncQualitySettingsViewController::keyForSection(long section) {
  switch (section) {
    case 0: return std::string(JXCSyncQualityVideoKey);
    case 1: return std::string(JXCSyncQualityAudioKey);
    case 2: return std::string(JXCSyncQualityPictureKey);
    default: return std::nullopt;
  }
}

// With an item the section plays no part, because that mode has one level for all three kinds.
// Without one, a section outside 0 to 2 has no key and gives -1, which matches no row, so no
// checkmark appears.
int JXSyncQualitySettingsViewController::qualityForSection(long section) const {
  if (syncItem_) return static_cast<int>(syncItem_->quality());
  auto key = keyForSection(section);
  if (!key) return -1;
  return static_cast<int>(platform::UserDefaults::standard().integerForKey(*key));
}

void JXSyncQualitySettingsViewController::setQualityForSection(int quality, long section) {
  if (syncItem_) {
    auto level = static_cast<JXCSyncQuality>(quality);
    syncItem_->setVideoQuality(level);
    syncItem_->setAudioQuality(level);
    syncItem_->setPictureQuality(level);
    return;
  }
  if (auto key = keyForSection(section)) platform::UserDefaults::standard().setInteger(*key, quality);
}

long JXSyncQualitySettingsViewController::numberOfSectionsInTableView(TableView&) { return syncItem_ ? 1 : 3; }

// The row number is itself the level, so rows 0 to 3 stand for levels 0 to 3 in every section.
long JXSyncQualitySettingsViewController::numberOfRowsInSection(TableView&, long) { return 4; }

Ref<TableViewCell> JXSyncQualitySettingsViewController::cellForRowAtIndexPath(TableView& table,
                                                                             const IndexPath& indexPath) {
  auto cell = JXDefaultTableViewCell::reusableCellForTableView(table);
  cell->textLabel().setText(NSString::stringWithSyncQuality(syncQualityForRow(indexPath.row)));
  cell->setAccessoryType(syncQualityForRow(indexPath.row) == qualityForSection(indexPath.section)
                             ? TableViewCellAccessoryType::checkmark
                             : TableViewCellAccessoryType::none);
  return cell;
}

std::optional<std::string> JXSyncQualitySettingsViewController::titleForHeaderInSection(TableView&, long section) {
  if (syncItem_) return std::nullopt;
  static const char* const kHeaders[] = {"Video", "Audio", "Pictures"};
  if (section < 0 || section > 2) return std::nullopt;
  return localizedString(kHeaders[section]);
}

std::optional<std::string> JXSyncQualitySettingsViewController::titleForFooterInSection(TableView& table,
                                                                                       long section) {
  // Puts the note under the last section only: section 0 with an item, section 2 for the defaults.
  if (section != numberOfSectionsInTableView(table) - 1) return std::nullopt;
  return platform::format(localizedString("Changes to quality settings will not affect content already synced to your %@."),
                          localizedString(platform::DeviceProfile::current()->model));
}

void JXSyncQualitySettingsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  // The old level has to be read before setQualityForSection overwrites it. Clearing the old mark
  // before setting the new one also keeps the checkmark when the chosen row is tapped again. A row
  // without a cell is skipped; cellForRowAtIndexPath draws its mark from the stored level later.
  if (auto old = table.cellForRowAtIndexPath({indexPath.section, rowForSyncQuality(qualityForSection(indexPath.section))}))
    old->setAccessoryType(TableViewCellAccessoryType::none);
  if (auto chosen = table.cellForRowAtIndexPath(indexPath)) chosen->setAccessoryType(TableViewCellAccessoryType::checkmark);
  setQualityForSection(syncQualityForRow(indexPath.row), indexPath.section);
}
