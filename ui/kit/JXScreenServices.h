// What a screen asks of the shell beyond the main navigation
// (ui/kit/JXMainNavigation.h): the application delegate's services and
// state (the player manager, the theme-music player, connectivity, the
// settings the switches bind to, the badge, the open action sheet), the
// action centre's acts on one item, and the frame's side panel. The shell
// installs it at start-up (app/ZelkMobileStartup.cpp); until then there is
// no player manager, the device is offline, the acts do nothing and there
// is no side panel.
//
// Threads: as the shell's own: the state from any thread, the acts and the
// side panel on the main thread (the action centre moves a call from
// another thread there).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform::ui {
class ViewController;
}
class JXActionSheet;
class JXBackgroundMusicPlayer;
class JXCBaseObject;
class JXCPlayer;
class JXCPlayerManager;
class JXCSharingServiceObject;

// User-defaults keys and notices the shell and the screens share.
inline constexpr std::string_view JXHomeScreenEnabledSectionsKey = "JXHomeScreenEnabledSections";
inline constexpr std::string_view JXHomeScreenSectionOrderKey = "JXHomeScreenSectionOrder";
inline constexpr std::string_view JXSyncOverCellularKey = "JXSyncOverCellular";
inline constexpr std::string_view JXCServerLibraryDidUpdate = "JXCServerLibraryDidUpdate";
// Posted with the delegate as object, on the thread of the switch's setter.
inline constexpr std::string_view JXCMobileServerStateDidChange = "JXCMobileServerStateDidChange";

class JXScreenServices {
 public:
  virtual ~JXScreenServices();

  // The installed services, else the ones of a shell that is not there.
  static Ref<JXScreenServices> shared();
  static void install(Ref<JXScreenServices> services);

  // ---- The application delegate
  virtual Ref<JXCPlayerManager> playerManager() const;
  virtual Ref<JXBackgroundMusicPlayer> backgroundMusicPlayer() const;
  virtual bool online() const;
  virtual bool onlyShowSyncedContent() const;
  virtual bool isLocalWiFiReachable() const;
  virtual bool isInternetReachable() const;
  virtual bool mobileServerEnabled() const;
  // The object whose key paths the settings switches bind ("useMobileData",
  // "onlyShowSyncedContent", "mobileServerEnabled", ...).
  virtual Ref<platform::Object> settingsObject() const;
  virtual void setCurrentActionSheet(Ref<JXActionSheet> sheet);
  virtual void updateBadge();

  // ---- The action centre
  virtual void play(const Ref<JXCBaseObject>& item, const Ref<JXCPlayer>& player);
  virtual void queue(const Ref<JXCBaseObject>& item);
  virtual void removeFromQueue(const Ref<JXCBaseObject>& item);
  virtual void removeRecommendation(const Ref<JXCBaseObject>& item);
  // True when the account service took the share; blocks for the request.
  virtual bool share(const Ref<JXCBaseObject>& item, const Ref<JXCSharingServiceObject>& service,
                     const std::optional<std::string>& message, platform::Error* error = nullptr);

  // ---- The frame's side panel (a tablet's filter panel)
  // What the frame holding `screen` shows in its side panel (null: none,
  // or no frame).
  virtual Ref<platform::ui::ViewController> supplementaryViewController(platform::ui::ViewController& screen);
  // Shows `controller` in the side panel of the frame holding `screen`;
  // false when there is no frame or its panel is taken.
  virtual bool presentSupplementaryViewController(platform::ui::ViewController& screen,
                                                  const Ref<platform::ui::ViewController>& controller);
  virtual void dismissSupplementaryViewController(platform::ui::ViewController& screen);
};
