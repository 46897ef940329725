/*
 * Gives a table screen its row of bar buttons, a background refresh with a spinner, and one
 * popover at a time; a second class runs a table inside a plain view controller. The buttons are
 * built when the screen appears and after a rotation, and dropped when it disappears, so their
 * references can be null in between. A refresh goes from the main queue through two fades to a
 * background queue and back. mutex_ guards the button, count and popover fields and is held
 * briefly, while navigationItemLock_ and refreshButtonLock_ span a whole rebuild or state change.
 */
#include "ui/kit/JXTableViewController.h"

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXPopoverContainers.h"
#include "core/JXCDispatch.h"
#include "core/UIDevice.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/core/MainThread.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXTextFieldTableCell.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;

namespace {
// Length of one fade. setRefreshing runs two in a row, so its completion comes after 0.6 in all.
constexpr double kRefreshFade = 0.3;
bool handheld() { return UIDevice::currentDevice()->handheld(); }
bool sevenOrLater() { return UIDevice::currentDevice()->OSVersion() >= 7.0f; }
}  // namespace

JXTableViewController::JXTableViewController(TableViewStyle style) : TableViewController(style) {}

JXTableViewController::~JXTableViewController() = default;

// Used both to place each button and to size the container, so the two stay in step: three buttons
// on a handheld take 96.
double JXTableViewController::actionButtonWidth() const { return handheld() ? 32 : 40; }

// This and the getters below copy the reference under the lock, so the caller's object stays alive
// even if a rebuild replaces the field right after.
Ref<View> JXTableViewController::actionView() const {
  std::lock_guard lock(mutex_);
  return actionView_;
}

int JXTableViewController::actionCount() const {
  std::lock_guard lock(mutex_);
  return actionCount_;
}

Ref<Button> JXTableViewController::refreshButton() const {
  std::lock_guard lock(mutex_);
  return refreshButton_;
}

Ref<ActivityIndicatorView> JXTableViewController::activityIndicator() const {
  std::lock_guard lock(mutex_);
  return activityIndicator_;
}

Ref<JXPopoverController> JXTableViewController::presentedPopoverController() const {
  std::lock_guard lock(mutex_);
  return presentedPopover_;
}

// Builds the whole button row anew: a fresh container, the refresh button first if the screen can
// refresh, then the screen's own actions.
void JXTableViewController::updateActionButtons() {
  std::lock_guard itemLock(navigationItemLock_);
  // The container is stored before any button is made, because addButtonForAction finds it through
  // actionView_. mutex_ is released after the reset, since addButtonForAction and actionCount lock
  // it themselves.
  auto container = View::make(Rect{});
  {
    std::lock_guard lock(mutex_);
    actionView_ = container;
    actionCount_ = 0;
    refreshButton_.reset();
    activityIndicator_.reset();
  }
  bool canRefresh = canRefreshContent();
  if (canRefresh) {
    // Weak: the button lives in this screen's bar.
    WeakRef<JXTableViewController> weak = weakSelf<JXTableViewController>();
    auto action = JXButtonAction::actionWithImage(UIImage::imageForCurrentOSNamed("ButtonBarRefresh.png"),
                                                  [weak](Button&) {
                                                    if (auto self = weak.lock()) self->refresh();
                                                  });
    auto button = addButtonForAction(action);
    auto spinner = ActivityIndicatorView::withStyle(ActivityIndicatorStyle::white);
    Point c = button->center();
    // The spinner takes the button's original centre; the button is then raised by one point.
    spinner->setCenter(c);
    container->addSubview(spinner);
    button->setCenter({c.x, c.y - 1});
    // A rebuild can fall in the middle of a refresh, for example on rotation. The new pair then
    // starts in the refreshing state, so that the later setRefreshing(false) has a running spinner
    // to fade out.
    if (refreshing_.load()) {
      button->setHidden(true);
      spinner->startAnimating();
    }
    std::lock_guard lock(mutex_);
    refreshButton_ = button;
    activityIndicator_ = spinner;
  }
  for (auto& action : buttonActionsForView()) addButtonForAction(action);
  // The count includes the refresh button, as it too went through addButtonForAction.
  int count = actionCount();
  container->setFrame(Rect::make(0, 0, actionButtonWidth() * count, 44));
  if (count == 0 && !canRefresh) return;
  auto item = BarButtonItem::withCustomView(container);
  if (sevenOrLater())
    navigationItem()->setRightBarButtonItems({BarButtonItem::fixedSpace(-12), item});
  else
    navigationItem()->setRightBarButtonItem(item);
}

// Places the button after those already added: with width 32, the third one has n = 2 and starts
// at 64. The count goes up only after the position is taken from it, so buttons line up in the
// order of the calls.
Ref<JXActionButton> JXTableViewController::addButtonForAction(const Ref<JXButtonAction>& action) {
  auto button = JXActionButton::buttonWithAction(action);
  Ref<View> container;
  int n;
  {
    std::lock_guard lock(mutex_);
    container = actionView_;
    n = actionCount_;
  }
  double w = actionButtonWidth();
  // A handheld in landscape gets a lower button, 16 high and 14 down, instead of the full 44. This
  // is why a rotation rebuilds the row.
  if (handheld() && isLandscape(interfaceOrientation()))
    button->setFrame(Rect::make(n * w, 14, w, 16));
  else
    button->setFrame(Rect::make(n * w, 0, w, 44));
  if (container) container->addSubview(button);
  std::lock_guard lock(mutex_);
  ++actionCount_;
  return button;
}

// Runs refreshContent on a background queue once the spinner has faded in, then returns to the
// main queue to switch the spinner off. Past the first step only weak references are held between
// stages, so a pending refresh does not keep a closed screen alive.
void JXTableViewController::refresh() {
  // A quick way out only; two calls can both pass it before the main queue runs. setRefreshing
  // then drops the second without calling its completion, so the content is not loaded twice.
  if (refreshing_.load()) return;
  auto self = selfRef<JXTableViewController>();
  runOnMainQueueAsync([self] {
    WeakRef<JXTableViewController> weak = self;
    self->setRefreshing(true, [weak] {
      runInBackgroundAsync([weak] {
        // The strong reference holds the screen for the length of refreshContent.
        if (auto screen = weak.lock()) {
          screen->refreshContent();
          // The last owner may have let go meanwhile: the screen ends on main.
          runOnMainQueueAsync([keep = std::move(screen)]() mutable { keep.reset(); });
        }
        runOnMainQueueAsync([weak] {
          // The release queued above may have ended the screen, in which case there is nothing
          // left to update.
          auto screen = weak.lock();
          if (!screen) return;
          screen->setRefreshing(false);
          // From 7.0 on, a bar with a prompt gets its table scrolled by 30: an offset of -94
          // becomes -64.
          if (sevenOrLater() && !screen->navigationItem()->prompt().empty()) {
            auto table = screen->tableView();
            Point offset = table->contentOffset();
            table->setContentOffset({offset.x, offset.y + 30}, true);
          }
        });
      });
    });
  });
}

// Swaps button and spinner in two fades, then calls the completion. If the state is already the
// requested one, nothing happens and the completion is not called, so callers must not count on
// it.
void JXTableViewController::setRefreshing(bool on, Completion completion) {
  auto button = refreshButton();
  std::lock_guard lock(refreshButtonLock_);
  if (refreshing_.load() == on) return;
  refreshing_.store(on);
  auto spinner = activityIndicator();
  // The first step fades out what shows; the second fades in the other.
  Ref<View> out = on ? Ref<View>(button) : Ref<View>(spinner);
  Ref<View> in = on ? Ref<View>(spinner) : Ref<View>(button);
  // Button and spinner are null on a screen without a refresh button. The checks inside let the
  // steps run on regardless, so the completion still gets its turn.
  View::animate(
      kRefreshFade, [out] { if (out) out->setAlpha(0); },
      [on, out, in, button, spinner, completion = std::move(completion)](bool) {
        if (out) out->setHidden(true);
        if (in) {
          // Made transparent before it is unhidden, so it does not flash up ahead of the second
          // fade.
          in->setAlpha(0);
          in->setHidden(false);
        }
        if (spinner) {
          if (on)
            spinner->startAnimating();
          else
            spinner->stopAnimating();
        }
        View::animate(
            kRefreshFade, [in] { if (in) in->setAlpha(1); },
            [completion](bool) {
              if (completion) completion();
            });
      });
}

// Makes the popover and stores it without showing it. On a handheld the controller goes up as a
// sheet and no popover is stored.
void JXTableViewController::preparePopoverForViewController(const Ref<ViewController>& controller,
                                                            const std::string& identifier) {
  if (handheld()) {
    JXMainNavigation::mainController()->presentNavigationSheetForViewController(controller);
    return;
  }
  auto old = presentedPopoverController();
  bool hadPopover = old != nullptr;
  std::string oldIdentifier = hadPopover ? old->identifier() : std::string();
  dismissPresentedPopover();
  // Asking again with the identifier of the open popover only closes it, so the same button opens
  // and closes. With another identifier the old popover is closed and a new one made.
  if (hadPopover && oldIdentifier == identifier) return;
  Ref<ViewController> content = controller;
  // Content that is not already a navigation controller is wrapped in one.
  if (!std::dynamic_pointer_cast<NavigationController>(controller)) {
    auto nav = JXDismissableKeyboardNavigationController::withRootViewController(controller);
    nav->navigationBar()->setBackgroundImage(nullptr, 0);
    content = nav;
  }
  auto popover = JXPopoverController::withContentViewController(content, identifier);
  // The screen holds the popover and the popover holds this handler, so a strong reference would
  // form a cycle.
  WeakRef<JXTableViewController> weak = weakSelf<JXTableViewController>();
  popover->didDismissPopover = [weak](PopoverController& p) {
    if (auto self = weak.lock()) self->popoverControllerDidDismissPopover(p);
  };
  std::lock_guard lock(mutex_);
  presentedPopover_ = popover;
}

void JXTableViewController::presentPopoverForViewController(const Ref<ViewController>& controller, Rect rect,
                                                            View& view, const std::string& identifier) {
  preparePopoverForViewController(controller, identifier);
  // Nothing is stored after a handheld sheet or after a second request that closed the popover, so
  // there is nothing to show then.
  if (auto popover = presentedPopoverController()) popover->presentPopoverFromRect(rect, view, kPopoverArrowAny, true);
}

void JXTableViewController::presentPopoverForViewController(const Ref<ViewController>& controller, View& view,
                                                            const std::string& identifier) {
  presentPopoverForViewController(controller, view.bounds().insetBy(10, 10), view, identifier);
}

void JXTableViewController::presentPopoverForViewController(const Ref<ViewController>& controller, Point point,
                                                            View& view, const std::string& identifier) {
  // A point becomes a rectangle of 1 by 1, since the popover is anchored to a rectangle.
  presentPopoverForViewController(controller, Rect::make(point.x, point.y, 1, 1), view, identifier);
}

void JXTableViewController::dismissPresentedPopover() {
  if (handheld()) {
    dismissViewController(true);
    return;
  }
  // The reference is taken out under the lock and dismissed after it is released, because the
  // dismissal handler locks mutex_ as well.
  Ref<JXPopoverController> popover;
  {
    std::lock_guard lock(mutex_);
    popover = std::move(presentedPopover_);
    presentedPopover_.reset();
  }
  if (popover) popover->dismissPopoverAnimated(true);
}

void JXTableViewController::popoverControllerDidDismissPopover(PopoverController& popover) {
  std::lock_guard lock(mutex_);
  // The comparison keeps a late notice from an old popover from clearing the one that has replaced
  // it.
  if (presentedPopover_.get() == &popover) presentedPopover_.reset();
}

void JXTableViewController::showActionSheet(JXActionSheet& sheet, View* view) {
  // Without a view the sheet gets an empty rectangle.
  Rect rect = view ? view->bounds().insetBy(10, 10) : Rect{};
  UIViewControllerActionSheet::showActionSheet(*this, sheet, rect, view);
}

void JXTableViewController::viewWillAppear(bool animated) {
  TableViewController::viewWillAppear(animated);
  updateActionButtons();
}

void JXTableViewController::viewDidDisappear(bool animated) {
  auto item = navigationItem()->rightBarButtonItems();
  auto container = actionView();
  for (auto& i : item)
    if (container && i->customView() == container) {
      navigationItem()->setRightBarButtonItems({});
      break;
    }
  {
    std::lock_guard lock(mutex_);
    actionView_.reset();
    refreshButton_.reset();
    activityIndicator_.reset();
    actionCount_ = 0;
  }
  TableViewController::viewDidDisappear(animated);
}

void JXTableViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  TableViewController::didRotateFromInterfaceOrientation(from);
  updateActionButtons();
}

void JXTableViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  // Selecting a text field row moves the keyboard focus into it. A null cell or one of another
  // type fails the cast and is ignored.
  if (auto cell = std::dynamic_pointer_cast<JXTextFieldTableCell>(table.cellForRowAtIndexPath(indexPath)))
    cell->textField()->becomeFirstResponder();
}

// The table screen that owns its table beside other views.

JXViewControllerWithTableView::JXViewControllerWithTableView(TableViewStyle style) : style_(style) {}

JXViewControllerWithTableView::~JXViewControllerWithTableView() {
  // The table may outlive the screen if someone else holds it, so it is detached here.
  if (tableView_) {
    tableView_->setDataSource({});
    tableView_->setDelegate({});
  }
}

// Makes the screen the table's data source and delegate, but keeps either one that is already set.
// It needs a shared owner and an existing table, and does nothing without them; viewDidLoad and
// each appearance both call it.
void JXViewControllerWithTableView::connect() {
  auto self = std::dynamic_pointer_cast<JXViewControllerWithTableView>(weak_from_this().lock());
  if (!self || !tableView_) return;
  if (!tableView_->dataSource()) tableView_->setDataSource(WeakRef<TableViewDataSource>(self));
  if (!tableView_->delegate()) tableView_->setDelegate(WeakRef<TableViewDelegate>(self));
}

void JXViewControllerWithTableView::viewDidLoad() {
  ViewController::viewDidLoad();
  Rect f = view()->frame();
  // The table starts at 0, 0 because it is placed in the view's own coordinates, not those of the
  // view's parent.
  tableView_ = View::make<TableView>(Rect::make(0, 0, f.width(), f.height()), style_);
  connect();
  tableView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  view()->addSubview(tableView_);
}

void JXViewControllerWithTableView::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  connect();
  if (!tableView_) return;
  tableView_->reloadData();
  if (clearsSelection_)
    if (auto selected = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPath(*selected, false);
}

void JXViewControllerWithTableView::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  if (tableView_) tableView_->flashScrollIndicators();
}

void JXViewControllerWithTableView::setEditing(bool editing, bool animated) {
  ViewController::setEditing(editing, animated);
  if (tableView_) tableView_->setEditing(editing, animated);
}

// A subclass has to supply rows and cells. Zero rows after the report leaves the table empty.
long JXViewControllerWithTableView::numberOfRowsInSection(TableView&, long) {
  reportViolation("Override me");
  return 0;
}

Ref<TableViewCell> JXViewControllerWithTableView::cellForRowAtIndexPath(TableView&, const IndexPath&) {
  reportViolation("Override me");
  return nullptr;
}
