// A modal alert of the headless view toolkit: a title, a message and a row of
// buttons, with an optional closure that hears which button was tapped.
//
// Nothing is drawn. show() puts the alert on the process-wide list of visible
// alerts; tests and the shell read that list and press buttons with
// tapButtonAtIndex(), the way a touch would. Buttons: the cancel button first
// (index 0) when a cancel title was given, then the other titles in order.
//
// Threads: show, tap and dismiss belong to the main thread, as on the phone;
// the getters and visibleAlerts() may be read from any thread. The tap
// handler runs on the thread that tapped, after the alert has left the list.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform {

class AlertView : public Object {
 public:
  using TapHandler = std::function<void(AlertView& alert, long buttonIndex)>;

  AlertView(std::optional<std::string> title, std::optional<std::string> message,
            std::optional<std::string> cancelButtonTitle,
            std::vector<std::string> otherButtonTitles = {});
  ~AlertView() override;

  std::optional<std::string> title() const;
  std::optional<std::string> message() const;
  std::vector<std::string> buttonTitles() const;
  long numberOfButtons() const;
  // -1 without a cancel button.
  long cancelButtonIndex() const;
  // Appends a button; returns its index.
  long addButtonWithTitle(std::string title);
  void setTapHandler(TapHandler handler);

  // Shows the alert (once; showing a visible alert again does nothing).
  void show();
  bool isVisible() const;
  // A tap on a button: the alert goes away, then the tap handler runs with
  // the index. An index without a button, or an alert not on screen, does
  // nothing.
  void tapButtonAtIndex(long index);
  // Takes the alert away as if that button had been chosen by the program:
  // the tap handler is not called.
  void dismissWithClickedButtonIndex(long index);

  // The alerts on screen, oldest first.
  static std::vector<Ref<AlertView>> visibleAlerts();
  // Takes every alert away without calling handlers (tests, the shell on reset).
  static void dismissAll();

  std::string description() const override;

 private:
  bool removeFromScreen();

  mutable std::mutex mutex_;
  std::optional<std::string> title_;
  std::optional<std::string> message_;
  std::vector<std::string> buttons_;
  long cancelButtonIndex_ = -1;
  TapHandler handler_;
  bool visible_ = false;
};

}  // namespace platform
