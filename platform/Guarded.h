// A value with its own mutex, for fields read and replaced from any thread.
// get() returns a copy; set() replaces the value and lets the old one go
// outside the lock (its destructor may take other locks); write() runs a
// function on the value under the lock; exchange() swaps in a new value and
// returns the old one. Functions given to read()/write() must not call back
// into the same Guarded.
#pragma once

#include <mutex>
#include <utility>

namespace platform {

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    {
      std::lock_guard lock(mutex_);
      std::swap(value_, value);
    }
    // `value` now holds the old one and goes here, outside the lock.
  }

  T exchange(T value) {
    std::lock_guard lock(mutex_);
    std::swap(value_, value);
    return value;
  }

  template <typename F>
  auto read(F&& fn) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(static_cast<const T&>(value_));
  }

  template <typename F>
  auto write(F&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace platform
