// The dispatch helpers every subsystem uses to move work between the main
// queue and background queues.
//
// runOnMainQueueSync runs the closure directly when called on the main thread
// (waiting on the main queue from the main thread would lock it against
// itself); from any other thread it returns after the closure ran on main.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Ref.h"

using DispatchBlock = std::function<void()>;

void runOnMainQueueAsync(DispatchBlock block);
void runOnMainQueueSync(const DispatchBlock& block);
void runInBackgroundAsync(DispatchBlock block);
void runOnDefaultQueueAsync(DispatchBlock block);
void runOnGlobalQueueAsync(long priority, DispatchBlock block);
// Whole seconds; even 0 runs later, never inside the call.
void runAfterDelay(std::uint64_t seconds, platform::DispatchQueue& queue, DispatchBlock block);
void runOnMainQueueAfterDelay(std::uint64_t seconds, DispatchBlock block);

// A repeating timer on `queue`, first due at `start`, not yet started: the
// caller resumes it, keeps it and cancels it when done. Leeway 0.
Ref<platform::DispatchTimer> createDispatchTimer(platform::DispatchQueue& queue,
                                                 platform::TimePoint start, double interval,
                                                 DispatchBlock handler);
Ref<platform::DispatchTimer> createGlobalDispatchTimer(long priority, platform::TimePoint start,
                                                       double interval, DispatchBlock handler);

// A new random UUID, canonical 36-character upper-case form.
std::string newUUIDString();

// Both null: equal; only the first null: not equal; else a->isEqual(b).
template <class A, class B>
bool objectsAreEqual(const Ref<A>& a, const Ref<B>& b) {
  if (!a && !b) return true;
  if (!a) return false;
  return a->isEqual(b.get());
}
// Optional texts: nil equals nil; otherwise text equality.
bool objectsAreEqual(const std::optional<std::string>& a, const std::optional<std::string>& b);

struct JXCPoint {
  double x = 0;
  double y = 0;
};
struct JXCRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
JXCPoint rectCenter(const JXCRect& rect);
