// The screens the application frame opens, by kind. Each screen's area
// installs its factory at launch (JXRegisterScreens, app/JXScreens.h);
// until a kind has a factory the frame shows that entry's empty state.
//
// Threads: main only (factories make screens).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Ref.h"

namespace platform::ui {
class NavigationController;
class ViewController;
}
class JXActionSheet;
class JXCBaseObject;
class JXCContainer;
class JXCPlayer;
class JXCMediaObject;

enum class JXScreenKind {
  home,            // the main navigation's root
  settings,        // toolbar settings button
  servers,         // toolbar servers button, library screens
  friends,         // toolbar friends button (signed in)
  myZelkSettings,  // the account screen (sign-in questions)
  syncStatus,      // sync button tap
  syncSettings,    // sync button long press
  nowPlaying,      // the now-playing screen of `player`
  miniPlayer,      // the compact remote control of `player`
  itemDetail,      // the detail screen of `object`
  photo,           // the photo viewer of `container`, at `object`
  catalog,         // the catalog screen of `container` (pushed by the browsing screens)
  playQueue,       // the play-queue screen of the playlist or queue `container`
  // Flows that start themselves and answer null: they load behind the main
  // navigation controller's overlay, then present their screen from it, or
  // where the screen that started them asks (`presenter`, `presentPopover`,
  // `showActionSheet`).
  recommend,  // recommending `object` to friends (or the add-friend offer)
  share,      // sharing `object` on a linked social network
  // The feature opt-in pages for the signed-in user; null when nothing
  // needs confirming.
  featureConfirmation,
};

// What a factory may need; each kind reads only its own fields.
struct JXScreenRequest {
  Ref<JXCPlayer> player{};
  Ref<JXCContainer> container{};
  Ref<JXCMediaObject> object{};
  bool startPaused = false;  // nowPlaying: open the player paused
  // itemDetail from a browsing screen: the item shown (any object; `object`
  // too when it is a media object), the item the actions apply to (differs
  // for a season, shown through its show), and the screen it was opened from.
  Ref<JXCBaseObject> item{};
  Ref<JXCBaseObject> actionItem{};
  WeakRef<platform::ui::ViewController> source{};
  // recommend and share from a screen of its own (the item detail sheet):
  // the navigation controller their screens are presented from, how the
  // friends list opens (a popover from its button, or its own sheet) and
  // how the service sheet shows. Unset: the main navigation controller.
  WeakRef<platform::ui::NavigationController> presenter{};
  std::function<void(const Ref<platform::ui::ViewController>&)> presentPopover{};
  std::function<void(JXActionSheet&)> showActionSheet{};
};

// What the frame asks of the home screen (the root of the main
// navigation): whether its search is active, and ending it.
class JXHomeScreenSearch {
 public:
  virtual ~JXHomeScreenSearch() = default;
  virtual bool isSearchActive() const = 0;
  virtual void setSearchActive(bool active, bool animated) = 0;
};

// What the application delegate asks of the home screen: it stops hearing
// the server and sync notices while the application is in the background.
class JXHomeScreenNotifications {
 public:
  virtual ~JXHomeScreenNotifications() = default;
  virtual void registerNotifications() = 0;
  virtual void unregisterNotifications() = 0;
};

class JXScreenTable {
 public:
  using Factory = std::function<Ref<platform::ui::ViewController>(const JXScreenRequest&)>;
  static void setFactory(JXScreenKind kind, Factory factory);
  static bool has(JXScreenKind kind);
  // Back to no factories: tests end with it, so the next test in the same
  // process starts from the table a fresh launch has.
  static void removeAllFactories();
  // Null when the kind has no factory (or the factory made none).
  static Ref<platform::ui::ViewController> make(JXScreenKind kind, const JXScreenRequest& request = {});
  // The screen, or the kind's empty state while it has no factory (never null).
  static Ref<platform::ui::ViewController> makeOrEmptyState(JXScreenKind kind, const JXScreenRequest& request = {});
  // The kind a screen made here was made for (nullopt for other screens).
  static std::optional<JXScreenKind> kindOf(const platform::ui::ViewController& controller);
  // The title of the kind's screen ("Settings", "Servers", ...).
  static std::string titleOf(JXScreenKind kind);
};

