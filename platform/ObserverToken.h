// An owned registration: destroying (or reset()) unregisters. Move-only.
// Used by the notification center, key-value observation and change callbacks.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace platform {

// Registrations alive in the process (the toolkit's strict mode looks for
// observers a test left behind).
inline std::atomic<long>& liveObserverTokens() {
  static std::atomic<long> count{0};
  return count;
}

class [[nodiscard]] ObserverToken {
 public:
  ObserverToken() = default;
  explicit ObserverToken(std::function<void()> unregister) : unregister_(std::move(unregister)) {
    if (unregister_) liveObserverTokens().fetch_add(1, std::memory_order_relaxed);
  }
  ObserverToken(ObserverToken&& other) noexcept : unregister_(std::exchange(other.unregister_, {})) {}
  ObserverToken& operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
      reset();
      unregister_ = std::exchange(other.unregister_, {});
    }
    return *this;
  }
  ObserverToken(const ObserverToken&) = delete;
  ObserverToken& operator=(const ObserverToken&) = delete;
  ~ObserverToken() { reset(); }

  void reset() {
    if (auto fn = std::exchange(unregister_, {})) {
      liveObserverTokens().fetch_sub(1, std::memory_order_relaxed);
      fn();
    }
  }
  explicit operator bool() const { return static_cast<bool>(unregister_); }

 private:
  std::function<void()> unregister_;
};

}  // namespace platform
