// ConfirmButton: the two-step button of the platform package: a tap shows
// its confirmation title and a second tap confirms; without a confirmation
// title the first tap confirms. Confirming restores the title and runs
// `confirmAction` (after the touch-up-inside targets). The tint colour fills
// the button behind a white title; the button sizes itself to its title and grows to the left of its anchor,
// its top-right corner.
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/controls/Button.h"

namespace platform::ui {

class ConfirmButton : public Button {
 public:
  void initWithFrame(Rect frame) override;
  void setButtonTitle(std::string title);
  const std::string& buttonTitle() const { return title_; }
  void setConfirmationTitle(std::optional<std::string> title) { confirmationTitle_ = std::move(title); }
  const std::optional<std::string>& confirmationTitle() const { return confirmationTitle_; }
  // Places the top-right corner.
  void setAnchorPoint(Point topRight);
  Point anchorPoint() const { return anchor_; }
  bool isConfirming() const { return confirming_; }
  void tintColorDidChange() override;
  std::function<void(ConfirmButton& button)> confirmAction;

 private:
  void touchedUpInside();
  void showTitle(const std::string& title);
  std::string title_;
  std::optional<std::string> confirmationTitle_;
  bool confirming_ = false;
  Point anchor_{};
  bool anchored_ = false;
};

}  // namespace platform::ui
