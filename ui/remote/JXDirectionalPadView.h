// The on-screen remote of the now-playing screen: four arrows, select,
// Back and Home, each an outline button on a 3 x 3 grid; a tap gives the
// delegate one event code (1-7). Main thread only.
#pragma once

#include "platform/ui/view/View.h"
#include "ui/kit/JXGradientView.h"

enum JXDirectionalPadEvent : int {
  JXDirectionalPadEventNone = 0,
  JXDirectionalPadEventUp = 1,
  JXDirectionalPadEventDown = 2,
  JXDirectionalPadEventLeft = 3,
  JXDirectionalPadEventRight = 4,
  JXDirectionalPadEventBack = 5,
  JXDirectionalPadEventHome = 6,
  JXDirectionalPadEventSelect = 7,
};

class JXDirectionalPadViewDelegate {
 public:
  virtual ~JXDirectionalPadViewDelegate() = default;
  virtual void directionalPadViewDidReceiveEvent(int event) = 0;
};

class JXDirectionalPadView : public platform::ui::View {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  void createControls();

  JXDirectionalPadViewDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<JXDirectionalPadViewDelegate> delegate) { delegate_ = std::move(delegate); }
  const Ref<JXOutlineButton>& upButton() const { return up_; }
  const Ref<JXOutlineButton>& downButton() const { return down_; }
  const Ref<JXOutlineButton>& leftButton() const { return left_; }
  const Ref<JXOutlineButton>& rightButton() const { return right_; }
  const Ref<JXOutlineButton>& selectButton() const { return select_; }
  const Ref<JXOutlineButton>& backButton() const { return back_; }
  const Ref<JXOutlineButton>& homeButton() const { return home_; }

  void layoutSubviews() override;
  // The base's, then every subview's, so the outline buttons redraw too.
  void setNeedsDisplay();
  void handleEvent(platform::ui::Control& sender);

 private:
  Ref<JXOutlineButton> makeButton(unsigned corners);
  Ref<JXOutlineButton> makeButton(unsigned corners, const Ref<platform::ui::Image>& image);
  Ref<JXOutlineButton> makeButton(unsigned corners, const std::string& title);

  WeakRef<JXDirectionalPadViewDelegate> delegate_;
  Ref<JXOutlineButton> up_, down_, left_, right_, select_, back_, home_;
};

// Draws the remote screens' images on first use ("ArrowUp", "ArrowDown",
// "ArrowLeft", "ArrowRight", "DPadSelect", "PlayerIconLocal",
// "PlayerIconZelk", "PlayerIconCast", "X"); once is enough.
void registerRemoteImages();
