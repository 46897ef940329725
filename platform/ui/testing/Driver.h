// The test driver: taps and drags through the real hit test and control
// tracking, main-loop turns, queries of a view tree, and a strict mode.
//
// - tap(view) touches the middle of the view's visible bounds in its
//   window and lifts; it answers whether the touch reached that view (or a
//   view inside it). tap(window, point) answers the view hit.
// - turn() runs one main-loop turn: due work, then the layout and display
//   pass. settle() runs turns until the windows' animations have ended.
// - StrictMode: while one is alive, a UI call off the main thread is a
//   violation, and so is an observer (notification or change callback)
//   still registered at its end that was not registered at its start; the
//   violations go to the handler given (a test failure, in tests).
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ref.h"
#include "platform/ui/core/Geometry.h"
#include "platform/ui/core/MainThread.h"

namespace platform::ui {

class Touch;
class View;
class Window;

namespace testing {

void turn();
bool tap(View& view);
Ref<View> tap(Window& window, Point point);

// A touch held down: begin, move, lift (or cancel).
class TouchSequence {
 public:
  TouchSequence(Window& window, Point point);
  ~TouchSequence();  // cancels a touch not yet lifted
  const Ref<View>& hitView() const;
  void moveTo(Point point);
  void lift();
  void cancel();

 private:
  Ref<Window> window_;
  Ref<Touch> touch_;
  bool done_ = false;
};

// Whether a layer of the view's tree has an animation running (one that
// repeats forever, a spinner's, does not count).
bool animating(View& root);
// Runs the main loop until no animation runs in a visible window and their
// completions have run: the wait for a slide or a fade to end, however
// loaded the machine. False when `timeoutSeconds` passed first.
bool settle(double timeoutSeconds = 10);

// Depth first, in subview order.
std::vector<Ref<View>> findAll(View& root, const std::function<bool(View&)>& match);
Ref<View> findFirst(View& root, const std::function<bool(View&)>& match);
template <class T>
std::vector<Ref<T>> findAllOfClass(View& root) {
  std::vector<Ref<T>> out;
  for (auto& v : findAll(root, [](View& v) { return dynamic_cast<T*>(&v) != nullptr; }))
    out.push_back(std::dynamic_pointer_cast<T>(v));
  return out;
}
template <class T>
Ref<T> findOfClass(View& root) {
  auto all = findAllOfClass<T>(root);
  return all.empty() ? nullptr : all.front();
}
// Views whose displayedText() is `text`.
Ref<View> findByText(View& root, std::string_view text);
Ref<View> findByAccessibilityLabel(View& root, std::string_view label);

class StrictMode {
 public:
  explicit StrictMode(std::function<void(const std::string&)> onViolation);
  ~StrictMode();
  StrictMode(const StrictMode&) = delete;
  StrictMode& operator=(const StrictMode&) = delete;
  const std::vector<std::string>& violations() const { return violations_; }

 private:
  std::function<void(const std::string&)> onViolation_;
  ViolationHandler previous_;
  std::vector<std::string> violations_;
  long observersAtStart_;
  struct Record;
  std::shared_ptr<Record> record_;
};

}  // namespace testing
}  // namespace platform::ui
