// Animation records and transactions.
//
// An Animation is a record of one animated key of a layer: from and to
// values, delay and duration. The model value is set at once by whoever adds
// it; the record only says that the change is under way. It ends on the
// platform clock after delay + duration (finished), or at once when removed
// or replaced by another record of the same key (not finished). Completions
// run on the main loop, never inside the call that ended the record. While
// it runs, presentationValue() is the in-flight value: from -> to along the
// timing curve at the platform clock's time (see TimingFunction.h).
//
// A Transaction groups the records added while it is open; its completion
// runs once all of them ended (on the next turn when there were none).
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/RunLoop.h"
#include "platform/ui/core/Color.h"
#include "platform/ui/core/Geometry.h"
#include "platform/ui/layer/TimingFunction.h"

namespace platform::ui {

using AnimatedValue = std::variant<std::monostate, double, Point, Size, Rect, Color, AffineTransform, EdgeInsets>;

// Waits for a number of records; reports once, after seal() and the last.
class CompletionGroup : public Object {
 public:
  using Completion = std::function<void(bool finished)>;
  explicit CompletionGroup(Completion completion) : completion_(std::move(completion)) {}
  void add() { ++pending_; }
  void done(bool finished);
  // No more records join; with none pending the completion runs next turn.
  void seal();
  bool hasReported() const { return reported_; }

 private:
  void report();
  Completion completion_;
  int pending_ = 0;
  bool allFinished_ = true;
  bool sealed_ = false;
  bool reported_ = false;
};

inline constexpr double kRepeatForever = 1e300;

class Animation : public Object {
 public:
  static Ref<Animation> withKeyPath(std::string keyPath);
  explicit Animation(std::string keyPath) : keyPath_(std::move(keyPath)) {}
  ~Animation() override;

  const std::string& keyPath() const { return keyPath_; }
  AnimatedValue fromValue;
  AnimatedValue toValue;
  double duration = 0.25;
  double delay = 0;
  // Repetitions; kRepeatForever: the record runs until it is removed (it
  // joins no transaction group and never finishes by itself).
  double repeatCount = 0;
  bool autoreverses = false;
  // "linear" (the default), "easeIn", "easeOut", "easeInEaseOut".
  std::string timingFunction = "linear";
  // "removed" (the default), "forwards", "backwards", "both".
  std::string fillMode = "removed";
  bool removedOnCompletion = true;
  // Called once when the record ends.
  std::function<void(bool finished)> completion;

  bool isRunning() const { return running_; }
  void joinGroup(Ref<CompletionGroup> group);

  // The eased fraction at `now` (platform clock): 0 before the delay is
  // over and before the start, 1 from the end on (the last cycle's end for
  // repeats; autoreversed cycles run back). Unknown curve names run linear.
  double fractionAt(TimePoint now) const;
  // from -> to at that fraction, now; toValue when either end is unset or
  // the two are of different kinds.
  AnimatedValue presentationValue() const;

 private:
  friend class Layer;
  void start();
  void end(bool finished);
  std::string keyPath_;
  bool running_ = false;
  TimePoint startTime_{};
  Ref<RunLoopTimer> timer_;
  std::vector<Ref<CompletionGroup>> groups_;
};

class Transaction {
 public:
  static void begin();
  static void commit();
  static void setDisableActions(bool disable);
  static bool disableActions();
  static void setCompletionBlock(std::function<void()> completion);
  // The open transaction's group, null when none is open.
  static Ref<CompletionGroup> currentGroup();
};

}  // namespace platform::ui
