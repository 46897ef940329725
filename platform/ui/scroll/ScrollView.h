// Scroll views: a window on a larger content, moved by dragging.
//
// Contract (main thread only):
// - The content offset is the bounds origin. The scrollable range runs from
//   (-inset.left, -inset.top) to (contentSize + inset.right/bottom - bounds
//   size), never below the start.
// - A touch that moves more than kDragSlop points starts a drag (when
//   scrolling is on): will-begin-dragging, then the offset follows the
//   finger one to one from where the touch began. There is no rubber band: with bounces on, a pull past
//   an end goes past it by the whole distance (offsets go negative); with
//   bounces off the offset stays in range.
// - The lift's velocity (points per second) comes from the touch samples
//   of the last 1/60 s or more. will-end-dragging hears it in points per
//   millisecond with the offset it would come to rest at, which the
//   delegate may change. The view then decelerates (will-begin-decelerating,
//   ticks every 1/60 s on the platform clock, did-end-decelerating) when
//   the velocity is above kMinimumVelocity, when the offset is out of range
//   (it bounces back, kBounceDuration) or when paging leaves it between
//   pages; else did-end-dragging says it will not decelerate.
// - Deceleration: the speed drops by the factor kDecelerationRate every
//   millisecond; reaching an end stops it there (with bounces the remaining
//   motion turns into the bounce back). Paging moves to the page the
//   lift's direction points to, in kPagingDuration.
// - setContentOffset(offset, true) moves over kScrollAnimationDuration on
//   the clock, ticking every 1/60 s, and ends with
//   did-end-scrolling-animation; a touch stops it without that notice.
// - setContentInset() sets the inset at once. Inside View::animate() it
//   records a "contentInset" animation on the layer, and an offset that the
//   new range leaves out of it (when no finger holds the content) follows
//   into the range with the same duration, delay and curve, ticking every
//   1/60 s; the animation's completion waits for it, and a touch stops it
//   (not finished). Set from did-end-dragging, that motion takes the place
//   of the bounce back. Outside an animation the offset stays where it is.
// - Every offset change sends did-scroll; programmatic ones (setContentOffset
//   either way, scrollRectToVisible) with isDragging() and isDecelerating()
//   both false.
#pragma once

#include <optional>
#include <vector>

#include "platform/Ref.h"
#include "platform/RunLoop.h"
#include "platform/ui/view/View.h"

namespace platform::ui {

class ScrollView;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate();
  virtual void scrollViewDidScroll(ScrollView& /*scrollView*/) {}
  virtual void scrollViewWillBeginDragging(ScrollView& /*scrollView*/) {}
  // Velocity in points per millisecond; `targetContentOffset` may be moved.
  virtual void scrollViewWillEndDragging(ScrollView& /*scrollView*/, Point /*velocity*/,
                                         Point* /*targetContentOffset*/) {}
  virtual void scrollViewDidEndDragging(ScrollView& /*scrollView*/, bool /*willDecelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndDecelerating(ScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& /*scrollView*/) {}
};

enum class ScrollIndicatorStyle { defaultStyle = 0, black = 1, white = 2 };

class ScrollView : public View {
 public:
  static constexpr double kDragSlop = 10;
  static constexpr double kFrameInterval = 1.0 / 60;
  static constexpr double kDecelerationRate = 0.998;  // per millisecond
  static constexpr double kMinimumVelocity = 20;      // points per second
  static constexpr double kBounceDuration = 0.3;
  static constexpr double kPagingDuration = 0.3;
  static constexpr double kScrollAnimationDuration = 0.3;

  ScrollView();
  ~ScrollView() override;
  void initWithFrame(Rect frame) override;

  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point offset);
  void setContentOffset(Point offset, bool animated);
  Size contentSize() const { return contentSize_; }
  virtual void setContentSize(Size size);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(EdgeInsets inset);
  // The smallest and largest offsets of the range.
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;
  // Scrolls the least distance that shows `rect` (content coordinates).
  void scrollRectToVisible(Rect rect, bool animated);

  ScrollViewDelegate* delegate() const;
  void setDelegate(WeakRef<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool on) { scrollEnabled_ = on; }
  bool bounces() const { return bounces_; }
  void setBounces(bool on) { bounces_ = on; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool on) { pagingEnabled_ = on; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool on) { scrollsToTop_ = on; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool on) { showsHorizontal_ = on; }
  ScrollIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
  void setIndicatorStyle(ScrollIndicatorStyle s) { indicatorStyle_ = s; }
  // Shows the indicators briefly; counted for tests.
  void flashScrollIndicators() { ++indicatorFlashes_; }
  int indicatorFlashCount() const { return indicatorFlashes_; }

  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

  void describeAttributes(std::vector<std::string>& out) const override;

 protected:
  // Hooks for subclasses (tables): a touch that begins, a touch that lifts
  // without having dragged, and the start of a drag (which ends a tap).
  virtual void trackingTouchBegan(const Touch& /*touch*/) {}
  // Every move of the tracked touch; true keeps it from dragging the content.
  virtual bool trackingTouchMoved(const Touch& /*touch*/) { return false; }
  virtual void trackingTouchEndedWithoutDrag(const Touch& /*touch*/) {}
  virtual void trackingTouchCancelled() {}
  virtual void didBeginDragging() {}
  // Every offset change, before the delegate hears it.
  virtual void contentOffsetDidChange() {}
  // Whether this touch may drag the content (false: leave it to the subclass).
  virtual bool shouldDragForTouch(const Touch& /*touch*/, Point /*translation*/) { return true; }

 private:
  enum class Motion { none, decelerating, settling, animating, followingInset };
  struct Sample {
    double time;
    Point location;
  };
  void changeOffset(Point offset);
  bool canScrollX() const;
  bool canScrollY() const;
  Point clamped(Point p) const;
  Point velocityAtLift() const;
  void startTicks();
  void stopMotion(bool notify);
  void tick();
  // The curve: the scroll view's own ease-out unless given.
  void settleTo(Point target, double duration, Motion motion, std::optional<TimingFunction> curve = std::nullopt,
                double delay = 0);
  // The inset animation's group, told when the following offset stops.
  void releaseFollowGroup(bool finished);
  void endMotion();

  Size contentSize_;
  EdgeInsets contentInset_;
  WeakRef<ScrollViewDelegate> delegate_;
  bool scrollEnabled_ = true;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool alwaysBounceHorizontal_ = false;
  bool pagingEnabled_ = false;
  bool scrollsToTop_ = true;
  bool showsVertical_ = true;
  bool showsHorizontal_ = true;
  ScrollIndicatorStyle indicatorStyle_ = ScrollIndicatorStyle::defaultStyle;
  int indicatorFlashes_ = 0;

  bool tracking_ = false;
  bool dragging_ = false;
  bool decelerating_ = false;
  Ref<Touch> touch_;
  Point touchStart_;
  Point offsetAtStart_;
  std::vector<Sample> samples_;

  Motion motion_ = Motion::none;
  Ref<RunLoopTimer> timer_;
  double lastTick_ = 0;
  Point velocity_;  // points per second
  Point from_, to_;
  double motionStart_ = 0, motionDuration_ = 0, motionDelay_ = 0;
  std::optional<TimingFunction> motionCurve_;
  Ref<CompletionGroup> followGroup_;
};

}  // namespace platform::ui
