/*
 * Checks that JXCArrayAdditions::shuffle keeps the contents and favours no order, and that
 * randomIndexBelow stays under its bound.
 */
#include "core/JXCArrayAdditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

TEST(ArrayShuffle, KeepsElementsAndSmallArrays) {
  std::vector<int> empty;
  JXCArrayAdditions::shuffle(empty);
  EXPECT_TRUE(empty.empty());
  std::vector<int> one{7};
  JXCArrayAdditions::shuffle(one);
  EXPECT_EQ(one, std::vector<int>{7});

  std::vector<std::string> items;
  for (int i = 0; i < 100; ++i) items.push_back(std::to_string(i));
  auto shuffled = items;
  JXCArrayAdditions::shuffle(shuffled);
  // A permutation check ignores order, so it proves only that nothing was lost, added or doubled.
  EXPECT_TRUE(std::is_permutation(items.begin(), items.end(), shuffled.begin(), shuffled.end()));
}

TEST(ArrayShuffle, EveryOrderEquallyLikely) {
  // 60000 shuffles of three elements: each of the 6 orders about 10000 times
  // (standard deviation about 91). A biased shuffle puts some order near
  // 8900 or 11100.
  std::map<std::vector<int>, int> counts;
  for (int run = 0; run < 60000; ++run) {
    std::vector<int> v{0, 1, 2};
    JXCArrayAdditions::shuffle(v);
    ++counts[v];
  }
  // An order that never came up would have no map entry, and the loop below would miss it.
  EXPECT_EQ(counts.size(), 6u);
  for (const auto& [order, count] : counts) {
    // The limits lie 600 from the mean, over six standard deviations, so a fair shuffle
    // practically never fails while the biased counts above do.
    EXPECT_GT(count, 9400);
    EXPECT_LT(count, 10600);
  }
}

TEST(ArrayShuffle, BoundedRandomStaysInRange) {
  // A bound of 1 leaves 0 as the sole valid result.
  for (std::size_t bound : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1000}})
    for (int i = 0; i < 200; ++i) EXPECT_LT(JXCArrayAdditions::randomIndexBelow(bound), bound);
}
