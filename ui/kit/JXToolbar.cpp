/*
 * Adds a tinted layer to the bar and reports changes of its geometry. The layer is made on first
 * request, coloured by setBarTintColor() and sized by layoutSubviews(). setFrame() and setBounds()
 * compare the value before and after the base call, so setting the same geometry again notifies
 * nobody.
 */
#include "ui/kit/JXToolbar.h"

#include <cstdlib>

#include "core/UIDevice.h"

namespace {
// atoi stops at the first dot, so "7.1" gives 7.
int majorSystemVersion() { return std::atoi(UIDevice::currentDevice()->systemVersion().c_str()); }
}  // namespace

const Ref<platform::ui::Layer>& JXToolbar::extraColorLayer() {
  if (!extraColorLayer_) {
    extraColorLayer_ = platform::ui::Layer::make();
    extraColorLayer_->setOpacity(0.5f);
    layer().addSublayer(extraColorLayer_);
  }
  return extraColorLayer_;
}

void JXToolbar::layoutSubviews() {
  Toolbar::layoutSubviews();
  if (majorSystemVersion() >= 7) {
    auto& extra = extraColorLayer();
    extra->setFrame(platform::ui::Rect{{0, 0}, bounds().size});
    // Taken out and inserted again at each layout, so it returns to index 1 whatever order the
    // base layout left.
    extra->removeFromSuperlayer();
    layer().insertSublayer(extra, 1);
  }
}

void JXToolbar::setBarTintColor(std::optional<platform::ui::Color> color) {
  Toolbar::setBarTintColor(color);
  if (majorSystemVersion() >= 7) extraColorLayer()->setBackgroundColor(color);
}

void JXToolbar::setFrame(platform::ui::Rect frame) {
  platform::ui::Rect old = this->frame();
  Toolbar::setFrame(frame);
  if (!(old == this->frame())) boundsChanged();
}

void JXToolbar::setBounds(platform::ui::Rect bounds) {
  platform::ui::Rect old = this->bounds();
  Toolbar::setBounds(bounds);
  if (!(old == this->bounds())) boundsChanged();
}

unsigned long JXToolbar::addBoundsObserver(std::function<void()> observer) {
  unsigned long id = nextObserver_++;
  boundsObservers_[id] = std::move(observer);
  return id;
}

void JXToolbar::removeBoundsObserver(unsigned long id) { boundsObservers_.erase(id); }

void JXToolbar::boundsChanged() {
  // A copy: an observer may remove itself.
  auto observers = boundsObservers_;
  // The lookup in the live map skips an observer that an earlier one removed during this round.
  // One added during the round is first called at the next change.
  for (auto& [id, observer] : observers)
    if (boundsObservers_.count(id)) observer();
}
