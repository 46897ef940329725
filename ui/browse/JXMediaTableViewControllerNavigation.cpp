// Opening a directory: the preferences editor, a popup of its children, a
// search prompt, a catalog, a playlist's queue screen, or a channel's
// installation or removal with the navigation stack rebuilt after it.
// Every load runs on a global queue under the main navigation controller's
// overlay; its completion runs on the main queue and holds the screen weakly.
#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenTable.h"
#include "ui/kit/JXScreenServices.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCPathSegment.h"
#include "core/JXCStringAdditions.h"
#include "model/JXCChannelObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/AlertView.h"
#include "platform/Console.h"
#include "platform/Date.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controls/TextField.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "ui/browse/JXChannelViewController.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXAlertView.h"
#include "ui/settings/JXPrefsViewController.h"

using platform::localizedString;

namespace {

using Stack = std::vector<Ref<platform::ui::ViewController>>;

// A null object or a missing title gives an empty string, so callers can format the result without
// checks.
std::string titleOf(const Ref<JXCBaseObject>& object) { return object ? object->title().value_or("") : ""; }

void showUnableToLoad(const std::string& title, const std::string& message) {
  JXAlertView::showWithTitle(platform::format(localizedString("Unable to load %@"), title), message,
                             localizedString("OK"));
}

// The load failed: logged, and the alert with the message for its status.
void reportFailedLoad(const Ref<JXCBaseObject>& directory, const Ref<JXCContainer>& container) {
  // A missing container counts as status 0 and as unreachable, so it gets the message about an
  // unreachable server.
  const std::int32_t status = container ? container->status() : 0;
  JXCLOG("Error loading container: %d", status);
  showUnableToLoad(titleOf(directory),
                   JXMediaTableViewController::loadErrorMessage(status, !container || container->unreachable()));
}

// A null server gives false, because casting null gives null.
bool isMediaServer(const Ref<JXCServer>& server) { return std::dynamic_pointer_cast<JXServerConfig>(server) != nullptr; }

bool endsWith(const std::optional<std::string>& text, std::string_view suffix) {
  // The size test must come first: for a text shorter than the suffix, the unsigned subtraction
  // would wrap round to a huge position and compare would throw.
  return text && text->size() >= suffix.size() && text->compare(text->size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Trailing slashes are dropped before the last part is cut out: "/a/b/" gives "b" and "abc" gives
// "abc". The loop keeps at least one character, so "/" survives it and then gives an empty string,
// as does a missing path.
std::string lastPathComponent(const std::optional<std::string>& path) {
  if (!path) return {};
  std::string p = *path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Replaces the stack with `stack` at once, then pops, animated, to `position`.
void goToPosition(platform::ui::NavigationController& navigation, Stack stack, std::size_t position) {
  // Must come before the clamp, where size() - 1 would wrap for an empty stack.
  if (stack.empty()) return;
  // A position past the end means the last screen: with three screens, position 5 becomes 2.
  position = std::min(position, stack.size() - 1);
  // Taken before the stack is moved away in the next call, after which it can no longer be
  // indexed.
  auto target = stack[position];
  navigation.setViewControllers(std::move(stack), false);
  navigation.popToViewController(target, true);
}

}  // namespace

// The order decides the text: an unreachable server wins over any status, so 404 with unreachable
// set still reports the server as unreachable. A status without its own text, such as 503, appears
// as a number in the general message.
std::string JXMediaTableViewController::loadErrorMessage(std::int32_t status, bool unreachable) {
  // Status 0: no answer came at all (refused, reset, timed out), so the
  // server could not be reached, whatever its last reachability said.
  if (unreachable || status == 0) return localizedString("The server appears to be unreachable.");
  if (status == 500) return localizedString("The server encountered an error when trying to respond to the request.");
  if (status == 404) return localizedString("The server did not respond to the request.");
  return platform::format(localizedString("An unknown error occurred (%d)"), status);
}

// Sends a directory to one of four routes. The flags are tested in order, so a directory that is
// marked both as settings and as popup opens the preferences. It is called from a tap and again
// from the popup's sheet, where the view may be null.
void JXMediaTableViewController::navigateToObject(const Ref<JXCBaseObject>& object, JXObjectView* view) {
  if (!object || !object->isDirectory()) return;
  auto directory = std::dynamic_pointer_cast<JXCDirectoryObject>(object);
  if (!directory) return;
  if (directory->settings()) {
    navigateToPreferences(directory);
  } else if (directory->popup()) {
    WeakRef<JXObjectView> weakView;
    // The popup uses the view only after a load, when a raw pointer might no longer be valid, so a
    // weak reference is handed over instead.
    if (view) weakView = std::static_pointer_cast<JXObjectView>(view->shared_from_this());
    navigateToPopup(directory, weakView);
  } else if (directory->search()) {
    navigateToSearch(directory);
  } else {
    navigateToDirectory(directory);
  }
}

// ---- A. Preferences

void JXMediaTableViewController::navigateToPreferences(const Ref<JXCDirectoryObject>& directory) {
  // Made here directly instead of being asked from the content manager, so it cannot be null and
  // the blocks below use it without checks.
  auto container = makeRef<JXCContainer>(directory->server(), directory->key(), container_);
  auto weak = weakScreen();
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Loading"), [container] { container->load(); },
      [weak, container, directory] {
        // The screen is needed only as a sign that someone is still waiting; if it has gone,
        // neither the editor nor an alert appears.
        if (!weak.lock()) return;
        // Preferences that did not load are reported, never shown as an empty editor.
        if (!container->loaded()) {
          reportFailedLoad(directory, container);
          return;
        }
        JXMainNavigation::mainController()->presentNavigationSheetForViewController(
            JXPrefsViewController::withContainer(container));
      },
      [container] { container->cancel(); });
}

// ---- B. Popup

void JXMediaTableViewController::navigateToPopup(const Ref<JXCDirectoryObject>& directory,
                                                 const WeakRef<JXObjectView>& view) {
  // The content manager may return null; the worker, the completion and the cancel block each
  // check for it.
  auto container = JXContentManager::sharedManager()->containerForServer(
      directory->server(), directory->key().value_or(""), container_);
  // The source records which directory the list came from. Other code relies on it:
  // showInformationForSeason, for example, looks there for a season's show.
  if (container) container->setSource(directory);
  // Worked out before the worker starts, so the worker does not have to touch the screen.
  const bool ownServerIsMediaServer = container_ && isMediaServer(container_->server());
  auto weak = weakScreen();
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Loading"),
      [container, ownServerIsMediaServer] {
        auto delegate = JXScreenServices::shared();
        // No load is tried offline, nor in synced-only mode when this screen's own container comes
        // from a media server. The completion then has to work with what the container already
        // holds.
        if (container && delegate->online() && (!delegate->onlyShowSyncedContent() || !ownServerIsMediaServer))
          container->load();
      },
      [weak, container, view] {
        auto screen = weak.lock();
        if (!screen) return;
        const bool online = JXScreenServices::shared()->online();
        // Online, a container that is not loaded ends the popup here. Offline the method goes on
        // and offers the children already held, since no load was tried.
        if ((!container || !container->loaded()) && online) return;
        const auto children = container ? container->children() : JXCContainer::Children{};
        std::vector<std::string> titles;
        std::vector<Ref<JXCBaseObject>> objects;
        // Both lists grow together, so the index of a title on the sheet is also the index of its
        // object. A child of another class is skipped in both.
        for (const auto& child : children) {
          auto object = std::dynamic_pointer_cast<JXCBaseObject>(child);
          if (!object) continue;
          objects.push_back(object);
          titles.push_back(object->title().value_or(""));
        }
        auto sheet = JXActionSheet::withTitles(
            std::nullopt, localizedString("Cancel"), std::nullopt, titles,
            [weak, objects, view](JXActionSheet&, long index) {
              auto s = weak.lock();
              // An index outside the list chooses nothing: with three objects, only 0 to 2 pass.
              if (!s || index < 0 || index >= long(objects.size())) return;
              const auto& chosen = objects[std::size_t(index)];
              auto shown = view.lock();
              // The view may have gone while the sheet was open; both calls are then given null
              // for it.
              if (chosen->isMedia()) s->playObject(chosen, shown.get(), false);
              else if (chosen->isDirectory()) s->navigateToObject(chosen, shown.get());
            });
        auto anchor = view.lock();
        screen->showActionSheet(*sheet, anchor.get());
      },
      [container] {
        if (container) container->cancel();
      });
}

// ---- C. Search

void JXMediaTableViewController::navigateToSearch(const Ref<JXCDirectoryObject>& directory) {
  // Asks for the text in an alert, then loads the directory's path with the text added as a query
  // and pushes the result as a catalog.
  auto alert = makeRef<JXAlertView>(directory->prompt(), std::nullopt, localizedString("Cancel"),
                                    std::vector<std::string>{localizedString("OK")});
  alert->setAlertViewStyle(platform::ui::AlertViewStyle::plainTextInput);
  auto weak = weakScreen();
  // The handler holds the directory strongly and the screen weakly; a screen closed while the
  // alert is open makes OK do nothing.
  alert->setTapHandler([weak, directory](platform::AlertView& shown, long index) {
    if (index == shown.cancelButtonIndex()) return;
    auto screen = weak.lock();
    if (!screen) return;
    auto field = shown.textField();
    const std::string text = field ? field->text() : std::string();
    const std::string base = directory->path().value_or("");
    // The query joins with "?" or, when the path already has one, with "&": "/search" and "abc"
    // give "/search?query=abc", while "/search?type=1" gives "/search?type=1&query=abc". The text
    // is encoded so that an "&" in it does not start a new parameter.
    const std::string path = platform::format("%@%@query=%@", base, base.find('?') == std::string::npos ? "?" : "&",
                                              JXCStringAdditions::URLEncodedString(text));
    auto container = JXContentManager::sharedManager()->containerForServer(directory->server(), path,
                                                                          screen->container_);
    // Set before the load starts, so the list knows its directory from the beginning.
    if (container) container->setSource(directory);
    JXMainNavigation::mainController()->showHUDWithText(
        localizedString("Loading"),
        [container] {
          if (container) container->load();
        },
        [weak, container, directory] {
          auto s = weak.lock();
          if (!s) return;
          // A failed search is reported, not opened as an empty result list.
          if (!container || !container->loaded()) {
            reportFailedLoad(directory, container);
            return;
          }
          JXScreenRequest request;
          request.container = container;
          request.source = s->weakSelf<platform::ui::ViewController>();
          auto catalog = JXScreenTable::make(JXScreenKind::catalog, request);
          // Both a catalog and a navigation controller are needed; if either is missing the result
          // is not pushed.
          if (auto* navigation = s->navigationController(); navigation && catalog)
            navigation->pushViewController(catalog, true);
        },
        [container] {
          if (container) container->cancel();
        });
  });
  alert->show();
}

// ---- D. Any other directory

void JXMediaTableViewController::navigateToDirectory(const Ref<JXCDirectoryObject>& directory) {
  // The list in which the directory itself stands, not its contents. It is only passed on:
  // directoryLoaded uses it to recognise some playlists and to name an installed channel.
  auto listing = directory->container();
  const std::string path = directory->path().value_or("");
  auto container = JXContentManager::sharedManager()->containerForServer(directory->server(), path, container_);
  const bool librarySection = std::dynamic_pointer_cast<JXCLibrarySectionObject>(directory) != nullptr;
  // The check for a server keeps two null pointers from comparing equal.
  const bool accountRoot = std::dynamic_pointer_cast<JXCRootObject>(directory) &&
                           directory->server() &&
                           directory->server() == std::static_pointer_cast<JXCServer>(JXMyZelkServerConfig::sharedInstance());
  // Those two open at once; their catalog pages its own content, so it
  // needs the list even where the content manager has none to give.
  if (!container && (librarySection || accountRoot))
    container = makeRef<JXCContainer>(directory->server(), path, container_);
  if (container) container->setSource(directory);
  platform::console(platform::format("Got container with path %@ from content manager (%lu objects)",
                                     pathForLog(container ? container->path() : std::optional<std::string>(path)),
                                     static_cast<unsigned long>(container ? container->childCount() : 0)));
  // Children already held can be shown when their server is missing or cannot be reached. With 12
  // children and an unreachable server the catalog opens on those 12, without waiting for a load
  // that would fail.
  const bool storedWhileUnreachable =
      container && container->childCount() > 0 && !(container->server() && container->server()->reachable());
  if (container && (librarySection || accountRoot || storedWhileUnreachable)) {
    openCatalog(directory, container);
    return;
  }
  // Reached only by containers that are loaded here; those opened at once above do not get this
  // screen as their delegate.
  if (container) container->setDelegate(std::static_pointer_cast<JXCDataLoaderDelegate>(selfRef<JXMediaTableViewController>()));
  std::string text = localizedString("Loading");
  bool cancellable = false;
  // Updating, removing and installing change something on the server, so for these the overlay
  // gets an empty cancel block. Every other type keeps the text "Loading" and can be cancelled.
  switch (directory->type()) {
    case JXCObjectType::updater: text = localizedString("Updating"); break;
    case JXCObjectType::uninstaller: text = localizedString("Removing"); break;
    case JXCObjectType::installer: text = localizedString("Installing"); break;
    default: cancellable = true; break;
  }
  auto weak = weakScreen();
  JXMainNavigation::mainController()->showHUDWithText(
      text,
      [container] {
        if (container) container->load();
      },
      [weak, directory, listing, container] {
        // The list and the directory travel with the block, because directoryLoaded needs both to
        // judge the reply. If the screen has gone, the reply is dropped.
        if (auto screen = weak.lock()) screen->directoryLoaded(directory, listing, container);
      },
      cancellable ? JXMainNavigation::Block([container] {
        if (container) container->cancel();
      })
                  : JXMainNavigation::Block());
}

// Decides what a finished load means. The order of the tests matters: failures first, then
// installer and uninstaller replies, then a message from the server, and only after these the
// contents as a playlist or a catalog.
void JXMediaTableViewController::directoryLoaded(const Ref<JXCDirectoryObject>& directory,
                                                 const Ref<JXCContainer>& listing, const Ref<JXCContainer>& container) {
  if (!container || !container->loaded()) {
    reportFailedLoad(directory, container);
    return;
  }
  const auto type = directory->type();
  // Comes before the header and message test, so an installation is judged by its code alone,
  // whatever text the reply carries.
  if (type == JXCObjectType::installer) {
    channelInstalled(listing, container, directory);
    return;
  }
  // Only code 0 counts as removed. With any other code the reply falls through, and a header or
  // message in it is shown below.
  if (type == JXCObjectType::uninstaller && container->code() == 0) {
    channelRemoved(directory);
    return;
  }
  // Either one is enough to make the reply an alert, and the container is then not opened even if
  // it has children.
  if (container->header() || container->message()) {
    JXAlertView::showWithTitle(container->header(), container->message(), localizedString("OK"));
    return;
  }
  // A playlist whose list has an identifier ending in "itunes" is opened as an ordinary catalog.
  // Without a list or an identifier the suffix test is false, so the playlist goes to the queue
  // screen.
  if (type == JXCObjectType::playlist && !endsWith(listing ? listing->identifier() : std::nullopt, "itunes")) {
    openPlaylist(directory, container);
    return;
  }
  if (container->childCount() > 0) {
    openCatalog(directory, container);
    return;
  }
  JXAlertView::showWithTitle(localizedString("No items to display"),
                             localizedString("This directory appears to be empty."), localizedString("OK"));
  // The alert appears for every empty directory; the catalog opens behind it only when the server
  // is missing or unreachable.
  if (!(container->server() && container->server()->reachable())) openCatalog(directory, container);
}

// The container must not be null: it is used without a check, and each caller tests it first.
void JXMediaTableViewController::openCatalog(const Ref<JXCDirectoryObject>& directory,
                                             const Ref<JXCContainer>& container) {
  JXScreenRequest request;
  request.container = container;
  request.source = weakSelf<platform::ui::ViewController>();
  auto catalog = JXScreenTable::make(JXScreenKind::catalog, request);
  container->setSource(directory);
  auto* navigation = navigationController();
  if (!catalog || !navigation) {
    JXCLOG("No catalog screen for the container with path %@", pathForLog(container));
    return;
  }
  navigation->pushViewController(catalog, true);
  // Opening a channel also records the time of access. The date is set before the notification is
  // posted, so observers that read the channel find the new value. Both run in the background and
  // do not delay the push.
  if (auto channel = std::dynamic_pointer_cast<JXCChannelObject>(directory)) {
    runInBackgroundAsync([channel] {
      channel->setLastAccessedAt(platform::Date::now());
      platform::NotificationCenter::defaultCenter().post(JXCChannelsDidUpdate);
    });
  }
}

void JXMediaTableViewController::openPlaylist(const Ref<JXCDirectoryObject>& directory,
                                              const Ref<JXCContainer>& container) {
  container->setSource(directory);
  JXScreenRequest request;
  request.container = container;
  // The playlist object goes along with its contents, since the queue screen needs both.
  request.item = directory;
  request.source = weakSelf<platform::ui::ViewController>();
  // The queue screen makes the playlist's local queue from the container
  // and the playlist it lists; without that screen the kind's empty state shows.
  auto screen = JXScreenTable::makeOrEmptyState(JXScreenKind::playQueue, request);
  if (auto* navigation = navigationController()) navigation->pushViewController(screen, true);
}

// ---- Channels

void JXMediaTableViewController::channelInstalled(const Ref<JXCContainer>& listing, const Ref<JXCContainer>& container,
                                                  const Ref<JXCDirectoryObject>& directory) {
  // Refreshes the server's channels whatever code the reply has, and without waiting for it; the
  // alerts below do not depend on the result.
  if (auto server = std::dynamic_pointer_cast<JXServerConfig>(listing ? listing->server() : nullptr))
    runInBackgroundAsync([server] { server->updateChannels(); });
  // The name comes from the directory whose list held the installer, not from the installer's own
  // title. It is empty when there is no list or source.
  const std::string name = titleOf(listing ? listing->source() : nullptr);
  // The sign decides the outcome: 0 is success, a positive code is a failure, and a negative one
  // is handled last as unknown.
  const std::int32_t code = container->code();
  if (code == 0) {
    JXCLOG("Installation of %@ succeeded", name);
    auto weak = weakScreen();
    JXAlertView::showWithTitle(
        localizedString("Channel Installed"), std::nullopt, localizedString("Close"),
        {JXAction::actionWithTitle(platform::format(localizedString("Go to %@"), name),
                                   [weak, listing] {
                                     // Position 2 is where the channel's catalog will stand and
                                     // position 1 is the channels screen; goToInstalledChannel
                                     // builds the stack to match these numbers.
                                     if (auto s = weak.lock()) s->goToInstalledChannel(listing, 2, true);
                                   }),
         JXAction::actionWithTitle(localizedString("Back to Channels"), [weak, listing] {
           if (auto s = weak.lock()) s->goToInstalledChannel(listing, 1, false);
         })});
    return;
  }
  if (code > 0) {
    JXCLOG("Installation of %@ failed", name);
    JXAlertView::showWithTitle(
        localizedString("Problem Installing Channel"),
        platform::format(localizedString("%@ couldn't be installed. Please check the Zelk system log on your media "
                                         "server for more information, or contact us for support."),
                         name),
        localizedString("OK"));
    return;
  }
  // A reply without a code leaves the outcome unknown: say so rather than nothing.
  JXCLOG("Installation of %@ gave no result code", name);
  // Only negative codes get here, so the text is the general one: -1 gives "An unknown error
  // occurred (-1)". Zero, which would read as an unreachable server, has already returned.
  showUnableToLoad(titleOf(directory), loadErrorMessage(code, false));
}

// Rebuilds the stack so that going back from the channel leads to the channels screen. From
// screens A, B, C it makes A, channels, B, C and pops to position 1, or A, channels, catalog, B, C
// and pops to position 2. The screens above the target leave with the pop.
void JXMediaTableViewController::goToInstalledChannel(const Ref<JXCContainer>& listing, std::size_t position,
                                                      bool openChannel) {
  auto* navigation = navigationController();
  if (!navigation) return;
  // A copy: the visible stack stays as it is until goToPosition, so every early return below
  // leaves the user where they were.
  Stack stack = navigation->viewControllers();
  auto channels = JXChannelViewController::withContainer(nullptr);
  // The minimum keeps the insertion point valid for an empty stack, where the channels screen
  // becomes the first one.
  stack.insert(stack.begin() + long(std::min<std::size_t>(1, stack.size())), channels);
  if (!openChannel) {
    goToPosition(*navigation, std::move(stack), position);
    return;
  }
  auto source = listing ? listing->source() : nullptr;
  const std::string name = titleOf(source);
  // The last part of the source's key, so "/a/b" gives "b". It is built into a request path below,
  // so a key that the check rejects stops here, before any request is made.
  const auto identifier = JXCPathSegment::checked(lastPathComponent(source ? source->key() : std::nullopt));
  if (!identifier) {
    JXCLOG("Refusing the plug-in identifier of %@", name);
    showUnableToLoad(name, localizedString("The channel's identifier is not valid."));
    return;
  }
  auto server = container_ ? container_->server() : nullptr;
  auto container = makeRef<JXCContainer>(server, platform::format("/:/plugins/%@/root", *identifier),
                                         channels->container());
  auto weak = weakScreen();
  // The navigation controller is held weakly as well, because both it and the screen may go away
  // during the load.
  WeakRef<platform::ui::NavigationController> weakNavigation =
      std::static_pointer_cast<platform::ui::NavigationController>(navigation->shared_from_this());
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Loading"), [container] { container->load(); },
      [weak, weakNavigation, container, server, identifier, stack, position, name]() mutable {
        auto s = weak.lock();
        auto nav = weakNavigation.lock();
        if (!s || !nav) return;
        // The channel opens only when its root loaded.
        if (!container->loaded()) {
          JXCLOG("Error loading container: %d", container->status());
          showUnableToLoad(name, loadErrorMessage(container->status(), container->unreachable()));
          return;
        }
        // Links the container to the server's channel object with the same identifier. The loop
        // does not stop at a match, so the last one would win; with no match the root stays as it
        // was. A server without a channel list is treated as having an empty one.
        if (auto media = std::dynamic_pointer_cast<JXServerConfig>(server)) {
          for (const auto& object : media->channels().value_or(std::vector<Ref<JXCObject>>{})) {
            auto channel = std::dynamic_pointer_cast<JXCChannelObject>(object);
            if (channel && channel->identifier() == *identifier) container->setRoot(channel);
          }
        }
        JXScreenRequest request;
        request.container = container;
        auto catalog = JXScreenTable::make(JXScreenKind::catalog, request);
        // Without a catalog screen nothing has been changed yet, so the stack stays as it was.
        if (!catalog) return;
        // The channels screen is already in the copy, so the catalog lands directly after it. If
        // the stack was empty before, the catalog goes to index 1, and goToPosition lowers
        // position 2 to 1 to match.
        stack.insert(stack.begin() + long(std::min<std::size_t>(2, stack.size())), catalog);
        goToPosition(*nav, std::move(stack), position);
      },
      [container] { container->cancel(); });
}

// Called after an uninstall reply with code 0. It takes the channel out of the server's local list
// at once, without fetching the list again, and then tells observers.
void JXMediaTableViewController::channelRemoved(const Ref<JXCDirectoryObject>& directory) {
  platform::console("Uninstall complete");
  auto server = std::dynamic_pointer_cast<JXServerConfig>(directory->server());
  if (!server) return;
  // A copy is edited and handed back through setChannels, so the server's list is replaced in one
  // step.
  auto channels = server->channels().value_or(std::vector<Ref<JXCObject>>{});
  for (auto it = channels.begin(); it != channels.end(); ++it) {
    auto channel = std::dynamic_pointer_cast<JXCBaseObject>(*it);
    if (channel && channel->identifier() == directory->identifier()) {
      platform::console(platform::format("Removing channel %@", channel->identifier().value_or("")));
      // Erasing invalidates the iterator, so the loop must end here; only the first match is
      // removed.
      channels.erase(it);
      break;
    }
  }
  server->setChannels(std::move(channels));
  // Posted after setChannels, so observers find the shortened list. The block holds the server
  // strongly, so it is still alive when the notification goes out.
  runInBackgroundAsync([server] {
    platform::NotificationCenter::defaultCenter().post("JXCServerChannelsDidUpdate", server);
  });
}
