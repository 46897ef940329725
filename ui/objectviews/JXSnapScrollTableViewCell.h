// JXSnapScrollTableViewCell: the scrolling row as a paged carousel. A page
// is as many whole items as fit in the row (k = row width / item width,
// at least 1, so a row narrower than one item still pages one item at a
// time); the strip is narrowed to k item widths and does not clip, so the
// next page's first item peeks in at the right edge. A page control along
// the bottom follows the strip, except from a tap on its dots until the
// scroll it started has ended (the animation's end or a deceleration).
// Taps and holds on the whole cell find the item under the finger by its
// horizontal place, also outside the strip's frame. No chevrons.
//
// Contract: main thread, as the base. The page count follows every frame
// change and every binding.
#pragma once

#include "platform/ui/controls/PageControl.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "ui/kit/JXGradientView.h"
#include "ui/objectviews/JXScrollTableViewCell.h"

class JXSnapScrollTableViewCell : public JXScrollTableViewCell {
 public:
  ~JXSnapScrollTableViewCell() override;

  void prepareViewsForContainer(const Ref<JXCContainer>& container, bool loadThumbs, long orientation) override;
  bool showArrows() const override { return false; }
  // The item view under the recogniser's touch, or null.
  Ref<JXObjectView> viewForGesture(const platform::ui::GestureRecognizer& recognizer) const;
  void cellTapAction(platform::ui::GestureRecognizer& recognizer);
  void cellHoldAction(platform::ui::GestureRecognizer& recognizer);
  void pageControlValueChanged();
  // Whole items per page (at least 1) for a row of the given width.
  long itemsPerPage(double rowWidth) const;

  void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(platform::ui::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(platform::ui::ScrollView& scrollView) override;

  void setFrame(platform::ui::Rect frame) override;

  const Ref<JXHitTestForwardingView>& forwardingView() const { return forwardingView_; }
  const Ref<platform::ui::PageControl>& pageControl() const { return pageControl_; }
  bool pageControlUsed() const { return pageControlUsed_; }

  void setUpWithObjectViewClass(const JXObjectViewClass& objectViewClass) override;

 private:
  double itemWidth() const;
  void recountPages();

  Ref<JXHitTestForwardingView> forwardingView_;
  Ref<platform::ui::PageControl> pageControl_;
  bool pageControlUsed_ = false;
};
