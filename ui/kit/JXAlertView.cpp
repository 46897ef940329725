/*
 * Shows alerts and maps the tapped button to a closure. The overloads of showWithTitle end in the
 * platform's own template, with a handler that translates the button index into a position in the
 * action list. The sync and outdated-server alerts are fixed texts passed through them. The name
 * prompt instead builds its alert by hand, since it needs a text field and a handler that reads
 * it.
 */
#include "ui/kit/JXAlertView.h"

#include "platform/Localization.h"
#include "platform/ui/controls/TextField.h"

JXAlertView::~JXAlertView() = default;

Ref<JXAlertView> JXAlertView::showWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                                            std::optional<std::string> cancelButtonTitle,
                                            const std::vector<Ref<JXAction>>& actions) {
  std::vector<std::string> others;
  // Every action yields a title, "Yes" when it is null or untitled, so titles and actions keep the
  // same positions.
  for (auto& a : actions) others.push_back(a && a->title() ? *a->title() : "Yes");
  bool hasCancel = cancelButtonTitle.has_value();
  return platform::AlertView::showWithTitle<JXAlertView>(
      std::move(title), std::move(message), std::move(cancelButtonTitle), std::move(others),
      [actions, hasCancel](platform::AlertView& alert, long index) {
        if (index == alert.cancelButtonIndex()) return;
        // The cancel button takes index 0 when present, so index 2 means action 1 with it and
        // action 2 without it.
        long position = hasCancel ? index - 1 : index;
        if (position < 0 || position >= long(actions.size()) || !actions[size_t(position)]) return;
        if (auto block = actions[size_t(position)]->block()) block();
      });
}

Ref<JXAlertView> JXAlertView::showWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                                            std::optional<std::string> cancelButtonTitle) {
  return showWithTitle(std::move(title), std::move(message), std::move(cancelButtonTitle), {});
}

Ref<JXAlertView> JXAlertView::alertForSyncSupportResult(long code) {
  static const char* const messages[] = {
      "An unknown error occurred.",
      nullptr,
      "Syncing this item is not allowed.",
      "You don't have permission to sync from this library.",
      "There is no root object available for this item.",
      "There is no UUID available for this library section.",
      "This media server doesn't support syncing.",
      "This server is not signed in to a Zelk account.",
      "This server is currently not reachable.",
      "This content is already synced to your device.",
  };
  // The range test comes first because it guards the array access; code 1 is in range but has no
  // message.
  if (code < 0 || code > 9 || !messages[code]) return nullptr;
  return showWithTitle(platform::localizedString("Unable to sync"), platform::localizedString(messages[code]),
                       platform::localizedString("OK"), {});
}

void JXAlertView::showServerOutdatedMessage() {
  showWithTitle(platform::localizedString("Server Outdated"),
                platform::localizedString("Update your Zelk Media Server to enable this feature."),
                platform::localizedString("OK"));
}

bool JXAlertView::isBlankName(const std::string& text) {
  // An empty text is blank too, since the search then finds nothing. Only these six ASCII
  // characters count as white space.
  return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

Ref<JXAlertView> JXAlertView::showNamePrompt(const std::string& title, const std::string& message,
                                             std::function<void(const std::string& name)> named,
                                             std::optional<BlankNameAlert> blankAlert) {
  using platform::localizedString;
  auto alert = makeRef<JXAlertView>(localizedString(title), localizedString(message), localizedString("Cancel"),
                                    std::vector<std::string>{localizedString("OK")});
  alert->setAlertViewStyle(platform::ui::AlertViewStyle::plainTextInput);
  // The handler and the field style are set before show(), so both are in place when the user can
  // first tap.
  alert->setTapHandler([named = std::move(named), blankAlert](platform::AlertView& shown, long index) {
    if (index == shown.cancelButtonIndex()) return;
    auto field = shown.textField();
    // A missing field reads as an empty text and so takes the blank path below.
    const std::string text = field ? field->text() : std::string();
    if (isBlankName(text)) {
      if (blankAlert)
        showWithTitle(localizedString(blankAlert->title), localizedString(blankAlert->message), localizedString("OK"));
      return;
    }
    // The text is passed on untrimmed: " Mix " arrives with both spaces.
    if (index == shown.firstOtherButtonIndex() && named) named(text);
  });
  alert->show();
  return alert;
}
