/*
 * Runs a three-section table whose single rows build, mail and delete one archive file at a fixed
 * path in the documents folder. No state about the archive is kept in the controller: the footer
 * asks the file system each time the table wants it. That is why each action reloads the table
 * when it is done. Building runs behind an overlay and reports back through a shared error slot,
 * while mailing and deleting run straight through.
 */
#include "ui/sync/JXSyncDebugViewController.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "ui/kit/JXMainNavigation.h"
#include "core/JXCStringAdditions.h"
#include "core/UIApplication.h"
#include "platform/Console.h"
#include "platform/Date.h"
#include "platform/DateFormat.h"
#include "platform/DeviceProfile.h"
#include "platform/Dispatch.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/MailOutbox.h"
#include "servers/JXAccountManager.h"
#include "sync/JXCSyncDebugArchive.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXStyledTableViewCell.h"

using namespace platform::ui;

JXSyncDebugViewController::JXSyncDebugViewController() : JXStyledTableViewController(TableViewStyle::grouped) {}

void JXSyncDebugViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle("Sync Debugging");
}

std::string JXSyncDebugViewController::documentFolder() { return platform::Folders::documents(); }

std::string JXSyncDebugViewController::archivePath() { return documentFolder() + "/SyncDataArchive"; }

// Anything at the path that is not a regular file counts as no archive, as does a failed statx
// call.
std::string JXSyncDebugViewController::archiveFooter() {
  struct statx st{};
  if (::statx(AT_FDCWD, archivePath().c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_BTIME | STATX_MTIME, &st) !=
          0 ||
      !S_ISREG(st.stx_mode))
    return "No archived data found.";
  // The archive is replaced whole, so its birth is the build; a file system
  // that keeps no birth time gives the last write, the same moment.
  const statx_timestamp& when = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
  // Joins whole seconds and nanoseconds into one number of seconds; 500,000,000 nanoseconds add
  // 0.5.
  const platform::Date created(static_cast<double>(when.tv_sec) + when.tv_nsec / 1e9);
  return platform::format(
      "Archived at %@",
      platform::formattedDate(created, platform::DateFormatStyle::medium, platform::DateFormatStyle::shortStyle));
}

long JXSyncDebugViewController::numberOfSectionsInTableView(TableView&) { return 3; }

long JXSyncDebugViewController::numberOfRowsInSection(TableView&, long) { return 1; }

Ref<TableViewCell> JXSyncDebugViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  static const char* const kTexts[] = {"Archive Sync Data", "Email Archive", "Delete Archive"};
  auto cell = JXStyledTableViewCell::reusableCellForTableView(table);
  // The clamp keeps the index inside the three texts whatever section is asked for.
  cell->textLabel().setText(kTexts[std::clamp(indexPath.section, 0L, 2L)]);
  return cell;
}

std::optional<std::string> JXSyncDebugViewController::titleForFooterInSection(TableView&, long section) {
  if (section == 0) return archiveFooter();
  return std::nullopt;
}

void JXSyncDebugViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  switch (indexPath.section) {
    case 0: buildArchive(); break;
    case 1: emailArchive(); break;
    case 2: deleteArchive(); break;
    default: break;
  }
}

// Does nothing when there is no main controller, since the overlay is shown through it.
void JXSyncDebugViewController::buildArchive() {
  auto main = JXMainNavigation::mainController();
  if (!main) return;
  // A weak reference lets the screen be closed and freed while the archive is being built.
  WeakRef<JXSyncDebugViewController> weak = selfRef<JXSyncDebugViewController>();
  std::string path = archivePath();
  // Shared by both closures: the work fills it on failure and the completion reads it. Empty means
  // success.
  auto failure = std::make_shared<std::optional<platform::Error>>();
  main->showHUDWithText(
      "Archiving",
      [path, failure] {
        // The work uses its own copy of the path and the error slot, and does not touch the
        // controller.
        platform::Error error;
        if (!JXCSyncDebugArchive::build(path, JXCSyncDebugArchive::current(), &error)) {
          platform::console("Sync data archive failed: " + error.localizedDescription());
          *failure = error;
        }
      },
      [weak, failure] {
        if (auto self = weak.lock(); self && self->isViewLoaded()) self->tableView()->reloadData();
        // Stands outside the check above, so a failure is reported even if this screen has gone in
        // the meantime.
        if (*failure)
          JXAlertView::showWithTitle("Couldn't archive sync data",
                                     platform::format("The archive could not be written: %@",
                                                      (*failure)->localizedDescription()),
                                     platform::localizedString("OK"));
      });
}

// Checks mail first and the archive second, and each failed check ends with its own alert, so at
// most one alert is shown.
void JXSyncDebugViewController::emailArchive() {
  if (!platform::MailOutbox::canSendMail()) {
    JXAlertView::showWithTitle("Can't send mail", "This device isn't set up to send email.",
                               platform::localizedString("OK"));
    return;
  }
  struct stat st{};
  // Asks only whether something exists at the path; a mail without its attachment would be of no
  // use.
  if (::stat(archivePath().c_str(), &st) != 0) {
    JXAlertView::showWithTitle("No archive available", "You haven't archived your sync data yet.", "OK");
    return;
  }
  platform::MailOutbox::Message message;
  message.subject = platform::format("Zelk for iOS (%@) Sync Data", UIApplication::sharedApplication().revision().value_or(""));
  message.recipients = {ZELK_SYNC_SUPPORT_ADDRESS};
  message.attachmentPath = archivePath();
  message.attachmentMimeType = "application/octet-stream";
  // Takes the form username-device.syncdata. Only the device name is URL-encoded, and with no
  // username the name starts with the hyphen.
  message.attachmentFileName =
      platform::format("%@-%@.syncdata", JXAccountManager::sharedManager()->username().value_or(""),
                       JXCStringAdditions::URLEncodedString(platform::DeviceProfile::current()->name));
  platform::Error error;
  if (platform::MailOutbox::send(message, &error)) {
    // Handed over: the outbox holds its own copy.
    std::remove(archivePath().c_str());
  } else {
    // The archive stays in place when sending fails, so the user can try again without building it
    // anew.
    JXAlertView::showWithTitle("Can't send mail", error.localizedDescription(), platform::localizedString("OK"));
  }
  // Runs after success and failure alike; after success the footer changes to say that no archive
  // was found.
  if (isViewLoaded()) tableView()->reloadData();
}

void JXSyncDebugViewController::deleteArchive() {
  // The result is not looked at: with no file there, the call fails and the screen still ends up
  // showing no archive.
  std::remove(archivePath().c_str());
  if (isViewLoaded()) tableView()->reloadData();
}
