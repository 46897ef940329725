/*
 * Shows the merged channel list as a catalog and handles adding and removing channels. Each
 * refresh follows one path: channelContainer() copies the content manager's list into a new
 * container, and showChannelContainer() sets the style, formats the container and hands it to the
 * table. viewWillAppear() does this and then starts listening for changes; viewDidDisappear()
 * stops listening, so changes made in between are picked up by the next appearance. Adding pushes
 * the current server's channel directory, while removing navigates to an object whose key is the
 * uninstall route.
 */
#include "ui/browse/JXChannelViewController.h"

#include <algorithm>
#include <array>

#include "ui/kit/JXMainNavigation.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCPathSegment.h"
#include "model/JXCChannelObject.h"
#include "model/JXChannelsRootObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controller/NavigationController.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "ui/browse/JXBrowseImages.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/objectviews/JXIconObjectView.h"

using platform::localizedString;

namespace {

// Matched as whole strings and case-sensitively by isBuiltInChannel().
constexpr std::array<std::string_view, 3> kBuiltInChannels = {
    "com.zelkapp.plugins.itunes", "com.zelkapp.plugins.iphoto", "com.zelkapp.plugins.aperture"};

}  // namespace

// A container passed in lasts only until viewWillAppear(), which replaces it with a new
// channelContainer().
Ref<JXChannelViewController> JXChannelViewController::withContainer(const Ref<JXCContainer>& container) {
  auto screen = makeRef<JXChannelViewController>();
  screen->initWithContainer(container ? container : channelContainer());
  screen->setTitle(localizedString("Channels"));
  return screen;
}

Ref<JXCContainer> JXChannelViewController::channelContainer() {
  // A new container is made for each call, so a refresh never changes the children of the one the
  // table is still reading.
  auto container = JXCContainer::containerWithTitle(localizedString("Channels"));
  container->setChildren(JXContentManager::sharedManager()->channels());
  container->setRoot(JXChannelsRootObject::sharedInstance());
  return container;
}

bool JXChannelViewController::isBuiltInChannel(const std::optional<std::string>& identifier) {
  return identifier && std::find(kBuiltInChannels.begin(), kBuiltInChannels.end(), *identifier) != kBuiltInChannels.end();
}

// The icon style is set even for a null container; only the row height needs a container to be
// worked out.
void JXChannelViewController::setViewStyleForContainer(const Ref<JXCContainer>& container) {
  tableState().setStyle(JXCatalogViewStyle::icon);
  if (!container) return;
  const double height = tableState().objectViewClass().metrics->rowHeightForContainer(container);
  auto weak = weakSelf<JXChannelViewController>();
  // The height is worked out on the calling thread and applied on main, and the call returns only
  // after that. The table therefore has its new row height before showChannelContainer() goes on
  // to set the container.
  runOnMainQueueSync([weak, height] {
    if (auto screen = weak.lock()) screen->tableView()->setRowHeight(height);
  });
}

void JXChannelViewController::showChannelContainer(const Ref<JXCContainer>& container) {
  // The order matters: the style goes into tableState() before formatContainer() reads that state,
  // and the container is set last, so the table receives it already formatted.
  setViewStyleForContainer(container);
  formatContainer(container, tableState());
  setContainer(container);
}

void JXChannelViewController::viewWillAppear(bool animated) {
  JXCatalogViewController::viewWillAppear(animated);
  showChannelContainer(channelContainer());
  tableView()->reloadData();
  auto weak = weakSelf<JXChannelViewController>();
  // Listening starts after the list was rebuilt above. The handler holds the screen weakly, so the
  // observer that the screen owns does not keep it alive.
  channelsObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      JXCChannelsDidUpdate, [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) {
          screen->channelsDidUpdate();
          // The handler may run on the posting thread. Its strong reference is passed to main and
          // dropped there, so the screen does not end on another thread if this was the last
          // reference.
          runOnMainQueueAsync([keep = std::move(screen)]() mutable { keep.reset(); });
        }
      });
}

void JXChannelViewController::viewDidDisappear(bool animated) {
  channelsObserver_.reset();
  JXCatalogViewController::viewDidDisappear(animated);
}

void JXChannelViewController::channelsDidUpdate() {
  // The list is read where the change was posted; the table's container is
  // only ever replaced on main, between two layouts.
  auto container = channelContainer();
  // Only the finished container travels to main. If the screen has gone by then, it is simply
  // dropped.
  auto weak = weakSelf<JXChannelViewController>();
  runOnMainQueueAsync([weak, container] {
    auto screen = weak.lock();
    if (!screen) return;
    screen->showChannelContainer(container);
    screen->reloadDataForVisibleTable();
  });
}

std::vector<Ref<JXButtonAction>> JXChannelViewController::buttonActionsForView() {
  registerBrowseImages();
  auto weak = weakSelf<JXChannelViewController>();
  std::vector<Ref<JXButtonAction>> actions{JXButtonAction::actionWithImage(
      UIImage::imageForCurrentOSNamed("ButtonBarAdd.png"), [weak](platform::ui::Button&) {
        if (auto screen = weak.lock()) screen->addChannels();
      })};
  auto more = JXCatalogViewController::buttonActionsForView();
  // The add button comes first and the catalog's own actions follow in their order.
  actions.insert(actions.end(), more.begin(), more.end());
  return actions;
}

void JXChannelViewController::addChannels() {
  auto server = JXConfigSettings::sharedInstance()->currentServer();
  auto main = JXMainNavigation::mainController();
  // The missing server is tested first because the next test calls a method on it. Each of the two
  // failures shows an alert and ends here; only a reachable server gets as far as loading its
  // directory.
  if (!server) {
    JXAlertView::showWithTitle(localizedString("You don't have a default server selected."),
                               localizedString("Would you like to choose one now?"), localizedString("No, thanks"),
                               {JXAction::actionWithTitle(localizedString("Choose Server"), [] {
                                 JXMainNavigation::mainController()->showServersView();
                               })});
    return;
  }
  if (!server->reachable()) {
    JXAlertView::showWithTitle(localizedString("Your default server appears to be unreachable."),
                               localizedString("Please check your network and try again, or select a different server."),
                               localizedString("OK"));
    return;
  }
  // The result can be null, so both blocks below test it before use.
  auto directory = JXContentManager::sharedManager()->containerForServer(server, "/system/channeldirectory", container());
  auto weak = weakSelf<JXChannelViewController>();
  main->showHUDWithText(
      localizedString("Loading"),
      [directory] {
        if (!directory) return;
        directory->load();
        directory->setRoot(JXChannelsRootObject::sharedInstance());
      },
      [weak, directory] {
        auto screen = weak.lock();
        // The user may have left during the load. If the screen is gone, or is no longer in a
        // navigation controller, nothing is pushed.
        auto* navigation = screen ? screen->navigationController() : nullptr;
        if (!navigation || !directory) return;
        navigation->pushViewController(JXCatalogViewController::withContainer(directory), true);
      });
}

void JXChannelViewController::objectViewHeld(JXObjectView& view) {
  // Held items that are not channels are ignored.
  auto channel = std::dynamic_pointer_cast<JXCChannelObject>(view.item());
  if (!channel) return;
  const std::string title = channel->title().value_or("");
  // Store services are tested first, so a channel that has them gets the removal menu even if its
  // identifier is in the built-in list. The other two cases only explain why the channel stays.
  if (channel->hasStoreServices()) {
    auto sheet = makeRef<JXStoreActionSheet>(title);
    // Remove is added first and gets index 0, Cancel gets index 1. actionSheetDidDismiss() relies
    // on this order, since it takes index 0 as the order to remove.
    sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle(localizedString("Remove")));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(localizedString("Cancel")));
    sheet->identifier = channel->identifier().value_or("");
    sheet->object = channel;
    auto weak = weakSelf<JXChannelViewController>();
    // The handler is stored in the sheet itself, so a strong reference would be a cycle. The raw
    // pointer is good for the call because it is the sheet that makes it.
    JXStoreActionSheet* raw = sheet.get();
    sheet->didDismissWithButtonIndex = [weak, raw](platform::ui::ActionSheet&, long index) {
      if (auto screen = weak.lock()) screen->actionSheetDidDismiss(*raw, index);
    };
    showActionSheet(*sheet, &view);
    return;
  }
  if (isBuiltInChannel(channel->identifier())) {
    JXAlertView::showWithTitle(
        localizedString("Built-in Channel"),
        platform::format(localizedString("The %@ channel is part of the Zelk Media Server and can't be removed."), title),
        localizedString("OK"));
    return;
  }
  JXAlertView::showWithTitle(
      localizedString("Unmanaged Channel"),
      platform::format(localizedString("The %@ channel is not managed by the Zelk Channel Directory and needs to be "
                                       "removed manually."),
                       title),
      localizedString("OK"));
}

void JXChannelViewController::actionSheetDidDismiss(JXStoreActionSheet& sheet, long buttonIndex) {
  if (buttonIndex != 0) return;
  auto shown = container();
  // Marks the path so that the list is fetched afresh: "/channels" becomes "/channels?refresh=1".
  // The search keeps a second removal from adding the mark again, and a container without a path
  // is left alone.
  if (shown && shown->path() && shown->path()->find("?refresh") == std::string::npos)
    shown->setPath(*shown->path() + "?refresh=1");
  // The identifier becomes one segment of the uninstall path: anything that
  // could reach another route is refused.
  const auto identifier = JXCPathSegment::checked(sheet.identifier);
  if (!identifier) {
    JXCLOG("Refusing to remove a channel with an unusable identifier");
    JXAlertView::showWithTitle(
        platform::format(localizedString("Unable to load %@"), localizedString("Remove Channel")),
        localizedString("The channel's identifier is not valid."), localizedString("OK"));
    return;
  }
  // The removal is expressed as an object to navigate to: its key is the uninstall route, so an
  // identifier "com.example.demo" gives "/system/zelkonline/apps/com.example.demo/uninstall". It
  // goes to the server of the held channel, not to the current one.
  auto uninstaller = makeRef<JXCChannelObject>();
  uninstaller->setType(JXCObjectType::uninstaller);
  uninstaller->setContainer(shown);
  uninstaller->setTitle(localizedString("Remove Channel"));
  uninstaller->setServer(sheet.object ? sheet.object->server() : nullptr);
  uninstaller->setKey(platform::format("/system/zelkonline/apps/%@/uninstall", *identifier));
  uninstaller->setIdentifier(*identifier);
  navigateToObject(uninstaller, nullptr);
}
