// The system's alerts. Every alert it shows is a JXAlertView, shown at once
// and handed back so that the caller can hold on to it and ask whether it is
// still on screen. Main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/AlertView.h"
#include "platform/Ref.h"

class JXAlertView : public platform::AlertView {
 public:
  using platform::AlertView::AlertView;
  ~JXAlertView() override;

  // An alert whose only button is the cancel button.
  static Ref<JXAlertView> showWithTitle(std::optional<std::string> title,
                                        std::optional<std::string> message,
                                        std::optional<std::string> cancelButtonTitle);
};
