// A memory and disk cache of images keyed by text.
//
// Contract:
// - Memory: the most recently used images up to a byte limit (4 bytes a
//   pixel), least recently used out first.
// - Disk: one file per entry under <folder>, named by the SHA-256 of the key
//   (64 hex digits); the key itself is stored nowhere. The folder is the
//   index: the first use lists it (names, sizes, times) without reading a
//   file, so entries written before a restart or a kill -9 are found again;
//   a file is written to a temporary name and renamed, so a kill leaves no
//   half entry, and temporaries left by a kill are removed. Reads touch the
//   file's time, so the order of use outlives the process. The files stay
//   within the disk byte limit, least recently used out first; an entry
//   larger than the limit is not kept.
// - An entry is stored opaque as JPEG, with transparency as PNG; a file
//   that does not decode (or passes the pixel limit) is removed and counts
//   as a miss.
// - objectForKey answers on the cache's own concurrent queue (at most
//   kQueueWidth items at once), memory first, then disk; the answer is the
//   cache's image (immutable, shareable).
// - Every call is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/Image.h"
#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform {

class OperationQueue;

class ImageCache : public Object {
 public:
  static constexpr long kQueueWidth = 4;
  static constexpr std::uint64_t kDefaultMemoryLimit = 64ull << 20;
  // The pixel limit of an entry read back from disk.
  static constexpr std::uint64_t kMaxEntryPixels = 16ull << 20;

  using Completion = std::function<void(ImageCache& cache, const std::string& key, const Ref<Image>& image)>;

  // The folder defaults to Folders::caches()/<name>.
  static Ref<ImageCache> create(std::string name, std::string folder = {});
  ImageCache(std::string name, std::string folder);  // use create()
  ~ImageCache() override;

  const std::string& name() const { return name_; }
  const std::string& folder() const { return folder_; }
  // The file an entry of `key` has on disk (whether or not it is there).
  std::string fileForKey(const std::string& key) const;
  static std::string hashOfKey(const std::string& key);

  // Asynchronous: the completion runs on the cache's queue, hit or miss.
  void objectForKey(std::string key, Completion completion);
  // The same, on the calling thread.
  Ref<Image> objectForKeyNow(const std::string& key);
  // Memory only, on the calling thread, never waiting for the disk; nil
  // when memory has no entry of the key.
  Ref<Image> objectInMemoryForKey(const std::string& key);
  // Returns once the entry is in memory and on disk; nil stores nothing.
  void setObject(const Ref<Image>& image, const std::string& key);
  // In memory before it returns (the next lookup finds it), on disk from
  // the cache's queue; nil stores nothing.
  void setObjectAsync(Ref<Image> image, std::string key);
  // Removes every entry, memory and disk, before returning.
  void removeAllObjects();
  // Waits until the work handed to the queue so far has run (tests, tools).
  void waitUntilIdle();

  void setDiskByteLimit(std::uint64_t bytes);
  std::uint64_t diskByteLimit() const;
  void setMemoryByteLimit(std::uint64_t bytes);
  std::uint64_t diskBytes();
  std::uint64_t memoryBytes() const;
  std::size_t diskEntryCount();

 private:
  struct DiskEntry {
    std::string hash;
    std::uint64_t size;
  };
  struct MemoryEntry {
    Ref<Image> image;
    std::uint64_t size;
    std::list<std::string>::iterator order;
  };

  void loadIndexLocked();
  // Writes the entry's file and lists it (the memory part is the caller's).
  void storeOnDisk(const Ref<Image>& image, const std::string& key);
  void rememberLocked(const std::string& key, const Ref<Image>& image);
  void forgetDiskLocked(std::string hash, bool removeFile);  // a copy: callers pass the hash of the entry it frees
  void evictLocked();
  void stampLocked(const std::string& path);

  const std::string name_;
  const std::string folder_;
  Ref<OperationQueue> queue_;
  mutable std::mutex mutex_;
  bool indexed_ = false;
  std::uint64_t diskLimit_ = 0;  // 0: nothing kept on disk
  std::uint64_t memoryLimit_ = kDefaultMemoryLimit;
  std::uint64_t diskBytes_ = 0;
  std::uint64_t memoryBytes_ = 0;
  std::list<DiskEntry> diskOrder_;  // least recently used first
  std::unordered_map<std::string, std::list<DiskEntry>::iterator> disk_;
  std::list<std::string> memoryOrder_;  // least recently used first
  std::unordered_map<std::string, MemoryEntry> memory_;
  std::uint64_t writes_ = 0;
  std::int64_t lastStamp_ = 0;  // nanoseconds of the newest file time given  // names the temporaries of this process
};

}  // namespace platform
