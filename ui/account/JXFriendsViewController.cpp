/*
 * Keeps a grouped table in step with three user lists while friends are added, removed, accepted
 * or rejected. viewDidLoad fetches the lists in the background, finishLoad takes them over on the
 * main queue, and showLoadedTable opens the table once the loading label has faded; until then the
 * data source reports no sections. Each action makes its service call in the overlay's work block
 * and touches lists and table only after success. Section numbers shift when the request or sent
 * list becomes empty or gains its first entry, so updateSectionIndexes has to run after such a
 * change.
 */
#include "ui/account/JXFriendsViewController.h"

#include <algorithm>

#include "ui/kit/JXMainNavigation.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "model/JXCUserObject.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "ui/kit/JXLocalized.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/NavigationBar.h"
#include "platform/ui/controls/NavigationItem.h"
#include "platform/ui/controls/TextField.h"
#include "servers/JXAccountManager.h"
#include "servers/JXMyZelkServerConfig.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXStyledTableViewCell.h"

using namespace platform::ui;
using Users = JXFriendsViewController::Users;

namespace {


constexpr const char* kPlaceholderIdentifier = "Cell";

// Compares by isEqual as well as by pointer, because a list fetched again can hold new objects for
// users that are already shown. A null on either side matches nothing, not even another null.
bool sameUser(const Ref<JXCUserObject>& a, const Ref<JXCUserObject>& b) {
  return a && b && (a == b || a->isEqual(b.get()));
}

// Returns the first matching row, or -1 when the user is not listed. Callers test for the negative
// value before they use the result as an offset into the vector.
long positionOf(const Users& list, const Ref<JXCUserObject>& user) {
  for (size_t i = 0; i < list.size(); ++i)
    if (sameUser(list[i], user)) return static_cast<long>(i);
  return -1;
}

// The work blocks call this, so the alert itself is handed to the main queue. Title and message
// become owned strings before the hop, since `error` and the string views belong to the caller and
// may be gone when the alert block runs.
void showFailure(std::string_view title, std::string_view format, const platform::Error& error) {
  std::string message = platform::format(L(format), error.localizedDescription());
  runOnMainQueueAsync([title = L(title), message] { JXAlertView::showWithTitle(title, message, L("OK")); });
}

}  // namespace

JXFriendsViewController::JXFriendsViewController() : JXStyledTableViewController(TableViewStyle::grouped) {}

JXFriendsViewController::~JXFriendsViewController() = default;

void JXFriendsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(L("Friends"));
  if (NavigationController* nav = navigationController()) nav->navigationBar()->setBarStyle(BarStyle::black);

  // The spinner holds the place of the right bar button during the load. The add button is created
  // below but only installed by showLoadedTable, or earlier by addFriend when that is called from
  // elsewhere.
  spinner_ = ActivityIndicatorView::withStyle(ActivityIndicatorStyle::white);
  spinner_->startAnimating();
  navigationItem()->setRightBarButtonItem(BarButtonItem::withCustomView(spinner_));

  loadingLabel_ = View::make<Label>(view()->bounds());
  loadingLabel_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  loadingLabel_->setText(L("Loading"));
  loadingLabel_->setFont(Font::boldSystemFont(16));
  loadingLabel_->setTextAlignment(TextAlignment::center);
  loadingLabel_->setTextColor(Color::white(0.85f));
  loadingLabel_->setBackgroundColor(Color::clear());
  loadingLabel_->setShadowColor(Color::darkGray());
  loadingLabel_->setShadowOffset({0, 1});
  view()->addSubview(loadingLabel_);

  auto weak = weakSelf<JXFriendsViewController>();
  // The controller owns the button and the button owns this handler, so a strong capture would be
  // a cycle that keeps both alive.
  addButton_ = BarButtonItem::withSystemItem(BarButtonSystemItem::add, [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->addFriend(true);
  });

  // The account calls run off the main queue and write only to the local `result`; the members are
  // left alone until finishLoad runs on the main queue. With the weak reference, a screen closed
  // during the load just drops the result.
  runInBackgroundAsync([weak] {
    Loaded result;
    auto client = JXMyZelkServerConfig::sharedInstance();
    client->refresh();
    // A missing request list counts as empty and does not fail the load by itself. A missing
    // friends or sent list does, as does dataLoadFailed.
    result.requests = client->friendRequests().value_or(Users{});
    auto accounts = JXAccountManager::sharedManager();
    auto friends = accounts->confirmedFriends();
    auto sent = accounts->unconfirmedFriends();
    result.ok = !client->dataLoadFailed() && friends && sent;
    if (friends) result.friends = std::move(*friends);
    if (sent) result.sent = std::move(*sent);
    runOnMainQueueAsync([weak, result = std::move(result)]() mutable {
      if (auto self = weak.lock()) self->finishLoad(std::move(result));
    });
  });
}

// Stores the outcome first and then fades out the label and the spinner; the completion of that
// fade picks the table or the error text. On failure the lists stay as they were.
void JXFriendsViewController::finishLoad(Loaded result) {
  state_ = result.ok ? LoadState::loaded : LoadState::failed;
  if (result.ok) {
    friendRequests_ = std::move(result.requests);
    friends_ = std::move(result.friends);
    sentRequests_ = std::move(result.sent);
    updateSectionIndexes();
  } else {
    // Queued work expects loaded lists, so it is discarded here. From now on whenLoaded also
    // ignores new work, because the state is failed.
    afterLoad_.clear();
  }
  auto weak = weakSelf<JXFriendsViewController>();
  View::animate(
      0.3,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->loadingLabel_->setAlpha(0);
        self->spinner_->setAlpha(0);
      },
      [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        if (self->state_ == LoadState::loaded) {
          self->showLoadedTable();
          return;
        }
        // The loading label is reused for the error: its text changes while its alpha is 0, and
        // then it fades back in.
        self->loadingLabel_->setText(L("Couldn't connect to myZelk"));
        self->navigationItem()->setRightBarButtonItem(nullptr);
        View::animate(0.3, [weak] {
          if (auto self = weak.lock()) self->loadingLabel_->setAlpha(1);
        });
      });
}

void JXFriendsViewController::showLoadedTable() {
  loadingLabel_->removeFromSuperview();
  navigationItem()->setRightBarButtonItem(addButton_);
  // Has to be set before the sections are counted, because numberOfSectionsInTableView answers 0
  // while the flag is false and the insert would then be empty.
  tableFilled_ = true;
  std::set<long> sections;
  for (long s = 0, n = numberOfSectionsInTableView(*tableView()); s < n; ++s) sections.insert(s);
  // The table showed no section until now: it takes the sections the lists
  // give at this moment.
  applyBatch([&] { tableView()->insertSections(sections, TableViewRowAnimation::fade); });
  // The queue is moved out before anything runs, so the loop walks a vector that no work item can
  // change. Work that calls whenLoaded from here runs at once, since tableFilled_ is already true.
  auto pending = std::move(afterLoad_);
  afterLoad_.clear();
  for (auto& work : pending) work();
}

void JXFriendsViewController::whenLoaded(std::function<void()> work) {
  // Tests the flag and not the state: during the fade the state is already loaded while the table
  // still has no sections, and row or section updates made then would not fit it. Such work waits
  // for showLoadedTable.
  if (tableFilled_)
    work();
  else if (state_ != LoadState::failed)
    afterLoad_.push_back(std::move(work));
}

void JXFriendsViewController::applyBatch(const std::function<void()>& updates) {
  // By the time the block returns, the lists must have their final contents, because the table
  // compares its new counts with the inserts and deletes it was told about. Reloading after a
  // refusal brings the table back in line with the lists.
  auto result = tableView()->performBatchUpdates(updates);
  if (!result.ok()) {
    JXCLOG("Friends table update refused: %@", result.description());
    tableView()->reloadData();
  }
}

// ---- Sections and rows

void JXFriendsViewController::updateSectionIndexes() {
  // Numbers the sections from the top and gives -1 to an absent one; the friends section exists
  // even when it is empty. With requests and sent requests the indexes are 0, 1, 2; without
  // requests they are -1, 0, 1; with friends alone they are -1, 0, -1.
  int counter = 0;
  friendRequestsSection_ = friendRequests_.empty() ? -1 : counter++;
  friendsSection_ = counter++;
  sentRequestsSection_ = sentRequests_.empty() ? -1 : counter++;
}

// An absent section has index -1, which matches no section number of the table, as those start at
// 0. Any other unknown number gives null, which callers must check.
const Users* JXFriendsViewController::listOfSection(long section) const {
  if (section == friendRequestsSection_) return &friendRequests_;
  if (section == friendsSection_) return &friends_;
  if (section == sentRequestsSection_) return &sentRequests_;
  return nullptr;
}

long JXFriendsViewController::numberOfSectionsInTableView(TableView&) {
  if (!tableFilled_) return 0;
  // The last section is either the sent requests, directly after the friends, or the friends. With
  // all three present friendsSection_ is 1, giving 3; with friends alone it is 0, giving 1.
  return sentRequestsSection_ >= 0 ? friendsSection_ + 2 : friendsSection_ + 1;
}

long JXFriendsViewController::numberOfRowsInSection(TableView&, long section) {
  if (!tableFilled_) return 0;
  // An empty friends list still counts one row, the placeholder that cellForRowAtIndexPath builds.
  // Code that empties or first fills this list must allow for it: the row count goes from 1 to 1.
  if (section == friendsSection_) return friends_.empty() ? 1 : static_cast<long>(friends_.size());
  const Users* list = listOfSection(section);
  return list ? static_cast<long>(list->size()) : 0;
}

std::optional<std::string> JXFriendsViewController::titleForHeaderInSection(TableView&, long section) {
  if (!tableFilled_) return std::nullopt;
  if (section == friendRequestsSection_) return L("Friend Requests");
  if (section == friendsSection_) return L("Friends");
  if (section == sentRequestsSection_) return L("Sent Requests");
  return std::nullopt;
}

Ref<TableViewCell> JXFriendsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  // Must come before the list lookup, since row 0 of an empty friends list would fail the bounds
  // check below and return null.
  if (indexPath.section == friendsSection_ && friends_.empty()) {
    auto cell = std::dynamic_pointer_cast<JXStyledTableViewCell>(
        table.dequeueReusableCellWithIdentifier(kPlaceholderIdentifier));
    if (!cell) cell = TableViewCell::withStyle<JXStyledTableViewCell>(TableViewCellStyle::defaultStyle, kPlaceholderIdentifier);
    cell->textLabel().setFont(Font::italicSystemFont(14));
    cell->textLabel().setTextColor(Color::darkGray());
    cell->textLabel().setText(L("No friends added"));
    return cell;
  }
  const Users* list = listOfSection(indexPath.section);
  if (!list || indexPath.row < 0 || indexPath.row >= static_cast<long>(list->size())) return nullptr;
  const auto& user = (*list)[static_cast<size_t>(indexPath.row)];
  if (indexPath.section == friendRequestsSection_) {
    auto cell = JXFriendRequestTableViewCell::reusableCellForTableView(table);
    updateCell(*cell, indexPath, user);
    // The delegate is weak, so a cell does not keep the screen alive. Through it the cell reaches
    // acceptRequestFromUser and rejectRequestFromUser.
    cell->setDelegate(WeakRef<JXFriendRequestDelegate>(selfRef<JXFriendsViewController>()));
    return cell;
  }
  auto cell = JXUserTableViewCell::reusableCellForTableView(table);
  updateCell(*cell, indexPath, user);
  return cell;
}

// Says yes for every row; the real choice is made by editingStyleForRowAtIndexPath, which gives
// `none` to received requests and to the placeholder.
bool JXFriendsViewController::canEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }

TableViewCellEditingStyle JXFriendsViewController::editingStyleForRowAtIndexPath(TableView&,
                                                                                 const IndexPath& indexPath) {
  if (indexPath.section == friendsSection_ && !friends_.empty()) return TableViewCellEditingStyle::deleteStyle;
  if (indexPath.section == sentRequestsSection_) return TableViewCellEditingStyle::deleteStyle;
  return TableViewCellEditingStyle::none;
}

std::string JXFriendsViewController::titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&,
                                                                                       const IndexPath& indexPath) {
  if (indexPath.section == friendsSection_) return L("Remove");
  if (indexPath.section == sentRequestsSection_) return L("Cancel");
  return {};
}

void JXFriendsViewController::commitEditingStyle(TableView& table, TableViewCellEditingStyle style,
                                                 const IndexPath& indexPath) {
  if (style != TableViewCellEditingStyle::deleteStyle) return;
  // Asks for the style again so that the placeholder cannot get through: removeFriendAtIndexPath
  // indexes friends_ without a bounds check of its own, and row 0 of an empty list would be out of
  // range.
  if (editingStyleForRowAtIndexPath(table, indexPath) != TableViewCellEditingStyle::deleteStyle) return;
  if (indexPath.section == friendsSection_)
    removeFriendAtIndexPath(indexPath);
  else if (indexPath.section == sentRequestsSection_)
    cancelSentRequestAtIndexPath(indexPath);
}

// Refusing the selection makes rows respond only to their own controls and to the delete gesture.
std::optional<IndexPath> JXFriendsViewController::willSelectRowAtIndexPath(TableView&, const IndexPath&) {
  return std::nullopt;
}

// A null `user` keeps the user the cell already shows and refreshes only what depends on its
// position. Before OS version 7 that is the rounding of the first and last row; a single row gets
// both.
void JXFriendsViewController::updateCell(TableViewCell& cell, const IndexPath& indexPath,
                                         const Ref<JXCUserObject>& user) {
  auto* userCell = dynamic_cast<JXUserTableViewCell*>(&cell);
  if (!userCell) return;
  if (UIDevice::currentDevice()->OSVersion() < 7.0f) {
    const Users* list = listOfSection(indexPath.section);
    userCell->setRoundTopCorner(indexPath.row == 0);
    userCell->setRoundBottomCorner(list && indexPath.row + 1 == static_cast<long>(list->size()));
  }
  userCell->setUser(user ? user : userCell->user());
}

// Run after a removal, because a neighbour may have become the first or last row of its section.
// If row 0 of three goes, the old row 1 now needs the round top corner. Placeholder cells are
// skipped, as they show no user.
void JXFriendsViewController::updateVisibleCells() {
  for (const auto& cell : tableView()->visibleCells()) {
    if (!dynamic_cast<JXUserTableViewCell*>(cell.get())) continue;
    if (auto path = tableView()->indexPathForCell(*cell)) updateCell(*cell, *path, nullptr);
  }
}

// Searches the received requests only. For a user who is not among them the row is -1, which the
// accept and reject completions test for.
IndexPath JXFriendsViewController::indexPathForUser(const Ref<JXCUserObject>& user) const {
  return {friendRequestsSection_, positionOf(friendRequests_, user)};
}

// Expects the request to be gone from friendRequests_ already, since the emptiness of the list
// decides between deleting one row and deleting the whole section. The path must be the one from
// before the removal.
void JXFriendsViewController::removeRowAtIndexPath(const IndexPath& indexPath) {
  if (!friendRequests_.empty())
    tableView()->deleteRowsAtIndexPaths({indexPath}, TableViewRowAnimation::automatic);
  else
    tableView()->deleteSections({indexPath.section}, TableViewRowAnimation::automatic);
}

void JXFriendsViewController::setRightButtonEnabled(bool enabled) {
  if (auto item = navigationItem()->rightBarButtonItem()) item->setEnabled(enabled);
}

// ---- Actions

void JXFriendsViewController::removeFriendAtIndexPath(const IndexPath& indexPath) {
  // Holds the user and not the row, because rows can move while the service call runs; the
  // completion looks the position up again.
  auto user = friends_[static_cast<size_t>(indexPath.row)];
  setRightButtonEnabled(false);
  auto weak = weakSelf<JXFriendsViewController>();
  // The flag is shared because both blocks outlive this function. The work block writes it and the
  // completion reads it afterwards.
  auto ok = std::make_shared<bool>(false);
  JXMainNavigation::mainController()->showHUDWithText(
      L("Removing"),
      [user, ok] {
        platform::Error error;
        *ok = JXMyZelkServerConfig::sharedInstance()->removeFriendshipWithUser(user, &error);
        if (!*ok)
          showFailure("Unable to remove friend", "Zelk encountered a problem when trying to remove a friend.\n%@",
                      error);
      },
      [weak, user, ok] {
        auto self = weak.lock();
        if (!self) return;
        self->setRightButtonEnabled(true);
        if (!*ok) return;
        long row = positionOf(self->friends_, user);
        if (row < 0) return;
        self->friends_.erase(self->friends_.begin() + row);
        const long section = self->friendsSection_;
        self->applyBatch([&] {
          // When the last friend goes, the section stays and its row becomes the placeholder. The
          // count is 1 before and after, so the section is reloaded; a row delete would not add
          // up.
          if (!self->friends_.empty())
            self->tableView()->deleteRowsAtIndexPaths({{section, row}}, TableViewRowAnimation::automatic);
          else
            self->tableView()->reloadSections({section}, TableViewRowAnimation::fade);
        });
        self->updateVisibleCells();
      });
}

void JXFriendsViewController::cancelSentRequestAtIndexPath(const IndexPath& indexPath) {
  auto user = sentRequests_[static_cast<size_t>(indexPath.row)];
  setRightButtonEnabled(false);
  auto weak = weakSelf<JXFriendsViewController>();
  auto ok = std::make_shared<bool>(false);
  JXMainNavigation::mainController()->showHUDWithText(
      L("Cancelling"),
      [user, ok] {
        platform::Error error;
        *ok = JXMyZelkServerConfig::sharedInstance()->cancelFriendRequestSentToUser(user, &error);
        if (!*ok)
          showFailure("Unable to cancel friend request",
                      "Zelk encountered a problem when trying to cancel a friend request.\n\n%@", error);
      },
      [weak, user, ok] {
        auto self = weak.lock();
        if (!self) return;
        self->setRightButtonEnabled(true);
        if (!*ok) return;
        long row = positionOf(self->sentRequests_, user);
        if (row < 0) return;
        // Noted before the batch, because updateSectionIndexes sets the member to -1 once the list
        // is empty, while the delete still needs the old number.
        const long section = self->sentRequestsSection_;
        self->sentRequests_.erase(self->sentRequests_.begin() + row);
        self->applyBatch([&] {
          if (!self->sentRequests_.empty()) {
            self->tableView()->deleteRowsAtIndexPaths({{section, row}}, TableViewRowAnimation::automatic);
          } else {
            // With the last sent request the whole section goes, header included, so the indexes
            // are recomputed to make the section count drop by one as the table expects.
            self->updateSectionIndexes();
            self->tableView()->deleteSections({section}, TableViewRowAnimation::automatic);
          }
        });
        self->updateVisibleCells();
      });
}

void JXFriendsViewController::addFriend(bool fromButton) {
  // addButton_ is null until viewDidLoad has run, hence the test.
  if (!fromButton && addButton_) navigationItem()->setRightBarButtonItem(addButton_);
  auto alert = makeRef<JXAlertView>(L("Add friend"), L("Enter your friend's Zelk username or email address."),
                                    L("Cancel"), std::vector<std::string>{L("Add")});
  alert->setAlertViewStyle(AlertViewStyle::plainTextInput);
  auto weak = weakSelf<JXFriendsViewController>();
  alert->setTapHandler([weak](AlertView& shown, long index) {
    if (index == shown.cancelButtonIndex()) return;
    auto field = shown.textField();
    std::string name = field ? field->text() : std::string();
    // Cancel and an empty entry both end here without a request being sent.
    if (name.empty()) return;
    if (auto self = weak.lock()) self->sendFriendRequest(name);
  });
  alert->show();
}

void JXFriendsViewController::sendFriendRequest(const std::string& name) {
  setRightButtonEnabled(false);
  auto weak = weakSelf<JXFriendsViewController>();
  JXMainNavigation::mainController()->showHUDWithText(
      L("Adding"),
      [weak, name] {
        platform::Error error;
        if (!JXMyZelkServerConfig::sharedInstance()->sendFriendRequestToUserWithName(name, &error)) {
          showFailure("Unable to add friend", "Zelk encountered a problem when trying to add a friend.\n\n%@",
                      error);
          return;
        }
        // The prompt yields only a typed name, while the table needs user objects, so the sent
        // list is fetched again and compared with the one on screen.
        auto reloaded = JXAccountManager::sharedManager()->unconfirmedFriends();
        if (!reloaded) {
          // The request went out; without a list the table stays as it was.
          JXCLOG("Unable to reload the sent friend requests");
          return;
        }
        runOnMainQueueAsync([weak, list = std::move(*reloaded)] {
          auto self = weak.lock();
          if (!self) return;
          // The work may wait in afterLoad_, which this controller owns, so it captures the weak
          // reference again; a strong one would make the controller hold itself.
          self->whenLoaded([weak, list] {
            if (auto self = weak.lock()) self->applyReloadedSentRequests(list);
          });
        });
      },
      [weak] {
        if (auto self = weak.lock()) self->setRightButtonEnabled(true);
      });
}

// Works out the difference between the shown and the fetched list and picks the smallest table
// update that describes it. The comparison has to finish before sentRequests_ is replaced, as both
// directions need the old contents.
void JXFriendsViewController::applyReloadedSentRequests(const Users& reloaded) {
  const bool hadEntries = !sentRequests_.empty();
  std::vector<long> newRows;
  for (size_t i = 0; i < reloaded.size(); ++i)
    if (positionOf(sentRequests_, reloaded[i]) < 0) newRows.push_back(static_cast<long>(i));
  bool gone = false;
  for (const auto& user : sentRequests_) gone = gone || positionOf(reloaded, user) < 0;
  sentRequests_ = reloaded;
  updateSectionIndexes();
  if (gone) {
    // Entries left the list elsewhere as well: no batch can describe that
    // exactly from here, so the table reads everything again.
    tableView()->reloadData();
  } else if (!reloaded.empty() && !newRows.empty()) {
    applyBatch([&] {
      if (hadEntries) {
        std::vector<IndexPath> paths;
        // Inserted rows are named by their place in the new list, which is how a batch counts
        // inserts. Going from A, B to A, C, B gives newRows = {1}.
        for (long row : newRows) paths.push_back({sentRequestsSection_, row});
        tableView()->insertRowsAtIndexPaths(paths, TableViewRowAnimation::automatic);
      } else {
        // With no entries before, the section itself is new; inserting it brings its rows along,
        // so none are listed separately.
        tableView()->insertSections({sentRequestsSection_}, TableViewRowAnimation::automatic);
      }
    });
  }
  if (newRows.empty()) return;
  auto weak = weakSelf<JXFriendsViewController>();
  const IndexPath first{sentRequestsSection_, newRows.front()};
  // Even with a delay of 0 the scroll runs in a later turn of the main queue, after this update.
  // By then the section may have moved or vanished, in which case the noted path is dropped.
  runAfterDelay(0, platform::DispatchQueue::main(), [weak, first] {
    auto self = weak.lock();
    if (!self || first.section != self->sentRequestsSection_) return;
    self->tableView()->scrollToRowAtIndexPath(first, TableViewScrollPosition::middle, true);
  });
}

// On success the user moves from the requests to the friends in a single batch. If the only
// request is accepted and sorts second among three friends, section 0 is deleted, friendsSection_
// goes from 1 to 0, and the new row is inserted at section 0, row 1.
void JXFriendsViewController::acceptRequestFromUser(const Ref<JXCUserObject>& user) {
  auto weak = weakSelf<JXFriendsViewController>();
  const IndexPath noted = indexPathForUser(user);
  auto ok = std::make_shared<bool>(false);
  JXMainNavigation::mainController()->showHUDWithText(
      L("Accepting"),
      [user, ok] {
        platform::Error error;
        *ok = JXMyZelkServerConfig::sharedInstance()->acceptFriendRequestFromUser(user, &error);
        if (!*ok)
          showFailure("Unable to accept request",
                      "This friend request couldn't be accepted. Please try again later.\n\n%@", error);
      },
      [weak, user, noted, ok] {
        auto self = weak.lock();
        // The row was noted before the service call. The table is edited only if the same user
        // still sits there, so a list that changed meanwhile cannot lose the wrong entry.
        if (!self || !*ok || noted.row < 0 || positionOf(self->friendRequests_, user) != noted.row) return;
        const long oldFriendsSection = self->friendsSection_;
        self->applyBatch([&] {
          self->friendRequests_.erase(self->friendRequests_.begin() + noted.row);
          self->friends_.push_back(user);
          // Sorting after the append decides the new friend's row, which is why positionOf is
          // asked for it below.
          std::stable_sort(self->friends_.begin(), self->friends_.end(), JXAccountManager::userTitleLess);
          if (!self->friendRequests_.empty())
            self->removeRowAtIndexPath(noted);
          else
            self->tableView()->deleteSections({noted.section}, TableViewRowAnimation::fade);
          // Comes after the delete, which uses the old section number, and before the insert,
          // which needs the new one.
          self->updateSectionIndexes();
          // A size of 1 means the friends list was empty and showed the placeholder, so its single
          // row is replaced by a reload and not joined by a second one.
          if (self->friends_.size() == 1)
            // Reloads name the section as it was before the batch.
            self->tableView()->reloadSections({oldFriendsSection}, TableViewRowAnimation::fade);
          else
            self->tableView()->insertRowsAtIndexPaths({{self->friendsSection_, positionOf(self->friends_, user)}},
                                                      TableViewRowAnimation::automatic);
        });
        self->updateVisibleCells();
        platform::NotificationCenter::defaultCenter().post(JXCFriendRequestsDidUpdate, nullptr);
      });
}

// Follows the same path as accepting, but the user joins no other list, so only the request's row
// or section is removed.
void JXFriendsViewController::rejectRequestFromUser(const Ref<JXCUserObject>& user) {
  auto weak = weakSelf<JXFriendsViewController>();
  const IndexPath noted = indexPathForUser(user);
  auto ok = std::make_shared<bool>(false);
  JXMainNavigation::mainController()->showHUDWithText(
      L("Rejecting"),
      [user, ok] {
        platform::Error error;
        *ok = JXMyZelkServerConfig::sharedInstance()->rejectFriendRequestFromUser(user, &error);
        if (!*ok)
          showFailure("Unable to reject request",
                      "This friend request couldn't be rejected. Please try again later.\n\n%@", error);
      },
      [weak, user, noted, ok] {
        auto self = weak.lock();
        if (!self || !*ok || noted.row < 0 || positionOf(self->friendRequests_, user) != noted.row) return;
        self->applyBatch([&] {
          self->friendRequests_.erase(self->friendRequests_.begin() + noted.row);
          // After the last request friendRequestsSection_ is -1, yet the delete still works
          // because `noted` carries the section number from before the batch.
          self->updateSectionIndexes();
          self->removeRowAtIndexPath(noted);
        });
        for (const auto& cell : self->tableView()->visibleCells()) {
          if (!dynamic_cast<JXFriendRequestTableViewCell*>(cell.get())) continue;
          if (auto path = self->tableView()->indexPathForCell(*cell)) self->updateCell(*cell, *path, nullptr);
        }
        platform::NotificationCenter::defaultCenter().post(JXCFriendRequestsDidUpdate, nullptr);
      });
}
