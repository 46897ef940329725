/*
 * Tracks running background tasks in a mutex-guarded map from identifier to expiration handler,
 * shared by the whole process; a task is running exactly as long as its entry exists.
 */
#include "platform/BackgroundTask.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Registry {
  std::mutex mutex;
  // Starts at 1 so that begin() does not hand out 0, which is kBackgroundTaskInvalid.
  BackgroundTaskIdentifier next = 1;
  std::map<BackgroundTaskIdentifier, std::function<void()>> tasks;
};

Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

BackgroundTaskIdentifier BackgroundTasks::begin(std::function<void()> expirationHandler) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  BackgroundTaskIdentifier id = r.next++;
  r.tasks.emplace(id, std::move(expirationHandler));
  return id;
}

void BackgroundTasks::end(BackgroundTaskIdentifier task) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.tasks.erase(task);
}

std::vector<BackgroundTaskIdentifier> BackgroundTasks::running() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<BackgroundTaskIdentifier> out;
  for (auto& [id, handler] : r.tasks) out.push_back(id);
  return out;
}

// Handlers run on copies after the lock is released, so they can call end(). Expiring removes
// nothing itself: a task stays listed until end() is called for it.
void BackgroundTasks::expireAll() {
  std::vector<std::function<void()>> handlers;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [id, handler] : r.tasks) handlers.push_back(handler);
  }
  for (auto& h : handlers)
    if (h) h();
}

}  // namespace platform
