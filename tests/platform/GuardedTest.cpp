/*
 * Checks that Guarded hands out and changes its value under a lock, that a replaced value is
 * destroyed only after the lock is released, and that concurrent writes all count.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Guarded.h"

namespace {

// Reads the Guarded it was stored in when it goes: a value released under
// the lock would deadlock here.
struct ReadsBackWhenReleased {
  platform::Guarded<std::shared_ptr<ReadsBackWhenReleased>>* owner = nullptr;
  bool* sawNewValue = nullptr;
  ~ReadsBackWhenReleased() {
    // Objects without an owner skip the read, as the replacement in the test below does when it is
    // destroyed.
    if (owner && sawNewValue) *sawNewValue = owner->get() != nullptr;
  }
};

}  // namespace

TEST(Guarded, GetsSetsExchangesAndWrites) {
  platform::Guarded<std::string> value("first");
  EXPECT_EQ(value.get(), "first");
  value.set("second");
  EXPECT_EQ(value.get(), "second");
  EXPECT_EQ(value.exchange("third"), "second");
  EXPECT_EQ(value.write([](std::string& text) {
    text += "!";
    return text.size();
  }),
            6u);
  EXPECT_EQ(value.read([](const std::string& text) { return text; }), "third!");

  platform::Guarded<int> empty;
  EXPECT_EQ(empty.get(), 0);
}

TEST(Guarded, ReleasesTheOldValueOutsideTheLock) {
  platform::Guarded<std::shared_ptr<ReadsBackWhenReleased>> slot;
  bool sawNewValue = false;
  auto old = std::make_shared<ReadsBackWhenReleased>();
  old->owner = &slot;
  old->sawNewValue = &sawNewValue;
  // Moved in, so the slot holds the last reference and the next set() destroys the object.
  slot.set(std::move(old));
  slot.set(std::make_shared<ReadsBackWhenReleased>());
  EXPECT_TRUE(sawNewValue);
}

TEST(Guarded, WritesFromManyThreadsAreNotLost) {
  platform::Guarded<int> counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // The increment is a read and a write, so both must happen within one write() call; 4 times
      // 10000 gives 40000.
      for (int i = 0; i < 10000; ++i) counter.write([](int& n) { ++n; });
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter.get(), 40000);
}
