/*
 * Opens settings screens and reports the ones that cannot be opened. A lookup without a result
 * shows the alert and returns null, which JXPushSettingsScreen accepts and answers with false, so
 * a caller can chain the two and only needs to check the final result.
 */
#include "ui/settings/JXSettingsNavigation.h"

#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "ui/kit/JXAlertView.h"

bool JXPushSettingsScreen(platform::ui::ViewController& from, const Ref<platform::ui::ViewController>& screen) {
  if (!screen) return false;
  auto* navigation = from.navigationController();
  if (!navigation) return false;
  navigation->pushViewController(screen, true);
  return true;
}

Ref<platform::ui::ViewController> JXSettingsScreenOfKind(JXScreenKind kind, const char* what) {
  if (auto screen = JXScreenTable::make(kind)) return screen;
  JXShowSettingsUnavailable(what);
  return nullptr;
}

void JXShowSettingsUnavailable(const char* what) {
  JXAlertView::showWithTitle(
      platform::localizedString("Not Available"),
      platform::format(platform::localizedString("%@ is not part of this version of Zelk yet."),
                       platform::localizedString(what)),
      platform::localizedString("OK"));
}
