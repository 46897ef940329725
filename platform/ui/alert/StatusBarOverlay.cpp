/*
 * Keeps one current message and a queue of waiting ones. Ordinary messages go through showNext(),
 * which does nothing while one is current; finish and error messages go straight to showNow(), and
 * the queue resumes when they expire.
 */
#include "platform/ui/alert/StatusBarOverlay.h"

#include "platform/Dispatch.h"
#include "platform/ui/view/Appearance.h"

namespace platform::ui {

StatusBarOverlay& StatusBarOverlay::shared() {
  static auto* o = new StatusBarOverlay;
  return *o;
}

void StatusBarOverlay::showNow(Message m) {
  current_ = std::move(m);
  // Numbers this message so that the timer of a replaced one does nothing: if message 1 gives way
  // to message 2, the first timer finds 1 != 2 and leaves.
  unsigned long gen = ++generation_;
  DispatchQueue::main().after(Seconds(current_->duration), [this, gen] {
    if (gen != generation_) return;
    current_.reset();
    showNext();
  });
}

void StatusBarOverlay::showNext() {
  if (current_ || queue_.empty()) return;
  Message m = std::move(queue_.front());
  queue_.pop_front();
  showNow(std::move(m));
}

void StatusBarOverlay::postMessage(std::string text, double duration) {
  queue_.push_back({Kind::message, std::move(text), duration});
  showNext();
}

void StatusBarOverlay::postFinishMessage(std::string text, double duration, bool) {
  showNow({Kind::finish, std::move(text), duration});
}

void StatusBarOverlay::postErrorMessage(std::string text, double duration, bool) {
  showNow({Kind::error, std::move(text), duration});
}

bool StatusBarOverlay::hidesActivity() const {
  // A missing setting, or one that is not a bool, counts as false.
  const std::any* v = Appearance::forClass("StatusBarOverlay").get("hidesActivity");
  const bool* hides = v ? std::any_cast<bool>(v) : nullptr;
  return hides && *hides;
}

void StatusBarOverlay::reset() {
  ++generation_;
  current_.reset();
  queue_.clear();
}

}  // namespace platform::ui
