/*
 * Keeps a sorted copy of the manager's other players and feeds the table and the popover size from
 * it. A change notice rebuilds the copy on the posting thread, then queues a table reload on the
 * main queue, so the copy sits behind playersMutex_ and readers take a snapshot through
 * otherPlayers(). The factory fills the copy once before the screen is shown. Selection and
 * closing both go through dismiss(), which takes the picker away before the delegate hears of it.
 */
#include "ui/remote/JXPlayerSelectionViewController.h"

#include <algorithm>

#include "core/JXCDispatch.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/core/DeviceTraits.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerConnection.h"
#include "ui/kit/JXStyledTableSections.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/kit/UIViewControllerAdditions.h"
#include "ui/remote/JXDirectionalPadView.h"

using namespace platform::ui;

namespace {

bool isTablet() { return DeviceTraits::current().tablet; }

}  // namespace

Ref<JXPlayerSelectionViewController> JXPlayerSelectionViewController::withPlayerManager(
    const Ref<JXCPlayerManager>& manager) {
  auto c = makeRef<JXPlayerSelectionViewController>();
  c->setTitle(platform::localizedString("Choose a Player"));
  c->playerManager_ = manager;
  c->updateOtherPlayers();
  return c;
}

// Returns a copy so that the caller can walk the list without holding the lock; two calls in a row
// may differ if a notice arrives between them.
std::vector<Ref<JXCPlayer>> JXPlayerSelectionViewController::otherPlayers() const {
  std::lock_guard lock(playersMutex_);
  return otherPlayers_;
}

// Fetching and sorting happen outside the lock, which covers only the final move. The sort
// compares bytes, so "TV" comes before "attic"; nameless players count as "" and come first, and
// equal names keep the manager's order. Without a manager the list is empty.
void JXPlayerSelectionViewController::updateOtherPlayers() {
  auto players = playerManager_ ? playerManager_->otherPlayers() : std::vector<Ref<JXCPlayer>>{};
  std::stable_sort(players.begin(), players.end(), [](const Ref<JXCPlayer>& a, const Ref<JXCPlayer>& b) {
    return a->friendlyName().value_or("") < b->friendlyName().value_or("");
  });
  std::lock_guard lock(playersMutex_);
  otherPlayers_ = std::move(players);
}

// Section 0 ignores the row; any other section indexes the sorted list. The bounds check matters
// because the list can shrink before the table reloads: row 2 with two players left gives null.
Ref<JXCPlayer> JXPlayerSelectionViewController::playerForIndexPath(const IndexPath& p) const {
  if (p.section == 0) return playerManager_ ? playerManager_->localPlayer() : nullptr;
  auto players = otherPlayers();
  return p.row >= 0 && p.row < long(players.size()) ? players[size_t(p.row)] : nullptr;
}

// Reads tableView_ directly, so asking for the size does not load the view; before loading, or
// with no row height set, h is 44. No others gives 44 + 20 = 64; two others give 44 + 40 + 2 x 54
// = 192.
Size JXPlayerSelectionViewController::contentSizeForViewInPopover() const {
  auto& table = tableView_;
  double h = table && table->rowHeight() > 0 ? table->rowHeight() : 44;
  size_t n = otherPlayers().size();
  return {320, n == 0 ? h + 20 : h + 20 + 20 + double(n) * kOtherRowHeight};
}

Ref<TableView> JXPlayerSelectionViewController::tableView() {
  view();
  return tableView_;
}

void JXPlayerSelectionViewController::loadView() {
  auto traits = DeviceTraits::current();
  tableView_ = View::make<TableView>(Rect::make(0, 0, traits.screenSize.width, traits.screenSize.height),
                                     TableViewStyle::plain);
  tableView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  JXStyledTableSections::styleTable(*tableView_);
  tableView_->setDataSource(selfRef<JXPlayerSelectionViewController>());
  tableView_->setDelegate(selfRef<JXPlayerSelectionViewController>());
  setView(tableView_);
}

void JXPlayerSelectionViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Weak, because the button kept by this controller's navigation item would otherwise keep the
  // controller alive in turn.
  WeakRef<JXPlayerSelectionViewController> weak = selfRef<JXPlayerSelectionViewController>();
  auto close = [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->dismissView();
  };
  auto& item = navigationItem();
  if (!item->leftBarButtonItem() && !isTablet())
    item->setLeftBarButtonItem(
        BarButtonItem::withImage(UIImage::imageForCurrentOSNamed("X"), BarButtonItemStyle::plain, close));
  // Catches a left item that was put there beforehand without an action, on a phone or a tablet;
  // one with its own action is left alone.
  if (auto left = item->leftBarButtonItem(); left && !left->action()) left->setAction(close);
  if (DeviceTraits::current().systemVersion >= 7.0 && isTablet()) tableView_->setBackgroundView(nullptr);
}

void JXPlayerSelectionViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  startObservingPlayers();
}

void JXPlayerSelectionViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  stopObservingPlayers();
}

unsigned JXPlayerSelectionViewController::supportedInterfaceOrientations() const {
  return isTablet() ? kOrientationMaskAll : kOrientationMaskAllButUpsideDown;
}

bool JXPlayerSelectionViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
  return isTablet() || o != InterfaceOrientation::portraitUpsideDown;
}

void JXPlayerSelectionViewController::startObservingPlayers() {
  WeakRef<JXPlayerSelectionViewController> weak = selfRef<JXPlayerSelectionViewController>();
  playersObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      JXCPlayerManagerPlayersDidChange, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->playerManagerPlayersDidChange();
      });
}

void JXPlayerSelectionViewController::stopObservingPlayers() { playersObserver_ = {}; }

void JXPlayerSelectionViewController::playerManagerPlayersDidChange() {
  updateOtherPlayers();  // on the posting thread
  // The list is new at once, but the table only when the main queue gets to it, so the table
  // callbacks can meet a list that has moved on. The weak reference lets the screen go away in
  // between.
  WeakRef<JXPlayerSelectionViewController> weak = selfRef<JXPlayerSelectionViewController>();
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self || !self->tableView_) return;
    self->tableView_->reloadData();
    self->contentSizeChanged();
  });
}

long JXPlayerSelectionViewController::numberOfSectionsInTableView(TableView&) {
  return otherPlayers().empty() ? 1 : 2;
}

long JXPlayerSelectionViewController::numberOfRowsInSection(TableView&, long section) {
  return section == 0 ? 1 : long(otherPlayers().size());
}

std::optional<double> JXPlayerSelectionViewController::heightForRowAtIndexPath(TableView&, const IndexPath& p) {
  return p.section == 0 ? kLocalRowHeight : kOtherRowHeight;
}

Ref<TableViewCell> JXPlayerSelectionViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& p) {
  auto style = p.section == 0 ? TableViewCellStyle::defaultStyle : TableViewCellStyle::subtitle;
  auto cell = JXStyledTableViewCell::reusableCellForTableView(table, style);
  auto player = playerForIndexPath(p);
  // Happens when the list has shrunk, or without a manager; past this point playerManager_ is set,
  // because without one no section yields a player.
  if (!player) return cell;
  cell->textLabel().setText(player->friendlyName().value_or(""));
  // The default style used in section 0 has no detail label, hence the null check.
  if (auto* detail = cell->detailTextLabel()) detail->setText(player->clientName().value_or(""));
  auto active = playerManager_->activePlayer();
  // Set either way, since a reused cell may still carry the checkmark of another row.
  cell->setAccessoryType(active == player ? TableViewCellAccessoryType::checkmark : TableViewCellAccessoryType::none);
  registerRemoteImages();
  auto connection = player->activeConnection();
  // The local player is tested first, so it keeps its own icon whatever its connection; another
  // player with no active connection gets the last icon.
  const char* icon = player == Ref<JXCPlayer>(playerManager_->localPlayer()) ? "PlayerIconLocal"
                     // The cast connection, by its class name.
                     : connection && connection->className() == "JXCCastPlayerConnection" ? "PlayerIconCast"
                                                                                           : "PlayerIconZelk";
  cell->imageView().setImage(UIImage::imageNamed(icon));
  if (DeviceTraits::current().systemVersion >= 7.0 && DeviceTraits::current().tablet)
    cell->setDefaultBackgroundColor(UIColor::zelkDarkColorWithAlpha(0.25f));
  return cell;
}

void JXPlayerSelectionViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& p) {
  table.deselectRowAtIndexPath(p, true);
  WeakRef<JXPlayerSelectionViewController> weak = selfRef<JXPlayerSelectionViewController>();
  dismiss([weak, p] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate_.lock()) d->playerSelectionViewControllerDidSelectPlayer(*self, self->playerForIndexPath(p));
  });
}

void JXPlayerSelectionViewController::dismissView() {
  WeakRef<JXPlayerSelectionViewController> weak = selfRef<JXPlayerSelectionViewController>();
  dismiss([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate_.lock()) d->playerSelectionViewControllerDidCancelSelection(*self);
  });
}

void JXPlayerSelectionViewController::dismiss(std::function<void()> then) {
  if (!isTablet()) {
    dismissViewController(true, std::move(then));
    return;
  }
  UIViewController::dismissPopover(*this);
  if (then) then();
}
