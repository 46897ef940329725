// The system's alerts: every alert it shows is a JXAlertView, shown at once
// and handed back so that the caller can hold on to it and dismiss it.
// Buttons run JXAction closures: the cancel button (index 0 when given)
// runs nothing; the others run the action at their place in the list. Main
// thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/AlertView.h"
#include "platform/Ref.h"
#include "ui/kit/JXAction.h"

class JXAlertView : public platform::AlertView {
 public:
  using platform::AlertView::AlertView;
  ~JXAlertView() override;

  static Ref<JXAlertView> showWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                                        std::optional<std::string> cancelButtonTitle,
                                        const std::vector<Ref<JXAction>>& actions);
  // An alert whose only button is the cancel button.
  static Ref<JXAlertView> showWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                                        std::optional<std::string> cancelButtonTitle);
  // "Unable to sync" with the code's message; null (nothing shown) for 1
  // and for codes outside 0...9.
  static Ref<JXAlertView> alertForSyncSupportResult(long code);
  static void showServerOutdatedMessage();
};
