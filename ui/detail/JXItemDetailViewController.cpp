/*
 * Runs the item detail screen: it stacks faint background art, a scroll view and the header view,
 * fills the toolbar with what the action item supports, and presents or dismisses popovers and
 * sheets. init makes the buttons once; updateToolbarButtons then only chooses among them, on
 * appearance and after a popover closes. loadView has to come before viewDidLoad, which puts its
 * subviews into the views made there. The header's column decides the scrollable height, so it is
 * measured again after loading, appearing and rotating. Callbacks made here hold the controller
 * weakly and do nothing once it is gone.
 */
#include "ui/detail/JXItemDetailViewController.h"

#include <algorithm>

#include "ui/kit/JXPopoverContainers.h"
#include "ui/kit/JXScreenServices.h"
#include "content/JXContentManager.h"
#include "content/JXDeviceServer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/controller/TableViewController.h"
#include "platform/ui/controls/NavigationBar.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/core/DeviceTraits.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "servers/JXAccountManager.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"
#include "sync/JXCSyncManager.h"
#include "ui/detail/JXDetailImages.h"
#include "ui/detail/JXItemDetailView.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

bool detailOnPhone() { return UIDevice::currentDevice()->handheld(); }
// Gates the white tints and the inset calculation in viewWillAppear; 7.0 itself passes.
bool systemSeven() { return UIDevice::currentDevice()->OSVersion() >= 7.0f; }

}  // namespace

// One spacer serves all detail screens. It is allocated on the first call and deliberately never
// freed, so no destructor runs for it at exit. The same item stands at both ends of a toolbar.
const Ref<BarButtonItem>& JXItemDetailViewController::flexibleSpace() {
  static auto* item = new Ref<BarButtonItem>(BarButtonItem::flexibleSpace());
  return *item;
}

// The first call settles the width for the whole process: 20 on a phone, 40 otherwise. Since the
// one item is repeated between the buttons, changing it would move the gaps on every detail
// screen.
const Ref<BarButtonItem>& JXItemDetailViewController::fixedSpace() {
  // The device is known once the first screen is made; the width follows it.
  static auto* item = new Ref<BarButtonItem>(BarButtonItem::fixedSpace(detailOnPhone() ? 20 : 40));
  return *item;
}

// Creation takes two steps because init calls selfRef to build weak callbacks, which needs a
// controller already owned by a Ref; the constructor would be too early.
Ref<JXItemDetailViewController> JXItemDetailViewController::withItem(const Ref<JXCBaseObject>& item,
                                                                     const Ref<JXCBaseObject>& actionItem) {
  auto c = makeRef<JXItemDetailViewController>();
  c->init(item, actionItem);
  return c;
}

JXItemDetailViewController::JXItemDetailViewController() = default;

JXItemDetailViewController::~JXItemDetailViewController() {
  // A null item, or one without a title, is logged with an empty title.
  JXCLog::logMessageFromFile("ios/Classes/JXItemDetailViewController", __LINE__,
                             "JXItemDetailViewController::~JXItemDetailViewController",
                             "[%@] Whacking detail view (%@)", description(),
                             item_ ? item_->title().value_or("") : std::string());
}

// The action is a member function pointer, so one helper serves buttons with different handlers.
// osVariant only selects which image lookup is used.
Ref<BarButtonItem> JXItemDetailViewController::imageButton(const char* image, bool osVariant,
                                                           void (JXItemDetailViewController::*action)()) {
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  return BarButtonItem::withImage(osVariant ? UIImage::imageForCurrentOSNamed(image) : UIImage::imageNamed(image),
                                  BarButtonItemStyle::plain, [weak, action](BarButtonItem&) {
                                    // The locked reference lasts until the action returns, so an
                                    // action that leads to the screen being released cannot
                                    // destroy the controller in the middle of its own call.
                                    if (auto self = weak.lock()) ((*self).*action)();
                                  });
}

Ref<BarButtonItem> JXItemDetailViewController::systemButton(BarButtonSystemItem system,
                                                            void (JXItemDetailViewController::*action)()) {
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  return BarButtonItem::withSystemItem(system, [weak, action](BarButtonItem&) {
    if (auto self = weak.lock()) ((*self).*action)();
  });
}

void JXItemDetailViewController::init(const Ref<JXCBaseObject>& item, const Ref<JXCBaseObject>& actionItem) {
  // Stays ahead of the button creation below, which looks images up by name.
  registerDetailImages();
  item_ = item;
  actionItem_ = actionItem;
  // Called only to create the shared spacers now; the results are dropped.
  flexibleSpace();
  fixedSpace();
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  // This button sits in the navigation bar, not the toolbar, so setToolbarEnabled does not reach
  // it. It has no image until updateToolbarButtons picks one from the sync state.
  downloadButton_ = Button::withType(ButtonType::custom, Rect::make(0, 0, 32, 44));
  downloadButton_->setAccessibilityLabel("Sync");
  downloadButton_->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
    if (auto self = weak.lock()) self->downloadButtonAction();
  });
  navigationItem()->setRightBarButtonItem(BarButtonItem::withCustomView(downloadButton_));

  // None of these buttons is visible yet. The members keep them alive while they are out of the
  // toolbar, and toolbarButtonNames later recognises them by identity.
  playButton_ = imageButton("PlaySymbol.png", true, &JXItemDetailViewController::playButtonAction);
  queueButton_ = systemButton(BarButtonSystemItem::add, &JXItemDetailViewController::queueButtonAction);
  recommendButton_ = imageButton("RecommendSymbol.png", true, &JXItemDetailViewController::recommendButtonAction);
  shareButton_ = systemButton(BarButtonSystemItem::action, &JXItemDetailViewController::shareButtonAction);
  rateButton_ = imageButton("RateSymbol.png", false, &JXItemDetailViewController::rateButtonAction);
  markUnwatchedButton_ =
      imageButton("MarkUnwatchedSymbol.png", false, &JXItemDetailViewController::markUnwatchedButtonAction);
  markWatchedButton_ = imageButton("MarkWatchedSymbol.png", false, &JXItemDetailViewController::markWatchedButtonAction);
  deleteButton_ = systemButton(BarButtonSystemItem::trash, &JXItemDetailViewController::deleteButtonAction);
  moreButton_ = imageButton("ButtonBarMore.png", false, &JXItemDetailViewController::moreButtonAction);
  if (systemSeven()) deleteButton_->setTintColor(Color::whiteColor());
  // The system items keep their kind; the toolkit has no glyphs for them.
  shareButton_->setImage(UIImage::imageNamed("DetailActionSymbol.png"));
  deleteButton_->setImage(UIImage::imageNamed("DetailTrashSymbol.png"));
}

void JXItemDetailViewController::loadView() {
  // The outer views: the root, the content view filling it, the scroll view.
  const Size screen = DeviceTraits::current().screenSize;
  auto root = View::make<View>(Rect::make(0, 0, screen.width, screen.height));
  root->setBackgroundColor(Color::black());
  // The content lifted for the rating panel stays below the bar.
  root->setClipsToBounds(true);
  // Starts at the root's bounds, as the scroll view does at this view's bounds; the flexible masks
  // then keep both filling their parent when the root is resized.
  mainView_ = View::make<View>(root->bounds());
  mainView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  scrollView_ = View::make<ScrollView>(mainView_->bounds());
  scrollView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  scrollView_->setBackgroundColor(Color::clear());
  scrollView_->setOpaque(false);
  // Lets a header shorter than the screen still bounce when dragged.
  scrollView_->setAlwaysBounceVertical(true);
  mainView_->addSubview(scrollView_);
  root->addSubview(mainView_);
  setView(root);
}

void JXItemDetailViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  backgroundView_ = View::make<ImageView>(mainView_->bounds());
  backgroundView_->setContentMode(ContentMode::scaleAspectFill);
  backgroundView_->setAlpha(0.075f);
  backgroundView_->setClipsToBounds(true);
  backgroundView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // The art lies under the scroll view and shows through because that view is clear and not
  // opaque. At an alpha of 0.075 it only tints the dark background colour. The image view is also
  // passed to the loader as context, which imageLoaded uses to recognise the answer.
  mainView_->insertSubviewBelow(backgroundView_, scrollView_.get());
  // The art through the photo transcoder at a fixed size, not as stored.
  JXImageLoader::loadImageTranscodedFromURL(item_ ? item_->artURL() : std::nullopt, item_ ? item_->server() : nullptr,
                                            std::dynamic_pointer_cast<JXImageLoaderDelegate>(selfController()), 1280,
                                            720, backgroundView_);
  // Null when there is no item, so later uses of detailView_ have to check it.
  detailView_ = JXItemDetailView::withItem(item_, selfRef<JXItemDetailViewController>());
  if (detailView_) {
    scrollView_->addSubview(detailView_);
    detailView_->setAutoresizingMask(kAutoresizingFlexibleWidth);
    WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
    // A strong capture would form a cycle: the controller holds the header, the header holds the
    // button, and the button holds this closure.
    detailView_->playTrailerButton()->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
      if (auto self = weak.lock()) self->playTrailer();
    });
  }
  // The title follows the action item, while the art and the header show item_; the two may
  // differ.
  auto acted = actionItem();
  setTitle(acted ? acted->title().value_or("") : std::string());
  mainView_->setBackgroundColor(UIColor::zelkVeryDarkColor());
  scrollView_->setIndicatorStyle(ScrollIndicatorStyle::white);
  updateContentSize();
}

// Does nothing before loadView has made the scroll view. The height is read from the header's
// inner column, because the header's own frame is what gets set here. With a scroll view 320 wide
// and a column 900 high, both the content size and the header frame become 320 by 900; without a
// header the height is 0.
void JXItemDetailViewController::updateContentSize() {
  if (!scrollView_) return;
  const double height = detailView_ ? detailView_->mainView()->frame().height() : 0;
  const Size size{scrollView_->frame().width(), height};
  scrollView_->setContentSize(size);
  // The frame is set only when its size differs, so repeated calls with nothing changed leave the
  // header alone.
  if (detailView_) {
    // The header is as wide as the scroll view: its column is centred in it.
    if (detailView_->frame().size != size) detailView_->setFrame(Rect{{0, 0}, size});
  }
}

void JXItemDetailViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  NavigationController* nav = navigationController();
  if (nav) {
    nav->navigationBar()->setBarStyle(BarStyle::black);
    nav->toolbar()->setBarStyle(BarStyle::black);
    // Has to precede the inset calculation below, which asks whether the toolbar is hidden and
    // where it lies.
    nav->setToolbarHidden(false, false);
  }
  updateToolbarButtons();
  if (systemSeven() && nav) {
    nav->toolbar()->setTintColor(Color::whiteColor());
    // The header starts right below the navigation bar: the insets are what
    // the bars cover of the scroll view (the toolkit lays the screen out
    // between its bars, so usually nothing).
    const Rect scroll = scrollView_->convertRectToView(scrollView_->bounds(), nullptr);
    // The three rectangles are converted to the same coordinate space, as their edges are compared
    // directly.
    const Rect bar = nav->navigationBar()->convertRectToView(nav->navigationBar()->bounds(), nullptr);
    const Rect toolbar = nav->toolbar()->convertRectToView(nav->toolbar()->bounds(), nullptr);
    // A bar ending at 64 over a scroll view starting at 0 gives an inset of 64; if the scroll view
    // starts at 64 the result is 0. The maximum keeps a gap between them from becoming a negative
    // inset.
    const double top = std::max(0.0, bar.maxY() - scroll.minY());
    // Same idea at the lower edge: a scroll view ending at 568 and a toolbar starting at 524 give
    // 44.
    const double bottom = nav->isToolbarHidden() ? 0 : std::max(0.0, scroll.maxY() - toolbar.minY());
    scrollView_->setContentInset(EdgeInsets{top, 0, bottom, 0});
    // With a top inset, the resting position is minus that inset; an offset of 0 would leave the
    // header's start under the bar. This also returns the screen to its top on each appearance
    // that reaches this branch.
    scrollView_->setContentOffset({0, -top});
  }
}

void JXItemDetailViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // The scroll view may have received its final frame since viewDidLoad, so the width is taken
  // again.
  updateContentSize();
  // Until this is set, a rotation does not flash the scroll indicators.
  hasAppeared_ = true;
  scrollView_->flashScrollIndicators();
  if (auto manager = JXScreenServices::shared()->playerManager())
    if (auto player = manager->activePlayer()) player->showDetails(item_);
}

void JXItemDetailViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  if (hasAppeared_) scrollView_->flashScrollIndicators();
  // The header goes first, because updateContentSize reads the column height that its new layout
  // produces.
  if (detailView_) detailView_->didRotateFromInterfaceOrientation(from);
  updateContentSize();
}

// Rebuilds the toolbar from the action item's current state. Without an action item it returns
// early and leaves the previous buttons in place.
void JXItemDetailViewController::updateToolbarButtons() {
  auto acted = actionItem();
  if (!acted) return;
  auto sync = JXCSyncManager::sharedManager();
  const char* image = sync->syncItemForObject(acted) ? "ButtonBarDownloaded.png" : "ButtonBarDownload.png";
  downloadButton_->setImage(UIImage::imageForCurrentOSNamed(image), kControlStateNormal);
  Ref<JXCServer> server = acted->server();
  // Two null servers do not count as the same, so an item without a server is not taken for one of
  // the special servers below.
  auto same = [&server](const Ref<JXCServer>& other) { return server && other && server->isEqual(other.get()); };
  const bool pseudo = same(JXMyZelkServerConfig::sharedInstance()) || same(JXDeviceServer::currentServer()) ||
                      same(JXNodeServerConfig::sharedInstance());
  // Syncing needs a sync list and a server that is none of the three compared above; otherwise the
  // button stays visible but disabled.
  downloadButton_->setEnabled(sync->hasSyncList() && !pseudo);

  const bool sharing = acted->supportsSharing() && JXAccountManager::sharedManager()->authToken().has_value() &&
                       JXScreenServices::shared()->isInternetReachable();
  bool queued = false;
  // A missing queue leaves queued false, so the queue button can still be offered.
  if (auto queue = JXContentManager::sharedManager()->queue())
    queued = std::any_of(queue->begin(), queue->end(),
                         [&acted](const Ref<JXCObject>& entry) { return entry && entry->isEqual(acted.get()); });
  std::vector<Ref<BarButtonItem>> items{flexibleSpace()};
  // Puts a gap before each button. With play and queue the toolbar becomes flexible, fixed, play,
  // fixed, queue, fixed, flexible; the flexible ends centre the group.
  auto add = [&items](const Ref<BarButtonItem>& button) {
    items.push_back(fixedSpace());
    items.push_back(button);
  };
  if (acted->isMedia() || acted->type() == JXCObjectType::album) add(playButton_);
  if (sharing && !queued) add(queueButton_);
  if (sharing && JXMyZelkServerConfig::socialFeaturesEnabled()) {
    add(shareButton_);
    // A friend's recommendations take web addresses only: for anything else
    // the button would send nothing, so it is not offered.
    if (JXContentManager::canAddObjectToPlaylist(acted)) add(recommendButton_);
  }
  if (acted->supportsRating()) add(rateButton_);
  if (acted->supportsViewState()) {
    // The two tests are independent: an unwatched item gets only the watched button, a watched one
    // only the unwatched button, and any state in between gets both.
    const JXCViewState state = acted->viewState();
    if (state != JXCViewState::unwatched) add(markUnwatchedButton_);
    if (state != JXCViewState::watched) add(markWatchedButton_);
  }
  if (acted->supportsDeletion() && server && server->reachable()) add(deleteButton_);
  // Looks at item_, unlike the tests above, which look at the action item.
  if (item_ && item_->isMedia() && item_->identifier() == std::string(JXCLibraryPluginIdentifier)) add(moreButton_);
  items.push_back(fixedSpace());
  items.push_back(flexibleSpace());
  setToolbarItems(std::move(items), false);
}

// Names the buttons now in the toolbar, in toolbar order. Matching is by identity, so spacers
// match nothing and are skipped: flexible, fixed, play, fixed, flexible yields just "play".
std::vector<std::string> JXItemDetailViewController::toolbarButtonNames() const {
  const std::pair<const Ref<BarButtonItem>*, const char*> names[] = {
      {&playButton_, "play"},           {&queueButton_, "queue"},
      {&shareButton_, "share"},         {&recommendButton_, "recommend"},
      {&rateButton_, "rate"},           {&markUnwatchedButton_, "unwatched"},
      {&markWatchedButton_, "watched"}, {&deleteButton_, "delete"},
      {&moreButton_, "more"}};
  std::vector<std::string> out;
  for (const auto& item : toolbarItems())
    for (const auto& [button, name] : names)
      if (item == *button) out.push_back(name);
  return out;
}

// Affects only the items in the toolbar at this moment, spacers included; a button left out keeps
// its earlier state.
void JXItemDetailViewController::setToolbarEnabled(bool enabled) {
  for (const auto& item : toolbarItems()) item->setEnabled(enabled);
}

// A null list controller, or one that is not a table controller, fails the cast and nothing is
// reloaded.
void JXItemDetailViewController::reloadListTable() {
  if (auto list = std::dynamic_pointer_cast<TableViewController>(tableViewController())) list->tableView()->reloadData();
}

// The work is queued, so the calling action returns before the dismissal starts. The list is
// reloaded right after the dismissal is requested, without waiting for the animation. If the
// controller is gone by then, neither happens.
void JXItemDetailViewController::closeDetailView() {
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto* nav = self->navigationController())
      nav->dismissViewController(true);
    else
      self->dismissViewController(true);
    self->reloadListTable();
  });
}

// When nothing presents the screen, the callback runs at once, before this method returns;
// otherwise it is passed on as the dismissal's completion. Callers must cope with both timings. An
// empty callback is allowed.
void JXItemDetailViewController::dismissSheetThen(std::function<void()> then) {
  NavigationController* nav = navigationController();
  ViewController* sheet = nav ? static_cast<ViewController*>(nav) : this;
  if (!sheet->presentingViewController()) {
    if (then) then();
    return;
  }
  sheet->dismissViewController(true, std::move(then));
}

// A phone with a navigation controller shows the sheet from the toolbar, and either device without
// one shows it in the view. Only a tablet with a navigation controller anchors it to the given
// item.
void JXItemDetailViewController::showActionSheet(JXActionSheet& sheet, BarButtonItem& item) {
  NavigationController* nav = navigationController();
  if (detailOnPhone() || !nav) {
    if (nav)
      sheet.showFromToolbar(nav->toolbar().get());
    else
      sheet.showInView(*view());
  } else {
    sheet.showFromBarButtonItem(item, true);
  }
}

void JXItemDetailViewController::presentPopoverForViewController(const Ref<ViewController>& controller,
                                                                 BarButtonItem& item) {
  if (!controller) return;
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  if (detailOnPhone()) {
    // Replaces any left button the controller already had, since a full sheet on the phone needs
    // its own way out.
    controller->navigationItem()->setLeftBarButtonItem(
        BarButtonItem::withTitle(localizedString("Close"), BarButtonItemStyle::plain, [weak](BarButtonItem&) {
          if (auto self = weak.lock()) self->dismissPresentedNavigationSheet();
        }));
    auto nav = NavigationController::withRoot(controller);
    nav->navigationBar()->setBarStyle(BarStyle::black);
    presentViewController(nav, true);
    return;
  }
  // Read before the dismissal, which clears presentedPopover_. The local reference also keeps the
  // old content alive for the type comparison below.
  Ref<ViewController> shown = presentedPopover_ ? presentedPopover_->contentViewController() : nullptr;
  dismissPresentedPopover();
  if (shown) {
    const ViewController& asked = *controller;
    const auto& wanted = typeid(asked);
    Ref<ViewController> first = shown;
    // A bare controller is wrapped in a navigation controller before it is shown, so the screen to
    // compare is usually the first one inside the wrapper.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(shown); nav && !nav->viewControllers().empty())
      first = nav->viewControllers().front();
    // A second tap on the button that opened the popover closes it.
    const ViewController& shownScreen = *shown;
    const ViewController& firstScreen = *first;
    // Compares dynamic types, not instances: a new controller of the class already showing just
    // closes the popover, while one of another class goes on to replace it.
    if (typeid(shownScreen) == wanted || typeid(firstScreen) == wanted) return;
  }
  Ref<ViewController> content = controller;
  if (!std::dynamic_pointer_cast<NavigationController>(controller)) {
    auto nav = NavigationController::withRoot(controller);
    nav->navigationBar()->setBackgroundImage(nullptr, 0);
    content = nav;
  }
  auto popover = JXPopoverController::withContentViewController(content);
  // This member keeps the popover owned while it is open and marks it as the current one for the
  // dismissal callback.
  presentedPopover_ = popover;
  popover->didDismissPopover = [weak](PopoverController& p) {
    if (auto self = weak.lock()) self->popoverControllerDidDismissPopover(p);
  };
  // The sync button is in the navigation bar at the top, so its popover hangs below with the arrow
  // up; toolbar items are at the bottom and get an arrow down.
  const bool fromSyncButton = navigationItem()->rightBarButtonItem().get() == &item;
  popover->presentPopoverFromBarButtonItem(item, fromSyncButton ? kPopoverArrowUp : kPopoverArrowDown, true);
}

// Returns the controller that did the presenting, since dismissal goes through it. The screen
// itself is asked before its navigation controller, and null means there is nothing to dismiss.
platform::ui::ViewController* JXItemDetailViewController::presentingHost() {
  // What the screen presents hangs on the sheet that holds it.
  if (presentedViewController()) return this;
  NavigationController* nav = navigationController();
  if (nav && nav->presentedViewController()) return nav;
  return nullptr;
}

void JXItemDetailViewController::dismissPresentedPopover() {
  if (detailOnPhone()) {
    if (auto* host = presentingHost()) host->dismissViewController(true);
    return;
  }
  // The local reference is needed: the call at the end resets presentedPopover_ while still
  // working with a reference to the popover.
  Ref<JXPopoverController> popover = presentedPopover_;
  if (!popover) return;
  popover->dismissPopoverAnimated(true);
  // A dismissal in code is not reported by the popover itself.
  popoverControllerDidDismissPopover(*popover);
}

void JXItemDetailViewController::dismissPresentedNavigationSheet() {
  // Only what the screen presented: never the sheet the screen is in.
  if (auto* host = presentingHost()) host->dismissViewController(true);
}

void JXItemDetailViewController::popoverControllerDidDismissPopover(PopoverController& popover) {
  // Ignores any popover but the current one, so a late or repeated report from an older popover
  // cannot clear its successor.
  if (presentedPopover_.get() != &popover) return;
  presentedPopover_.reset();
  // Whatever was done in the popover may have changed the item, so the buttons are chosen afresh.
  updateToolbarButtons();
}

void JXItemDetailViewController::imageLoaded(const Ref<Image>& image, const Ref<platform::Object>& context) {
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  // The context is compared on the main queue, where the view lives.
  runOnMainQueueAsync([weak, image, context] {
    auto self = weak.lock();
    // A null context is refused explicitly because it would equal backgroundView_ while that is
    // still null. The cast brings both sides to the same base type for the comparison.
    if (!self || !context || context != std::static_pointer_cast<platform::Object>(self->backgroundView_)) return;
    auto background = self->backgroundView_;
    // The closure holds the image view itself, so it stays valid for the animation even if the
    // controller goes away.
    View::animate(0.3, [background, image] { background->setImage(image); });
  });
}
