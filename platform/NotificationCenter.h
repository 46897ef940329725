// The process-wide notification center.
//
// post() delivers synchronously on the posting thread to every observer
// registered for that name (and for that object, when one was given at
// registration), in registration order. An observer registered with a queue
// gets the notification asynchronously on that queue instead. Registration
// returns an owned token; destroying it unregisters, also while a post is
// delivering (an observer removed during delivery is not called afterwards).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

  // `object` null: every sender. The sender is held weakly for matching.
  [[nodiscard]] ObserverToken addObserver(std::string_view name, const Ref<Object>& object,
                                          Callback callback, DispatchQueue* queue = nullptr);
  [[nodiscard]] ObserverToken addObserver(std::string_view name, Callback callback) {
    return addObserver(name, nullptr, std::move(callback));
  }

  void post(std::string_view name, const Ref<Object>& object = nullptr, Dictionary userInfo = {});
  void post(const Notification& notification);

 private:
  struct Registration;
  std::mutex mutex_;
  std::shared_ptr<std::vector<std::shared_ptr<Registration>>> registrations_;
};

}  // namespace platform
