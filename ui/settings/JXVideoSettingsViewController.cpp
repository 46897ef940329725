/*
 * Presents the video settings as rows bound to stored values. Most rows edit the shared config
 * settings, while the TV-out switch edits a user defaults object owned by this screen. Quality
 * rows depend on whether there is a current server and a cellular interface, and `qualityRowAt`
 * translates a row number for both the cell and the tap. The screen is also the delegate of its
 * two sliders, which ask it for limits and for the text of a value, by key path.
 */
#include "ui/settings/JXVideoSettingsViewController.h"

#include "core/UIDevice.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controller/NavigationController.h"
#include "servers/JXConfigSettings.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/kit/JXUserDefaultsObject.h"
#include "ui/playback/JXEncodingQualityController.h"
#include "ui/playback/JXEncodingQualityTableCell.h"
#include "ui/settings/JXExtrasPrefixCountSettingTableViewController.h"
#include "ui/settings/JXSettingsCells.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

constexpr std::string_view kExtrasPrefixCount = "JXExtrasPrefixCount";
constexpr std::string_view kTVOutEnabled = "JXTVOutEnabled";

struct QualityRow {
  const char* name;
  // The two key paths name the properties of the config settings that hold the chosen quality and
  // its automatic reduction.
  const char* keyPath;
  const char* autoKeyPath;
  bool wifi;
};
constexpr QualityRow kLocalWiFi{"Local Wi-Fi", "transcodeQualityWifi", "autoReduceQualityWifi", true};
constexpr QualityRow kRemoteWiFi{"Remote Wi-Fi", "transcodeQualityRemoteWifi", "autoReduceQualityRemoteWifi", true};
// Shares its key paths with the "Remote Wi-Fi" row and differs only in the label. A quality chosen
// here without a current server is therefore the remote one once there is a server.
constexpr QualityRow kWiFi{"Wi-Fi", "transcodeQualityRemoteWifi", "autoReduceQualityRemoteWifi", true};
constexpr QualityRow kCellular{"Cellular", "transcodeQuality3g", "autoReduceQuality3g", false};

bool hasCurrentServer() { return JXConfigSettings::sharedInstance()->currentServer() != nullptr; }
bool hasCellular() { return UIDevice::currentDevice()->hasCellularConnection(); }

// With a current server, rows 0, 1 and 2 are local, remote and cellular; without one, row 0 is
// "Wi-Fi" and row 1 cellular. Any row after the Wi-Fi ones counts as cellular, so callers must
// stay within the row count of section 0.
const QualityRow& qualityRowAt(long row) {
  const long wifiRows = hasCurrentServer() ? 2 : 1;
  if (row >= wifiRows) return kCellular;
  if (wifiRows == 1) return kWiFi;
  return row == 0 ? kLocalWiFi : kRemoteWiFi;
}

}  // namespace

// Only the TV-out key goes through this object. It is kept as a member because the switch cell is
// bound to it.
JXVideoSettingsViewController::JXVideoSettingsViewController()
    : defaults_(JXUserDefaultsObject::withKeys({kTVOutEnabled})) {}

void JXVideoSettingsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Video"));
}

// The TV-out section is last, so leaving it out with a single screen does not renumber the others.
long JXVideoSettingsViewController::numberOfSectionsInTableView(TableView&) { return Screen::count() == 1 ? 3 : 4; }

long JXVideoSettingsViewController::numberOfRowsInSection(TableView&, long section) {
  switch (section) {
    case 0:
      // Must agree with `qualityRowAt`: a current server and a cellular interface give 2 + 1 = 3
      // rows, and neither gives 1.
      return (hasCurrentServer() ? 2 : 1) + (hasCellular() ? 1 : 0);
    case 1:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    default:
      return 0;
  }
}

std::optional<std::string> JXVideoSettingsViewController::titleForHeaderInSection(TableView&, long section) {
  switch (section) {
    case 0:
      return localizedString("Streaming Quality");
    case 1:
      return localizedString("Cinema Trailers");
    case 2:
      return localizedString("Player");
    case 3:
      return localizedString("TV Out");
    default:
      return std::nullopt;
  }
}

std::optional<std::string> JXVideoSettingsViewController::titleForFooterInSection(TableView&, long section) {
  if (section != 0) return std::nullopt;
  if (hasCellular())
    return localizedString(
        "Higher quality settings provide better looking video, but require more network bandwidth. When streaming "
        "over a cellular connection, a low-bandwidth 64Kbps stream is provided in addition to the quality you "
        "select.");
  return localizedString("Higher quality settings provide better looking video, but require more network bandwidth.");
}

Ref<TableViewCell> JXVideoSettingsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& path) {
  auto settings = JXConfigSettings::sharedInstance();
  switch (path.section) {
    case 0: {
      const QualityRow& row = qualityRowAt(path.row);
      return JXEncodingQualityTableCell::reusableCellForTableView(table, row.name, settings, row.keyPath,
                                                                 row.autoKeyPath);
    }
    case 1: {
      auto cell = JXStyledTableViewCell::reusableCellForTableView<JXDefaultTableViewCell>(table,
                                                                                         TableViewCellStyle::value1);
      cell->textLabel().setText(localizedString("Play Before Movies"));
      // The count is read when the cell is built, so the row shows a new value only after the
      // table asks for the cell again. Zero is shown as "None", 3 as "3".
      const auto count = platform::UserDefaults::standard().integerForKey(kExtrasPrefixCount);
      if (auto* detail = cell->detailTextLabel())
        detail->setText(count == 0 ? localizedString("None") : std::to_string(count));
      cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
      return cell;
    }
    case 2: {
      if (path.row == 0)
        return JXSettingsSwitchCell(table, localizedString("Lock to Landscape"), settings, "landscapeMoviePlayer");
      const bool subtitles = path.row == 1;
      // The sliders call back into this object. The key paths passed below must be the ones the
      // three slider methods compare, as any other path gets a range of 0 to 0 and an empty text.
      auto delegate = std::dynamic_pointer_cast<JXSliderDelegate>(selfRef<JXVideoSettingsViewController>());
      return JXSettingsSliderCell(table, delegate, localizedString(subtitles ? "Subtitle Size" : "Audio Boost"),
                                  settings, subtitles ? "subtitleSize" : "audioBoost");
    }
    default:
      return JXSettingsSwitchCell(table, localizedString("Enabled"), defaults_, std::string(kTVOutEnabled));
  }
}

void JXVideoSettingsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
  auto* navigation = navigationController();
  if (path.section == 0) {
    // The cell already holds the object and both key paths of its row, so the picker edits exactly
    // what the row shows. If the table returns no such cell, nothing is pushed.
    auto cell = std::dynamic_pointer_cast<JXEncodingQualityTableCell>(table.cellForRowAtIndexPath(path));
    if (!cell || !navigation) return;
    // Whether the row is a Wi-Fi one is not taken from the cell, so it is looked up again from the
    // row number.
    auto picker = JXEncodingQualityController::withName(cell->textLabel().text(), qualityRowAt(path.row).wifi,
                                                        cell->object(), cell->keyPath(), cell->autoKeyPath());
    navigation->pushViewController(picker, true);
    return;
  }
  if (path.section == 1) {
    if (navigation) navigation->pushViewController(makeRef<JXExtrasPrefixCountSettingTableViewController>(), true);
    return;
  }
  // Player and TV-out rows are left to the base class.
  JXStyledTableViewController::didSelectRowAtIndexPath(table, path);
}

// Together with the maximum below, this gives 50 to 300 for the subtitle size and 100 to 300 for
// the audio boost.
int JXVideoSettingsViewController::sliderMinimumValueForKeyPath(const std::string& keyPath) {
  if (keyPath == "subtitleSize") return 50;
  if (keyPath == "audioBoost") return 100;
  return 0;
}

int JXVideoSettingsViewController::sliderMaximumValueForKeyPath(const std::string& keyPath) {
  if (keyPath == "subtitleSize" || keyPath == "audioBoost") return 300;
  return 0;
}

std::string JXVideoSettingsViewController::sliderTextForKeyPath(const std::string& keyPath, int value) {
  // The subtitle bands are up to 74 tiny, 75 to 90 small, 91 to 124 normal, 125 to 200 large and
  // above that huge. Normal has no test of its own: 100 fails all four and reaches the last
  // return. The order matters, since the test for small relies on the one for tiny having run
  // first.
  if (keyPath == "subtitleSize") {
    if (value <= 74) return localizedString("Tiny");
    if (value <= 90) return localizedString("Small");
    if (value >= 125 && value <= 200) return localizedString("Large");
    if (value > 200) return localizedString("Huge");
    return localizedString("Normal");
  }
  // The lowest value, 100, matches no test and reads as "None". From there 101 to 175 is small,
  // 176 to 225 large and 226 to 300 huge, so a single step up from the minimum already changes the
  // text.
  if (keyPath == "audioBoost") {
    if (value >= 101 && value <= 175) return localizedString("Small");
    if (value >= 176 && value <= 225) return localizedString("Large");
    if (value > 225) return localizedString("Huge");
    return localizedString("None");
  }
  return {};
}
