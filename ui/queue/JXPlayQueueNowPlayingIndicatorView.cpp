/*
 * Draws the now-playing marks with shape layers and endless animation groups. The base view sets
 * up the veil, and its two subclasses add their layers in initWithFrame(), place them in
 * layoutSubviews() and attach a freshly built group in startAnimating(). Starting and stopping
 * touch only the layers' animations, so the shapes stay in place when the indicator is stopped.
 */
#include "ui/queue/JXPlayQueueNowPlayingIndicatorView.h"

#include <cstdlib>

#include "platform/ui/core/MainThread.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

namespace {
// Builds one step of a group. The begin time counts from the start of the group's cycle, and the
// "forwards" fill holds the end value once the step is over.
Ref<Animation> basic(const std::string& keyPath, double begin, double duration, double from, double to,
                     const std::string& timing) {
  auto a = Animation::withKeyPath(keyPath);
  a->delay = begin;
  a->duration = duration;
  a->fillMode = "forwards";
  a->fromValue = from;
  a->toValue = to;
  a->timingFunction = timing;
  return a;
}
}  // namespace

void JXPlayQueueNowPlayingIndicatorView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setOpaque(false);
  setBackgroundColor(defaultBackgroundColor());
}

// The base has no shape to animate, so a subclass must override both calls.
void JXPlayQueueNowPlayingIndicatorView::startAnimating() { reportViolation("Override in subclass"); }
void JXPlayQueueNowPlayingIndicatorView::stopAnimating() { reportViolation("Override in subclass"); }

Color JXPlayQueueNowPlayingIndicatorView::defaultBackgroundColor() { return UIColor::zelkVeryDarkColorWithAlpha(0.8f); }

// ---- Bars

void JXPlayQueueTrackNowPlayingIndicatorView::initWithFrame(Rect frame) {
  JXPlayQueueNowPlayingIndicatorView::initWithFrame(frame);
  addNowPlayingRectangles();
}

void JXPlayQueueTrackNowPlayingIndicatorView::addNowPlayingRectangles() {
  rect1_ = rectangle();
  rect2_ = rectangle();
  rect3_ = rectangle();
  for (auto* r : {&rect1_, &rect2_, &rect3_}) layer().addSublayer(*r);
}

// The bar is a line from the bottom (y 20) to the top (y 0), stroked 6 points wide. Because the
// path starts at the bottom, animating strokeEnd makes the bar grow upwards: 0.2 shows 4 points,
// 1.0 the full 20.
Ref<ShapeLayer> JXPlayQueueTrackNowPlayingIndicatorView::rectangle() {
  auto bar = ShapeLayer::make();
  Path path;
  path.moveTo({0, 20});
  path.lineTo({0, 0});
  path.setLineWidth(6);
  bar->setPath(path);
  // The anchor is the middle of the bottom edge, so the positions set in layoutSubviews() are
  // those of the bar's foot.
  bar->setAnchorPoint({0.5, 1.0});
  bar->setFillColor(UIColor::lightOrangeColor());
  bar->setStrokeColor(UIColor::lightOrangeColor());
  bar->setLineWidth(6);
  return bar;
}

void JXPlayQueueTrackNowPlayingIndicatorView::layoutSubviews() {
  JXPlayQueueNowPlayingIndicatorView::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  for (auto* r : {&rect1_, &rect2_, &rect3_}) (*r)->setBounds(Rect::make(0, 0, 6, 20));
  // The line runs along the layer's left edge, 3 points left of its position, so adding 3 centres
  // the middle bar. At a width of 69 the positions are 28.5, 37.5 and 46.5, which leaves gaps of 3
  // points between bars 6 wide. The foot at h / 2 + 10 centres the 20-point height.
  rect2_->setPosition({w / 2 + 3, h / 2 + 10});
  rect1_->setPosition({rect2_->position().x - 6 - 3, h / 2 + 10});
  rect3_->setPosition({rect2_->position().x + 6 + 3, h / 2 + 10});
}

// random() gives 0 to 2147483647, so both low and high can be returned.
double JXPlayQueueTrackNowPlayingIndicatorView::randomDoubleBetween(double low, double high) {
  return low + (high - low) * (static_cast<double>(random()) / 2147483647.0);
}

// One cycle is a rise followed by a fall that begins when the rise ends. With times of 0.30 and
// 0.28 the group lasts 0.58 s; it ends at 0.2, where the next cycle begins, so the loop shows no
// jump.
Ref<AnimationGroup> JXPlayQueueTrackNowPlayingIndicatorView::animation() {
  const double riseTime = randomDoubleBetween(0.25, 0.35);
  auto rise = basic("strokeEnd", 0, riseTime, 0.2, 1.0, "easeIn");
  const double fallTime = randomDoubleBetween(0.25, 0.35);
  auto fall = basic("strokeEnd", riseTime, fallTime, 1.0, 0.2, "easeInEaseOut");
  auto group = AnimationGroup::make();
  group->repeatCount = kRepeatForever;
  group->duration = riseTime + fallTime;
  group->animations = {rise, fall};
  return group;
}

void JXPlayQueueTrackNowPlayingIndicatorView::startAnimating() {
  // animation() is called anew for each bar: its random times give the bars different cycle
  // lengths, and one shared group would move them in step.
  for (auto* r : {&rect1_, &rect2_, &rect3_}) (*r)->addAnimation(animation(), "animate");
}

void JXPlayQueueTrackNowPlayingIndicatorView::stopAnimating() {
  for (auto* r : {&rect1_, &rect2_, &rect3_}) (*r)->removeAllAnimations();
}

// ---- Triangle

void JXPlayQueueVideoNowPlayingIndicatorView::initWithFrame(Rect frame) {
  JXPlayQueueNowPlayingIndicatorView::initWithFrame(frame);
  addPlayTriangle();
}

void JXPlayQueueVideoNowPlayingIndicatorView::addPlayTriangle() {
  playTri_ = playTriangle();
  layer().addSublayer(playTri_);
}

Ref<ShapeLayer> JXPlayQueueVideoNowPlayingIndicatorView::playTriangle() {
  auto tri = ShapeLayer::make();
  Path path;
  path.moveTo({0, 0});
  path.lineTo({20, 10});
  path.lineTo({0, 20});
  path.close();
  tri->setPath(path);
  tri->setFillColor(UIColor::lightOrangeColor());
  tri->setStrokeColor(std::nullopt);
  return tri;
}

void JXPlayQueueVideoNowPlayingIndicatorView::layoutSubviews() {
  JXPlayQueueNowPlayingIndicatorView::layoutSubviews();
  // The bounds match the 20 by 20 box of the triangle's path.
  playTri_->setBounds(Rect::make(0, 0, 20, 20));
  playTri_->setPosition({bounds().width() / 2, bounds().height() / 2});
}

// The mark grows and brightens in the first second, then shrinks and dims in the next. The later
// pair starts at grow->duration, and both properties return to their first values at 2 s, so the
// repeat is smooth.
Ref<AnimationGroup> JXPlayQueueVideoNowPlayingIndicatorView::animation() {
  auto grow = basic("transform.scale", 0, 1.0, 1.0, 1.1, "easeInEaseOut");
  auto brighten = basic("opacity", grow->delay, grow->duration, 0.7, 0.9, grow->timingFunction);
  auto shrink = basic("transform.scale", grow->duration, 1.0, 1.1, 1.0, "easeInEaseOut");
  auto dim = basic("opacity", shrink->delay, shrink->duration, 0.9, 0.7, shrink->timingFunction);
  auto group = AnimationGroup::make();
  group->repeatCount = kRepeatForever;
  group->duration = grow->duration + shrink->duration;
  group->animations = {grow, brighten, shrink, dim};
  return group;
}

void JXPlayQueueVideoNowPlayingIndicatorView::startAnimating() { playTri_->addAnimation(animation(), "animate"); }
void JXPlayQueueVideoNowPlayingIndicatorView::stopAnimating() { playTri_->removeAllAnimations(); }
