/*
 * Collects a name and a server, has the server create a photo section in the background, and makes
 * the result the engine's upload target. createSection checks the input and starts the work,
 * finishCreation handles the outcome on the screen, and returnToTarget leaves it. The creating_
 * flag spans this path so that only one request runs at a time. The old target stays untouched
 * until a section has really come back.
 */
#include "ui/upload/JXCameraUploadNewLibraryViewController.h"

#include <algorithm>

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenServices.h"
#include "cameraupload/JXCameraUploadManager.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controller/NavigationController.h"
#include "servers/JXServerConfig.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXTextFieldTableCell.h"

using namespace platform::ui;
using platform::localizedString;

JXCameraUploadNewLibraryViewController::JXCameraUploadNewLibraryViewController() = default;
JXCameraUploadNewLibraryViewController::~JXCameraUploadNewLibraryViewController() = default;

// Gives the reason for a refusal, or nullopt for a usable name. The text is an English key that
// createSection passes to localizedString. The ".." test matches anywhere in the name, so "a..b"
// is refused as well as "..", while "a.b" passes.
std::optional<std::string> JXCameraUploadNewLibraryViewController::refusalOfName(const std::string& name) {
  if (name.empty()) return std::string("Please enter a name for the library.");
  // The name is also the location the server makes, relative to its own
  // folder: it must stay one folder inside it.
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
    return std::string("A library name cannot contain \"/\" or \"..\".");
  return std::nullopt;
}

void JXCameraUploadNewLibraryViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("New Library"));
  servers_ = JXCameraUploadManager::instance()->compatibleServers();
  // The first server is preselected, so a user with one server need not choose. With none it stays
  // null, which createSection answers with an alert.
  selectedServer_ = servers_.empty() ? nullptr : servers_.front();
  WeakRef<JXCameraUploadNewLibraryViewController> weak = weakSelf<JXCameraUploadNewLibraryViewController>();
  createButton_ = BarButtonItem::withTitle(localizedString("Create"), BarButtonItemStyle::plain, [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->createSection();
  });
  navigationItem()->setRightBarButtonItem(createButton_);
}

void JXCameraUploadNewLibraryViewController::viewWillAppear(bool animated) {
  JXStyledTableViewController::viewWillAppear(animated);
  registerForNotifications();
}

void JXCameraUploadNewLibraryViewController::viewDidAppear(bool animated) {
  JXStyledTableViewController::viewDidAppear(animated);
  // The field is known only after cellForRowAtIndexPath has built the name row, so it can still be
  // null here.
  if (libraryTextField_) libraryTextField_->becomeFirstResponder();
}

void JXCameraUploadNewLibraryViewController::viewWillDisappear(bool animated) {
  unregisterNotifications();
  JXStyledTableViewController::viewWillDisappear(animated);
}

void JXCameraUploadNewLibraryViewController::registerForNotifications() {
  WeakRef<JXCameraUploadNewLibraryViewController> weak = weakSelf<JXCameraUploadNewLibraryViewController>();
  librariesObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      JXCServerLibraryDidUpdate, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->librariesUpdated();
      });
}

// Releasing the token ends the observation. viewWillAppear takes a new one, so the pair has to
// stay balanced across pushes and pops.
void JXCameraUploadNewLibraryViewController::unregisterNotifications() { librariesObserver_.reset(); }

void JXCameraUploadNewLibraryViewController::librariesUpdated() {
  WeakRef<JXCameraUploadNewLibraryViewController> weak = weakSelf<JXCameraUploadNewLibraryViewController>();
  // Queued instead of run in place, so the member and table changes happen on the main queue
  // whichever thread posts the notice. The view may be gone by the time it runs, hence both
  // checks.
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self || !self->isViewLoaded()) return;
    self->servers_ = JXCameraUploadManager::instance()->compatibleServers();
    self->tableView()->reloadData();
  });
}

long JXCameraUploadNewLibraryViewController::numberOfSectionsInTableView(TableView&) { return 2; }

long JXCameraUploadNewLibraryViewController::numberOfRowsInSection(TableView&, long section) {
  if (section == 0) return 1;
  if (section == 1) return static_cast<long>(servers_.size());
  return 0;
}

Ref<TableViewCell> JXCameraUploadNewLibraryViewController::cellForRowAtIndexPath(TableView& table,
                                                                                 const IndexPath& path) {
  if (path.section == 0) {
    auto cell = JXTextFieldTableCell::reusableCellForTableView(table);
    cell->setLabelWidth(130);
    cell->setLabelLeftMargin(15);
    cell->textLabel().setText(localizedString("Library Name"));
    const Ref<TextField>& field = cell->textField();
    field->setText(kDefaultLibraryName);
    field->setTag(path.row);
    cell->usePlainNameEntry();
    WeakRef<JXCameraUploadNewLibraryViewController> weak = weakSelf<JXCameraUploadNewLibraryViewController>();
    // Captured weakly because the screen keeps this field in libraryTextField_ and the field keeps
    // the closure; a strong capture would be a cycle. Once the screen is gone, edits are simply
    // allowed.
    field->shouldChangeCharacters = [weak](TextField& f, TextRange range, const std::string& replacement) {
      auto self = weak.lock();
      return self ? self->textFieldShouldChangeCharacters(f, range, replacement) : true;
    };
    libraryTextField_ = field;
    return cell;
  }
  const Ref<JXServerConfig>& server = servers_.at(static_cast<size_t>(path.row));
  return JXDefaultTableViewCell::cellForTableView(
      table, server->friendlyName().value_or(""), nullptr,
      server == selectedServer_ ? TableViewCellAccessoryType::checkmark : TableViewCellAccessoryType::none);
}

void JXCameraUploadNewLibraryViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
  if (path.section == 0) {
    JXStyledTableViewController::didSelectRowAtIndexPath(table, path);  // the field takes the focus
    return;
  }
  // The row indexes servers_ below without a further check, so anything outside the list has to
  // stop here.
  if (path.section != 1 || path.row < 0 || path.row >= static_cast<long>(servers_.size())) return;
  // Picking a server changes only this member. Nothing reaches the engine until a library has been
  // created, so no question about earlier uploads is needed here.
  selectedServer_ = servers_[static_cast<size_t>(path.row)];
  table.beginUpdates();
  table.reloadSections({1}, TableViewRowAnimation::fade);
  if (auto result = table.endUpdates(); !result.ok()) {
    JXCLOG("Server list update refused: %@", result.description());
    table.reloadData();
  }
}

bool JXCameraUploadNewLibraryViewController::textFieldShouldChangeCharacters(TextField& field, TextRange,
                                                                           const std::string& replacement) {
  if (!createButton_) return true;
  // The field still holds the text from before the edit. When its last character spans the whole
  // text, an empty replacement deletes the only character and leaves nothing to create: "x"
  // disables the button, "xy" does not.
  if (lastCharacterLength(field.text()) == field.text().size() && !field.text().empty() && replacement.empty()) {
    createButton_->setEnabled(false);
  } else if (!replacement.empty()) {
    createButton_->setEnabled(true);
  }
  return true;
}

// Both checks come before creating_ is set, so a refused name or a missing server leaves the
// screen ready for another try. Name and server are copied into locals first, so the request keeps
// the values it was started with even if the user changes the selection meanwhile.
void JXCameraUploadNewLibraryViewController::createSection() {
  if (creating_) return;
  const std::string name = libraryTextField_ ? libraryTextField_->text() : std::string();
  const Ref<JXServerConfig> server = selectedServer_;
  if (auto refusal = refusalOfName(name)) {
    JXAlertView::showWithTitle(localizedString("Invalid Library Name"), localizedString(*refusal),
                               localizedString("OK"));
    return;
  }
  if (!server) {
    JXAlertView::showWithTitle(localizedString("No Server Available"),
                               localizedString("There is no server on which camera upload can create a library."),
                               localizedString("OK"));
    return;
  }
  creating_ = true;
  // A shared slot carries the result from the worker closure to the completion. It stays null if
  // the server returns nothing.
  auto created = std::make_shared<Ref<JXCObject>>();
  // The worker holds the server strongly for the length of the request, while the completion holds
  // it weakly and copes with its absence.
  WeakRef<JXServerConfig> weakServer = server;
  WeakRef<JXCameraUploadNewLibraryViewController> weak = weakSelf<JXCameraUploadNewLibraryViewController>();
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Creating..."), [server, name, created] { *created = server->createPhotoSectionWithName(name); },
      [weak, created, weakServer] {
        // If the screen has gone, only the target is saved: there is no alert, no refresh of the
        // server's sections and no navigation.
        auto self = weak.lock();
        if (!self) {
          // The library exists on the server: it is the target all the same.
          if (auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(*created))
            JXCameraUploadManager::instance()->saveCurrentSection(section);
          return;
        }
        self->finishCreation(*created, weakServer);
      });
}

void JXCameraUploadNewLibraryViewController::finishCreation(const Ref<JXCObject>& created,
                                                           const WeakRef<JXServerConfig>& weakServer) {
  // Cleared first, so that success and failure both end the request and "Create" works again after
  // a failure.
  creating_ = false;
  // The cast gives null for a missing result and also for an object that is not a library section;
  // both count as failure.
  auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(created);
  auto server = weakServer.lock();
  if (!section) {
    // Nothing was made: the old target, its copies and its staged photos stay.
    JXAlertView::showWithTitle(
        localizedString("Unable to Create Library"),
        platform::format(localizedString("The library could not be created on %@."),
                         server ? server->friendlyName().value_or("") : std::string()),
        localizedString("OK"));
    return;
  }
  JXCameraUploadManager::instance()->saveCurrentSection(section);
  // The refresh runs in the background and the screen closes without waiting for it. The closure
  // owns the server for that time. If the server is already gone, the refresh is skipped, but the
  // new target is saved all the same.
  if (server) runInBackgroundAsync([server] { server->updateLibrarySections(); });
  returnToTarget();
}

// Prefers the screen set by setReturnTarget and otherwise goes back one step. Without a navigation
// controller it does nothing, and the library is still saved.
void JXCameraUploadNewLibraryViewController::returnToTarget() {
  NavigationController* navigation = navigationController();
  if (!navigation) return;
  const Ref<ViewController> target = returnTarget_.lock();
  const auto& stack = navigation->viewControllers();
  // The target must be alive, must not be this screen and must still be in the stack. With a stack
  // of opener, picker and this screen, a target of opener removes two screens; if the opener has
  // gone, the plain pop below removes just this one.
  if (target && target.get() != this && std::find(stack.begin(), stack.end(), target) != stack.end()) {
    (void)navigation->popToViewController(target, true);
    return;
  }
  navigation->popViewControllerAnimated(true);
}
