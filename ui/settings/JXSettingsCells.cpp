/*
 * Builds table rows whose control is tied to one property of an object, named by its key path. The
 * switch and slider builders take a reusable cell from the table and set its title, object and key
 * path. The connectivity builder goes through the switch builder and picks the title and key path
 * from the row number.
 */
#include "ui/settings/JXSettingsCells.h"

#include "ui/kit/JXScreenServices.h"
#include "core/UIDevice.h"
#include "platform/Localization.h"
#include "ui/kit/JXSliderTableCell.h"
#include "ui/kit/JXSliderViewTableCell.h"
#include "ui/kit/JXSwitchTableCell.h"

using namespace platform::ui;

Ref<JXSwitchTableCell> JXSettingsSwitchCell(TableView& table, const std::string& text,
                                            const Ref<platform::Object>& object, const std::string& keyPath) {
  // Title, object and key path are set together on each call, so a cell that served another row
  // keeps none of that row's binding.
  auto cell = JXSwitchTableCell::reusableCellForTableView(table);
  cell->textLabel().setText(text);
  cell->setObject(object);
  cell->setKeyPath(keyPath);
  return cell;
}

namespace {
template <class Cell>
Ref<Cell> boundSlider(Ref<Cell> cell, const std::string& text, const Ref<platform::Object>& object,
                      const std::string& keyPath) {
  cell->textLabel().setText(text);
  cell->setObject(object);
  cell->setKeyPath(keyPath);
  return cell;
}
}  // namespace

Ref<JXStyledTableViewCell> JXSettingsSliderCell(TableView& table, WeakRef<JXSliderDelegate> delegate,
                                                const std::string& text, const Ref<platform::Object>& object,
                                                const std::string& keyPath) {
  if (UIDevice::currentDevice()->handheld())
    return boundSlider(JXSliderViewTableCell::reusableCellForTableView(table, std::move(delegate)), text, object,
                       keyPath);
  return boundSlider(JXSliderTableCell::reusableCellForTableView(table, std::move(delegate)), text, object, keyPath);
}

Ref<JXSwitchTableCell> JXConnectivitySwitchCell(TableView& table, long row, const char* syncedText) {
  const bool synced = row == 0;
  // The title is localized here, so `syncedText` must be the English key. JXSettingsSwitchCell
  // shows its text as given and expects it already localized.
  return JXSettingsSwitchCell(table, platform::localizedString(synced ? syncedText : "Use Mobile Data"),
                              JXScreenServices::shared()->settingsObject(),
                              synced ? "onlyShowSyncedContent" : "useMobileData");
}
