// The "Choose a Player" screen: this device, then the other players found,
// by friendly name, the active one checked; a tap or the close button goes
// to the delegate once the picker has gone (on a phone after the modal
// dismissal, on a tablet at once after the popover closes). It observes
// the player list only while it is on screen.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/ObserverToken.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/table/TableView.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "ui/kit/JXFramePieces.h"

class JXPlayerSelectionViewController : public platform::ui::ViewController,
                                        public platform::ui::TableViewDataSource,
                                        public platform::ui::TableViewDelegate {
 public:
  static constexpr double kLocalRowHeight = 44;
  static constexpr double kOtherRowHeight = 54;

  static Ref<JXPlayerSelectionViewController> withPlayerManager(const Ref<JXCPlayerManager>& manager);

  JXPlayerSelectionViewControllerDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<JXPlayerSelectionViewControllerDelegate> d) { delegate_ = std::move(d); }
  const Ref<JXCPlayerManager>& playerManager() const { return playerManager_; }
  std::vector<Ref<JXCPlayer>> otherPlayers() const;
  void updateOtherPlayers();
  Ref<JXCPlayer> playerForIndexPath(const platform::ui::IndexPath& indexPath) const;
  // Width 320; height h + 20, and 20 + n x 54 more with n other players.
  platform::ui::Size contentSizeForViewInPopover() const override;

  // The screen's table (its view), loaded on first use.
  Ref<platform::ui::TableView> tableView();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  unsigned supportedInterfaceOrientations() const override;
  bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation o) const override;

  // From appearing to disappearing.
  void startObservingPlayers();
  void stopObservingPlayers();
  void playerManagerPlayersDidChange();
  // The close button.
  void dismissView();

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 protected:
  // Takes the picker away, then runs `then` (see above).
  virtual void dismiss(std::function<void()> then);

 private:
  WeakRef<JXPlayerSelectionViewControllerDelegate> delegate_;
  Ref<JXCPlayerManager> playerManager_;
  mutable std::mutex playersMutex_;
  std::vector<Ref<JXCPlayer>> otherPlayers_;
  Ref<platform::ui::TableView> tableView_;
  platform::ObserverToken playersObserver_;
};
