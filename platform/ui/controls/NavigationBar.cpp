/*
 * Keeps a stack of navigation items and shows the top one. Changes to the stack only store the new
 * state and ask for layout; layoutSubviews then works out prompt, back button, side items and
 * title afresh from the top item and the one below it. The title is placed last, since it gets the
 * room the others leave. A tap on the back button arrives in popFromBackButton, which shortens the
 * stack and so starts the same path again.
 */
#include "platform/ui/controls/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/app/Application.h"
#include "platform/ui/controls/BarFrost.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/core/Metrics.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/view/Appearance.h"

namespace platform::ui {

void NavigationBar::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setAutoresizingMask(kAutoresizingFlexibleWidth);
  titleLabel_ = View::make<Label>();
  titleLabel_->setFont(Font::boldSystemFont(17));
  titleLabel_->setTextAlignment(TextAlignment::center);
  addSubview(titleLabel_);
}

void NavigationBar::setItems(std::vector<Ref<NavigationItem>> items, bool) {
  checkMainThread("NavigationBar::setItems");
  items_ = std::move(items);
  // Without an owner an item's setters would not trigger a layout. Entries must not be null here,
  // whereas pushNavigationItem ignores a null item.
  for (auto& i : items_) i->setOwner(this);
  setNeedsLayout();
}

void NavigationBar::pushNavigationItem(Ref<NavigationItem> item, bool) {
  if (!item) return;
  // Has to come before the move, which leaves item empty.
  item->setOwner(this);
  items_.push_back(std::move(item));
  setNeedsLayout();
}

Ref<NavigationItem> NavigationBar::popNavigationItem(bool) {
  if (items_.empty()) return nullptr;
  auto top = items_.back();
  items_.pop_back();
  setNeedsLayout();
  return top;
}

// Runs when the back button is tapped. With fewer than two items there is nothing to go back to,
// and shouldPopItem can refuse by returning false. The local reference keeps the item alive during
// that callback.
void NavigationBar::popFromBackButton() {
  auto top = topItem();
  if (!top || items_.size() < 2) return;
  if (shouldPopItem && !shouldPopItem(*this, *top)) return;
  popNavigationItem(true);
}

void NavigationBar::setTitleTextAttributes(TitleTextAttributes a) {
  titleAttributes_ = std::move(a);
  // From now on applyAppearance leaves the title colour alone.
  explicitTitle_ = true;
  setNeedsLayout();
}

// A null image erases the entry instead of storing null, so applyAppearance finds the slot free
// and may fill it again.
void NavigationBar::setBackgroundImage(Ref<Image> image, int metrics) {
  if (image) backgrounds_[metrics] = std::move(image);
  else backgrounds_.erase(metrics);
  setNeedsDisplay();
}

Ref<Image> NavigationBar::backgroundImage(int metrics) const {
  auto it = backgrounds_.find(metrics);
  return it == backgrounds_.end() ? nullptr : it->second;
}

void NavigationBar::applyAppearance() {
  const std::string cls = "NavigationBar";
  look_.applyAppearance(*this, cls);
  if (!explicitTitle_)
    if (auto v = Appearance::valueFor<Color>(*this, cls, "titleTextColor")) titleAttributes_.foregroundColor = *v;
  // Slots 0 and 1 are looked up only while empty, so an image set in code wins over the
  // appearance.
  for (int m = 0; m < 2; ++m)
    if (!backgrounds_.count(m))
      if (auto v = Appearance::valueFor<Ref<Image>>(*this, cls, "backgroundImage:" + std::to_string(m)))
        backgrounds_[m] = *v;
  setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  auto top = topItem();
  // A prompt takes a line above the items.
  bool prompt = top && !top->prompt().empty();
  if (prompt) {
    if (!promptLabel_) {
      promptLabel_ = View::make<Label>();
      promptLabel_->setFont(Font::systemFont(13));
      promptLabel_->setTextAlignment(TextAlignment::center);
      addSubview(promptLabel_);
    }
    promptLabel_->setText(top->prompt());
    // Dark text on a flat default bar; light on a black one and before system 7.
    bool dark = DeviceTraits::current().flat() && barStyle() != BarStyle::black;
    promptLabel_->setTextColor(dark ? Color::black() : Color::whiteColor());
    promptLabel_->setFrame(Rect::make(0, b.minY() + 8, b.width(), 16));
    // The rest of the layout works in what is left below the prompt: a bar 74 high leaves 44,
    // starting at y 30.
    b = Rect::make(b.minX(), b.minY() + kPromptHeight, b.width(), b.height() - kPromptHeight);
  } else if (promptLabel_) {
    promptLabel_->removeFromSuperview();
    promptLabel_.reset();
  }
  auto back = backItem();
  // Title.
  if (shownTitleView_ && (!top || top->titleView() != shownTitleView_)) {
    shownTitleView_->removeFromSuperview();
    shownTitleView_.reset();
  }
  // Blank while a title view is shown, so that the two don't overlap.
  titleLabel_->setText(top && !top->titleView() ? top->title() : "");
  bool flat = DeviceTraits::current().flat();
  titleLabel_->setTextColor(titleAttributes_.foregroundColor.value_or(flat ? Color::black() : Color::whiteColor()));
  titleLabel_->setFont(titleAttributes_.font.value_or(Font::boldSystemFont(17)));
  // Left side: the item's own items, else the back button.
  std::vector<Ref<BarButtonItem>> left = top ? top->leftBarButtonItems() : std::vector<Ref<BarButtonItem>>{};
  bool showBack = left.empty() && back && top && !top->hidesBackButton();
  if (showBack) {
    // A back item decides the title even when its own is empty; without one, an item below called
    // "Inbox" gives "Inbox" and an untitled one "Back".
    std::string title = back->backBarButtonItem() ? back->backBarButtonItem()->title()
                        : !back->title().empty()  ? back->title()
                                                  : "Back";
    // Rebuilt only for a new title, so repeated layouts keep the same button.
    if (!backItemShown_ || backItemShown_->title() != title) {
      // The handler goes into an item the bar owns; a strong reference would tie the two in a
      // cycle.
      WeakRef<NavigationBar> weak = std::static_pointer_cast<NavigationBar>(selfView());
      backItemShown_ = BarButtonItem::withTitle(title, BarButtonItemStyle::bordered, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->popFromBackButton();
      });
      if (backButton_) backButton_->removeFromSuperview();
      backButton_ = BarItemButton::forItem(backItemShown_);
      addSubview(backButton_);
    }
    Size s = backButton_->sizeThatFits({0, 0});
    backButton_->setFrame(Rect::make(metrics::kBarItemMargin / 2 + 2, std::round(b.midY() - 15), std::max(s.width, 30.0), 30));
  } else if (backButton_) {
    backButton_->removeFromSuperview();
    backButton_.reset();
    // Cleared with the button, or the title test above could later find no change and leave
    // backButton_ null.
    backItemShown_.reset();
  }
  Rect leftArea = Rect::make(metrics::kBarItemMargin / 2, b.minY(), b.width() / 3, b.height());
  layoutBarItems(left, leftViews_, *this, leftArea);
  // Right items from the right edge inwards.
  std::vector<Ref<BarButtonItem>> right = top ? top->rightBarButtonItems() : std::vector<Ref<BarButtonItem>>{};
  // Items A, B become space, B, A: the flexible space takes the spare width and pushes the row to
  // the right, leaving A, the first, at the outer edge.
  std::vector<Ref<BarButtonItem>> rightRow(right.rbegin(), right.rend());
  rightRow.insert(rightRow.begin(), BarButtonItem::flexibleSpace());
  Rect rightArea = Rect::make(b.width() * 2 / 3, b.minY(), b.width() / 3 - metrics::kBarItemMargin / 2, b.height());
  layoutBarItems(rightRow, rightViews_, *this, rightArea);
  // The title takes the middle.
  if (top && top->titleView()) {
    if (shownTitleView_ != top->titleView()) {
      shownTitleView_ = top->titleView();
      addSubview(shownTitleView_);
    }
    Rect f = shownTitleView_->frame();
    shownTitleView_->setCenter({b.midX(), b.midY()});
    (void)f;
  }
  // The title takes the room between the items: centred when it fits
  // there, else moved towards the side with room, else cut to the room.
  double leftEdge = b.minX() + metrics::kBarItemMargin / 2, rightEdge = b.maxX() - metrics::kBarItemMargin / 2;
  // Reads frames set above, so it must follow the back button's placement and both layoutBarItems
  // calls.
  if (backButton_) leftEdge = std::max(leftEdge, backButton_->frame().maxX() + metrics::kBarItemSpacing);
  for (auto& [item, view] : leftViews_) leftEdge = std::max(leftEdge, view->frame().maxX() + metrics::kBarItemSpacing);
  for (auto& [item, view] : rightViews_)
    rightEdge = std::min(rightEdge, view->frame().minX() - metrics::kBarItemSpacing);
  Size t = titleLabel_->sizeThatFits({0, 0});
  titleLabel_->setFrame(titleFrame(b, t, leftEdge, rightEdge));
}

// Example for a bar 320 wide with edges 60 and 200: a title of 100 centred at x 110 would end at
// 210, so it moves to 100. One of 200 is cut to the 140 available and starts at 60. Crossed edges
// give width 0.
Rect NavigationBar::titleFrame(Rect bar, Size title, double leftEdge, double rightEdge) {
  double room = std::max(0.0, rightEdge - leftEdge);
  double w = std::min(title.width, room);
  double x = std::round(bar.midX() - w / 2);
  if (x < leftEdge) x = leftEdge;
  if (x + w > rightEdge) x = std::max(leftEdge, rightEdge - w);
  return Rect::make(x, std::round(bar.midY() - title.height / 2), w, title.height);
}

Size NavigationBar::sizeThatFits(Size size) const {
  auto top = topItem();
  double prompt = top && !top->prompt().empty() ? kPromptHeight : 0;
  // A phone's bar is lower in landscape.
  const bool landscapePhone =
      !DeviceTraits::current().tablet && isLandscape(Application::shared().statusBarOrientation());
  return {size.width,
          (landscapePhone ? metrics::kNavigationBarHeightLandscapePhone : metrics::kNavigationBarHeight) + prompt};
}

// Slot 0 is the image drawn; frostsBackdrop tests the same one, so the two agree.
void NavigationBar::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  drawBarBackground(c, bounds(), look_.style, look_.barTint, backgroundImage(0), false, true);
}

bool frostsBackdrop(const NavigationBar& bar) { return barFrosts(true, bar.backgroundImage(0)); }

void NavigationBar::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  look_.describe(out);
}

}  // namespace platform::ui
