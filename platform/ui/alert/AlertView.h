// The toolkit's modal alert: a title, a message, an optional text field and
// a row of buttons, shown in a window of its own above the others, with an
// optional closure that hears which button was tapped.
//
// - Buttons: the cancel button first (index 0) when a cancel title was
//   given, then the other titles in order; addButtonWithTitle appends.
// - show() puts the alert on the process-wide list of visible alerts
//   (oldest first) and on screen: a dimmed window at the alert level with
//   the panel in its middle (two buttons side by side, cancel on the left;
//   more stacked, cancel last). A touch on a button, through the window's
//   hit test, is tapButtonAtIndex(); a newer alert covers an older one.
// - tapButtonAtIndex(): the alert goes away, then the tap handler runs, then
//   the did-dismiss handler. An index without a button, or an alert not on
//   screen, does nothing. dismissWithClickedButtonIndex() is the program's
//   dismissal: the tap handler is not called, the did-dismiss handler is.
// - Styles: default, secure text input, plain text input; with a text style
//   textField() is the one field (made at once, first responder on show).
//
// Threads: show, tap and dismiss belong to the main thread; the getters and
// visibleAlerts() may be read from any thread. A show() made elsewhere puts
// the panel up on the main queue. The tap handler runs on the thread that
// tapped, after the alert has left the list.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform::ui {

class TextField;
class View;
class Window;

enum class AlertViewStyle { defaultStyle = 0, secureTextInput = 1, plainTextInput = 2 };

class AlertView : public Object {
 public:
  using TapHandler = std::function<void(AlertView& alert, long buttonIndex)>;

  AlertView(std::optional<std::string> title, std::optional<std::string> message,
            std::optional<std::string> cancelButtonTitle,
            std::vector<std::string> otherButtonTitles = {});
  ~AlertView() override;

  // The closure form: made, wired and shown in one call.
  template <class T = AlertView>
  static Ref<T> showWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                              std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles,
                              TapHandler handler) {
    auto alert = makeRef<T>(std::move(title), std::move(message), std::move(cancelButtonTitle),
                            std::move(otherButtonTitles));
    alert->setTapHandler(std::move(handler));
    alert->show();
    return alert;
  }

  std::optional<std::string> title() const;
  std::optional<std::string> message() const;
  std::vector<std::string> buttonTitles() const;
  std::optional<std::string> buttonTitleAtIndex(long index) const;
  long numberOfButtons() const;
  // -1 without a cancel button.
  long cancelButtonIndex() const;
  // -1 without other buttons.
  long firstOtherButtonIndex() const;
  // Appends a button; returns its index.
  long addButtonWithTitle(std::string title);
  void setTapHandler(TapHandler handler);
  void setDidDismissHandler(TapHandler handler);

  AlertViewStyle alertViewStyle() const;
  void setAlertViewStyle(AlertViewStyle style);
  // The text field of a text style (null otherwise). Main thread.
  Ref<TextField> textField();

  // Shows the alert (once; showing a visible alert again does nothing).
  void show();
  bool isVisible() const;
  void tapButtonAtIndex(long index);
  void dismissWithClickedButtonIndex(long index);

  // The window and panel while on screen (main thread; null otherwise).
  Ref<Window> window() const;
  Ref<View> panel() const;
  // The button view of an index (null when not on screen).
  Ref<View> buttonView(long index) const;

  static std::vector<Ref<AlertView>> visibleAlerts();
  // Takes every alert away without calling handlers (tests, the shell on reset).
  static void dismissAll();

  std::string description() const override;

 private:
  bool removeFromScreen();
  void putUp();
  void takeDown();

  mutable std::mutex mutex_;
  std::optional<std::string> title_;
  std::optional<std::string> message_;
  std::vector<std::string> buttons_;
  long cancelButtonIndex_ = -1;
  TapHandler handler_;
  TapHandler didDismiss_;
  AlertViewStyle style_ = AlertViewStyle::defaultStyle;
  bool visible_ = false;
  // Main thread only.
  Ref<Window> window_;
  Ref<View> panel_;
  Ref<TextField> field_;
  std::vector<Ref<View>> buttonViews_;
};

// The window level of alerts and sheets, above the normal windows (0).
inline constexpr double kAlertWindowLevel = 2000;

}  // namespace platform::ui
