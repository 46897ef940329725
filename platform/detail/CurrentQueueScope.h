// Which queue's work the calling thread runs, as the queues of
// platform/Dispatch.h record it for isCurrent()/current(). Private to
// platform/.
#pragma once

namespace platform {

class DispatchQueue;

namespace detail {

// Marks the calling thread as running work of `queue` for the scope; scopes
// nest (a sync() onto another queue from queued work).
class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(DispatchQueue* queue);
  ~CurrentQueueScope();
  CurrentQueueScope(const CurrentQueueScope&) = delete;
  CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

 private:
  friend class platform::DispatchQueue;
  DispatchQueue* queue_;
  CurrentQueueScope* previous_;
};

}  // namespace detail
}  // namespace platform
