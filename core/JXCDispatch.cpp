/*
 * Hands closures to the platform's dispatch queues, at once, after a delay or on a repeating
 * timer, and adds small helpers for identifiers, equality and geometry. The main-queue delay and
 * the global timer only pick their queue and forward to the general function, so timing is worked
 * out in one place. Closures are moved along the chain; only the synchronous call borrows its
 * block, since it waits for it.
 */
#include "core/JXCDispatch.h"

#include <openssl/rand.h>

#include <cstdio>
#include <random>

void runOnMainQueueAsync(DispatchBlock block) { platform::DispatchQueue::main().async(std::move(block)); }

void runOnMainQueueSync(const DispatchBlock& block) { platform::DispatchQueue::main().sync(block); }

void runInBackgroundAsync(DispatchBlock block) {
  platform::DispatchQueue::global(platform::QueuePriority::background).async(std::move(block));
}

void runOnDefaultQueueAsync(DispatchBlock block) {
  platform::DispatchQueue::global(platform::QueuePriority::defaultPriority).async(std::move(block));
}

void runOnGlobalQueueAsync(long priority, DispatchBlock block) {
  platform::DispatchQueue::global(priority).async(std::move(block));
}

void runAfterDelay(std::uint64_t seconds, platform::DispatchQueue& queue, DispatchBlock block) {
  queue.after(platform::Seconds(static_cast<double>(seconds)), std::move(block));
}

void runOnMainQueueAfterDelay(std::uint64_t seconds, DispatchBlock block) {
  runAfterDelay(seconds, platform::DispatchQueue::main(), std::move(block));
}

Ref<platform::DispatchTimer> createDispatchTimer(platform::DispatchQueue& queue,
                                                 platform::TimePoint start, double interval,
                                                 DispatchBlock handler) {
  // Whole nanoseconds, as the interval is handed to the timer source.
  auto nanos = interval > 0 ? static_cast<std::uint64_t>(interval * 1e9) : std::uint64_t{0};
  // The fraction of a nanosecond is cut off by now: 2.5e-9 seconds becomes 2 ns. Zero, negative
  // and NaN intervals all fail the test above and arrive as 0.
  return platform::DispatchTimer::create(queue, start, platform::Seconds(static_cast<double>(nanos) / 1e9),
                                         platform::Seconds(0), std::move(handler));
}

Ref<platform::DispatchTimer> createGlobalDispatchTimer(long priority, platform::TimePoint start,
                                                       double interval, DispatchBlock handler) {
  return createDispatchTimer(platform::DispatchQueue::global(priority), start, interval,
                             std::move(handler));
}

std::string newUUIDString() {
  unsigned char b[16];
  // RAND_bytes returns 1 only on success; otherwise every byte is filled again from random_device,
  // keeping its low 8 bits.
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device rd;
    for (auto& c : b) c = static_cast<unsigned char>(rd());
  }
  // Only the marked bits change: 0xAB in b[6] becomes 0x4B and 0xFF in b[8] becomes 0xBF, which
  // leaves 122 random bits.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hex digits, 4 hyphens and the terminating null.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

bool objectsAreEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a && !b) return true;
  // Past this line both hold a value, so the dereferences below are valid.
  if (!a || !b) return false;
  return *a == *b;
}

JXCPoint rectCenter(const JXCRect& rect) {
  return {rect.x + rect.width / 2, rect.y + rect.height / 2};
}
