/*
 * Shows a list of buttons in a window of its own at alert level, either as a panel along the
 * bottom or, on a tablet, as a popover beside an anchor. The show functions differ only in how
 * they find the host view and the anchor in window coordinates; present then builds everything. A
 * tap reports the click while the sheet is still up, takes it down, and then reports the
 * dismissal. Title, buttons and special indexes are read when presenting, so they must be set
 * before.
 */
#include "platform/ui/alert/ActionSheet.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/alert/AlertLook.h"
#include "platform/ui/alert/AlertView.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

namespace {
// These references keep a sheet alive while it is visible, even if its creator lets go of it. The
// list is deliberately left on the heap, so no destructor runs on it at exit.
std::vector<Ref<ActionSheet>>& shown() {
  static auto* list = new std::vector<Ref<ActionSheet>>;
  return *list;
}
constexpr double kRow = 44;
constexpr double kMargin = 8;
constexpr double kPopoverWidth = 272;
}  // namespace

ActionSheet::ActionSheet(std::optional<std::string> title) : title_(std::move(title)) {}
ActionSheet::~ActionSheet() = default;

long ActionSheet::addButtonWithTitle(std::string title) {
  buttons_.push_back(std::move(title));
  return long(buttons_.size()) - 1;
}

std::optional<std::string> ActionSheet::buttonTitleAtIndex(long index) const {
  if (index < 0 || index >= long(buttons_.size())) return std::nullopt;
  return buttons_[size_t(index)];
}

// Null before the sheet is shown, after it is taken down, and for the cancel button of a popover,
// which gets no view.
Ref<View> ActionSheet::buttonView(long index) const {
  if (index < 0 || index >= long(buttonViews_.size())) return nullptr;
  return buttonViews_[size_t(index)];
}

void ActionSheet::showInView(View& view) {
  bool tablet = DeviceTraits::current().tablet;
  Rect b = view.bounds();
  // The popover points at the middle of the view: one of 200 by 100 gives a 1 by 1 anchor at (100,
  // 50), converted to window coordinates.
  Rect mid = view.convertRectToView(Rect::make(b.midX(), b.midY(), 1, 1), nullptr);
  present(&view, tablet ? mid : Rect{}, tablet);
}

void ActionSheet::showFromToolbar(Toolbar* toolbar) {
  bool tablet = DeviceTraits::current().tablet;
  if (!toolbar) {
    // No toolbar to rise from: the key window's bottom.
    auto key = Window::keyWindow();
    present(key.get(), {}, false);
    return;
  }
  Rect anchor = toolbar->convertRectToView(toolbar->bounds(), nullptr);
  present(toolbar, tablet ? anchor : Rect{}, tablet);
}

// A view that is not a Toolbar casts to null and so takes the path through the key window.
void ActionSheet::showFromTabBar(View& tabBar) { showFromToolbar(dynamic_cast<Toolbar*>(&tabBar)); }

void ActionSheet::showFromRect(Rect rect, View& view, bool) {
  bool tablet = DeviceTraits::current().tablet;
  present(&view, tablet ? view.convertRectToView(rect, nullptr) : Rect{}, tablet);
}

void ActionSheet::showFromBarButtonItem(BarButtonItem& item, bool) {
  bool tablet = DeviceTraits::current().tablet;
  Ref<View> shownBy;
  for (auto& w : Window::visibleWindows()) {
    // Searches depth first for the view that stands for the item, either through a toolbar's own
    // lookup or as a BarItemButton. It is a std::function because the lambda calls itself.
    std::function<Ref<View>(View&)> find = [&](View& v) -> Ref<View> {
      if (auto* bar = dynamic_cast<Toolbar*>(&v))
        if (auto iv = bar->viewForItem(&item)) return iv;
      if (auto* button = dynamic_cast<BarItemButton*>(&v); button && button->item().get() == &item) return v.selfView();
      for (auto& s : v.subviews())
        if (auto found = find(*s)) return found;
      return nullptr;
    };
    if ((shownBy = find(*w))) break;
  }
  Rect anchor = shownBy ? shownBy->convertRectToView(shownBy->bounds(), nullptr) : Rect{};
  present(shownBy ? shownBy.get() : Window::keyWindow().get(), tablet ? anchor : Rect{}, tablet);
}

void ActionSheet::present(View* in, Rect anchor, bool popover) {
  checkMainThread("ActionSheet::show");
  // Showing a visible sheet again does nothing; it keeps its first place and style.
  if (visible_) return;
  visible_ = true;
  popover_ = popover;
  shown().push_back(selfRef<ActionSheet>());
  Window* host = in ? in->window() : nullptr;
  // The sheet takes the tint of the window it rises from, unless that window is itself at alert
  // level or above.
  const Color tint = host && host->windowLevel() < kAlertWindowLevel ? host->tintColor() : alertTintColor();
  window_ = Window::make(host ? host->frame() : Rect{});
  window_->setWindowLevel(kAlertWindowLevel);
  window_->setTintColor(tint);
  Rect wb = window_->bounds();
  auto backdrop = View::make(wb);
  backdrop->setBackgroundColor(popover ? Color::clear() : Color::black().withAlpha(0.4f));
  backdrop->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // The sheet owns the window whose views hold these handlers, so a strong reference in them would
  // form a cycle.
  WeakRef<ActionSheet> weak = selfRef<ActionSheet>();
  backdrop->addGestureRecognizer(makeRef<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->tapOutside();
  }));
  window_->addSubview(backdrop);

  double width = popover ? kPopoverWidth : wb.width() - 2 * kMargin;
  // The height of 10 is a placeholder; the real frame is set once the rows have been counted.
  panel_ = View::make(Rect::make(0, 0, width, 10));
  panel_->setAccessibilityLabel("action sheet");
  panel_->setBackgroundColor(Color::white(0.97f));
  panel_->layer().setCornerRadius(4);
  double y = 0;
  if (title_ && !title_->empty()) {
    auto label = View::make<Label>();
    label->setNumberOfLines(0);
    label->setFont(Font::systemFont(13));
    label->setTextColor(Color::gray());
    label->setTextAlignment(TextAlignment::center);
    label->setText(*title_);
    Size s = label->sizeThatFits({width - 2 * kMargin, 10000});
    label->setFrame(Rect::make(kMargin, 12, width - 2 * kMargin, s.height));
    panel_->addSubview(label);
    // The title has 12 points above and below: with a text 16 high the first row starts at 40.
    y = 12 + s.height + 12;
  }
  // Sized to match buttons_, so a button's index stays valid here even when the cancel button is
  // skipped.
  buttonViews_.assign(buttons_.size(), nullptr);
  Ref<Button> cancelButton;
  for (long i = 0; i < long(buttons_.size()); ++i) {
    // A popover has no cancel button; a tap outside reports cancelIndex_ instead.
    if (i == cancelIndex_ && popover) continue;
    auto button = Button::withType(ButtonType::system);
    button->setTitle(buttons_[size_t(i)], kControlStateNormal);
    if (i == destructiveIndex_) button->setTitleColor(Color::rgb(1, 0.23f, 0.19f), kControlStateNormal);
    if (i == cancelIndex_) button->titleLabel()->setFont(Font::boldSystemFont(20));
    else button->titleLabel()->setFont(Font::systemFont(20));
    button->setTag(i);
    button->addTarget(kControlEventTouchUpInside, [weak, i](Control&, const Event*) {
      if (auto self = weak.lock()) self->tapButtonAtIndex(i);
    });
    buttonViews_[size_t(i)] = button;
    if (i == cancelIndex_) {
      // Set aside for a panel of its own below the others, so it adds nothing to y.
      cancelButton = button;
      continue;
    }
    button->setFrame(Rect::make(0, y, width, kRow));
    panel_->addSubview(button);
    // The flat look parts the rows with hairlines (none above the first
    // row of a sheet without a title).
    if (DeviceTraits::current().flat() && y > 0) panel_->addSubview(alertHairline(Rect::make(0, y, width, 0.5)));
    y += kRow;
  }
  double height = y;
  if (popover) {
    // Centred on the anchor, then kept 8 points inside the window. In a window 768 wide an anchor
    // centred at 750 asks for 614 and gets 488. The inner max keeps the upper limit from falling
    // below the lower one, which std::clamp requires.
    double x = std::clamp(std::round(anchor.midX() - width / 2), kMargin, std::max(kMargin, wb.width() - width - kMargin));
    double top = anchor.maxY() + kMargin;
    // Below the anchor if it fits, otherwise above. With a window 1024 high, an anchor from 980 to
    // 1024 and three rows (132), 1032 is too low, so the top becomes 840.
    if (top + height > wb.height() - kMargin) top = std::max(kMargin, anchor.minY() - kMargin - height);
    panel_->setFrame(Rect::make(x, top, width, height));
    window_->addSubview(panel_);
    anchor_ = anchor;
  } else {
    // Stacked from the bottom up. In a window 568 high the cancel panel spans 516 to 560, bottom
    // moves to 508, and three rows without a title start at 376.
    double bottom = wb.height() - kMargin;
    if (cancelButton) {
      auto cancelPanel = View::make(Rect::make(kMargin, bottom - kRow, width, kRow));
      cancelPanel->setBackgroundColor(Color::whiteColor());
      cancelPanel->layer().setCornerRadius(4);
      cancelButton->setFrame(Rect::make(0, 0, width, kRow));
      cancelPanel->addSubview(cancelButton);
      window_->addSubview(cancelPanel);
      bottom -= kRow + kMargin;
    }
    panel_->setFrame(Rect::make(kMargin, bottom - height, width, height));
    window_->addSubview(panel_);
    anchor_ = {};
  }
  window_->makeKeyAndVisible();
}

void ActionSheet::takeDown() {
  if (!visible_) return;
  // Cleared first, so a nested call returns at once.
  visible_ = false;
  auto& list = shown();
  // The list may hold the last reference; without this one the erase could destroy the sheet while
  // its members are still being reset.
  Ref<ActionSheet> keep = selfRef<ActionSheet>();
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  if (window_) window_->setHidden(true);
  window_.reset();
  panel_.reset();
  buttonViews_.clear();
}

void ActionSheet::tapButtonAtIndex(long index) {
  if (!visible_ || index < 0 || index >= long(buttons_.size())) return;
  // Holds the sheet through the callbacks, since takeDown drops the list's reference.
  Ref<ActionSheet> keep = selfRef<ActionSheet>();
  if (clickedButtonAtIndex) clickedButtonAtIndex(*this, index);
  if (!visible_) return;  // the delegate dismissed it already
  takeDown();
  // Both dismissal callbacks run with the sheet already down, so either may show it again.
  if (willDismissWithButtonIndex) willDismissWithButtonIndex(*this, index);
  if (didDismissWithButtonIndex) didDismissWithButtonIndex(*this, index);
}

void ActionSheet::tapOutside() {
  // Only a popover closes this way; the dimmed area behind a bottom sheet ignores taps.
  if (!visible_ || !popover_) return;
  Ref<ActionSheet> keep = selfRef<ActionSheet>();
  long index = cancelIndex_;
  if (clickedButtonAtIndex) clickedButtonAtIndex(*this, index);
  if (!visible_) return;
  takeDown();
  if (willDismissWithButtonIndex) willDismissWithButtonIndex(*this, index);
  if (didDismissWithButtonIndex) didDismissWithButtonIndex(*this, index);
}

// Dismissal from code does not report a click, and the index goes to the callbacks without a range
// check.
void ActionSheet::dismissWithClickedButtonIndex(long index, bool) {
  if (!visible_) return;
  Ref<ActionSheet> keep = selfRef<ActionSheet>();
  takeDown();
  if (willDismissWithButtonIndex) willDismissWithButtonIndex(*this, index);
  if (didDismissWithButtonIndex) didDismissWithButtonIndex(*this, index);
}

std::vector<Ref<ActionSheet>> ActionSheet::visibleSheets() { return shown(); }

void ActionSheet::dismissAll() {
  // Walks a copy, because takeDown erases from the list itself. No callbacks are called.
  for (auto& s : visibleSheets()) s->takeDown();
}

}  // namespace platform::ui
