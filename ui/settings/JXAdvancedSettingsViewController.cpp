/*
 * Builds the whole table from one static list of rows: a row's kind picks its cell, its store
 * picks the object a switch is bound to, and its key path names the property on that object. The
 * same list answers taps, which are told apart by the row's untranslated text. Section numbers are
 * repeated in the header titles, the row counts and the literal 7, so a section added, removed or
 * moved in the list has to be followed in all of them.
 */
#include "ui/settings/JXAdvancedSettingsViewController.h"

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenServices.h"
#include "cameraupload/JXCameraUploadManager.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "platform/Dispatch.h"
#include "platform/KeyValue.h"
#include "platform/Localization.h"
#include "playback/JXBackgroundMusicPlayer.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/kit/JXUserDefaultsObject.h"
#include "ui/objectviews/JXImageLoader.h"
#include "ui/settings/JXDirectPlaySettingsViewController.h"
#include "ui/settings/JXSettingsCells.h"
#include "ui/settings/JXSettingsNavigation.h"
#include "ui/sync/JXSyncDebugViewController.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

// The rows of sections() spell these keys again as literals. A key changed in one place only would
// bind its switch to a key that defaults_ was not built with.
constexpr std::string_view kUseUniversalTranscoder = "JXCUseUniversalTranscoder";
constexpr std::string_view kPreferSyncedContent = "JXPreferSyncedContent";
constexpr std::string_view kPromptForURLFromPasteboard = "JXPromptForURLFromPasteboard";

// The logger's class-level switch as a bindable object. Switching on asks
// the current server to log too, a blocking request: the change runs off
// the main thread, in order, and the row shows the logger's real state on
// the next reload.
class JXCLogClassObject : public platform::Object {
 public:
  bool papertrailEnabled() const { return JXCLog::papertrailEnabled(); }
  // The queue is made on the first call, shared by all instances and never deleted. Because it is
  // serial, on, off, on in quick succession is applied in that order and the last tap wins. The
  // block captures only the bool, so it doesn't depend on this object staying alive.
  void setPapertrailEnabled(bool on) {
    static auto* queue = new Ref<platform::SerialQueue>(platform::SerialQueue::create("JXAdvancedSettingsLogging"));
    (*queue)->async([on] { JXCLog::setPapertrailEnabled(on); });
  }
  // Built once and shared by all instances. The name given here must equal the key path of the
  // "Networked Logging" row, which finds the property by that string.
  const platform::KeyTable* keyTable() const override {
    static const platform::KeyTable table =
        platform::KeyTable::Builder<JXCLogClassObject>()
            .readWrite("papertrailEnabled", &JXCLogClassObject::papertrailEnabled,
                       &JXCLogClassObject::setPapertrailEnabled)
            .build();
    return &table;
  }
};

// The store is read for toggles only; entry and action rows carry Store::settings just to fill the
// field.
enum class Store { settings, delegate, defaults, logger };
enum class Kind { toggle, entry, action };

// The text is both the localization key and the row's identity: cellForRowAtIndexPath and
// didSelectRowAtIndexPath compare it with literals, so a reworded row needs those changed too. The
// key path is null unless the row is a toggle.
struct Row {
  const char* text;
  Kind kind;
  Store store;
  const char* keyPath;
};

// Section by section; rows past the counts of numberOfRowsInSection are
// left out on devices and states that lack them.
const std::vector<std::vector<Row>>& sections() {
  // Allocated once and never freed, so references and text views into it stay valid. A row that
  // can be hidden must stand at the end of its section, because a smaller count cuts from the end.
  static const auto* table = new std::vector<std::vector<Row>>{
      {{"Find Nearby Servers", Kind::toggle, Store::settings, "autoDetectServers"}},
      {{"Direct Streaming", Kind::toggle, Store::settings, "directStreamingEnabled"},
       {"Direct Play", Kind::entry, Store::settings, nullptr}},
      {{"Allow Remote Control", Kind::toggle, Store::delegate, "allowRemotePlay"},
       {"Use Universal Transcoder", Kind::toggle, Store::defaults, "JXCUseUniversalTranscoder"},
       {"Prefer Synced Content", Kind::toggle, Store::defaults, "JXPreferSyncedContent"}},
      {{"Ask to Queue Copied URLs", Kind::toggle, Store::defaults, "JXPromptForURLFromPasteboard"}},
      {{"Clear Cached Data", Kind::action, Store::settings, nullptr},
       {"Reset Camera Uploads", Kind::action, Store::settings, nullptr}},
      {{"Extra Logging", Kind::toggle, Store::settings, "extraLogging"},
       {"Networked Logging", Kind::toggle, Store::logger, "papertrailEnabled"},
       {"Log Auth Tokens", Kind::toggle, Store::settings, "logAuthTokens"},
       {"Sync Debugging", Kind::entry, Store::settings, nullptr}},
      {{"Opt Out", Kind::toggle, Store::delegate, "analyticsOptOut"}},
  };
  return *table;
}

// Indexed by section number, in step with the order of sections().
constexpr const char* kHeaders[] = {"Network", "Transcoder", "Player", "Queue", "Storage", "Debugging", "Analytics"};

// Both conditions must hold: a device with a camera on system version 6.1 still gets no reset row.
bool canResetCameraUploads() {
  auto device = UIDevice::currentDevice();
  return device->hasCamera() && device->OSVersion() >= 7.0f;
}

// Only the presence of a token is tested, not its content.
bool signedIn() { return JXAccountManager::sharedManager()->authToken().has_value(); }

}  // namespace

JXAdvancedSettingsViewController::JXAdvancedSettingsViewController()
    : defaults_(JXUserDefaultsObject::withKeys({kUseUniversalTranscoder, kPreferSyncedContent,
                                                kPromptForURLFromPasteboard})),
      logger_(makeRef<JXCLogClassObject>()) {}

void JXAdvancedSettingsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Advanced"));
}

long JXAdvancedSettingsViewController::numberOfSectionsInTableView(TableView&) { return 7; }

// Sections 4 and 5 show a leading part of their rows: signed out, section 5 stops after "Networked
// Logging", which hides "Log Auth Tokens" and "Sync Debugging". The range check in the default
// case keeps an unknown section from indexing past the list.
long JXAdvancedSettingsViewController::numberOfRowsInSection(TableView&, long section) {
  switch (section) {
    case 4:
      return canResetCameraUploads() ? 2 : 1;
    case 5:
      return signedIn() ? 4 : 2;
    default:
      return section >= 0 && section < 7 ? static_cast<long>(sections()[section].size()) : 0;
  }
}

std::optional<std::string> JXAdvancedSettingsViewController::titleForHeaderInSection(TableView&, long section) {
  if (section < 0 || section >= 7) return std::nullopt;
  return localizedString(kHeaders[section]);
}

std::optional<std::string> JXAdvancedSettingsViewController::titleForFooterInSection(TableView&, long section) {
  if (section != 6) return std::nullopt;
  return localizedString(
      "To help us improve your Zelk experience, we'd like to collect a bit of anonymous information about how you "
      "use the app. No personal information or library data is collected. If you'd prefer to not participate, you "
      "can opt out easily.");
}

// The path is not checked here, so it must lie within the counts given above. Section 2, row 1,
// for example, is "Use Universal Transcoder": a toggle in Store::defaults, hence a switch on
// defaults_ under its key.
Ref<TableViewCell> JXAdvancedSettingsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& path) {
  const Row& row = sections()[path.section][path.row];
  // "Sync Debugging" is a developer's word and stays untranslated.
  const std::string text = std::string_view(row.text) == "Sync Debugging" ? row.text : localizedString(row.text);
  switch (row.kind) {
    case Kind::toggle: {
      Ref<platform::Object> object;
      switch (row.store) {
        case Store::settings:
          object = JXConfigSettings::sharedInstance();
          break;
        case Store::delegate:
          object = JXScreenServices::shared()->settingsObject();
          break;
        case Store::defaults:
          object = defaults_;
          break;
        case Store::logger:
          object = logger_;
          break;
      }
      return JXSettingsSwitchCell(table, text, object, row.keyPath);
    }
    case Kind::entry: {
      auto cell = JXStyledTableViewCell::reusableCellForTableView<JXStyledTableViewCell>(table);
      cell->textLabel().setText(text);
      cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
      return cell;
    }
    // Actions leave the switch and share the plain cell below; the other two kinds have already
    // returned.
    case Kind::action:
      break;
  }
  auto cell = JXDefaultTableViewCell::reusableCellForTableView(table);
  cell->textLabel().setText(text);
  // A reused cell can still carry an image or accessory from an earlier row, so both are reset.
  cell->imageView().setImage(nullptr);
  cell->setAccessoryType(TableViewCellAccessoryType::none);
  return cell;
}

void JXAdvancedSettingsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
  // Done before any branch, so the highlight goes away whichever row was tapped.
  table.deselectRowAtIndexPath(path, true);
  const std::string_view text = sections()[path.section][path.row].text;
  if (text == "Clear Cached Data") {
    // Nothing is captured and clearCaches is static, so the clearing doesn't need this screen to
    // be alive once the person has confirmed.
    auto clear = JXAction::actionWithTitle(localizedString("Clear Cache"), [] {
      JXCLOG("Clearing the URL cache");
      JXMainNavigation::mainController()->showHUDWithText(localizedString("Clearing Cache"), [] {
        clearCaches();
      });
    });
    JXAlertView::showWithTitle(localizedString("Clear Cached Data?"),
                               localizedString("Are you sure you want to clear your cached data?"),
                               localizedString("No"), {clear});
    return;
  }
  if (text == "Reset Camera Uploads") {
    auto reset = JXAction::actionWithTitle(localizedString("Reset"), [] {
      JXCameraUploadManager::instance()->resetCameraUploads();
    });
    JXAlertView::showWithTitle(localizedString("Reset Camera Uploads?"),
                               localizedString("Are you sure you want to reset your camera uploads?"),
                               localizedString("No"), {reset});
    return;
  }
  if (text == "Direct Play") {
    JXPushSettingsScreen(*this, makeRef<JXDirectPlaySettingsViewController>());
    return;
  }
  if (text == "Sync Debugging") {
    JXPushSettingsScreen(*this, makeRef<JXSyncDebugViewController>());
    return;
  }
  // Reached by the toggle rows, whose change goes through the switch and not through selection.
  JXStyledTableViewController::didSelectRowAtIndexPath(table, path);
}

void JXAdvancedSettingsViewController::clearCaches() {
  JXImageLoader::clearCache();
  JXBackgroundMusicPlayer::clearCache();
}
