/*
 * Keeps the state of alerts and a process-wide list of those on screen. show() adds an alert to
 * the list; taps, dismissals and dismissAll() all leave it through removeFromScreen(). The list
 * holds references, so a shown alert needs no other owner. An alert's own mutex and the list's
 * mutex are taken one after the other, never together.
 */
#include "platform/AlertView.h"

#include <algorithm>

#include "platform/Format.h"

namespace platform {

namespace {

struct Screen {
  std::mutex mutex;
  std::vector<Ref<AlertView>> alerts;
};

Screen& screen() {
  static Screen* s = new Screen();  // never destroyed: alerts may outlive main()
  return *s;
}

}  // namespace

AlertView::AlertView(std::optional<std::string> title, std::optional<std::string> message,
                     std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)) {
  // The cancel button, if given, takes index 0 and the others follow: "Cancel" with {"A", "B"}
  // gives 0, 1 and 2. Without it the others start at 0 and cancelButtonIndex_ keeps its default.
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

long AlertView::numberOfButtons() const {
  std::lock_guard lock(mutex_);
  return static_cast<long>(buttons_.size());
}

long AlertView::cancelButtonIndex() const {
  std::lock_guard lock(mutex_);
  return cancelButtonIndex_;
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

void AlertView::show() {
  {
    std::lock_guard lock(mutex_);
    // Showing a visible alert again does nothing, so it is not listed twice.
    if (visible_) return;
    visible_ = true;
  }
  auto& s = screen();
  std::lock_guard lock(s.mutex);
  s.alerts.push_back(selfRef<AlertView>());
}

bool AlertView::isVisible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

bool AlertView::removeFromScreen() {
  {
    std::lock_guard lock(mutex_);
    // Testing and clearing the flag under one lock lets just one of several concurrent callers get
    // true.
    if (!visible_) return false;
    visible_ = false;
  }
  Ref<AlertView> keep;  // released after the screen's lock
  auto& s = screen();
  std::lock_guard lock(s.mutex);
  auto it = std::find_if(s.alerts.begin(), s.alerts.end(),
                         [this](const Ref<AlertView>& a) { return a.get() == this; });
  if (it != s.alerts.end()) {
    keep = *it;
    s.alerts.erase(it);
  }
  return true;
}

void AlertView::tapButtonAtIndex(long index) {
  TapHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!visible_ || index < 0 || index >= static_cast<long>(buttons_.size())) return;
    // Copied so that it can run without the lock; the handler may then use this alert's methods.
    handler = handler_;
  }
  // Keep ourselves alive through the handler: the screen held the last reference.
  Ref<AlertView> self = selfRef<AlertView>();
  // If another tap or dismissal got there first, the handler does not run for this one.
  if (!removeFromScreen()) return;
  if (handler) handler(*self, index);
}

// The index is ignored and the tap handler is not called.
void AlertView::dismissWithClickedButtonIndex(long) { removeFromScreen(); }

std::vector<Ref<AlertView>> AlertView::visibleAlerts() {
  auto& s = screen();
  std::lock_guard lock(s.mutex);
  return s.alerts;
}

void AlertView::dismissAll() {
  // Walks a copy of the list, since removeFromScreen() locks the list and erases from it.
  for (auto& alert : visibleAlerts()) alert->removeFromScreen();
}

std::string AlertView::description() const {
  std::lock_guard lock(mutex_);
  return format("<%@: %p; title = %@; message = %@; buttons = %lu>", className(),
                static_cast<const void*>(this), title_, message_, buttons_.size());
}

}  // namespace platform
