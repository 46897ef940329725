// The process-wide notification center.
//
// post() delivers synchronously on the posting thread to every observer
// registered for that name (and for that object, when one was given at
// registration), in registration order. An observer registered with a queue
// gets the notification asynchronously on that queue instead. Registration
// returns an owned token; destroying it unregisters, also while a post is
// delivering (an observer removed during delivery is not called afterwards,
// nor is queued delivery to it still pending). Removal waits for calls of
// that observer under way on other threads, so once it returns the callback
// is neither running nor called again; a callback that removes its own
// registration does not wait for itself. So a callback must never wait for
// a thread that may be removing it (it would wait for itself). Tokens may
// outlive the center. The queue of a registration is held until it is
// removed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/Value.h"

namespace platform {

class Object;
class DispatchQueue;

struct Notification {
  std::string name;
  Ref<Object> object;
  Dictionary userInfo;
};

class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();
  NotificationCenter();
  ~NotificationCenter();

  // `object` null: every sender. The sender is held weakly and matched by
  // identity; once it is gone the registration matches nothing.
  [[nodiscard]] ObserverToken addObserver(std::string_view name, const Ref<Object>& object,
                                          Callback callback, DispatchQueue* queue = nullptr);
  [[nodiscard]] ObserverToken addObserver(std::string_view name, Callback callback) {
    return addObserver(name, nullptr, std::move(callback));
  }

  void post(std::string_view name, const Ref<Object>& object = nullptr, Dictionary userInfo = {});
  void post(const Notification& notification);

 private:
  struct Registration;
  struct State;
  // Shared with the tokens, so a token destroyed after the center is safe.
  std::shared_ptr<State> state_;
};

}  // namespace platform
