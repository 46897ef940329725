/*
 * Shows the server's own switch in section 0 and two sharing switches in section 1, which exists
 * only while the server is on. The number of sections follows the screen's own record of the
 * state, serverEnabled(), and not the live value. That record is filled on load; while the screen
 * is showing, a notification updates it and then has the second section added or removed with a
 * fade.
 */
#include "ui/settings/JXMobileServerSettingsViewController.h"

#include "ui/kit/JXScreenServices.h"
#include "content/JXContentManager.h"
#include "core/JXCDispatch.h"
#include "core/UIDevice.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/settings/JXSettingsCells.h"

using namespace platform::ui;
using platform::localizedString;

void JXMobileServerSettingsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Mobile Media Server"));
  // Gives the first section count and the first notification a state to work from.
  setServerEnabled(JXScreenServices::shared()->mobileServerEnabled());
}

void JXMobileServerSettingsViewController::viewWillAppear(bool animated) {
  JXStyledTableViewController::viewWillAppear(animated);
  WeakRef<JXMobileServerSettingsViewController> weak = weakSelf<JXMobileServerSettingsViewController>();
  // The registration lasts from here until viewDidDisappear resets it, and the weak capture keeps
  // it from holding the screen alive in between.
  stateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      JXCMobileServerStateDidChange, nullptr, [weak](const platform::Notification& notification) {
        if (auto self = weak.lock()) self->mobileServerStateDidChange(notification);
      });
}

void JXMobileServerSettingsViewController::viewDidDisappear(bool animated) {
  stateObserver_.reset();
  JXStyledTableViewController::viewDidDisappear(animated);
}

long JXMobileServerSettingsViewController::numberOfSectionsInTableView(TableView&) { return serverEnabled() ? 2 : 1; }

long JXMobileServerSettingsViewController::numberOfRowsInSection(TableView&, long section) {
  if (section == 0) return 1;
  if (section == 1) return 2;
  return 0;
}

std::optional<std::string> JXMobileServerSettingsViewController::titleForHeaderInSection(TableView&, long section) {
  if (section == 0) return localizedString("Mobile Media Server");
  return std::nullopt;
}

// The text belongs to section 1, so it comes and goes with the sharing switches. The %@ is filled
// with the device's model, localized on its own.
std::optional<std::string> JXMobileServerSettingsViewController::titleForFooterInSection(TableView&, long section) {
  if (section != 1) return std::nullopt;
  return platform::format(
      localizedString("If you switch to a different app while another player is streaming content from your %@, Zelk "
                      "will occasionally play an alert sound to inform you that the stream is still active."),
      localizedString(UIDevice::currentDevice()->model()));
}

Ref<TableViewCell> JXMobileServerSettingsViewController::cellForRowAtIndexPath(TableView& table,
                                                                              const IndexPath& path) {
  // Each switch gets an object and a property name: the settings object here, the content manager
  // below. The names are plain text that the compiler can't check, so renaming a property means
  // changing it here as well.
  if (path.section == 0)
    return JXSettingsSwitchCell(table, localizedString("Enabled"), JXScreenServices::shared()->settingsObject(),
                                "mobileServerEnabled");
  // Row 0 is synced content and row 1 is photo albums; label and property name both follow this
  // flag, so they stay paired.
  const bool synced = path.row == 0;
  return JXSettingsSwitchCell(table, localizedString(synced ? "Share Synced Content" : "Share Photo Albums"),
                              JXContentManager::sharedManager(), synced ? "shareSyncedContent" : "shareAssets");
}

void JXMobileServerSettingsViewController::mobileServerStateDidChange(const platform::Notification&) {
  const bool enabled = JXScreenServices::shared()->mobileServerEnabled();
  // A notification that leaves the server on or off as before ends here; otherwise section 1 would
  // be inserted or deleted a second time.
  if (enabled == serverEnabled()) return;
  // The record changes before the table does, because the table asks for the section count again
  // during the update and expects it to fit: 1 becomes 2 on an insert, 2 becomes 1 on a delete.
  setServerEnabled(enabled);
  // After the switch's own handling, on the main queue.
  WeakRef<JXMobileServerSettingsViewController> weak = weakSelf<JXMobileServerSettingsViewController>();
  // The screen may be gone or its view not loaded by the time this runs, so both are checked
  // inside the task and not before it is queued.
  runOnMainQueueAsync([weak, enabled] {
    auto self = weak.lock();
    if (!self || !self->isViewLoaded()) return;
    auto table = self->tableView();
    if (enabled)
      table->insertSections({1}, TableViewRowAnimation::fade);
    else
      table->deleteSections({1}, TableViewRowAnimation::fade);
  });
}
