// The empty state of the home screen: a sideways sad face, "I'm Lonely"
// and a message saying why there is nothing to browse, chosen once when the
// view is made (no media server known, or none reachable).
#pragma once

#include "platform/ui/controls/Label.h"
#include "platform/ui/view/View.h"

class JXLonelyAppView : public platform::ui::View {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  const Ref<platform::ui::Label>& sadFaceLabel() const { return sadFaceLabel_; }
  const Ref<platform::ui::Label>& titleLabel() const { return titleLabel_; }
  const Ref<platform::ui::Label>& messageLabel() const { return messageLabel_; }
  void layoutSubviews() override;

 private:
  Ref<platform::ui::Label> sadFaceLabel_;
  Ref<platform::ui::Label> titleLabel_;
  Ref<platform::ui::Label> messageLabel_;
};
