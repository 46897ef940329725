#include "ui/kit/JXCoalescedMainWork.h"

#include "platform/Dispatch.h"

JXCoalescedMainWork::JXCoalescedMainWork(std::function<void()> work) : state_(std::make_shared<State>()) {
  state_->work = std::move(work);
}

void JXCoalescedMainWork::request(const std::shared_ptr<State>& state) {
  if (state->pending.exchange(true)) return;
  platform::DispatchQueue::main().async([state] {
    // Cleared before the work: a notice during the reload asks for one more.
    state->pending.store(false);
    state->runs.fetch_add(1);
    state->work();
  });
}
