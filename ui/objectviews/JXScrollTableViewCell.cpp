/*
 * Runs a table row as a recycling sideways strip. Binding only stores the container and retires or
 * rebinds views; the next layout pass turns the children into slots with a key, an offset and a
 * size, sets the scroll content size and calls the display pass. Scroll events run the same pass,
 * which compares the slots with the visible area, fetches views from the idle pool or makes them,
 * and retires those no longer in sight. The slots, the map of visible views and the pool are
 * shared by these steps. Events from the item views come back to the cell, which passes them to
 * its own delegate or drops them.
 */
#include "ui/objectviews/JXScrollTableViewCell.h"

#include <algorithm>

#include "core/JXCObject.h"
#include "model/JXCBaseObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/ui/gfx/Image.h"
#include "servers/JXCServer.h"
#include "ui/objectviews/JXObjectViewImages.h"

using platform::ui::Button;
using platform::ui::Color;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::View;

namespace {

// Overlap with positive area on both axes (edges that only touch do not count).
bool intersects(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// animateVisibilityOfControl compares a button's alpha with this by equality, so the button must
// be set to this same float for a shown chevron to count as settled.
constexpr float kChevronAlpha = 0.5f;
constexpr double kChevronFade = 0.3;

}  // namespace

JXScrollTableViewCell::~JXScrollTableViewCell() = default;

std::shared_ptr<JXScrollTableViewCell> JXScrollTableViewCell::self() {
  return std::static_pointer_cast<JXScrollTableViewCell>(selfView());
}

void JXScrollTableViewCell::setUpWithObjectViewClass(const JXObjectViewClass& objectViewClass) {
  class_ = objectViewClass;
  // Also clears the state that a drag would have left, so a newly set up row forwards taps at
  // once.
  forwardObjectEvents_ = true;
  scrollView_ = View::make<platform::ui::ScrollView>();
  scrollView_->setDelegate(std::static_pointer_cast<platform::ui::ScrollViewDelegate>(self()));
  scrollView_->setScrollsToTop(false);
  scrollView_->setIndicatorStyle(platform::ui::ScrollIndicatorStyle::white);
  contentView()->addSubview(scrollView_);
  if (!showArrows()) return;
  registerObjectViewImages();
  // The cell owns the buttons and the buttons own their actions, so a strong reference in the
  // action would form a cycle and keep the cell alive.
  std::weak_ptr<JXScrollTableViewCell> weak = self();
  auto chevron = [&](const char* image, bool left) {
    auto button = Button::withType(platform::ui::ButtonType::custom);
    button->setAlpha(kChevronAlpha);
    button->setImage(platform::ui::Image::named(image), platform::ui::kControlStateNormal);
    button->addTarget(platform::ui::kControlEventTouchUpInside, [weak, left](platform::ui::Control&, const platform::ui::Event*) {
      auto cell = weak.lock();
      if (!cell) return;
      if (left) cell->leftArrowTapped();
      else cell->rightArrowTapped();
    });
    contentView()->addSubview(button);
    return button;
  };
  leftArrow_ = chevron("ChevronLeft.png", true);
  rightArrow_ = chevron("ChevronRight.png", false);
}

std::string JXScrollTableViewCell::keyForObject(const Ref<JXCObject>& object) const {
  if (!object) return {};
  if (auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(object)) {
    // A path is joined to the server's identifier so that equal paths on two servers give
    // different keys. A section without a server goes on to the unique key test below, and a null
    // or unsuited object gets an empty key.
    if (auto server = section->server()) return server->identifier().value_or("") + section->path().value_or("");
  }
  if (auto base = std::dynamic_pointer_cast<JXCBaseObject>(object)) return base->uniqueKey().value_or("");
  return {};
}

void JXScrollTableViewCell::reset(const Ref<JXCContainer>& container) {
  for (auto& [key, entry] : visible_) {
    entry.view->removeFromSuperview();
    // Retired views keep their delegate and background, which is why viewForObject sets those only
    // on views it makes.
    unused_.push_back(entry.view);
  }
  visible_.clear();
  container_ = container;
  // Forces the next refreshSlots to rebuild, even if the new container has the same address and
  // generation as the old one.
  slotsValid_ = false;
}

void JXScrollTableViewCell::prepareViewsForContainer(const Ref<JXCContainer>& container, bool loadThumbs,
                                                     long /*orientation*/) {
  std::lock_guard lock(visibleLock_);
  // Views are kept only if the slots were built from this very container and its children have not
  // changed since. Otherwise the indexes below could point at the wrong child.
  const bool sameList = container && container == container_ && slotsValid_ &&
                        slotsContainer_ == container.get() && slotsGeneration_ == container->childrenGeneration();
  if (!sameList) {
    reset(container);
    return;
  }
  // The same list: each view on the strip is bound again to its object's place.
  for (auto& [key, entry] : visible_) {
    const auto& bound = entry.view->item();
    // The match is by object identity, and the test for a null item keeps a view without an object
    // from matching a slot whose child is not a base object.
    auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.item && s.item == bound; });
    if (it == slots_.end()) {
      // This must return at once: reset clears the map that the loop is walking.
      reset(container);
      return;
    }
    // The distance from the start of the slots is the child's index in the container, so a match
    // on the third slot binds index 2.
    entry.view->initializeWithContainer(container, static_cast<unsigned>(it - slots_.begin()), loadThumbs);
  }
}

void JXScrollTableViewCell::refreshSlots() {
  if (!container_) {
    slots_.clear();
    stripSize_ = {};
    slotsContainer_ = nullptr;
    slotsValid_ = true;
    return;
  }
  // Read before the children are fetched: if the list changed in between, the stored number would
  // be the older one and the next call would rebuild.
  const std::uint64_t generation = container_->childrenGeneration();
  if (slotsValid_ && slotsContainer_ == container_.get() && slotsGeneration_ == generation) return;
  const auto children = container_->children();
  slots_.clear();
  slots_.reserve(children.size());
  double x = 0, height = 0;
  for (const auto& child : children) {
    Slot slot;
    slot.object = child;
    slot.item = std::dynamic_pointer_cast<JXCBaseObject>(child);
    slot.key = keyForObject(child);
    // A child that is not a base object still takes up room, with the size given for the unknown
    // type.
    const Size size = class_.metrics->sizeToFitObjectType(slot.item ? slot.item->type() : JXCObjectType::unknown);
    slot.x = x;
    slot.width = size.width;
    slot.height = size.height;
    // Each slot starts where the one before it ends: widths 100, 150 and 100 give offsets 0, 100
    // and 250 and a strip 350 wide. The strip is as high as its highest child.
    x += size.width;
    height = std::max(height, size.height);
    slots_.push_back(std::move(slot));
  }
  stripSize_ = {x, height};
  slotsContainer_ = container_.get();
  slotsGeneration_ = generation;
  slotsValid_ = true;
}

Size JXScrollTableViewCell::stripSize() {
  refreshSlots();
  return stripSize_;
}

Ref<JXObjectView> JXScrollTableViewCell::viewForObject(const Ref<JXCObject>& object) {
  Ref<JXObjectView> view;
  if (!unused_.empty()) {
    // The last view retired is the first one used again. The moved-from entry is popped straight
    // away, so the pool holds no null views.
    view = std::move(unused_.back());
    unused_.pop_back();
  } else {
    view = class_.make();
    view->setDelegate(std::static_pointer_cast<JXObjectViewDelegate>(self()));
    view->setBackgroundColor(Color::clear());
  }
  view->initializeWithContainer(container_, std::dynamic_pointer_cast<JXCBaseObject>(object), true);
  return view;
}

void JXScrollTableViewCell::displayVisibleObjectViews() {
  refreshSlots();
  // The size is the whole cell's, not the scroll view's. In a subclass that narrows the scroll
  // view without clipping, the items that show beyond its edge get views as well.
  const Rect visible{scrollView_->contentOffset(), frame().size};
  // A new number for each pass marks the views found in sight, so the sweep below can tell stale
  // ones without collecting keys.
  const std::uint64_t pass = ++pass_;
  // Children wholly left of the visible area are skipped: start at the first
  // whose right edge lies past the visible area's left edge.
  auto first = std::partition_point(slots_.begin(), slots_.end(),
                                    [&](const Slot& s) { return s.x + s.width <= visible.origin.x; });
  // The search above relies on right edges that do not decrease from slot to slot. With slots 100
  // wide and a visible area from 250 to 570, the walk starts at the slot at 200, ends its work
  // with the one at 500, and breaks at 600.
  for (auto it = first; it != slots_.end(); ++it) {
    const Rect rect = Rect::make(it->x, 0, it->width, it->height);
    if (!intersects(rect, visible)) {
      if (rect.origin.x > visible.origin.x) break;
      // A slot that does not intersect but is not to the right either, such as one with no height,
      // is passed over without ending the walk.
      continue;
    }
    auto found = visible_.find(it->key);
    if (found == visible_.end()) {
      auto view = viewForObject(it->object);
      found = visible_.emplace(it->key, VisibleView{view, 0}).first;
      scrollView_->addSubview(view);
    }
    found->second.seen = pass;
    found->second.view->setFrame(rect);
  }
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (it->second.seen == pass) {
      ++it;
      continue;
    }
    it->second.view->removeFromSuperview();
    unused_.push_back(std::move(it->second.view));
    // Erasing returns the next entry, so the loop must not advance the iterator itself here.
    it = visible_.erase(it);
  }
  const double frameWidth = scrollView_->frame().size.width;
  const double contentWidth = scrollView_->contentSize().width;
  // The furthest offset: content 1000 wide in a 320 frame gives 680. The left chevron shows above
  // offset 0 and the right one below 680; at 680 only the left one remains.
  const double maxX = contentWidth - frameWidth, x = scrollView_->contentOffset().x;
  const bool wider = contentWidth > frameWidth;
  if (showArrows() && leftArrow_ && rightArrow_) {
    animateVisibilityOfControl(*leftArrow_, wider && x > 0);
    animateVisibilityOfControl(*rightArrow_, wider && x < maxX);
  }
}

void JXScrollTableViewCell::animateVisibilityOfControl(View& control, bool visible) {
  // Asked on every scroll event: a chevron already at (or fading to) its
  // state is left alone, so a scroll step starts no animation.
  if (visible && !control.isHidden() && control.alpha() == kChevronAlpha) return;
  if (!visible && control.alpha() == 0) return;
  if (visible) {
    // A hidden view would not show its fade, so it is unhidden before the animation begins.
    control.setHidden(false);
    View::animate(kChevronFade, [&control] { control.setAlpha(kChevronAlpha); });
    return;
  }
  // The completion runs after the fade, when the cell may have let go of the chevron, so it holds
  // its own reference.
  auto keep = control.selfView();
  View::animate(kChevronFade, [&control] { control.setAlpha(0); },
                [keep](bool) {
                  // A fade-in that came after this fade-out wins.
                  if (keep->alpha() == 0) keep->setHidden(true);
                });
}

double JXScrollTableViewCell::pageWidth() const { return scrollView_->frame().size.width; }

void JXScrollTableViewCell::leftArrowTapped() {
  const Point offset = scrollView_->contentOffset();
  const double x = offset.x - pageWidth();
  // A page that would pass the start stops there: from offset 200 with a page of 320, the target
  // is 0 and not -120.
  scrollView_->setContentOffset(x < 0 ? Point{0, 0} : Point{x, offset.y}, true);
}

void JXScrollTableViewCell::rightArrowTapped() {
  const Point offset = scrollView_->contentOffset();
  double x = offset.x + pageWidth();
  const double last = scrollView_->contentSize().width - scrollView_->frame().size.width;
  // The last page may be a short step: with content 1000 and a frame of 320, a tap at offset 500
  // goes to 680 and not 820.
  if (x > last) x = last;
  scrollView_->setContentOffset({x, offset.y}, true);
}

void JXScrollTableViewCell::scrollViewDidScroll(platform::ui::ScrollView&) { displayVisibleObjectViews(); }

void JXScrollTableViewCell::scrollViewWillBeginDragging(platform::ui::ScrollView&) { forwardObjectEvents_ = false; }

void JXScrollTableViewCell::scrollViewDidEndDragging(platform::ui::ScrollView&, bool willDecelerate) {
  // Without deceleration no end-of-deceleration event follows, so forwarding must resume here;
  // otherwise it waits for that event.
  if (!willDecelerate) forwardObjectEvents_ = true;
}

void JXScrollTableViewCell::scrollViewDidEndDecelerating(platform::ui::ScrollView&) { forwardObjectEvents_ = true; }

void JXScrollTableViewCell::objectViewTapped(JXObjectView& view) {
  if (!forwardObjectEvents_) return;
  if (auto d = delegate()) d->objectViewTapped(view);
}

void JXScrollTableViewCell::objectViewHeld(JXObjectView& view) {
  if (!forwardObjectEvents_) return;
  if (auto d = delegate()) d->objectViewHeld(view);
}

void JXScrollTableViewCell::objectViewDetailButtonTapped(JXObjectView& view) {
  if (!forwardObjectEvents_) return;
  if (auto d = delegate()) d->objectViewDetailButtonTapped(view);
}

void JXScrollTableViewCell::setFrame(Rect frame) {
  TableViewCell::setFrame(frame);
  // Keeps the strip from sliding or stretching when the row's frame changes inside a caller's
  // animation.
  View::performWithoutAnimation([this] {
    contentView()->setFrame(bounds());
    scrollView_->setFrame(bounds());
  });
}

void JXScrollTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  // Set before the display pass, which reads the content size to decide on the chevrons.
  scrollView_->setContentSize(stripSize());
  if (showArrows() && leftArrow_ && rightArrow_) {
    const Size size = contentView()->bounds().size;
    leftArrow_->setFrame(Rect::make(5, 20, 30, size.height - 40));
    rightArrow_->setFrame(Rect::make(size.width - 35, 20, 30, size.height - 40));
  }
  displayVisibleObjectViews();
}
