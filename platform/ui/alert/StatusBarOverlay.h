// The one-line message shown over the status bar: ordinary messages wait
// behind one on screen; finish and error messages replace it at once. Each
// stays for its duration on the platform clock. The renderer draws the
// current one over the status bar: a spinner before an ordinary message
// (unless the appearance key "hidesActivity" of class "StatusBarOverlay"
// is true), a check mark before a finish and a cross before an error
// message. Main thread only.
#pragma once

#include <deque>
#include <optional>
#include <string>

namespace platform::ui {

class StatusBarOverlay {
 public:
  enum class Kind { message, finish, error };
  struct Message {
    Kind kind = Kind::message;
    std::string text;
    double duration = 0;
  };
  static StatusBarOverlay& shared();
  void postMessage(std::string text, double duration);
  void postFinishMessage(std::string text, double duration, bool animated);
  void postErrorMessage(std::string text, double duration, bool animated);
  // What is on screen now.
  const std::optional<Message>& current() const { return current_; }
  size_t waiting() const { return queue_.size(); }
  // The appearance setting, else false.
  bool hidesActivity() const;
  void reset();

 private:
  void showNext();
  void showNow(Message m);
  std::optional<Message> current_;
  std::deque<Message> queue_;
  unsigned long generation_ = 0;
};

}  // namespace platform::ui
