// The "Choose a Player" list: this device, then the other players found,
// by friendly name, the active one checked; a tap or the close button goes
// to the delegate once the picker has gone.
//
// The table logic (sections, cells, icons, the popover size, the choice,
// the players-changed reload) is here; presenting and dismissing it as a
// screen comes with the toolkit's view controllers: until then dismiss()
// runs the closure at once, as the tablet does after closing its popover.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/ObserverToken.h"
#include "platform/Object.h"
#include "platform/ui/table/TableView.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"

class JXPlayerSelectionViewController;

class JXPlayerSelectionViewControllerDelegate {
 public:
  virtual ~JXPlayerSelectionViewControllerDelegate() = default;
  virtual void playerSelectionViewControllerDidSelectPlayer(JXPlayerSelectionViewController& picker,
                                                            const Ref<JXCPlayer>& player) = 0;
  virtual void playerSelectionViewControllerDidCancelSelection(JXPlayerSelectionViewController& picker) = 0;
};

class JXPlayerSelectionViewController : public platform::Object,
                                        public platform::ui::TableViewDataSource,
                                        public platform::ui::TableViewDelegate {
 public:
  static constexpr double kLocalRowHeight = 44;
  static constexpr double kOtherRowHeight = 54;

  static Ref<JXPlayerSelectionViewController> withPlayerManager(const Ref<JXCPlayerManager>& manager);

  const std::string& title() const { return title_; }
  JXPlayerSelectionViewControllerDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<JXPlayerSelectionViewControllerDelegate> d) { delegate_ = std::move(d); }
  const Ref<JXCPlayerManager>& playerManager() const { return playerManager_; }
  std::vector<Ref<JXCPlayer>> otherPlayers() const;
  void updateOtherPlayers();
  Ref<JXCPlayer> playerForIndexPath(const platform::ui::IndexPath& indexPath) const;
  // Width 320; height h + 20, and 20 + n x 54 more with n other players.
  platform::ui::Size contentSizeForViewInPopover() const;

  // The table shown (weak), for the reload and the popover size.
  void setTableView(const Ref<platform::ui::TableView>& table) { tableView_ = table; }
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
  std::string title_;
  WeakRef<JXPlayerSelectionViewControllerDelegate> delegate_;
  Ref<JXCPlayerManager> playerManager_;
  mutable std::mutex playersMutex_;
  std::vector<Ref<JXCPlayer>> otherPlayers_;
  WeakRef<platform::ui::TableView> tableView_;
  platform::ObserverToken playersObserver_;
};
