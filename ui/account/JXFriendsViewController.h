// The friends screen: the friend requests other users sent, the friends,
// and the requests sent that are still unanswered, each in a section of its
// own (requests and sent requests only when they have entries). Accept,
// reject, remove, cancel and add go to the account service behind the main
// navigation controller's progress overlay; each success edits the lists
// and updates the table in one batch that the table checks.
//
// The three lists are loaded once, on a background queue, when the view
// loads; the lists and the section indexes change only on the main queue,
// just before the table update that shows the change. An add that finishes
// before that load joins the table after it; an add whose reload of the
// sent requests fails keeps the list and the table as they were.
//
// Threads: main.
#pragma once

#include <functional>
#include <vector>

#include "ui/account/JXFriendRequestTableViewCell.h"
#include "ui/kit/JXStyledTableViewController.h"

namespace platform::ui {
class ActivityIndicatorView;
class BarButtonItem;
class Label;
}  // namespace platform::ui

class JXFriendsViewController : public JXStyledTableViewController, public JXFriendRequestDelegate {
 public:
  using Users = std::vector<Ref<JXCUserObject>>;
  enum class LoadState { loading, loaded, failed };

  JXFriendsViewController();
  ~JXFriendsViewController() override;

  const Users& friendRequests() const { return friendRequests_; }
  const Users& friends() const { return friends_; }
  const Users& sentRequests() const { return sentRequests_; }
  bool loaded() const { return state_ == LoadState::loaded; }
  LoadState loadState() const { return state_; }
  int friendRequestsSectionIndex() const { return friendRequestsSection_; }
  int friendsSectionIndex() const { return friendsSection_; }
  int sentRequestsSectionIndex() const { return sentRequestsSection_; }
  const Ref<platform::ui::BarButtonItem>& addButton() const { return addButton_; }
  const Ref<platform::ui::Label>& loadingLabel() const { return loadingLabel_; }

  void viewDidLoad() override;

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  bool canEditRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  bool commitsEditing() const override { return true; }
  platform::ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(
      platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  std::string titleForDeleteConfirmationButtonForRowAtIndexPath(platform::ui::TableView& table,
                                                                const platform::ui::IndexPath& indexPath) override;
  void commitEditingStyle(platform::ui::TableView& table, platform::ui::TableViewCellEditingStyle style,
                          const platform::ui::IndexPath& indexPath) override;
  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                  const platform::ui::IndexPath& indexPath) override;

  // The add prompt; `fromButton` false (the recommendation screen's call)
  // first puts the add button in place of the loading indicator.
  void addFriend(bool fromButton = false);
  void acceptRequestFromUser(const Ref<JXCUserObject>& user) override;
  void rejectRequestFromUser(const Ref<JXCUserObject>& user) override;

  void updateSectionIndexes();
  void updateCell(platform::ui::TableViewCell& cell, const platform::ui::IndexPath& indexPath,
                  const Ref<JXCUserObject>& user);
  void updateVisibleCells();
  platform::ui::IndexPath indexPathForUser(const Ref<JXCUserObject>& user) const;
  void removeRowAtIndexPath(const platform::ui::IndexPath& indexPath);

 private:
  struct Loaded {
    bool ok = false;
    Users requests, friends, sent;
  };
  void finishLoad(Loaded result);
  void showLoadedTable();
  void removeFriendAtIndexPath(const platform::ui::IndexPath& indexPath);
  void cancelSentRequestAtIndexPath(const platform::ui::IndexPath& indexPath);
  void sendFriendRequest(const std::string& name);
  void applyReloadedSentRequests(const Users& reloaded);
  void setRightButtonEnabled(bool enabled);
  // Runs now once the lists are in the table, after that when still loading,
  // never after a failed load.
  void whenLoaded(std::function<void()> work);
  const Users* listOfSection(long section) const;
  // Applies a batch; a refused batch is logged and the table reloaded.
  void applyBatch(const std::function<void()>& updates);

  Users friendRequests_, friends_, sentRequests_;
  LoadState state_ = LoadState::loading;
  bool tableFilled_ = false;
  std::vector<std::function<void()>> afterLoad_;
  int friendRequestsSection_ = -1, friendsSection_ = 0, sentRequestsSection_ = -1;
  Ref<platform::ui::BarButtonItem> addButton_;
  Ref<platform::ui::Label> loadingLabel_;
  Ref<platform::ui::ActivityIndicatorView> spinner_;
};
