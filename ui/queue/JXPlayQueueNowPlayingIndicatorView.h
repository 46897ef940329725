// The now-playing marks laid over a queue row's cover: a dark translucent
// veil with three accent-coloured bars that rise and fall out of step
// (music), or an accent-coloured triangle that slowly pulses (video). Shape
// layers with layer animations; nothing is redrawn per frame and no timer
// runs. The owner sets frame and alpha. Main thread only.
#pragma once

#include "platform/ui/layer/AnimationGroup.h"
#include "platform/ui/layer/Layer.h"
#include "platform/ui/view/View.h"

class JXPlayQueueNowPlayingIndicatorView : public platform::ui::View {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  // Starting again replaces the running animation (same key); stopping a
  // stopped indicator does nothing. The base reports "Override in subclass".
  virtual void startAnimating();
  virtual void stopAnimating();
  // The veil that dims the cover; rows put it back after a highlight.
  static platform::ui::Color defaultBackgroundColor();
};

class JXPlayQueueTrackNowPlayingIndicatorView : public JXPlayQueueNowPlayingIndicatorView {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  void layoutSubviews() override;
  void startAnimating() override;
  void stopAnimating() override;

  static Ref<platform::ui::ShapeLayer> rectangle();
  static Ref<platform::ui::AnimationGroup> animation();
  static double randomDoubleBetween(double low, double high);

  const Ref<platform::ui::ShapeLayer>& rect1() const { return rect1_; }
  const Ref<platform::ui::ShapeLayer>& rect2() const { return rect2_; }
  const Ref<platform::ui::ShapeLayer>& rect3() const { return rect3_; }

 private:
  void addNowPlayingRectangles();
  Ref<platform::ui::ShapeLayer> rect1_, rect2_, rect3_;
};

class JXPlayQueueVideoNowPlayingIndicatorView : public JXPlayQueueNowPlayingIndicatorView {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  void layoutSubviews() override;
  void startAnimating() override;
  void stopAnimating() override;

  static Ref<platform::ui::ShapeLayer> playTriangle();
  static Ref<platform::ui::AnimationGroup> animation();

  const Ref<platform::ui::ShapeLayer>& playTri() const { return playTri_; }

 private:
  void addPlayTriangle();
  Ref<platform::ui::ShapeLayer> playTri_;
};
