/*
 * Feeds a known byte pattern into a growable byte buffer and checks that appending and reserving
 * keep the contents. byteAt() derives a byte from its offset alone, run() cuts a stretch of that
 * pattern to append, and firstWrong() walks the result to the first mismatch, so no second copy of
 * the data is needed. The last test watches the capacity instead of the contents.
 */
#include "platform/ByteGrowth.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The product alone repeats every 256 bytes; the shifted term changes every 2048, so misplaced
// blocks show: offset 0 gives 0 and offset 2048 gives 1. The whole pattern repeats after 512 KiB.
std::uint8_t byteAt(std::size_t offset) { return static_cast<std::uint8_t>((offset * 13) ^ (offset >> 11)); }

std::vector<std::uint8_t> run(std::size_t from, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = byteAt(from + i);
  return bytes;
}

// The first offset whose byte is not the pattern's, or bytes.size().
std::size_t firstWrong(const platform::Bytes& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != byteAt(i)) return i;
  return bytes.size();
}

}  // namespace

// Runs of odd sizes across the small and the large regime (from a few MiB
// up) and across many growths, with and without room reserved first.
TEST(ByteGrowth, AppendsKeepEveryByteInOrder) {
  struct Case {
    const char* name;
    std::size_t reserved;
    std::size_t runLength;
    std::size_t total;
  };
  const std::vector<Case> cases = {
      {"small runs, no reserve", 0, 7, 100'000},
      {"runs growing past the large threshold", 0, 100'003, std::size_t(24) << 20},
      {"exact reserve", std::size_t(20) << 20, 65'537, std::size_t(20) << 20},
      {"reserve too small", std::size_t(5) << 20, 1'000'001, std::size_t(17) << 20},
      {"one run larger than the buffer", 1000, std::size_t(9) << 20, std::size_t(9) << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Bytes bytes;
    platform::reserveBytes(bytes, c.reserved);
    EXPECT_GE(bytes.capacity(), c.reserved);
    for (std::size_t at = 0; at < c.total; at += c.runLength) {
      // The last run is cut to fit: 100'000 bytes in runs of 7 end with one of 5.
      auto next = run(at, std::min(c.runLength, c.total - at));
      platform::appendBytes(bytes, next.data(), next.size());
    }
    ASSERT_EQ(bytes.size(), c.total);
    EXPECT_EQ(firstWrong(bytes), c.total);
  }
}

TEST(ByteGrowth, ReserveKeepsTheContentsAndNeverShrinks) {
  const std::vector<std::size_t> sizes = {0, 1, 4096, std::size_t(6) << 20};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    platform::Bytes bytes = run(0, size);
    platform::reserveBytes(bytes, std::size_t(12) << 20);
    EXPECT_GE(bytes.capacity(), std::size_t(12) << 20);
    ASSERT_EQ(bytes.size(), size);
    EXPECT_EQ(firstWrong(bytes), size);
    const std::size_t capacity = bytes.capacity();
    platform::reserveBytes(bytes, 10);
    EXPECT_EQ(bytes.capacity(), capacity);
  }
}

// Growth at least doubles, so many small appends cost few reallocations.
TEST(ByteGrowth, GrowthIsGeometric) {
  platform::Bytes bytes;
  const std::uint8_t one = 1;
  std::size_t growths = 0;
  std::size_t capacity = bytes.capacity();
  for (int i = 0; i < 1'000'000; ++i) {
    platform::appendBytes(bytes, &one, 1);
    if (bytes.capacity() != capacity) {
      EXPECT_GE(bytes.capacity(), 2 * capacity);
      capacity = bytes.capacity();
      ++growths;
    }
  }
  // With exact doubling, six growths reach a million bytes only if the first gives at least 31'250
  // (times 32 is 1'000'000).
  EXPECT_LE(growths, 6u);
  platform::appendBytes(bytes, nullptr, 0);
  EXPECT_EQ(bytes.size(), 1'000'000u);
}
