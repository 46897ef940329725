// The pieces of the main navigation that other areas draw: the sync button
// (ui/sync/JXSyncButton.h), the player picker behind the player button
// (ui/remote/JXPlayerSelectionViewController.h) and the queue navigation
// the now-playing screen is shown in (ui/queue/). The frame holds them
// through these interfaces and makes them through JXFramePieces, which the
// composition root (app/JXScreens.cpp) fills at start-up, so it includes
// none of those areas. Main thread only.
#pragma once

#include <functional>

#include "platform/Ref.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/app/Application.h"

namespace platform::ui {
class NavigationController;
class ViewController;
}  // namespace platform::ui
class JXCPlayer;
class JXCPlayerManager;
class JXPlayerSelectionViewController;
class JXSyncButton;

class JXSyncButtonDelegate {
 public:
  virtual ~JXSyncButtonDelegate() = default;
  virtual void syncButtonWasTapped(JXSyncButton& button) = 0;
  virtual void syncButtonWasDoubleTapped(JXSyncButton& button) = 0;
  virtual void syncButtonWasLongPressed(JXSyncButton& button) = 0;
};

// The sync button as its owner sets it: the state it draws (0 idle,
// 1 syncing, 2 unsynced media with transcode jobs, 3 an alert), its
// orientation and who hears its taps.
class JXSyncButtonItem : public platform::ui::BarButtonItem {
 public:
  virtual int state() const = 0;
  virtual void setState(int state) = 0;
  virtual void setOrientation(platform::ui::InterfaceOrientation orientation) = 0;
  virtual JXSyncButtonDelegate* delegate() const = 0;
  virtual void setDelegate(WeakRef<JXSyncButtonDelegate> delegate) = 0;
};

class JXPlayerSelectionViewControllerDelegate {
 public:
  virtual ~JXPlayerSelectionViewControllerDelegate() = default;
  virtual void playerSelectionViewControllerDidSelectPlayer(JXPlayerSelectionViewController& picker,
                                                            const Ref<JXCPlayer>& player) = 0;
  virtual void playerSelectionViewControllerDidCancelSelection(JXPlayerSelectionViewController& picker) = 0;
};

// How the frame makes them; each is null until installed, and the frame
// then goes without the piece (no sync button, no picker, a plain
// navigation around the now-playing screen).
struct JXFramePieces {
  std::function<Ref<JXSyncButtonItem>()> syncButton;
  std::function<Ref<platform::ui::ViewController>(const Ref<JXCPlayerManager>& manager,
                                                  WeakRef<JXPlayerSelectionViewControllerDelegate> delegate)>
      playerSelection;
  std::function<Ref<platform::ui::NavigationController>(const Ref<platform::ui::ViewController>& root)>
      nowPlayingNavigation;

  // Kept for the process (tests that clear the screen table keep them).
  static void install(JXFramePieces pieces);
  static const JXFramePieces& installed();
};
