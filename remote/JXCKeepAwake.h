// The counted keep-awake that work which must not be cut short holds: every
// open connection of the device HTTP server, and the sync run. Callers pair
// each preventSystemSleep() with one allowSystemSleep(); both are cheap and
// safe from any thread (connections call them on the server's io threads).
//
// The keep-alive manager implements it; until it exists the shell hands the
// server a JXCKeepAwakeCounter, which only counts.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Object.h"

class JXCKeepAwake {
 public:
  virtual ~JXCKeepAwake();
  virtual void preventSystemSleep() = 0;
  virtual void allowSystemSleep() = 0;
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
