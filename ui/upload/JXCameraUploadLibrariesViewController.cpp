/*
 * Shows a fixed "New Library" row above the engine's photo sections and reports a changed choice
 * to the delegate. List and choice are read from the engine at each appearance, and the update
 * observer lives only between appearing and disappearing. A tap that would change the target after
 * earlier uploads is stopped in willSelectRowAtIndexPath and, through showResetAlert, carried on
 * by a direct call of didSelectRowAtIndexPath.
 */
#include "ui/upload/JXCameraUploadLibrariesViewController.h"

#include "ui/kit/JXScreenServices.h"
#include "cameraupload/JXCameraUploadManager.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controller/NavigationController.h"
#include "servers/JXCServer.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/upload/JXCameraUploadNewLibraryViewController.h"
#include "ui/upload/JXCameraUploadResetQuestion.h"

using namespace platform::ui;
using platform::localizedString;

JXCameraUploadLibrariesViewController::JXCameraUploadLibrariesViewController() = default;
JXCameraUploadLibrariesViewController::~JXCameraUploadLibrariesViewController() = default;

void JXCameraUploadLibrariesViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Library"));
}

void JXCameraUploadLibrariesViewController::viewWillAppear(bool animated) {
  JXStyledTableViewController::viewWillAppear(animated);
  // The choice is read again along with the list because the new-library screen saves its section
  // straight to the engine and may return here.
  auto engine = JXCameraUploadManager::instance();
  libraries_ = engine->photoSections();
  selectedSection_ = engine->currentSection();
  tableView()->reloadData();
  registerForNotifications();
}

// Dropping the observer here pairs with viewWillAppear, which registers a new one and reads the
// list afresh, so updates that arrive in between are not lost.
void JXCameraUploadLibrariesViewController::viewWillDisappear(bool animated) {
  unregisterNotifications();
  JXStyledTableViewController::viewWillDisappear(animated);
}

void JXCameraUploadLibrariesViewController::registerForNotifications() {
  WeakRef<JXCameraUploadLibrariesViewController> weak = weakSelf<JXCameraUploadLibrariesViewController>();
  librariesObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      JXCServerLibraryDidUpdate, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->librariesUpdated();
      });
}

void JXCameraUploadLibrariesViewController::unregisterNotifications() { librariesObserver_.reset(); }

void JXCameraUploadLibrariesViewController::librariesUpdated() {
  WeakRef<JXCameraUploadLibrariesViewController> weak = weakSelf<JXCameraUploadLibrariesViewController>();
  // The refresh runs later on the main queue, so the screen is looked up again there and may be
  // gone by then. Only libraries_ is replaced; the choice is left alone.
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self || !self->isViewLoaded()) return;
    self->libraries_ = JXCameraUploadManager::instance()->photoSections();
    self->tableView()->reloadData();
  });
}

long JXCameraUploadLibrariesViewController::numberOfSectionsInTableView(TableView&) { return 2; }

long JXCameraUploadLibrariesViewController::numberOfRowsInSection(TableView&, long section) {
  if (section == 0) return 1;
  if (section == 1) return static_cast<long>(libraries_.size());
  return 0;
}

Ref<TableViewCell> JXCameraUploadLibrariesViewController::cellForRowAtIndexPath(TableView& table,
                                                                                const IndexPath& path) {
  if (path.section == 0)
    return JXDefaultTableViewCell::cellForTableView(table, localizedString("New Library"), nullptr,
                                                    TableViewCellAccessoryType::disclosureIndicator);
  const Ref<JXCLibrarySectionObject>& section = libraries_.at(static_cast<size_t>(path.row));
  auto server = section->server();
  // The format itself is localized, so a translation can change the punctuation. A section "Trips"
  // on server "Den" reads "Trips (Den)"; without a server the brackets stay empty.
  std::string text = platform::format(localizedString("%@ (%@)"), section->title().value_or(""),
                                      server ? server->friendlyName().value_or("") : std::string());
  return JXDefaultTableViewCell::cellForTableView(
      table, text, nullptr,
      section == selectedSection_ ? TableViewCellAccessoryType::checkmark : TableViewCellAccessoryType::none);
}

// A library row asks only if it differs from the current section. "New Library" asks whenever a
// section is chosen, since creating one always moves the target. With earlier uploads but no
// current section, a library row therefore asks, and "New Library" opens directly.
std::optional<IndexPath> JXCameraUploadLibrariesViewController::willSelectRowAtIndexPath(TableView& table,
                                                                                        const IndexPath& path) {
  const bool previous = JXCameraUploadManager::instance()->hasPreviousUploads();
  bool ask = false;
  if (path.section == 1 && path.row >= 0 && path.row < static_cast<long>(libraries_.size()))
    ask = libraries_[static_cast<size_t>(path.row)] != selectedSection_ && previous;
  else if (path.section == 0)
    ask = selectedSection_ != nullptr && previous;
  if (!ask) return path;
  showResetAlert(table, path);
  return std::nullopt;
}

void JXCameraUploadLibrariesViewController::showResetAlert(TableView& table, const IndexPath& path) {
  // Strong references keep the screen and the table alive until the question is answered, however
  // long that takes.
  auto self = selfRef<JXCameraUploadLibrariesViewController>();
  Ref<TableView> kept = std::static_pointer_cast<TableView>(table.selfView());
  JXAskToResetCameraUploads([self, kept, path] { self->didSelectRowAtIndexPath(*kept, path); });
}

void JXCameraUploadLibrariesViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
  if (path.section == 1 && path.row >= 0 && path.row < static_cast<long>(libraries_.size())) {
    // This is a copy of the Ref and not a reference into libraries_, so it stays valid even if the
    // vector is replaced during the delegate call.
    const Ref<JXCLibrarySectionObject> entry = libraries_[static_cast<size_t>(path.row)];
    if (entry != selectedSection_) {
      // Set before the delegate is called, so a delegate that asks the picker for
      // selectedSection() gets the new one. A tap on the checked row skips the call.
      selectedSection_ = entry;
      if (auto delegate = delegate_.lock()) delegate->libraryDelegateViewController(*this, selectedSection_);
    }
    table.beginUpdates();
    // The old and the new checkmark are both in section 1, so one reload moves it. If the batch is
    // refused, the full reload below does the same.
    table.reloadSections({1}, TableViewRowAnimation::fade);
    if (auto result = table.endUpdates(); !result.ok()) {
      JXCLOG("Library list update refused: %@", result.description());
      table.reloadData();
    }
    return;
  }
  if (path.section == 0 && path.row == 0) {
    table.deselectRowAtIndexPath(path, true);
    auto screen = makeRef<JXCameraUploadNewLibraryViewController>();
    // After creating, that screen goes back to the screen that opened this
    // picker (its delegate), or to this picker when that one is gone.
    Ref<ViewController> opener = std::dynamic_pointer_cast<ViewController>(delegate_.lock());
    // The delegate type is not a view controller, so the cast gives null both when the delegate is
    // gone and when it is some other kind of object. In either case this picker becomes the
    // target.
    screen->setReturnTarget(opener ? opener : selfController());
    if (auto* navigation = navigationController()) navigation->pushViewController(screen, true);
  }
}
