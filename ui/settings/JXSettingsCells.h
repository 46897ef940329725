// The bound rows the settings screens share: a titled switch, a slider row
// (a disclosure row that opens the slider editor on a phone, the slider in
// the row on a tablet) and the two connectivity switches. Main thread.
#pragma once

#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "ui/kit/JXSliderDelegate.h"

namespace platform::ui {
class TableView;
}
class JXStyledTableViewCell;
class JXSwitchTableCell;

Ref<JXSwitchTableCell> JXSettingsSwitchCell(platform::ui::TableView& table, const std::string& text,
                                            const Ref<platform::Object>& object, const std::string& keyPath);
Ref<JXStyledTableViewCell> JXSettingsSliderCell(platform::ui::TableView& table, WeakRef<JXSliderDelegate> delegate,
                                                const std::string& text, const Ref<platform::Object>& object,
                                                const std::string& keyPath);
// Row 0: synced content only, titled `syncedText` (English); any other row:
// mobile data. Both bound to the application delegate.
Ref<JXSwitchTableCell> JXConnectivitySwitchCell(platform::ui::TableView& table, long row, const char* syncedText);
