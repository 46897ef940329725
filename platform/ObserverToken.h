// An owned registration: destroying (or reset()) unregisters. Move-only.
// Used by the notification center, key-value observation and change callbacks.
#pragma once

#include <functional>
#include <utility>

namespace platform {

class [[nodiscard]] ObserverToken {
 public:
  ObserverToken() = default;
  explicit ObserverToken(std::function<void()> unregister) : unregister_(std::move(unregister)) {}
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
    if (auto fn = std::exchange(unregister_, {})) fn();
  }
  explicit operator bool() const { return static_cast<bool>(unregister_); }

 private:
  std::function<void()> unregister_;
};

}  // namespace platform
