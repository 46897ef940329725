/*
 * Builds, shows and takes down a modal panel in a window of its own, and reports which button
 * ended it. show() marks the alert visible, puts it on a process-wide list that holds a reference,
 * and has putUp() lay out the window on the main thread. A tap or a program's dismissal goes
 * through removeFromScreen(), which undoes this and lets one caller go on to the handlers. One
 * mutex guards the alert's texts, buttons, handlers and flag, another the list, and the two are
 * not held together. The views have no lock and belong to the main thread.
 */
#include "platform/ui/alert/AlertView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/alert/AlertLook.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/RunLoop.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Keyboard.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

namespace {

// The references in the list keep a shown alert alive after its creator has dropped its own. The
// mutex guards the list.
struct Screen {
  std::mutex mutex;
  std::vector<Ref<AlertView>> alerts;
};

Screen& screen() {
  static Screen* s = new Screen();  // never destroyed: alerts may outlive main()
  return *s;
}

constexpr double kPanelWidth = 270;
constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;

}  // namespace

AlertView::AlertView(std::optional<std::string> title, std::optional<std::string> message,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)) {
  // The cancel title goes in first, so its index is 0 whenever there is one;
  // firstOtherButtonIndex() relies on that.
  if (cancelButtonTitle) {
    buttons_.push_back(std::move(*cancelButtonTitle));
    cancelButtonIndex_ = 0;
  }
  for (auto& other : otherButtonTitles) buttons_.push_back(std::move(other));
}

AlertView::~AlertView() = default;

std::optional<std::string> AlertView::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

std::optional<std::string> AlertView::message() const {
  std::lock_guard lock(mutex_);
  return message_;
}

std::vector<std::string> AlertView::buttonTitles() const {
  std::lock_guard lock(mutex_);
  return buttons_;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(long index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= long(buttons_.size())) return std::nullopt;
  return buttons_[size_t(index)];
}

long AlertView::numberOfButtons() const {
  std::lock_guard lock(mutex_);
  return static_cast<long>(buttons_.size());
}

long AlertView::cancelButtonIndex() const {
  std::lock_guard lock(mutex_);
  return cancelButtonIndex_;
}

long AlertView::firstOtherButtonIndex() const {
  std::lock_guard lock(mutex_);
  // With a cancel button the others start at 1, else at 0. Cancel alone gives 1, which is not
  // below the size of 1, so the answer is -1.
  long first = cancelButtonIndex_ == 0 ? 1 : 0;
  return first < long(buttons_.size()) ? first : -1;
}

long AlertView::addButtonWithTitle(std::string title) {
  std::lock_guard lock(mutex_);
  buttons_.push_back(std::move(title));
  return static_cast<long>(buttons_.size()) - 1;
}

void AlertView::setTapHandler(TapHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void AlertView::setDidDismissHandler(TapHandler handler) {
  std::lock_guard lock(mutex_);
  didDismiss_ = std::move(handler);
}

AlertViewStyle AlertView::alertViewStyle() const {
  std::lock_guard lock(mutex_);
  return style_;
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
  {
    // The lock ends with this block because textField() below takes it again through
    // alertViewStyle(), and one thread must not lock a std::mutex twice.
    std::lock_guard lock(mutex_);
    style_ = style;
  }
  if (style != AlertViewStyle::defaultStyle && RunLoop::isMainThread()) textField();
}

Ref<TextField> AlertView::textField() {
  if (alertViewStyle() == AlertViewStyle::defaultStyle) return nullptr;
  if (!field_) {
    field_ = View::make<TextField>(Rect::make(0, 0, kPanelWidth - 2 * kPadding, 25));
    field_->setBackgroundColor(Color::whiteColor());
    field_->setFont(Font::systemFont(13));
  }
  // Set on every call, so a change between the two text styles switches the existing field instead
  // of making another.
  field_->setSecureTextEntry(alertViewStyle() == AlertViewStyle::secureTextInput);
  return field_;
}

void AlertView::show() {
  {
    std::lock_guard lock(mutex_);
    // Test and set happen under one lock: of two show() calls at the same time one goes on, and
    // the list gets the alert once.
    if (visible_) return;
    visible_ = true;
  }
  {
    auto& s = screen();
    std::lock_guard lock(s.mutex);
    s.alerts.push_back(selfRef<AlertView>());
  }
  if (RunLoop::isMainThread()) {
    putUp();
  } else {
    Ref<AlertView> self = selfRef<AlertView>();
    DispatchQueue::main().async([self] {
      // The alert may have been dismissed before the main queue gets here; its panel would then
      // come up with no list entry left to remove it by.
      if (self->isVisible()) self->putUp();
    });
  }
}

Color alertTintColor() {
  auto windows = Window::visibleWindows();
  // Walks from the back of the list and takes the first window below level 2000, so an alert
  // already up does not lend its tint.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if ((*it)->windowLevel() < kAlertWindowLevel) return (*it)->tintColor();
  return Window::defaultTintColor();
}

Ref<View> alertHairline(Rect frame) {
  auto line = View::make(frame);
  line->setBackgroundColor(Color::white(0.8f));
  line->setUserInteractionEnabled(false);
  return line;
}

// Lays the panel out from top to bottom with y as the running offset, then sizes and places it
// once the total height is known. If a window exists the call ends at once, so the panel is not
// built twice.
void AlertView::putUp() {
  if (window_) return;
  auto titles = buttonTitles();
  long cancel = cancelButtonIndex();
  const Color tint = alertTintColor();
  window_ = Window::make();
  window_->setWindowLevel(kAlertWindowLevel);
  window_->setTintColor(tint);
  window_->setBackgroundColor(Color::black().withAlpha(0.4f));
  Rect wb = window_->bounds();
  panel_ = View::make(Rect::make(0, 0, kPanelWidth, 100));
  panel_->setBackgroundColor(Color::white(0.97f));
  panel_->layer().setCornerRadius(7);
  panel_->setClipsToBounds(true);
  panel_->setAccessibilityLabel("alert");
  double y = 20, inner = kPanelWidth - 2 * kPadding;
  auto addLabel = [&](const std::optional<std::string>& text, Font font) {
    // A missing or empty text takes no room and leaves y as it is. A title 21 high moves y from 20
    // to 45.
    if (!text || text->empty()) return;
    auto label = View::make<Label>();
    label->setNumberOfLines(0);
    label->setTextAlignment(TextAlignment::center);
    label->setFont(font);
    label->setText(*text);
    Size s = label->sizeThatFits({inner, 10000});
    label->setFrame(Rect::make(kPadding, y, inner, s.height));
    panel_->addSubview(label);
    y += s.height + 4;
  };
  addLabel(title(), Font::boldSystemFont(17));
  addLabel(message(), Font::systemFont(13));
  if (auto field = textField()) {
    y += 8;
    field->setFrame(Rect::make(kPadding, y, inner, 25));
    panel_->addSubview(field);
    y += 25 + 4;
  }
  y += 16;
  // Two buttons share a row (cancel on the left); more are stacked, cancel last.
  std::vector<long> order;
  // For the titles Cancel, A, B with cancel 0 this gives 1, 2 and the code below appends 0; for
  // Cancel, A it gives 1 and 0 goes in front.
  for (long i = 0; i < long(titles.size()); ++i)
    if (i != cancel) order.push_back(i);
  bool row = titles.size() == 2;
  if (cancel >= 0) {
    if (row) order.insert(order.begin(), cancel);
    else order.push_back(cancel);
  }
  // Slots follow the button index, not the place on the panel, so buttonView() finds the right
  // view whatever the order.
  buttonViews_.assign(titles.size(), nullptr);
  // The alert holds the panel and the panel its buttons, so a strong reference in a button's
  // closure would close a cycle and keep them all alive.
  WeakRef<AlertView> weak = selfRef<AlertView>();
  for (size_t k = 0; k < order.size(); ++k) {
    long index = order[k];
    auto button = Button::withType(ButtonType::system);
    button->setTitle(titles[size_t(index)], kControlStateNormal);
    button->titleLabel()->setFont(index == cancel ? Font::boldSystemFont(17) : Font::systemFont(17));
    button->setTag(index);
    // In a row the second button (k = 1) starts at 270 / 2 = 135; in a stack the third (k = 2)
    // starts 88 below y.
    Rect f = row ? Rect::make(k * kPanelWidth / 2, y, kPanelWidth / 2, kButtonHeight)
                 : Rect::make(0, y + double(k) * kButtonHeight, kPanelWidth, kButtonHeight);
    button->setFrame(f);
    button->addTarget(kControlEventTouchUpInside, [weak, index](Control&, const Event*) {
      if (auto self = weak.lock()) self->tapButtonAtIndex(index);
    });
    panel_->addSubview(button);
    buttonViews_[size_t(index)] = button;
    if (DeviceTraits::current().flat()) {
      // Hairlines above each button and between the two of a row.
      if (!row || k == 0) panel_->addSubview(alertHairline(Rect::make(0, f.minY(), kPanelWidth, 0.5)));
      if (row && k == 1) panel_->addSubview(alertHairline(Rect::make(f.minX(), f.minY(), 0.5, f.height())));
    }
  }
  double buttonsHeight = order.empty() ? 0 : (row ? kButtonHeight : kButtonHeight * double(order.size()));
  double height = y + buttonsHeight;
  // A text field brings the keyboard up: the panel is centred in the room
  // above it, and when that room is too small its buttons still stay clear.
  double room = field_ ? std::min(wb.height(), Keyboard::frame().minY()) : wb.height();
  // With a room of 264, a panel 200 high gets top 32. One 300 high gets -36: its bottom edge,
  // where the buttons are, stays at 264 and its upper part leaves the window.
  double top = room >= height ? std::round((room - height) / 2) : room - height;
  panel_->setFrame(Rect::make(std::round((wb.width() - kPanelWidth) / 2), top, kPanelWidth, height));
  panel_->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                              kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
  window_->addSubview(panel_);
  window_->makeKeyAndVisible();
  if (field_) field_->becomeFirstResponder();
}

// Runs on the main thread and does nothing without a window. The field is kept, so a handler that
// runs afterwards can still read what was typed.
void AlertView::takeDown() {
  if (!window_) return;
  if (field_ && field_->isFirstResponder()) field_->resignFirstResponder();
  window_->setHidden(true);
  window_.reset();
  panel_.reset();
  buttonViews_.clear();
}

bool AlertView::isVisible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

Ref<Window> AlertView::window() const { return window_; }
Ref<View> AlertView::panel() const { return panel_; }

Ref<View> AlertView::buttonView(long index) const {
  // The views are cleared when the alert comes down, so every index is then out of range and gives
  // null.
  if (index < 0 || index >= long(buttonViews_.size())) return nullptr;
  return buttonViews_[size_t(index)];
}

// Returns true to the one caller that turns visible_ off, so a tap and a dismissal that meet do
// not both run handlers. The list's reference may be the last, so a caller that uses the alert
// afterwards must hold its own.
bool AlertView::removeFromScreen() {
  {
    std::lock_guard lock(mutex_);
    if (!visible_) return false;
    visible_ = false;
  }
  Ref<AlertView> keep;  // released after the screen's lock
  {
    auto& s = screen();
    std::lock_guard lock(s.mutex);
    auto it = std::find_if(s.alerts.begin(), s.alerts.end(), [this](const Ref<AlertView>& a) { return a.get() == this; });
    if (it != s.alerts.end()) {
      keep = *it;
      s.alerts.erase(it);
    }
  }
  if (RunLoop::isMainThread()) {
    takeDown();
  } else if (keep) {
    // The captured reference keeps the alert alive until the main thread has dropped its views.
    DispatchQueue::main().async([keep] { keep->takeDown(); });
  }
  return true;
}

void AlertView::tapButtonAtIndex(long index) {
  // Handlers are copied under the lock and called after it, so they may use the alert's getters,
  // set new handlers or show the alert again without a deadlock.
  TapHandler handler, didDismiss;
  {
    std::lock_guard lock(mutex_);
    if (!visible_ || index < 0 || index >= static_cast<long>(buttons_.size())) return;
    handler = handler_;
    didDismiss = didDismiss_;
  }
  // Keep ourselves alive through the handler: the screen held the last reference.
  Ref<AlertView> self = selfRef<AlertView>();
  if (!removeFromScreen()) return;
  if (handler) handler(*self, index);
  if (didDismiss) didDismiss(*self, index);
}

// The index is not compared with the buttons; it reaches the handler as given.
void AlertView::dismissWithClickedButtonIndex(long index) {
  TapHandler didDismiss;
  {
    std::lock_guard lock(mutex_);
    didDismiss = didDismiss_;
  }
  Ref<AlertView> self = selfRef<AlertView>();
  if (removeFromScreen() && didDismiss) didDismiss(*self, index);
}

std::vector<Ref<AlertView>> AlertView::visibleAlerts() {
  auto& s = screen();
  std::lock_guard lock(s.mutex);
  return s.alerts;
}

void AlertView::dismissAll() {
  // Goes through a copy of the list, since removeFromScreen() locks the list and erases from it.
  for (auto& alert : visibleAlerts()) alert->removeFromScreen();
}

std::string AlertView::description() const {
  std::lock_guard lock(mutex_);
  // Reads the members directly, because the getters would lock mutex_ a second time.
  return format("<%@: %p; title = %@; message = %@; buttons = %lu>", className(), static_cast<const void*>(this),
                title_, message_, buttons_.size());
}

}  // namespace platform::ui
