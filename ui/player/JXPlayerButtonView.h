// The row of transport buttons of the now-playing screen: 44 x 44 buttons
// with touch areas 20 points taller and 15 points wider on each side,
// spread evenly over the width (centre of button i at (i + 1) / (n + 1) of
// it) or packed from the left edge with 8-point gaps. Buttons keep their
// size and may reach past the edges. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/Ref.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/view/View.h"

class JXPlayerButtonView : public platform::ui::View {
 public:
  static constexpr double kButtonSize = 44;
  static constexpr double kLeftAlignedSpacing = 8;
  using Action = std::function<void(platform::ui::Control& sender)>;

  // Made, added as the topmost subview and placed by the next layout pass.
  Ref<platform::ui::Button> addButtonWithImage(const Ref<platform::ui::Image>& image, Action action);
  void clearButtons();

  const std::vector<Ref<platform::ui::Button>>& buttons() const { return buttons_; }
  void setButtons(std::vector<Ref<platform::ui::Button>> buttons) { buttons_ = std::move(buttons); }
  bool leftAligned() const { return leftAligned_; }
  // Requests a layout pass, also for the same value.
  void setLeftAligned(bool leftAligned);

  void layoutSubviews() override;

 private:
  std::vector<Ref<platform::ui::Button>> buttons_;
  bool leftAligned_ = false;
};
