/*
 * Shows a controller's view in a panel beside an anchor rectangle, in a window of its own above
 * the host window. Both present methods turn their anchor into window coordinates and hand it to
 * present, which builds the window and calls place for the geometry; place runs again when the
 * content's size or the explicit size changes. A tap on the backdrop goes through tapOutside,
 * which asks and tells the callbacks, while dismissPopoverAnimated called directly uses neither.
 * visible_ guards against presenting or dismissing twice, and a static list keeps shown popovers
 * alive.
 */
#include "platform/ui/controller/PopoverController.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/view/GestureRecognizer.h"

namespace platform::ui {

namespace {
std::vector<Ref<PopoverController>>& shownPopovers() {
  static auto* list = new std::vector<Ref<PopoverController>>;
  return *list;
}
constexpr double kMargin = 8;
}  // namespace

PopoverController::PopoverController(Ref<ViewController> content) : content_(std::move(content)) {}

PopoverController::~PopoverController() {
  // The content can outlive the popover, so the observer must not stay behind on it.
  if (content_ && observer_) content_->removeContentSizeObserver(observer_);
}

// The first size with both sides above zero wins: explicit, preferred, the older popover size,
// then the default. An explicit 0 by 200 is therefore passed over.
Size PopoverController::popoverContentSize() const {
  if (explicitSize_ && explicitSize_->width > 0 && explicitSize_->height > 0) return *explicitSize_;
  if (!content_) return kDefaultPopoverSize;
  Size p = content_->preferredContentSize();
  if (p.width > 0 && p.height > 0) return p;
  Size c = content_->contentSizeForViewInPopover();
  if (c.width > 0 && c.height > 0) return c;
  return kDefaultPopoverSize;
}

void PopoverController::setPopoverContentSize(Size size, bool) {
  explicitSize_ = size;
  if (visible_) place();
}

void PopoverController::setBackgroundColor(std::optional<Color> c) {
  backgroundColor_ = c;
  if (panel_) panel_->setBackgroundColor(c.value_or(Color::whiteColor()));
}

void PopoverController::presentPopoverFromRect(Rect rect, View& view, unsigned, bool) {
  present(view.convertRectToView(rect, nullptr), view.window());
}

void PopoverController::presentPopoverFromBarButtonItem(BarButtonItem& item, unsigned, bool) {
  Ref<View> shownBy;
  for (auto& w : Window::visibleWindows()) {
    // Searches depth first for the button made for the item, or for its custom view. It is a
    // std::function so that the lambda can call itself.
    std::function<Ref<View>(View&)> find = [&](View& v) -> Ref<View> {
      if (auto* button = dynamic_cast<BarItemButton*>(&v); button && button->item().get() == &item) return v.selfView();
      if (item.customView() && &v == item.customView().get()) return v.selfView();
      for (auto& s : v.subviews())
        if (auto found = find(*s)) return found;
      return nullptr;
    };
    if ((shownBy = find(*w))) break;
  }
  // An item found in no visible window leaves an empty anchor at the origin, which puts the panel
  // at the top left margin of the key window.
  Rect anchor = shownBy ? shownBy->convertRectToView(shownBy->bounds(), nullptr) : Rect{};
  present(anchor, shownBy ? shownBy->window() : Window::keyWindow().get());
}

void PopoverController::present(Rect anchor, Window* host) {
  checkMainThread("PopoverController::present");
  if (visible_ || !content_) return;
  visible_ = true;
  anchor_ = anchor;
  shownPopovers().push_back(selfRef<PopoverController>());
  window_ = Window::make(host ? host->frame() : Rect{});
  window_->setWindowLevel(kPopoverWindowLevel);
  // The popover's content takes the tint of the window it is shown over.
  if (host) window_->setTintColor(host->tintColor());
  auto backdrop = View::make(window_->bounds());
  backdrop->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  WeakRef<PopoverController> weak = selfRef<PopoverController>();
  backdrop->addGestureRecognizer(makeRef<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->tapOutside();
  }));
  window_->addSubview(backdrop);
  panel_ = View::make();
  panel_->setAccessibilityLabel("popover");
  panel_->setBackgroundColor(backgroundColor_.value_or(Color::whiteColor()));
  panel_->layer().setCornerRadius(8);
  panel_->setClipsToBounds(true);
  window_->addSubview(panel_);
  // The weak reference keeps the content's observer from owning the popover, which itself owns the
  // content.
  observer_ = content_->addContentSizeObserver([weak](ViewController&) {
    if (auto self = weak.lock(); self && self->visible_) self->place();
  });
  const Ref<View>& v = content_->view();
  // Sizes the content before it hears that it will appear.
  place();
  content_->beginAppearanceTransition(true, false);
  panel_->addSubview(v);
  window_->makeKeyAndVisible();
  content_->endAppearanceTransition();
}

void PopoverController::place() {
  if (!panel_ || !window_) return;
  Size s = popoverContentSize();
  Rect wb = window_->bounds();
  s.width = std::min(s.width, wb.width() - 2 * kMargin);
  // In a window 320 wide, a panel of 200 for an anchor centred at 300 would start at 200; the
  // limit 320 - 200 - 8 moves it to 112. The inner max keeps the upper bound from falling below
  // the lower, which std::clamp requires.
  double x = std::clamp(std::round(anchor_.midX() - s.width / 2), kMargin,
                        std::max(kMargin, wb.width() - s.width - kMargin));
  // Below the anchor when it fits, else above; too tall for either side, it
  // takes the side with more room (a bar at the bottom: all above it).
  double below = wb.height() - kMargin - (anchor_.maxY() + kMargin);
  // For an anchor from 436 to 480 in a height of 480, below is -16 and above is 420. A panel 300
  // high goes above at y 128; one 600 high is cut to 420 at y 8.
  double above = anchor_.minY() - kMargin - kMargin;
  double y = anchor_.maxY() + kMargin;
  if (s.height > below) {
    if (s.height <= above) {
      y = anchor_.minY() - kMargin - s.height;
    } else if (above > below) {
      s.height = std::max(0.0, above);
      y = kMargin;
    } else {
      s.height = std::max(0.0, below);
    }
  }
  panel_->setFrame(Rect::make(x, y, s.width, s.height));
  if (content_ && content_->isViewLoaded()) content_->view()->setFrame(Rect::make(0, 0, s.width, s.height));
}

void PopoverController::dismissPopoverAnimated(bool) {
  if (!visible_) return;
  // Erasing the list's entry may drop the last other reference while this method still runs.
  Ref<PopoverController> keep = selfRef<PopoverController>();
  // Cleared before the content's appearance calls, so a dismissal or size change made from them
  // does nothing more to the panel.
  visible_ = false;
  auto& list = shownPopovers();
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  if (observer_) content_->removeContentSizeObserver(observer_);
  observer_ = 0;
  content_->beginAppearanceTransition(false, false);
  if (content_->isViewLoaded()) content_->view()->removeFromSuperview();
  content_->endAppearanceTransition();
  if (window_) window_->setHidden(true);
  window_.reset();
  panel_.reset();
}

void PopoverController::tapOutside() {
  if (!visible_) return;
  // Keeps the popover alive past the dismissal, so that didDismissPopover still gets a valid
  // object.
  Ref<PopoverController> keep = selfRef<PopoverController>();
  // With no callback set the tap dismisses; one that answers false leaves the popover up.
  if (shouldDismissPopover && !shouldDismissPopover(*this)) return;
  dismissPopoverAnimated(true);
  if (didDismissPopover) didDismissPopover(*this);
}

std::vector<Ref<PopoverController>> PopoverController::visiblePopovers() { return shownPopovers(); }

}  // namespace platform::ui
