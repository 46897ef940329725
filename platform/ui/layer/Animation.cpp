#include "platform/ui/layer/Animation.h"

#include "platform/ui/core/MainThread.h"

namespace platform::ui {

void CompletionGroup::done(bool finished) {
  if (!finished) allFinished_ = false;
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
  if (repeatCount >= kRepeatForever) return;
  if (auto group = Transaction::currentGroup()) joinGroup(group);
  WeakRef<Animation> weak = std::static_pointer_cast<Animation>(shared_from_this());
  timer_ = RunLoopTimer::scheduledOn(RunLoop::main(), Seconds(delay + duration), false, [weak](RunLoopTimer&) {
    if (auto self = weak.lock()) self->end(true);
  });
}

void Animation::end(bool finished) {
  if (!running_) return;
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

namespace {
struct OpenTransaction {
  bool disableActions = false;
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
