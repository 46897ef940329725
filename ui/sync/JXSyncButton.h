// The toolbar's sync button: a bar item whose custom view is a control that
// draws the sync icon, a pulsing dot (state 2) and a pulsing alert mark
// (state 3), turns the icon while syncing (state 1), and turns its taps
// into delegate messages: a single tap only once the double tap has failed,
// a double tap, and a long press once, when it begins. The control never
// changes its own state; its owner sets it. Main thread only.
#pragma once

#include "platform/Ref.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "ui/kit/JXFramePieces.h"

// The white dot the control pulses; it takes no touches.
class JXProgressDotView : public platform::ui::View {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  bool hasDrawRect() const override { return true; }
  void drawRect(platform::ui::GraphicsContext& context, platform::ui::Rect rect) override;
};

class JXSyncButtonControl : public platform::ui::Button {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  int state() const { return state_; }
  void setState(int state);
  JXSyncButton* item() const { return item_.lock().get(); }
  void setItem(WeakRef<JXSyncButton> item) { item_ = std::move(item); }
  JXSyncButtonDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<JXSyncButtonDelegate> d) { delegate_ = std::move(d); }
  bool landscape() const { return landscape_; }
  void setLandscape(bool l);
  const Ref<platform::ui::ImageView>& rotatingImage() const { return rotatingImage_; }
  const Ref<JXProgressDotView>& progressDot() const { return progressDot_; }
  const Ref<platform::ui::ImageView>& alertMark() const { return alertMark_; }
  const Ref<platform::ui::TapGestureRecognizer>& tapRecognizer() const { return tap_; }
  const Ref<platform::ui::TapGestureRecognizer>& doubleTapRecognizer() const { return doubleTap_; }
  const Ref<platform::ui::LongPressGestureRecognizer>& longPressRecognizer() const { return longPress_; }
  // The frame all three subviews share.
  platform::ui::Rect iconFrame() const;
  void layoutSubviews() override;
  bool handlesTapsItself() const override { return false; }
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  void buttonTapped(platform::ui::GestureRecognizer& r);
  void buttonDoubleTapped(platform::ui::GestureRecognizer& r);
  void buttonLongPressed(platform::ui::GestureRecognizer& r);
  int state_ = 0;
  bool landscape_ = false;
  WeakRef<JXSyncButton> item_;
  WeakRef<JXSyncButtonDelegate> delegate_;
  Ref<platform::ui::ImageView> rotatingImage_;
  Ref<JXProgressDotView> progressDot_;
  Ref<platform::ui::ImageView> alertMark_;
  Ref<platform::ui::TapGestureRecognizer> tap_;
  Ref<platform::ui::TapGestureRecognizer> doubleTap_;
  Ref<platform::ui::LongPressGestureRecognizer> longPress_;
};

class JXSyncButton : public JXSyncButtonItem {
 public:
  // A new item with a new control of (0, 0, 34, 40); the caller sets the delegate.
  static Ref<JXSyncButton> button();
  JXSyncButtonControl& control() const;
  int state() const override { return control().state(); }
  void setState(int state) override { control().setState(state); }
  JXSyncButtonDelegate* delegate() const override { return control().delegate(); }
  void setDelegate(WeakRef<JXSyncButtonDelegate> d) override { control().setDelegate(std::move(d)); }
  // Landscape: 28 x 34, else 34 x 40 (the origin kept); nothing on a screen
  // of scale 3 or more.
  void setOrientation(platform::ui::InterfaceOrientation orientation) override;
};
