// The system's alerts: every alert it shows is a JXAlertView, shown at once
// and handed back so that the caller can hold on to it and dismiss it.
// Buttons run JXAction closures: the cancel button (index 0 when given)
// runs nothing; the others run the action at their place in the list. Main
// thread.
#pragma once

#include <functional>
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

  // The name prompt: one plain text field, "Cancel" and "OK" (localized).
  // "OK" with a text that is not blank (white space and line ends only)
  // hands `named` the text exactly as typed. A blank text shows the alert
  // `blankTitle` with `blankMessage` and "OK" when a title is given, else
  // nothing happens.
  struct BlankNameAlert {
    std::string title;
    std::string message;
  };
  static Ref<JXAlertView> showNamePrompt(const std::string& title, const std::string& message,
                                         std::function<void(const std::string& name)> named,
                                         std::optional<BlankNameAlert> blankAlert = std::nullopt);
  static bool isBlankName(const std::string& text);
};
