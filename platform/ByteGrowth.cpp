#include "platform/ByteGrowth.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

// The transparent huge page size of x86-64 and arm64 with 4 KiB pages; any
// multiple of the base page is a valid boundary elsewhere.
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
// Below this a buffer holds no whole huge page worth asking for.
constexpr std::size_t kLargeFrom = std::size_t(4) << 20;
// Appending maps the buffer's pages in windows of this size, one ahead.
constexpr std::uintptr_t kMapWindow = std::uintptr_t(8) << 20;
constexpr std::size_t kFirstCapacity = std::size_t(64) << 10;

std::uintptr_t roundDown(std::uintptr_t value, std::uintptr_t unit) { return value & ~(unit - 1); }
std::uintptr_t roundUp(std::uintptr_t value, std::uintptr_t unit) { return roundDown(value + unit - 1, unit); }

std::uintptr_t pageSize() {
  static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Advice only: where it is refused (huge pages off, an older kernel) the
// buffer works as it would without.
void adviseHugePages(const Bytes& bytes) {
#ifdef MADV_HUGEPAGE
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto begin = roundUp(start, kHugePage);
  const auto end = roundDown(start + bytes.capacity(), kHugePage);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)bytes;
#endif
}

// Before bytes grow from `oldSize` to `newSize`: maps the windows the new
// end reaches into. The windows up to the old end's were mapped when it was
// appended (or hold nothing new to map).
void mapAhead(const Bytes& bytes, std::size_t oldSize, std::size_t newSize) {
#ifdef MADV_POPULATE_WRITE
  if (bytes.capacity() < kLargeFrom) return;
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto limit = roundDown(start + bytes.capacity(), pageSize());
  const auto from = oldSize == 0 ? roundDown(start, pageSize()) : roundUp(start + oldSize, kMapWindow);
  const auto to = std::min(limit, roundUp(start + newSize, kMapWindow));
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)bytes;
  (void)oldSize;
  (void)newSize;
#endif
}

void append(Bytes& bytes, const std::uint8_t* data, std::size_t length) {
  mapAhead(bytes, bytes.size(), bytes.size() + length);
  bytes.insert(bytes.end(), data, data + length);
}

}  // namespace

void reserveBytes(Bytes& bytes, std::size_t capacity) {
  if (capacity <= bytes.capacity()) return;
  if (capacity < kLargeFrom) {
    bytes.reserve(capacity);
    return;
  }
  // The advice must come before the new memory is first touched, so the
  // contents move over only after it.
  Bytes grown;
  grown.reserve(capacity);
  adviseHugePages(grown);
  if (!bytes.empty()) append(grown, bytes.data(), bytes.size());
  bytes.swap(grown);
}

void appendBytes(Bytes& bytes, const std::uint8_t* data, std::size_t length) {
  if (length == 0) return;
  const std::size_t needed = bytes.size() + length;
  if (needed > bytes.capacity()) reserveBytes(bytes, std::max({needed, bytes.capacity() * 2, kFirstCapacity}));
  append(bytes, data, length);
}

}  // namespace platform
