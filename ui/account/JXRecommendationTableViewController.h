// The recommendation screen: the user ticks friends of the account service
// and "Send" adds the item to each ticked friend's recommendations
// playlist, one after the other in the order of ticking, stopping at the
// first failure (which one alert names). The screen then closes.
//
// Threads: main, except preparedViewControllerForObject (blocking, never on
// the main thread) and the sends (the overlay's work on a global queue).
#pragma once

#include "ui/kit/JXScreenTable.h"

#include <vector>

#include "ui/kit/JXStyledTableViewController.h"

class JXCBaseObject;
class JXCUserObject;
class JXColoredBarButtonItem;
namespace platform::ui {
class NavigationController;
}

class JXRecommendationTableViewController : public JXStyledTableViewController {
 public:
  using Users = std::vector<Ref<JXCUserObject>>;

  // Loads the friends (blocking), then has the main queue make the screen
  // (so the main thread must be free to run it). None, or a failed load:
  // null, and on the main queue the alert that offers to add a friend, or
  // the one that says the friends could not be loaded.
  static Ref<JXRecommendationTableViewController> preparedViewControllerForObject(
      const Ref<JXCBaseObject>& object, const Ref<platform::ui::NavigationController>& navigationController);
  // Recommending is offered only for items the playlist addition can send
  // (a web address): for any other nothing would reach a friend.
  static bool canRecommendObject(const Ref<JXCBaseObject>& object);
  // The whole flow from a main-thread tap: the "Loading" overlay, then the
  // screen presented as `from` asks (its popover presenter), else as a
  // sheet of the main navigation controller.
  static void recommendObject(const Ref<JXCBaseObject>& object, const JXScreenRequest& from = {});

  // The screen with its "Send" button (disabled until a friend is ticked).
  static Ref<JXRecommendationTableViewController> withObject(Ref<JXCBaseObject> object, Users friends);
  JXRecommendationTableViewController(Ref<JXCBaseObject> object, Users friends);  // use withObject
  ~JXRecommendationTableViewController() override;

  const Ref<JXCBaseObject>& object() const { return object_; }
  const Users& friends() const { return friends_; }
  const Users& selectedFriends() const { return selected_; }
  const Ref<JXColoredBarButtonItem>& sendButton() const { return sendButton_; }

  platform::ui::Size contentSizeForViewInPopover() const override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  void send();

 private:
  void close();
  Ref<JXCBaseObject> object_;
  Users friends_;
  Users selected_;
  Ref<JXColoredBarButtonItem> sendButton_;
};
