/*
 * Runs animation records on main-loop timers, computes their in-flight values and keeps the stack
 * of open transactions. start() joins a record to the innermost open transaction's group and arms
 * its timer; the timer, or a layer dropping the record, calls end(), which posts the completion
 * and counts the record off in its groups. A group reports once commit() has sealed it and nothing
 * is pending.
 */
#include "platform/ui/layer/Animation.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/ui/core/MainThread.h"

namespace platform::ui {

void CompletionGroup::done(bool finished) {
  if (!finished) allFinished_ = false;
  // The count drops even before seal(), so a record that ends while its transaction is open is not
  // waited for later.
  if (--pending_ <= 0 && sealed_) report();
}

void CompletionGroup::seal() {
  sealed_ = true;
  if (pending_ <= 0) report();
}

void CompletionGroup::report() {
  if (reported_) return;
  reported_ = true;
  auto completion = std::move(completion_);
  if (!completion) return;
  bool finished = allFinished_;
  // Never inline: the caller may be in the middle of a setter.
  RunLoop::main().perform([completion = std::move(completion), finished] { completion(finished); });
}

Ref<Animation> Animation::withKeyPath(std::string keyPath) { return makeRef<Animation>(std::move(keyPath)); }

Animation::~Animation() {
  if (timer_) timer_->invalidate();
}

void Animation::joinGroup(Ref<CompletionGroup> group) {
  group->add();
  groups_.push_back(std::move(group));
}

void Animation::start() {
  running_ = true;
  startTime_ = Clock::monotonicNow();
  // A record that repeats forever gets no timer and joins no group, since a group waiting for it
  // would not report until it was removed.
  if (repeatCount >= kRepeatForever) return;
  if (auto group = Transaction::currentGroup()) joinGroup(group);
  // The record owns the timer, so a strong reference in the callback would keep both alive in a
  // cycle.
  WeakRef<Animation> weak = std::static_pointer_cast<Animation>(shared_from_this());
  timer_ = RunLoopTimer::scheduledOn(RunLoop::main(), Seconds(delay + duration), false, [weak](RunLoopTimer&) {
    if (auto self = weak.lock()) self->end(true);
  });
}

void Animation::end(bool finished) {
  if (!running_) return;
  // Cleared first, so a second end(), such as a removal after the timer fired, does nothing.
  running_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (completion) {
    auto c = std::move(completion);
    completion = nullptr;
    RunLoop::main().perform([c = std::move(c), finished] { c(finished); });
  }
  auto groups = std::move(groups_);
  for (auto& g : groups) g->done(finished);
}

double Animation::fractionAt(TimePoint now) const {
  if (startTime_ == TimePoint{}) return 0;
  double elapsed = std::chrono::duration<double>(now - startTime_).count() - delay;
  if (elapsed <= 0) return 0;
  if (duration <= 0) return 1;
  // With duration 2, repeatCount 3 and autoreverses there are 6 cycles; 2.5 s after the delay the
  // position is 1.25, so cycle 1 at x 0.25, which runs backwards and becomes 0.75.
  double cycles = std::max(1.0, repeatCount) * (autoreverses ? 2 : 1);
  double position = std::min(elapsed / duration, cycles);
  double cycle = std::floor(position);
  double x = position - cycle;
  // At the very end x would wrap to 0, so it is pinned to the end of the last cycle.
  if (position >= cycles) x = 1, cycle = cycles - 1;
  if (autoreverses && std::fmod(cycle, 2) == 1) x = 1 - x;
  return TimingFunction::named(timingFunction).value_or(TimingFunction::linear()).valueAt(x);
}

namespace {

double mix(double a, double b, double f) { return a + (b - a) * f; }
Point mix(Point a, Point b, double f) { return {mix(a.x, b.x, f), mix(a.y, b.y, f)}; }
Size mix(Size a, Size b, double f) { return {mix(a.width, b.width, f), mix(a.height, b.height, f)}; }
Rect mix(const Rect& a, const Rect& b, double f) { return {mix(a.origin, b.origin, f), mix(a.size, b.size, f)}; }
Color mix(const Color& a, const Color& b, double f) {
  auto m = [f](float x, float y) { return float(mix(double(x), double(y), f)); };
  return {m(a.red, b.red), m(a.green, b.green), m(a.blue, b.blue), m(a.alpha, b.alpha)};
}
// Mixes the matrix entries, not an angle: halfway from identity to a half turn, a and d are both 0
// and the picture collapses.
AffineTransform mix(const AffineTransform& a, const AffineTransform& b, double f) {
  return {mix(a.a, b.a, f), mix(a.b, b.b, f), mix(a.c, b.c, f), mix(a.d, b.d, f), mix(a.tx, b.tx, f), mix(a.ty, b.ty, f)};
}
EdgeInsets mix(const EdgeInsets& a, const EdgeInsets& b, double f) {
  return {mix(a.top, b.top, f), mix(a.left, b.left, f), mix(a.bottom, b.bottom, f), mix(a.right, b.right, f)};
}

}  // namespace

AnimatedValue Animation::presentationValue() const {
  // Equal indexes guarantee that std::get below finds the same type and cannot throw.
  if (fromValue.index() != toValue.index()) return toValue;
  double f = fractionAt(Clock::monotonicNow());
  return std::visit(
      [&](const auto& to) -> AnimatedValue {
        using T = std::decay_t<decltype(to)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return to;
        } else {
          return mix(std::get<T>(fromValue), to, f);
        }
      },
      toValue);
}

namespace {
struct OpenTransaction {
  bool disableActions = false;
  // Shared with the group's closure made in begin(), so a block set later is still the one that
  // runs.
  std::shared_ptr<std::function<void()>> completion;
  Ref<CompletionGroup> group;
};
std::vector<OpenTransaction>& transactions() {
  static auto* t = new std::vector<OpenTransaction>;
  return *t;
}
}  // namespace

void Transaction::begin() {
  checkMainThread("Transaction::begin");
  auto& t = transactions();
  OpenTransaction open;
  // A nested transaction starts with the outer one's setting; changing it does not reach back out.
  if (!t.empty()) open.disableActions = t.back().disableActions;
  open.completion = std::make_shared<std::function<void()>>();
  open.group = makeRef<CompletionGroup>([completion = open.completion](bool) {
    if (*completion) (*completion)();
  });
  t.push_back(std::move(open));
}

void Transaction::commit() {
  checkMainThread("Transaction::commit");
  auto& t = transactions();
  if (t.empty()) return;
  auto open = std::move(t.back());
  t.pop_back();
  // Records still running hold the group, so it outlives this scope until the last of them ends.
  open.group->seal();
}

void Transaction::setDisableActions(bool disable) {
  auto& t = transactions();
  if (!t.empty()) t.back().disableActions = disable;
}

bool Transaction::disableActions() {
  auto& t = transactions();
  return !t.empty() && t.back().disableActions;
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
  auto& t = transactions();
  if (!t.empty()) *t.back().completion = std::move(completion);
}

Ref<CompletionGroup> Transaction::currentGroup() {
  auto& t = transactions();
  return t.empty() ? nullptr : t.back().group;
}

}  // namespace platform::ui
