/*
 * Turns the scrolling row into pages of whole items with a row of dots. The item width and the row
 * width give the items per page, from which both the strip's width and the page count follow.
 * Scrolling moves the dots, and a change of the dots scrolls the strip; a flag shared by both
 * directions keeps the second from feeding back into the first. Touches on the cell are mapped to
 * an item view and handed to that view's delegate.
 */
#include "ui/objectviews/JXSnapScrollTableViewCell.h"

#include <cmath>


using platform::ui::GestureRecognizer;
using platform::ui::Rect;
using platform::ui::View;

JXSnapScrollTableViewCell::~JXSnapScrollTableViewCell() = default;

void JXSnapScrollTableViewCell::setUpWithObjectViewClass(const JXObjectViewClass& objectViewClass) {
  // The base makes the scroll view that the following lines change, so it has to run first.
  JXScrollTableViewCell::setUpWithObjectViewClass(objectViewClass);
  scrollView()->setPagingEnabled(true);
  scrollView()->setShowsHorizontalScrollIndicator(false);
  scrollView()->setClipsToBounds(false);

  forwardingView_ = View::make<JXHitTestForwardingView>();
  forwardingView_->setTarget(scrollView());
  forwardingView_->setUserInteractionEnabled(false);
  addSubview(forwardingView_);

  // The page control and both recognisers belong to the cell, so their actions hold it weakly to
  // avoid a cycle.
  std::weak_ptr<JXSnapScrollTableViewCell> weak = std::static_pointer_cast<JXSnapScrollTableViewCell>(selfView());
  pageControl_ = View::make<platform::ui::PageControl>();
  pageControl_->setAlpha(0.5f);
  pageControl_->addTarget(platform::ui::kControlEventValueChanged, [weak](platform::ui::Control&, const platform::ui::Event*) {
    if (auto cell = weak.lock()) cell->pageControlValueChanged();
  });
  addSubview(pageControl_);

  addGestureRecognizer(makeRef<platform::ui::TapGestureRecognizer>([weak](GestureRecognizer& r) {
    if (auto cell = weak.lock()) cell->cellTapAction(r);
  }));
  addGestureRecognizer(makeRef<platform::ui::LongPressGestureRecognizer>([weak](GestureRecognizer& r) {
    if (auto cell = weak.lock()) cell->cellHoldAction(r);
  }));
}

double JXSnapScrollTableViewCell::itemWidth() const {
  return objectViewClass().metrics->sizeToFitObjectType(JXCObjectType::unknown).width;
}

long JXSnapScrollTableViewCell::itemsPerPage(double rowWidth) const {
  const double w = itemWidth();
  // The cast drops the fraction: a row of 1000 with items of 350 gives 2. A width of zero skips
  // the division, and the floor of 1 below keeps recountPages from dividing by zero.
  const long k = w > 0 ? static_cast<long>(rowWidth / w) : 0;
  return k < 1 ? 1 : k;
}

void JXSnapScrollTableViewCell::recountPages() {
  const long k = itemsPerPage(frame().size.width);
  const long children = container() ? static_cast<long>(container()->childCount()) : 0;
  // Rounds up so that a partly filled last page counts: 7 children at 3 per page give 9 / 3 = 3,
  // and no children give 2 / 3 = 0.
  pageControl_->setNumberOfPages((children + k - 1) / k);
}

void JXSnapScrollTableViewCell::setFrame(Rect frame) {
  // The base sets the strip to the full bounds, so the narrowing below must come after it.
  JXScrollTableViewCell::setFrame(frame);
  const double width = frame.size.width, height = frame.size.height;
  const long k = itemsPerPage(width);
  View::performWithoutAnimation([&] {
    Rect strip = scrollView()->frame();
    // Paging moves by the scroll view's own width, so a width of exactly k items makes each page
    // start at an item's edge.
    strip.size.width = itemWidth() * static_cast<double>(k);
    scrollView()->setFrame(strip);
    forwardingView_->setFrame(bounds());
    if (JXObjectView::isHandheld())
      pageControl_->setFrame(Rect::make(0, height - 20, width, 16));
    else
      pageControl_->setFrame(Rect::make(0, height - 24, width, 20));
  });
  recountPages();
}

void JXSnapScrollTableViewCell::prepareViewsForContainer(const Ref<JXCContainer>& container, bool loadThumbs,
                                                         long orientation) {
  JXScrollTableViewCell::prepareViewsForContainer(container, loadThumbs, orientation);
  // A reused row shows another container's count at once, not after its next frame change.
  recountPages();
}

void JXSnapScrollTableViewCell::scrollViewDidScroll(platform::ui::ScrollView& scrollView) {
  JXScrollTableViewCell::scrollViewDidScroll(scrollView);
  if (pageControlUsed_) return;
  const double p = scrollView.bounds().size.width;
  if (p <= 0) return;
  const double x = scrollView.contentOffset().x;
  // The dot changes when the strip is half a page along. With a page of 700, offset 300 gives
  // floor(-50 / 700) + 1 = 0 and offset 400 gives floor(50 / 700) + 1 = 1.
  pageControl_->setCurrentPage(static_cast<long>(std::floor((x - p / 2) / p)) + 1);
}

void JXSnapScrollTableViewCell::pageControlValueChanged() {
  Rect rect = scrollView()->bounds();
  // Page 2 of a strip 700 wide starts at 1400.
  rect.origin.x = static_cast<double>(pageControl_->currentPage()) * rect.size.width;
  rect.origin.y = 0;
  scrollView()->scrollRectToVisible(rect, true);
  // While this is set, the strip's positions on the way do not move the dots away from the page
  // that was chosen.
  pageControlUsed_ = true;
}

void JXSnapScrollTableViewCell::scrollViewDidEndDecelerating(platform::ui::ScrollView& scrollView) {
  JXScrollTableViewCell::scrollViewDidEndDecelerating(scrollView);
  pageControlUsed_ = false;
}

void JXSnapScrollTableViewCell::scrollViewDidEndScrollingAnimation(platform::ui::ScrollView& scrollView) {
  JXScrollTableViewCell::scrollViewDidEndScrollingAnimation(scrollView);
  // The dots' own scroll has arrived: the strip's position drives them again.
  pageControlUsed_ = false;
}

Ref<JXObjectView> JXSnapScrollTableViewCell::viewForGesture(const GestureRecognizer& recognizer) const {
  // The forwarding view covers the row, so the touch is measured from the row's left edge, and the
  // offset turns it into a place on the strip. A touch at 750 with offset 700 gives 1450, which
  // falls in the 350-wide item that starts at 1400.
  const double x = recognizer.locationInView(forwardingView_.get()).x + scrollView()->contentOffset().x;
  for (const auto& subview : scrollView()->subviews()) {
    auto view = std::dynamic_pointer_cast<JXObjectView>(subview);
    // Other subviews of the scroll view are passed over.
    if (!view) continue;
    const Rect f = view->frame();
    if (f.minX() < x && f.maxX() > x) return view;
  }
  return nullptr;
}

void JXSnapScrollTableViewCell::cellTapAction(GestureRecognizer& recognizer) {
  auto view = viewForGesture(recognizer);
  if (!view) return;
  // Item views made by the base have the cell as their delegate, so this tap still goes through
  // the base's check of forwardObjectEvents.
  if (auto d = view->delegate()) d->objectViewTapped(*view);
}

void JXSnapScrollTableViewCell::cellHoldAction(GestureRecognizer& recognizer) {
  // A long press reports several states as it goes on; acting on the first alone gives one hold
  // per press.
  if (recognizer.state() != platform::ui::GestureState::began) return;
  auto view = viewForGesture(recognizer);
  if (!view) return;
  if (auto d = view->delegate()) d->objectViewHeld(*view);
}
