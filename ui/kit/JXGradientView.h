// Small views of the screens: a view backed by a gradient layer along one
// axis, a view that hands its touches to another, and a button drawn as a
// filled, outlined shape with chosen rounded corners.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/ui/controls/Button.h"
#include "platform/ui/layer/Layer.h"
#include "platform/ui/view/View.h"

class JXGradientView : public platform::ui::View {
 public:
  platform::ui::GradientLayer& gradientLayer() const;
  int direction() const { return direction_; }
  // 1 horizontal, anything else vertical; reads `reversed` now.
  void setDirection(int direction);
  bool reversed() const { return reversed_.load(); }
  // Only stores the flag: set it before the direction.
  void setReversed(bool reversed) { reversed_.store(reversed); }

 protected:
  Ref<platform::ui::Layer> makeLayer() const override { return platform::ui::GradientLayer::make(); }

 private:
  int direction_ = 0;
  std::atomic<bool> reversed_{false};
};

class JXHitTestForwardingView : public platform::ui::View {
 public:
  Ref<platform::ui::View> target() const;
  void setTarget(Ref<platform::ui::View> target);
  // Inside: the target's own hit test with the same point (the target when
  // that finds nothing); outside: the standard one.
  Ref<platform::ui::View> hitTest(platform::ui::Point point, const platform::ui::Event* event) override;

 private:
  mutable std::mutex mutex_;
  Ref<platform::ui::View> target_;
};

class JXOutlineButton : public platform::ui::Button {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  // Applies the defaults; turns clipping off.
  void setupDefaults();

  platform::ui::Color normalFillColor() const;
  void setNormalFillColor(platform::ui::Color c);
  platform::ui::Color highlightedFillColor() const;
  void setHighlightedFillColor(platform::ui::Color c);
  platform::ui::Color outlineColor() const;
  void setOutlineColor(platform::ui::Color c);
  float outlineWidth() const;
  void setOutlineWidth(float w);
  platform::ui::Size cornerRadii() const;
  void setCornerRadii(platform::ui::Size s);
  unsigned roundedCorners() const;
  void setRoundedCorners(unsigned corners);

  // The shape drawn for `rect`.
  platform::ui::Path outlinePath(platform::ui::Rect rect) const;
  void setHighlighted(bool highlighted) override;
  bool hasDrawRect() const override { return true; }
  void drawRect(platform::ui::GraphicsContext& context, platform::ui::Rect rect) override;

 private:
  mutable std::mutex mutex_;
  platform::ui::Color normalFill_;
  platform::ui::Color highlightedFill_;
  platform::ui::Color outline_;
  float outlineWidth_ = 2.0f;
  platform::ui::Size cornerRadii_;
  unsigned roundedCorners_ = 0;
};
