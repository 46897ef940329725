/*
 * Holds a title or an image together with a block to run, and connects such an action to a button.
 * Accessors take the object's mutex and return copies, so a block can be replaced while another
 * thread reads it. The button takes image and enabled state from its action once, when built, but
 * fetches the block anew at each tap.
 */
#include "ui/kit/JXAction.h"

Ref<JXAction> JXAction::actionWithTitle(std::optional<std::string> title, Block block) {
  // The fields are filled without the lock because no other thread can know the new object yet.
  auto a = makeRef<JXAction>();
  a->title_ = std::move(title);
  a->block_ = std::move(block);
  return a;
}

std::optional<std::string> JXAction::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}
void JXAction::setTitle(std::optional<std::string> t) {
  std::lock_guard lock(mutex_);
  title_ = std::move(t);
}
JXAction::Block JXAction::block() const {
  std::lock_guard lock(mutex_);
  return block_;
}
void JXAction::setBlock(Block b) {
  std::lock_guard lock(mutex_);
  block_ = std::move(b);
}

Ref<JXButtonAction> JXButtonAction::actionWithImage(Ref<platform::ui::Image> image, Block block, bool enabled) {
  auto a = makeRef<JXButtonAction>();
  a->image_ = std::move(image);
  a->block_ = std::move(block);
  a->enabled_ = enabled;
  return a;
}

Ref<platform::ui::Image> JXButtonAction::image() const {
  std::lock_guard lock(mutex_);
  return image_;
}
void JXButtonAction::setImage(Ref<platform::ui::Image> i) {
  std::lock_guard lock(mutex_);
  image_ = std::move(i);
}
JXButtonAction::Block JXButtonAction::block() const {
  std::lock_guard lock(mutex_);
  return block_;
}
void JXButtonAction::setBlock(Block b) {
  std::lock_guard lock(mutex_);
  block_ = std::move(b);
}
bool JXButtonAction::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}
void JXButtonAction::setEnabled(bool e) {
  std::lock_guard lock(mutex_);
  enabled_ = e;
}

// A null action gives a disabled button without an image.
Ref<JXActionButton> JXActionButton::buttonWithAction(const Ref<JXButtonAction>& action) {
  auto b = platform::ui::View::make<JXActionButton>();
  b->action_ = action;
  b->setEnabled(action ? action->enabled() : false);
  b->showsTouch_ = true;
  b->imageView()->setContentMode(platform::ui::ContentMode::scaleAspectFit);
  if (action) b->setImage(action->image(), platform::ui::kControlStateNormal);
  // The button owns this handler, so it captures a plain pointer; a strong reference would make
  // the button keep itself alive.
  JXActionButton* raw = b.get();
  b->addTarget(platform::ui::kControlEventTouchUpInside,
               [raw](platform::ui::Control& sender, const platform::ui::Event*) { raw->performAction(sender); });
  return b;
}

void JXActionButton::performAction(platform::ui::Control& sender) {
  if (&sender != this || !action_) return;
  // block() returns a copy and releases the lock before the call, so the running block may replace
  // itself through setBlock(). An empty block is skipped.
  if (auto block = action_->block()) block(*this);
}
