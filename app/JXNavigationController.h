// The main navigation controller: the one stack of browsing screens, with
// the application's toolbar (home, sync, player, servers, friends,
// settings; the friend-request badge), the "Offline" prompts, the left-edge
// swipe, the sheets, popovers and the now-playing screen shown above the
// stack. The progress overlays, the image confirmations and the
// status-bar messages are its base's (ui/kit/JXMainNavigation.h), drawn over
// what this controller shows topmost. The root frame makes it with
// withRootViewController(); everything reaches it through mainController().
//
// Threads: main only, except: the short showHUDWithText forms,
// setHUDProgress and resetToolbarItems may be called from any thread (they
// go to the main queue without waiting; the main thread never waits for a
// caller). Notification handlers do their work on the main queue. The work
// of an overlay runs on the default global queue; its completion runs on
// the main queue after the overlay went, and not at all when the user
// cancelled.
//
// Lifetime: observers and the toolbar's bounds observer are owned here and
// removed in the destructor, before the toolbar and the views go.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXFramePieces.h"

namespace platform::ui {
class CalloutView;
class FormSheetPresenter;
class NumberBadge;
}  // namespace platform::ui
class JXCContainer;
class JXCPlayer;
class JXCServer;
class JXPopoverController;
class JXToolbar;

class JXNavigationController : public JXMainNavigation,
                               public JXSyncButtonDelegate,
                               public JXPlayerSelectionViewControllerDelegate {
 public:
  using Block = JXMainNavigation::Block;
  using ViewController = JXMainNavigation::ViewController;
  using BarButtonItem = JXMainNavigation::BarButtonItem;

  // Tags of the toolbar buttons (the keys of the badges).
  static constexpr long kHomeTag = 0, kSyncTag = 1, kSettingsTag = -1, kFriendsTag = -2, kPlayerTag = -3,
                        kServersTag = -4;

  // The root frame's main navigation controller: the one installed by the
  // launch, else (code that runs before it, tests) a bare one made on
  // first use. Any thread.
  static Ref<JXNavigationController> mainController();
  static void setMainController(Ref<JXNavigationController> controller);
  // Lets JXMainNavigation::mainController() make the bare one (start-up).
  static void installMainNavigationMaker();

  // The full creation: our bars, the root pushed, the toolbar, the
  // observers and the left-edge swipe.
  static Ref<JXNavigationController> withRootViewController(const Ref<ViewController>& root);
  // A bare controller (no toolbar, no observers); withRootViewController adds them.
  JXNavigationController();
  JXNavigationController(BarFactory barFactory, ToolbarFactory toolbarFactory);
  ~JXNavigationController() override;

  // ---- Toolbar
  void setupToolbar();
  // Any thread: the whole rebuild runs on the main thread (at once there,
  // else through the main queue).
  void resetToolbarItems();
  void updateOverlays();
  void addBadgeForBarButtonItem(const Ref<BarButtonItem>& item, long index, bool fromRight);
  void setBadgeForBarButtonItem(const Ref<BarButtonItem>& item, unsigned long value);
  Ref<platform::ui::NumberBadge> badgeForTag(long tag) const;
  const Ref<platform::ui::View>& toolbarOverlayView() const { return toolbarOverlayView_; }
  const Ref<BarButtonItem>& homeButton() const { return homeButton_; }
  const Ref<BarButtonItem>& settingsButton() const { return settingsButton_; }
  const Ref<BarButtonItem>& friendsButton() const { return friendsButton_; }
  const Ref<BarButtonItem>& playerButton() const { return playerButton_; }
  const Ref<BarButtonItem>& serverButton() const { return serverButton_; }
  const Ref<JXSyncButtonItem>& syncButton() const { return syncButton_; }

  // nullopt while online, else "Offline".
  std::optional<std::string> currentTitle() const;
  void updatePromptsForAllViewControllers() override;
  void showOfflineAlertWithMessage(const std::string& message) override;
  void showMyZelkSettings() override;
  // "You aren't currently signed in" with the message; "Sign in" opens the account screen.
  void showSignInQuestion(const std::string& message) override;
  void showServersView() override;
  void homeButtonTapped();
  void settingsButtonTapped();
  void friendsButtonTapped();

  // The container the visible browsing screen shows (set by the screens).
  Ref<JXCContainer> currentContainer() const override;
  void setCurrentContainer(Ref<JXCContainer> container) override;

  // ---- Navigation
  void pushViewController(const Ref<ViewController>& controller, bool animated) override;
  Ref<ViewController> popViewControllerAnimated(bool animated) override;
  void setViewControllers(std::vector<Ref<ViewController>> controllers, bool animated = false) override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;
  void viewWillTransitionToSize(platform::ui::Size size) override;
  void handleSwipeFromEdgeOfScreen(platform::ui::GestureRecognizer& recognizer);
  // The delegate answer of the edge swipe and of the tap-outside recognizers.
  bool gestureRecognizerShouldBegin(platform::ui::GestureRecognizer& recognizer);
  const Ref<platform::ui::ScreenEdgePanGestureRecognizer>& edgeSwipeRecognizer() const { return edgeSwipe_; }

  // ---- Sync button
  // The state rule: 1 while a run goes (runState not 0); else with servers
  // holding unsynced media 2 when one of them is a media server with
  // transcode jobs, 3 when none is; else 3 when the last result was 2 or 3
  // and there are sync items; else 0.
  static int syncButtonStateFor(int runState, const std::vector<Ref<JXCServer>>& serversWithUnsyncedMedia,
                                long lastSyncResult, bool hasSyncItems);
  void updateSyncButtonState();
  void showSyncTip() override;
  void dismissCalloutView();
  const Ref<platform::ui::CalloutView>& calloutView() const { return calloutView_; }
  void syncButtonWasTapped(JXSyncButton& button) override;
  void syncButtonWasDoubleTapped(JXSyncButton& button) override;
  void syncButtonWasLongPressed(JXSyncButton& button) override;
  void syncDidStart();
  void syncDidEnd();
  void syncWasCancelled();
  void transcodeQueueDidUpdate();

  // ---- Sheets, popovers and the player
  // Shows a screen above the browsing stack: a navigation controller as it
  // is, any other screen as the root of a new presentation controller with
  // a black bar (and, on phones and for the photo viewer, an "X" close
  // button on its left); a form sheet on tablets (but the photo viewer).
  // Answers the presented navigation controller (null when what was
  // presented is none).
  Ref<platform::ui::NavigationController> presentNavigationSheetForViewController(
      const Ref<ViewController>& controller) override;
  // What is presented over the stack: presentations go through the root
  // container (the frame), so this asks it.
  Ref<ViewController> presentedSheet() const override;
  void dismissPresentedNavigationSheet() override;
  // A popover from the item on tablets (a second ask for a screen of the
  // same kind closes it), a navigation sheet on phones.
  void presentPopoverForViewController(const Ref<ViewController>& controller, BarButtonItem& item) override;
  void dismissPresentedPopover() override;
  const Ref<JXPopoverController>& presentedPopoverController() const { return presentedPopover_; }
  void popoverControllerDidDismissPopover(JXPopoverController& popover);
  void handleTapBehindFormSheet(platform::ui::GestureRecognizer& recognizer);
  bool gestureOccurredOutsideView(platform::ui::GestureRecognizer& recognizer);

  // Shows the now-playing screen of the player (null: the active player),
  // paused as its queue's current item asks; never twice.
  void showNowPlayingViewWithPlayer(const Ref<JXCPlayer>& player) override;
  void showNowPlayingViewWithPlayer(const Ref<JXCPlayer>& player, bool startPaused) override;
  std::size_t nowPlayingRequests() const;
  // The player button: the picker while the local player is active, else
  // the mini player of the active one.
  void showPlayerSelectionView(BarButtonItem& item);
  const Ref<platform::ui::FormSheetPresenter>& miniPlayerSheet() const { return miniPlayerSheet_; }
  void playerSelectionViewControllerDidSelectPlayer(JXPlayerSelectionViewController& picker,
                                                    const Ref<JXCPlayer>& player) override;
  void playerSelectionViewControllerDidCancelSelection(JXPlayerSelectionViewController& picker) override;

 private:
  void initController();
  void observe(std::string_view name, std::function<void(JXNavigationController&)> handler);
  void applyToolbarItems();
  void applySyncButtonOrientation();
  void presentNowPlaying(const Ref<ViewController>& navigation);
  bool isLocalPlayerActive() const;

  mutable std::mutex mutex_;
  std::size_t nowPlayingRequests_ = 0;
  Ref<JXCContainer> currentContainer_;

  bool set_up_ = false;
  Ref<platform::ui::View> toolbarOverlayView_;
  std::map<long, Ref<platform::ui::NumberBadge>> toolbarBadges_;
  Ref<BarButtonItem> homeButton_, settingsButton_, friendsButton_, playerButton_, serverButton_;
  Ref<JXSyncButtonItem> syncButton_;
  Ref<platform::ui::CalloutView> calloutView_;
  Ref<JXPopoverController> presentedPopover_;
  Ref<platform::ui::FormSheetPresenter> miniPlayerSheet_;
  WeakRef<ViewController> nowPlayingNavigation_;
  Ref<platform::ui::ScreenEdgePanGestureRecognizer> edgeSwipe_;
  std::vector<platform::ObserverToken> observers_;
  unsigned long toolbarBoundsObserver_ = 0;
};
