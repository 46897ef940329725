#include "ui/kit/JXAlertView.h"

JXAlertView::~JXAlertView() = default;

Ref<JXAlertView> JXAlertView::showWithTitle(std::optional<std::string> title,
                                            std::optional<std::string> message,
                                            std::optional<std::string> cancelButtonTitle) {
  auto alert = makeRef<JXAlertView>(std::move(title), std::move(message), std::move(cancelButtonTitle));
  alert->show();
  return alert;
}
