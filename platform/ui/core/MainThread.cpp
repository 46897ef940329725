/*
 * Passes rule violations to one process-wide handler guarded by a mutex, or to stderr when no
 * handler is set.
 */
#include "platform/ui/core/MainThread.h"

#include <cstdio>
#include <mutex>

#include "platform/RunLoop.h"

namespace platform::ui {

namespace {
std::mutex& handlerMutex() {
  // Never freed, so threads still running at exit can lock it.
  static auto* m = new std::mutex;
  return *m;
}
ViolationHandler& handlerSlot() {
  static auto* h = new ViolationHandler;
  return *h;
}
}  // namespace

ViolationHandler setViolationHandler(ViolationHandler handler) {
  std::lock_guard lock(handlerMutex());
  return std::exchange(handlerSlot(), std::move(handler));
}

void reportViolation(const std::string& message) {
  ViolationHandler handler;
  {
    // The handler is copied under the lock but called after its release, so it may itself call
    // setViolationHandler() without deadlock.
    std::lock_guard lock(handlerMutex());
    handler = handlerSlot();
  }
  if (handler) {
    handler(message);
    return;
  }
  static std::once_flag warned;
  std::call_once(warned, [&] { std::fprintf(stderr, "UI: %s\n", message.c_str()); });
}

void checkMainThread(const char* what) {
  if (RunLoop::isMainThread()) return;
  reportViolation(std::string(what) + " called off the main thread");
}

}  // namespace platform::ui
