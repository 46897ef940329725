/*
 * Shows the root list of settings and turns a tap into a screen. Section 0 is driven by a constant
 * table, and `areaAt` maps a row to its entry for the row count, the cell and the tap to agree on.
 * A tap asks `screenForRow` for a screen and pushes it. When a condition such as being signed in
 * is not met, an alert appears instead, null comes back and the row is deselected. The sign-in
 * prompt leads back into the same tap handler.
 */
#include "ui/settings/JXSettingsViewController.h"

#include "ui/kit/JXScreenServices.h"
#include "core/UIDevice.h"
#include "platform/Localization.h"
#include "servers/JXAccountManager.h"
#include "sync/JXCSyncManager.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/settings/JXAboutViewController.h"
#include "ui/settings/JXAdvancedSettingsViewController.h"
#include "ui/settings/JXAudioSettingsViewController.h"
#include "ui/settings/JXConnectivitySettingsViewController.h"
#include "ui/settings/JXHelpViewController.h"
#include "ui/settings/JXHomeScreenSettingsViewController.h"
#include "ui/settings/JXMobileServerSettingsViewController.h"
#include "ui/settings/JXSettingsCells.h"
#include "ui/settings/JXSettingsImages.h"
#include "ui/settings/JXSettingsNavigation.h"
#include "ui/settings/JXVideoSettingsViewController.h"
#include "ui/upload/JXCameraUploadSettingsViewController.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

bool systemSeven() { return UIDevice::currentDevice()->OSVersion() >= 7.0f; }
bool cellular() { return UIDevice::currentDevice()->hasCellularConnection(); }
bool signedIn() { return JXAccountManager::sharedManager()->authToken().has_value(); }

struct AreaRow {
  // Serves both as the localization key and as the value `screenForRow` compares. A text changed
  // only here would no longer match there and would open the advanced settings.
  const char* text;
  const char* icon;
  bool plainName;  // fetched by its plain name, not the system-7 variant
};

// Section 0 by row, for 7.0 and later; before 7.0 camera upload is left out.
constexpr AreaRow kAreas[] = {
    {"Home Screen", "HomeScreenSettings.png", false},
    {"Account", "TableCellAccount.png", false},
    {"Sync", "SyncSettings.png", false},
    {"Video", "VideoSettings.png", false},
    {"Audio", "AudioSettings.png", false},
    {"Mobile Media Server", "SettingsServer.png", false},
    {"Camera Upload", "SettingsCameraUpload-7", true},
    {"Advanced", "AdvancedSettings.png", false},
};
// Must stay the index of "Camera Upload" in `kAreas`, since `areaAt` skips the entry at this
// position.
constexpr long kCameraUploadRow = 6;

// The entry of section 0 at `row` on this device.
const AreaRow& areaAt(long row) {
  // Before 7.0, row 6 becomes entry 7, "Advanced", while rows 0 to 5 keep their own number.
  if (!systemSeven() && row >= kCameraUploadRow) return kAreas[row + 1];
  return kAreas[row];
}

}  // namespace

void JXSettingsViewController::viewDidLoad() {
  // Registered before the base class sets up the view, so the icons are there by the time a cell
  // asks for one.
  registerSettingsImages();
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Settings"));
}

// The sections are areas, connectivity, help and about. The other methods count the last three
// from the end, so connectivity is 4 - 3 = 1.
long JXSettingsViewController::numberOfSectionsInTableView(TableView&) { return 4; }

long JXSettingsViewController::numberOfRowsInSection(TableView& table, long section) {
  // Has to match `kAreas`: all eight entries, or seven without camera upload. A larger number
  // would make `areaAt` read past the table.
  if (section == 0) return systemSeven() ? 8 : 7;
  // From 7.0 the switches sit in this section, and the second one, for mobile data, appears only
  // with a cellular interface. Before 7.0 the single row opens a screen of its own.
  if (section == numberOfSectionsInTableView(table) - 3 && systemSeven()) return cellular() ? 2 : 1;
  return 1;
}

Ref<TableViewCell> JXSettingsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& path) {
  const long sections = numberOfSectionsInTableView(table);
  if (path.section == 0) {
    const AreaRow& area = areaAt(path.row);
    // The camera upload icon already carries the system-7 suffix in its name, so it is fetched
    // exactly as written.
    auto icon = area.plainName ? UIImage::imageNamed(area.icon) : UIImage::imageForCurrentOSNamed(area.icon);
    return JXDefaultTableViewCell::cellForTableView(table, localizedString(area.text), icon,
                                                    TableViewCellAccessoryType::disclosureIndicator);
  }
  if (path.section == sections - 3) {
    if (systemSeven()) return JXConnectivitySwitchCell(table, path.row, "Only Show Synced Libraries");
    auto cell = JXStyledTableViewCell::reusableCellForTableView<JXStyledTableViewCell>(table, TableViewCellStyle::value1);
    cell->textLabel().setText(localizedString("Connectivity"));
    cell->imageView().setImage(UIImage::imageNamed("SettingsConnectivity.png"));
    cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
    return cell;
  }
  auto cell = JXStyledTableViewCell::reusableCellForTableView<JXStyledTableViewCell>(table);
  cell->textLabel().setText(localizedString(path.section == sections - 2 ? "Help and Support" : "About"));
  // Clears the image, because a reused cell may still show the icon of another row.
  cell->imageView().setImage(nullptr);
  cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
  return cell;
}

void JXSettingsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
  auto screen = screenForRow(table, path);
  // Null from `screenForRow` covers both an alert and a switch row. No screen will cover the list
  // then, so the highlight is taken off here.
  if (!JXPushSettingsScreen(*this, screen)) table.deselectRowAtIndexPath(path, true);
}

Ref<ViewController> JXSettingsViewController::screenForRow(TableView& table, const IndexPath& path) {
  const long sections = numberOfSectionsInTableView(table);
  if (path.section == sections - 3) {
    if (systemSeven()) return nullptr;  // the switch is the control
    return makeRef<JXConnectivitySettingsViewController>();
  }
  if (path.section == sections - 2) return makeRef<JXHelpViewController>();
  if (path.section == sections - 1) return makeRef<JXAboutViewController>();

  // Comparing texts rather than row numbers keeps the choice right when the rows shift before 7.0.
  // The string_view makes == compare characters, where two plain pointers would compare addresses.
  const std::string_view area = areaAt(path.row).text;
  if (area == "Home Screen") return makeRef<JXHomeScreenSettingsViewController>();
  if (area == "Account") return JXSettingsScreenOfKind(JXScreenKind::myZelkSettings, "The account screen");
  if (area == "Sync") return syncSettingsScreen();
  if (area == "Video") return makeRef<JXVideoSettingsViewController>();
  if (area == "Audio") return makeRef<JXAudioSettingsViewController>();
  if (area == "Mobile Media Server") {
    // The sign-in state is read at the tap and not kept, so the row works as soon as an account is
    // present.
    if (signedIn()) return makeRef<JXMobileServerSettingsViewController>();
    JXAlertView::showWithTitle(localizedString("Account required"),
                               localizedString("You need to sign in to your account to use the mobile media server."),
                               localizedString("OK"));
    return nullptr;
  }
  if (area == "Camera Upload") {
    if (!signedIn()) {
      showSignInPrompt(table, "camera upload");
      return nullptr;
    }
    return makeRef<JXCameraUploadSettingsViewController>();
  }
  // Reached by "Advanced", and by any text that none of the comparisons above matched.
  return makeRef<JXAdvancedSettingsViewController>();
}

// Checks sign-in, then the network, then the sync list, and stops at the first that fails, so the
// user sees one alert with the nearest cause. Someone signed in but offline gets the offline
// message, and the sync list is not looked at.
Ref<ViewController> JXSettingsViewController::syncSettingsScreen() {
  if (!signedIn()) {
    showSignInPrompt(*tableView(), "sync");
    return nullptr;
  }
  if (!JXScreenServices::shared()->online()) {
    JXAlertView::showWithTitle(localizedString("You are currently offline"),
                               localizedString("Modifying sync settings requires a network connection."),
                               localizedString("OK"));
    return nullptr;
  }
  if (!JXCSyncManager::sharedManager()->hasSyncList()) {
    JXAlertView::showWithTitle(localizedString("Sync is currently unavailable"),
                               localizedString("Please check your network connection and try again later. If this "
                                               "problem persists, contact Zelk support."),
                               localizedString("OK"));
    return nullptr;
  }
  return JXSettingsScreenOfKind(JXScreenKind::syncSettings, "The sync settings screen");
}

void JXSettingsViewController::showSignInPrompt(TableView&, const char* feature) {
  // Only "sync" selects the sync text; any other feature gets the camera upload text. Each message
  // is a whole sentence, so translations need not fit a feature name into it.
  const std::string message =
      std::string_view(feature) == "sync"
          ? localizedString("Sync needs a signed-in Zelk account. Would you like to sign in now?")
          : localizedString("Camera upload needs a signed-in Zelk account. Would you like to sign in now?");
  // The action keeps the root and its table, and opens the account screen
  // exactly as a tap on "Account" does.
  auto self = selfRef<JXSettingsViewController>();
  Ref<TableView> kept = tableView();
  auto signIn = JXAction::actionWithTitle(localizedString("Sign in"), [self, kept] {
    // Row 1 of section 0 is "Account" on every system version, because it lies above the row that
    // is dropped before 7.0. Reordering `kAreas` means changing this index too.
    self->didSelectRowAtIndexPath(*kept, IndexPath{0, 1});
  });
  JXAlertView::showWithTitle(localizedString("You aren't currently signed in"), message,
                             localizedString("No, thanks"), {signIn});
}
