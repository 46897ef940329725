// The counted keep-awake that work which must not be cut short holds: every
// open connection of the device HTTP server, and the sync run. Callers pair
// each preventSystemSleep() with one allowSystemSleep(); both are cheap and
// safe from any thread (connections call them on the server's io threads).
//
// The keep-alive manager (remote/) implements it; it lives on this floor so
// that the sync engine, below remote/, can hold it too. Until the manager
// exists the shell hands out a JXCKeepAwakeCounter, which only counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/Object.h"

class JXCKeepAwake {
 public:
  virtual ~JXCKeepAwake();
  virtual void preventSystemSleep() = 0;
  virtual void allowSystemSleep() = 0;
  // Runs `body` on the calling thread between one preventSystemSleep() and
  // its allowSystemSleep(), also when the body throws.
  void keepAliveWhileExecuting(const std::function<void()>& body);
};

class JXCKeepAwakeCounter : public platform::Object, public JXCKeepAwake {
 public:
  ~JXCKeepAwakeCounter() override;
  void preventSystemSleep() override { count_.fetch_add(1, std::memory_order_acq_rel); }
  void allowSystemSleep() override { count_.fetch_sub(1, std::memory_order_acq_rel); }
  // The number of current holders (not clamped).
  std::int32_t systemSleepCount() const { return count_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::int32_t> count_{0};
};
