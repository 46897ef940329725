/*
 * Mirrors the upload engine's target in a two-section table and turns switch, picker and wizard
 * actions into engine calls. Each appearance and library update reads the selection through
 * loadSections, since the row counts, the texts and the need for a new library all depend on it.
 * The table is answered from the rows_ snapshot, so whatever changes a count refreshes rows_
 * before the table asks again. Work that outlasts a call holds the screen weakly and comes back to
 * the main queue before it touches the table.
 */
#include "ui/upload/JXCameraUploadSettingsViewController.h"

#include <algorithm>

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenServices.h"
#include "cameraupload/JXCameraUploadManager.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controller/NavigationController.h"
#include "servers/JXServerConfig.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXColoredBarButtonItem.h"
#include "ui/kit/JXUserDefaultsObject.h"
#include "ui/settings/JXPrefTableViewCell.h"
#include "ui/upload/JXCameraUploadAlbumsViewController.h"
#include "ui/upload/JXUploadPhotoTableViewCell.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

Ref<JXCameraUploadManager> engine() { return JXCameraUploadManager::instance(); }
platform::UserDefaults& uploadDefaults() { return platform::UserDefaults::standard(); }
bool uploadSwitchOn() { return uploadDefaults().boolForKey(JXCameraUploadEnabledKey); }

// With a server and a cellular connection section 1 has three rows, and the cellular switch is {1,
// 2}. Without cellular it has two, and the library and album rows keep their places, so these
// constants hold in both cases.
constexpr IndexPath kSwitchRow{0, 0}, kProgressRow{0, 1}, kLibraryRow{1, 0}, kAlbumRow{1, 1};  // then the cellular row

// Closes a beginUpdates block. rows_ must hold the new counts by then, because the table checks
// its inserts and deletes against numberOfRowsInSection. A refused update falls back to a full
// reload, which reads the same rows_ and so brings table and snapshot together again.
void commit(TableView& table) {
  if (auto result = table.endUpdates(); !result.ok()) {
    JXCLOG("Camera upload settings update refused: %@", result.description());
    table.reloadData();
  }
}

// A notice may carry a UI image or a bare bitmap; the bitmap is wrapped. Anything else, an empty
// value included, gives null, and didStartUploadForFile then drops the notice.
Ref<Image> imageOf(const platform::Value& value) {
  Ref<platform::Object> object = value.object();
  if (auto image = std::dynamic_pointer_cast<Image>(object)) return image;
  if (auto bitmap = std::dynamic_pointer_cast<platform::Image>(object)) return Image::withBitmap(bitmap);
  return nullptr;
}

}  // namespace

// defaults_ covers just the mobile-data key. The camera-upload switch is stored by
// tableCellSwitchValueChanged instead, because changing it must also start or stop the engine.
JXCameraUploadSettingsViewController::JXCameraUploadSettingsViewController()
    : defaults_(JXUserDefaultsObject::withKeys({JXCameraUploadUseCellularDataKey})) {}

JXCameraUploadSettingsViewController::~JXCameraUploadSettingsViewController() = default;

// The flag is set before the screen is handed out, so the first liveRowCounts in viewDidLoad
// already leaves out the switch and progress rows on a wizard page.
Ref<JXCameraUploadSettingsViewController> JXCameraUploadSettingsViewController::usingWizard(bool wizard) {
  auto screen = makeRef<JXCameraUploadSettingsViewController>();
  screen->initUsingWizard(wizard);
  return screen;
}

void JXCameraUploadSettingsViewController::initUsingWizard(bool wizard) { wizard_ = wizard; }

// ---- Lifecycle

void JXCameraUploadSettingsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Camera Upload"));
  loadSections();
  // Counted after loadSections, because the size of section 1 depends on selectedServer_.
  rows_ = liveRowCounts();
}

void JXCameraUploadSettingsViewController::viewWillAppear(bool animated) {
  // Observed first: an update posted while the selection is read is not
  // lost (its handler runs on the main queue afterwards).
  addObservers();
  // The snapshot is renewed before the base class reloads, so that reload gets current engine
  // state. The selection is read only afterwards, and a second reload follows if it changed a
  // count: with cellular, a server that has turned up takes section 1 from 2 rows to 3.
  rows_ = liveRowCounts();
  JXStyledTableViewController::viewWillAppear(animated);  // reloads
  loadSections();
  if (liveRowCounts() != rows_) reloadTable();
  // A wizard page only gets its button here and leaves the engine alone until nextPage. The
  // stand-alone screen asks for foreground upload and restarts a run if camera upload is on.
  if (wizard_) {
    WeakRef<JXCameraUploadSettingsViewController> weak = weakSelf<JXCameraUploadSettingsViewController>();
    navigationItem()->setRightBarButtonItem(UIBarButtonItem::confirmButtonWithTitle(
        localizedString(last_ ? "Done" : "Next"), [weak](BarButtonItem&) {
          if (auto self = weak.lock()) self->nextPage();
        }));
  } else {
    engine()->setShouldUseForgroundUpload(true);
    if (engine()->isEnabled()) startUpload();
  }
}

void JXCameraUploadSettingsViewController::viewWillDisappear(bool animated) {
  removeObservers();
  JXStyledTableViewController::viewWillDisappear(animated);
}

void JXCameraUploadSettingsViewController::viewDidDisappear(bool animated) {
  JXStyledTableViewController::viewDidDisappear(animated);
  // This also runs when a picker is pushed on top. Foreground upload must last through that, so it
  // ends only once the screen has left the navigation stack.
  if (didDismissPhotoUploadSettingsScreen()) engine()->setShouldUseForgroundUpload(false);
}

bool JXCameraUploadSettingsViewController::didDismissPhotoUploadSettingsScreen() const {
  NavigationController* navigation = navigationController();
  // A screen without a navigation controller has already been taken off its stack and counts as
  // dismissed.
  if (!navigation) return true;
  const auto& stack = navigation->viewControllers();
  return std::none_of(stack.begin(), stack.end(), [this](const Ref<ViewController>& c) { return c.get() == this; });
}

void JXCameraUploadSettingsViewController::addObservers() {
  // Old tokens go first, so a second appearance without a disappearance between them does not
  // leave two handlers for one notice.
  removeObservers();
  WeakRef<JXCameraUploadSettingsViewController> weak = weakSelf<JXCameraUploadSettingsViewController>();
  auto& center = platform::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(JXCServerLibraryDidUpdate, nullptr, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->librariesUpdated();
  }));
  observers_.push_back(center.addObserver(JXCameraUploadDidStartUploadingPhotoNotification, nullptr,
                                          [weak](const platform::Notification& notification) {
                                            if (auto self = weak.lock()) self->didStartUploadForFile(notification);
                                          }));
  observers_.push_back(center.addObserver(JXCameraUploadDidFinishUploadingPhotosNotification, nullptr,
                                          [weak](const platform::Notification&) {
                                            if (auto self = weak.lock()) self->didFinishUploadingPhotos();
                                          }));
}

void JXCameraUploadSettingsViewController::removeObservers() { observers_.clear(); }

// ---- Notices (any thread: the work goes to the main queue)

void JXCameraUploadSettingsViewController::librariesUpdated() {
  WeakRef<JXCameraUploadSettingsViewController> weak = weakSelf<JXCameraUploadSettingsViewController>();
  // The view check matters because the notice may be handled before the table exists or after the
  // screen is gone; viewDidLoad and viewWillAppear read the selection themselves.
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self || !self->isViewLoaded()) return;
    self->loadSections();
    self->reloadTable();
  });
}

// The image and the count are taken out on the posting thread; the members are written only on the
// main queue, where the table reads them.
void JXCameraUploadSettingsViewController::didStartUploadForFile(const platform::Notification& notification) {
  auto found = notification.userInfo.find("image");
  if (found == notification.userInfo.end()) return;
  Ref<Image> image = imageOf(found->second);
  if (!image) return;
  // A notice without a count leaves 0, which the progress row shows as "Processing photos" rather
  // than as a number.
  std::int64_t remaining = 0;
  if (auto count = notification.userInfo.find("remainingPhotos"); count != notification.userInfo.end())
    remaining = count->second.toInt();
  WeakRef<JXCameraUploadSettingsViewController> weak = weakSelf<JXCameraUploadSettingsViewController>();
  runOnMainQueueAsync([weak, image, remaining] {
    auto self = weak.lock();
    if (!self || !self->isViewLoaded()) return;
    self->currentPhoto_ = image;
    self->statusString_ = localizedString("Uploading...");
    // The limit is applied in 64 bits before narrowing: 12 stays 12, 0 or -1 becomes 0, and
    // anything above INT32_MAX becomes INT32_MAX instead of wrapping to a negative count.
    self->statusPhotosRemaining_ = remaining >= 1 ? static_cast<std::int32_t>(std::min<std::int64_t>(remaining, INT32_MAX)) : 0;
    self->reloadTable();
  });
}

void JXCameraUploadSettingsViewController::didFinishUploadingPhotos() {
  WeakRef<JXCameraUploadSettingsViewController> weak = weakSelf<JXCameraUploadSettingsViewController>();
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self || !self->isViewLoaded()) return;
    // Without a status string configureProgressCell goes by selectedSection_ again. The reload
    // also counts the rows anew, so the progress row goes if the engine is no longer active.
    self->statusString_.reset();
    self->statusPhotosRemaining_ = 0;
    self->currentPhoto_.reset();
    self->reloadTable();
  });
}

// ---- Selection and the engine

void JXCameraUploadSettingsViewController::loadSections() {
  // The section's own server is preferred, then the engine's lookup. The best available server
  // stands in only when there is no section at all, and is then where a default library would be
  // made. A section whose server cannot be found leaves selectedServer_ null, and the library row
  // says that no servers are available.
  auto upload = engine();
  selectedSection_ = upload->currentSection();
  selectedServer_ = selectedSection_ ? std::dynamic_pointer_cast<JXServerConfig>(selectedSection_->server()) : nullptr;
  if (!selectedServer_ && selectedSection_) selectedServer_ = upload->serverOfSection(selectedSection_);
  if (!selectedSection_) selectedServer_ = upload->bestAvailableServer();
}

void JXCameraUploadSettingsViewController::libraryDelegateViewController(JXCameraUploadLibrariesViewController&,
                                                                         const Ref<JXCLibrarySectionObject>& section) {
  selectedSection_ = section;
  selectedServer_ = section ? std::dynamic_pointer_cast<JXServerConfig>(section->server()) : nullptr;
  // Saved before the reload, because configureLibraryCell takes the row's text from the engine,
  // not from selectedSection_.
  engine()->saveCurrentSection(section);
  reloadTable();
}

void JXCameraUploadSettingsViewController::tableCellSwitchValueChanged(JXSwitchTableCell& cell) {
  // Only the camera-upload switch carries kSwitchTag; the mobile-data switch has tag 0 and must
  // not start or stop the engine.
  if (cell.tag() != kSwitchTag) return;
  const bool on = cell.isOn();
  // The flag outlives the cell: a reload during the lockout may build the row from another cell,
  // which cellForRowAtIndexPath then disables too.
  switchLocked_ = true;
  cell.cellSwitch()->setEnabled(false);
  // Stored before the engine is started or stopped, since the rows redrawn by that step use this
  // key to decide whether library and album can be opened.
  uploadDefaults().setBool(JXCameraUploadEnabledKey, on);
  uploadDefaults().synchronize();
  setUploadManagerActive(on);
  WeakRef<JXCameraUploadSettingsViewController> weak = weakSelf<JXCameraUploadSettingsViewController>();
  platform::DispatchQueue::main().after(platform::Seconds(kSwitchLockout), [weak] {
    if (auto self = weak.lock()) self->enableSwitch();
  });
}

void JXCameraUploadSettingsViewController::enableSwitch() {
  // Cleared even when there is no table to update, so that the next cell built for the row comes
  // out enabled.
  switchLocked_ = false;
  if (!isViewLoaded() || wizard_) return;
  // Whichever cell shows the switch now: a reload during the lockout may
  // have handed the row another one.
  if (auto cell = std::dynamic_pointer_cast<JXSwitchTableCell>(tableView()->cellForRowAtIndexPath(kSwitchRow)))
    if (cell->tag() == kSwitchTag) cell->cellSwitch()->setEnabled(true);
}

// Switching off just stops the engine. Switching on needs a target first: an existing section is
// saved and started at once, while a missing one is made on the server and the rest is left to the
// creation callback.
void JXCameraUploadSettingsViewController::setUploadManagerActive(bool active) {
  if (!active) {
    stopUpload();
    return;
  }
  Ref<JXServerConfig> server = selectedServer_;
  WeakRef<JXCameraUploadSettingsViewController> weak = weakSelf<JXCameraUploadSettingsViewController>();
  const bool creating = createLibraryIfNeeded([weak, server](const Ref<JXCLibrarySectionObject>& created) {
    // The upload starts when the server reports its refreshed sections.
    if (created) engine()->saveCurrentSection(created);
    if (server) runInBackgroundAsync([server] { server->updateLibrarySections(); });
  });
  // There is no target yet, so starting here would run the engine without one.
  if (creating) return;
  if (selectedSection_) engine()->saveCurrentSection(selectedSection_);
  // Reached without a section when no server is known or a creation is already under way. With no
  // status string the progress row then reads "Paused" instead of "Preparing...".
  statusString_ = selectedSection_ ? std::optional<std::string>(localizedString("Preparing...")) : std::nullopt;
  statusPhotosRemaining_ = 0;
  startUpload();
}

bool JXCameraUploadSettingsViewController::createLibraryIfNeeded(
    std::function<void(const Ref<JXCLibrarySectionObject>&)> done) {
  // The last test keeps a second tap on the switch or on "Next" from making a second library while
  // the first is being made; that caller gets false and its callback is dropped.
  if (selectedSection_ || !selectedServer_ || creatingLibrary_) return false;
  creatingLibrary_ = true;
  const Ref<JXServerConfig> server = selectedServer_;
  const std::string name = defaultLibraryName();
  // A slot shared by the two closures: the work fills it off the main thread, and the completion
  // reads it once the work is over. It stays null if creation fails or yields something other than
  // a library section.
  auto created = std::make_shared<Ref<JXCLibrarySectionObject>>();
  WeakRef<JXCameraUploadSettingsViewController> weak = weakSelf<JXCameraUploadSettingsViewController>();
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Creating..."),
      [server, name, created] {
        *created = std::dynamic_pointer_cast<JXCLibrarySectionObject>(server->createPhotoSectionWithName(name));
      },
      [weak, server, created, done] {
        // The screen may be gone by now. The alert and the callback run all the same, so a library
        // that was made still becomes the engine's target.
        auto self = weak.lock();
        if (self) {
          // The new section is taken over only if the same server is still selected; a library
          // update during the creation may have chosen another, and that choice is kept.
          self->creatingLibrary_ = false;
          // Shown as made (the row's text), or as before after a failure.
          if (*created && self->selectedServer_ == server) self->selectedSection_ = *created;
        }
        if (!*created)
          JXAlertView::showWithTitle(
              localizedString("Unable to Create Library"),
              platform::format(localizedString("The library \"%@\" could not be created on %@."),
                               localizedString(defaultLibraryName().c_str()), server->friendlyName().value_or("")),
              localizedString("OK"));
        // Runs before the reload, because it saves the new section in the engine, where the
        // library row finds its text.
        done(*created);
        if (self && self->isViewLoaded()) self->reloadTable();
      });
  return true;
}

// The engine starts at once, while the table change is queued, so it does not fall inside a table
// callback such as the switch's own.
void JXCameraUploadSettingsViewController::startUpload() {
  engine()->start();
  WeakRef<JXCameraUploadSettingsViewController> weak = weakSelf<JXCameraUploadSettingsViewController>();
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self || !self->isViewLoaded()) return;
    TableView& table = *self->tableView();
    table.beginUpdates();
    table.reloadSections({1}, TableViewRowAnimation::fade);
    // Section 1 is reloaded whole, so its count may change here, but the snapshot must follow
    // before commit.
    self->rows_.librarySection = self->liveRowCounts().librarySection;
    // The question goes to the table, not to the engine: the row is inserted only if it is not
    // shown yet. Going from 1 row to 2 needs the insert; when a reload has already shown 2,
    // another insert would not match the count.
    if (!self->wizard_ && table.numberOfRowsInSection(0) != 2) {
      table.insertRowsAtIndexPaths({kProgressRow}, TableViewRowAnimation::top);
      self->rows_.switchSection = 2;
    }
    commit(table);
  });
}

void JXCameraUploadSettingsViewController::stopUpload() {
  auto upload = engine();
  // Only the engine's target is reset. selectedSection_ stays, so switching on again hands the
  // same section back, unless loadSections has read the engine in between.
  upload->resetCurrentSection();
  upload->stop();
  WeakRef<JXCameraUploadSettingsViewController> weak = weakSelf<JXCameraUploadSettingsViewController>();
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self || !self->isViewLoaded()) return;
    TableView& table = *self->tableView();
    table.beginUpdates();
    table.reloadSections({1}, TableViewRowAnimation::fade);
    self->rows_.librarySection = self->liveRowCounts().librarySection;
    // The reverse of startUpload: the row is deleted only if the table shows it, so stopping twice
    // does not delete a row that is gone.
    if (!self->wizard_ && table.numberOfRowsInSection(0) == 2) {
      table.deleteRowsAtIndexPaths({kProgressRow}, TableViewRowAnimation::top);
      self->rows_.switchSection = 1;
    }
    commit(table);
  });
}

void JXCameraUploadSettingsViewController::nextPage() {
  if (nextPageHandler_) nextPageHandler_(*this);
  auto upload = engine();
  // Finishing the wizard is what turns camera upload on. It must come before the switch test
  // below, which ends the method on earlier pages while camera upload is still off.
  if (wizard_ && last_) upload->setEnabled(true);
  if (!uploadSwitchOn()) return;
  Ref<JXServerConfig> server = selectedServer_;
  // The callback holds the server and not this page, so the library is saved and the run started
  // even after the wizard has closed.
  const bool creating = createLibraryIfNeeded([server](const Ref<JXCLibrarySectionObject>& created) {
    if (!created) return;
    engine()->saveCurrentSection(created);
    // The run starts once the server lists the new section, so that the
    // engine finds its target.
    runInBackgroundAsync([server] {
      if (server) server->updateLibrarySections();
      runOnMainQueueAsync([] { engine()->start(); });
    });
  });
  if (creating) return;
  if (selectedSection_) upload->saveCurrentSection(selectedSection_);
  upload->start();
}

// ---- Table

JXCameraUploadSettingsViewController::RowCounts JXCameraUploadSettingsViewController::liveRowCounts() const {
  RowCounts counts;
  auto upload = engine();
  // The progress row needs both conditions: an engine that is enabled but has stopped by itself
  // gives 1, not 2. Wizard pages get 0, so section 1 keeps its index and the row constants still
  // fit.
  counts.switchSection = wizard_ ? 0 : (upload->isEnabled() && upload->isActive() ? 2 : 1);
  counts.librarySection = selectedServer_ ? 3 : 2;
  if (!UIDevice::currentDevice()->hasCellularConnection()) --counts.librarySection;
  return counts;
}

void JXCameraUploadSettingsViewController::reloadTable() {
  rows_ = liveRowCounts();
  tableView()->reloadData();
}

bool JXCameraUploadSettingsViewController::canChangeSettings() const { return wizard_ || !uploadSwitchOn(); }

std::string JXCameraUploadSettingsViewController::currentAlbum() const {
  if (auto album = engine()->currentAlbum()) return *album;
  return localizedString("None");
}

long JXCameraUploadSettingsViewController::numberOfSectionsInTableView(TableView&) { return 2; }

long JXCameraUploadSettingsViewController::numberOfRowsInSection(TableView&, long section) {
  // Answered from the snapshot: if the engine stops by itself, the live count drops to 1 while the
  // table still shows 2, and the answer stays 2 until rows_ is renewed.
  if (section == 0) return rows_.switchSection;
  if (section == 1) return rows_.librarySection;
  return 0;
}

std::optional<double> JXCameraUploadSettingsViewController::heightForRowAtIndexPath(TableView&,
                                                                                   const IndexPath& path) {
  if (path == kProgressRow) return JXUploadPhotoTableViewCell::height();
  return std::nullopt;
}

Ref<TableViewCell> JXCameraUploadSettingsViewController::cellForRowAtIndexPath(TableView& table,
                                                                               const IndexPath& path) {
  if (path == kSwitchRow) {
    auto cell = JXSwitchTableCell::reusableCellForTableView(table);
    cell->textLabel().setText(localizedString("Camera Upload"));
    // Both switch rows draw from the same reusable cells, so tag, delegate and enabled state are
    // set on each use; one left over would give a row the other's behaviour.
    cell->setTag(kSwitchTag);
    cell->setDelegate(std::static_pointer_cast<JXSwitchTableCellDelegate>(selfRef<JXCameraUploadSettingsViewController>()));
    cell->setOn(uploadSwitchOn());
    cell->cellSwitch()->setEnabled(!switchLocked_);
    return cell;
  }
  if (path == kProgressRow) {
    auto cell = JXStyledTableViewCell::reusableCellForTableView<JXUploadPhotoTableViewCell>(table);
    cell->setSelectionStyle(TableViewCellSelectionStyle::none);
    configureProgressCell(*cell);
    return cell;
  }
  if (path == kLibraryRow) {
    auto cell = JXPrefTableViewCell::reusableCellForTableView(table);
    configureLibraryCell(*cell);
    return cell;
  }
  if (path == kAlbumRow) {
    auto cell = JXPrefTableViewCell::reusableCellForTableView(table);
    cell->textLabel().setText(localizedString("Album"));
    if (auto* detail = cell->detailTextLabel()) detail->setText(currentAlbum());
    const bool open = canChangeSettings();
    cell->setAccessoryType(open ? TableViewCellAccessoryType::disclosureIndicator : TableViewCellAccessoryType::none);
    cell->setSelectionStyle(open ? TableViewCellSelectionStyle::defaultStyle : TableViewCellSelectionStyle::none);
    return cell;
  }
  // The mobile-data switch writes its key itself and never reaches the
  // camera-upload switch handling, whichever cell shows it.
  auto cell = JXSwitchTableCell::reusableCellForTableView(table);
  cell->textLabel().setText(localizedString("Use Cellular Data"));
  // Undoes what a cell may bring from the camera-upload row: its tag, its delegate and a switch
  // disabled by the lockout.
  cell->setTag(0);
  cell->setDelegate({});
  cell->cellSwitch()->setEnabled(true);
  cell->setObject(defaults_);
  cell->setKeyPath(std::string(JXCameraUploadUseCellularDataKey));
  return cell;
}

void JXCameraUploadSettingsViewController::configureProgressCell(JXUploadPhotoTableViewCell& cell) const {
  // No photo has been reported since the screen opened or the last run finished, so the text rests
  // on the selection alone: with a section the engine is taken to be working, without one it is
  // shown as paused.
  if (!statusString_) {
    if (selectedSection_) {
      cell.titleLabel()->setText(localizedString("Uploading..."));
      cell.subtitleLabel()->setText(localizedString("Processing photos"));
      cell.animateIndicator(true);
    } else {
      cell.titleLabel()->setText(localizedString("Paused"));
      cell.subtitleLabel()->setText(localizedString("Server unavailable"));
      cell.animateIndicator(false);
    }
    return;
  }
  cell.titleLabel()->setText(*statusString_);
  // The cast matches the %li of the format, which expects a long. A count of 12 gives "12 photos
  // remaining" in English; 0 means unknown or none and gives the general text.
  cell.subtitleLabel()->setText(
      statusPhotosRemaining_ >= 1
          ? platform::format(localizedString("%li photos remaining"), static_cast<long>(statusPhotosRemaining_))
          : localizedString("Processing photos"));
  cell.photoView()->setImage(currentPhoto_);
  cell.animateIndicator(true);
}

void JXCameraUploadSettingsViewController::configureLibraryCell(TableViewCell& cell) const {
  auto upload = engine();
  std::string detail;
  bool open = canChangeSettings();
  // A saved section is enough even when it could not be loaded, for instance while its server is
  // away; the engine still knows both names.
  if (selectedSection_ || upload->hasSectionSaved()) {
    detail = upload->currentSectionAndServerName();
  } else if (selectedServer_) {
    // The library that switching on will make.
    detail = platform::format(localizedString("%@ (%@)"), localizedString(defaultLibraryName().c_str()),
                              selectedServer_->friendlyName().value_or(""));
  } else {
    // With neither a section nor a server there is nothing to pick from, so the row loses its
    // arrow even on a wizard page.
    open = false;
  }
  // The title depends on the server alone, so a saved library whose server is not found shows its
  // name beside "No servers available".
  cell.textLabel().setText(localizedString(selectedServer_ ? "Library" : "No servers available"));
  if (auto* label = cell.detailTextLabel()) label->setText(detail);
  cell.setAccessoryType(open ? TableViewCellAccessoryType::disclosureIndicator : TableViewCellAccessoryType::none);
  cell.setSelectionStyle(open ? TableViewCellSelectionStyle::defaultStyle : TableViewCellSelectionStyle::none);
}

void JXCameraUploadSettingsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
  // The same test that takes the arrow off the library and album rows, so a tap while camera
  // upload is on opens nothing.
  if (!canChangeSettings()) return;
  if (!selectedServer_) {
    table.deselectRowAtIndexPath(path, true);
    return;
  }
  NavigationController* navigation = navigationController();
  if (!navigation) return;
  if (path == kLibraryRow) {
    // The picker reports back through libraryDelegateViewController, which saves the chosen
    // section in the engine and redraws the rows.
    auto picker = makeRef<JXCameraUploadLibrariesViewController>();
    picker->setDelegate(
        std::static_pointer_cast<JXCameraUploadLibrariesDelegate>(selfRef<JXCameraUploadSettingsViewController>()));
    navigation->pushViewController(picker, true);
  } else if (path == kAlbumRow) {
    // The section may be null here, when a server is known but its default library has not been
    // made yet.
    navigation->pushViewController(makeRef<JXCameraUploadAlbumsViewController>(selectedSection_), true);
  }
}
