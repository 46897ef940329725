#include "platform/Allocator.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <vector>

// Freed small blocks are merged at once: none wait on per-size free lists
// for a later large request to merge them all.
TEST(Allocator, FreedSmallBlocksAreNotHeldOnFastLists) {
  platform::setUpAllocator();
  std::vector<void*> blocks;
  // More of each size than the per-thread cache holds.
  for (int i = 0; i < 4000; ++i) blocks.push_back(std::malloc(16 + (i % 6) * 16));
  for (void* p : blocks) std::free(p);
  EXPECT_EQ(mallinfo2().fsmblks, 0u);
}
