// "Information" on an object: the item detail screen, reached through the
// frame's screen table, after finding the show of a season and fetching
// deferred details under a progress overlay.
#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenTable.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCLog.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaObject.h"
#include "platform/Localization.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/kit/JXAlertView.h"

using platform::localizedString;

namespace {

// Used when a season's parent list yields no show to display.
void showNoInformationAlert() {
  JXAlertView::showWithTitle(localizedString("Can't show information"),
                             localizedString("There isn't any information available for this item."),
                             localizedString("OK"));
}

}  // namespace

// Opens the detail sheet for one item while its actions may apply to another. For a season, item
// is the show and actionItem the season; a null actionItem falls back to item.
void JXMediaTableViewController::showDetail(const Ref<JXCBaseObject>& item, const Ref<JXCBaseObject>& actionItem) {
  JXScreenRequest request;
  request.item = item;
  request.actionItem = actionItem ? actionItem : item;
  // Stays null when the item is of another class, so the detail screen must not count on it.
  request.object = std::dynamic_pointer_cast<JXCMediaObject>(item);
  request.source = weakSelf<platform::ui::ViewController>();
  auto detail = JXScreenTable::make(JXScreenKind::itemDetail, request);
  if (!detail) {
    JXCLOG("No item detail screen is installed");
    return;
  }
  JXMainNavigation::mainController()->presentNavigationSheetForViewController(detail);
}

// Takes one of three routes: a season goes through its show, media with extended details is
// resolved first, and everything else opens at once.
void JXMediaTableViewController::showInformationForObject(const Ref<JXCBaseObject>& object) {
  if (!object) return;
  if (object->type() == JXCObjectType::season) {
    showInformationForSeason(object);
    return;
  }
  if (object->isMedia() && object->extendedDetails()) {
    JXCLOG("Loading extended details for %@", pathForLog(object->key()));
    auto weak = weakScreen();
    // The worker resolves, the completion opens the sheet, and the last block cancels the
    // resolution. Each block holds the object itself, so it outlives the wait, while the screen is
    // only held weakly.
    JXMainNavigation::mainController()->showHUDWithText(
        localizedString("Loading"), [object] { object->resolve(); },
        [weak, object] {
          // Opened also when the resolution failed: with what the item has.
          if (auto screen = weak.lock()) screen->showDetail(object, object);
        },
        [object] { object->cancelResolution(); });
    return;
  }
  showDetail(object, object);
}

// Finds the show in the cheapest way first: the source of the list the season stands in, then the
// first child of the container at its parent key. Each route that finds a show passes the season
// along as the action item.
void JXMediaTableViewController::showInformationForSeason(const Ref<JXCBaseObject>& season) {
  auto listing = season->container();
  auto source = listing ? listing->source() : nullptr;
  if (source && source->type() == JXCObjectType::show) {
    showDetail(source, season);
    return;
  }
  const auto parentKey = season->parentKey();
  // With no key to load from, the season is shown as its own detail item.
  if (!parentKey || parentKey->empty()) {
    showDetail(season, season);
    return;
  }
  // The parent's list is loaded on a worker under the overlay, never on main.
  auto parent = JXContentManager::sharedManager()->containerForServer(season->server(), *parentKey, nullptr);
  auto weak = weakScreen();
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Loading"),
      [parent] {
        if (parent) parent->load();
      },
      [weak, parent, season] {
        auto screen = weak.lock();
        if (!screen) return;
        // No separate test for a failed load is made: a missing parent or an empty list both leave
        // show null and end in the alert.
        const auto children = parent ? parent->children() : JXCContainer::Children{};
        auto show = children.empty() ? nullptr : std::dynamic_pointer_cast<JXCBaseObject>(children.front());
        if (!show) {
          showNoInformationAlert();
          return;
        }
        screen->showDetail(show, season);
      },
      [parent] {
        if (parent) parent->cancel();
      });
}
