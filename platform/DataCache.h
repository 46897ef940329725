// A cache of byte blobs keyed by text, in memory and on disk (one file per
// entry under Folders::caches()/<name>), bounded by a byte limit: storing
// past the limit drops the oldest entries first (least recently stored or
// read). Each file carries its key, so two keys never answer each other's
// data. An entry larger than the limit is not kept.
//
// Threads: every call from any thread (one lock per cache).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace platform {

class DataCache {
 public:
  DataCache(std::string name, std::uint64_t limitBytes);

  std::optional<Bytes> dataForKey(const std::string& key);
  bool hasDataForKey(const std::string& key);
  void setData(const std::string& key, const Bytes& data);
  void removeDataForKey(const std::string& key);
  void removeAll();
  void setLimit(std::uint64_t bytes);
  std::uint64_t limit() const;
  std::uint64_t totalBytes() const;
  const std::string& folder() const { return folder_; }

 private:
  struct Entry {
    std::string key;
    std::uint64_t size;
  };
  std::string fileForKey(const std::string& key) const;
  void loadIndex();
  void touch(const std::string& key);
  void evict();
  void removeLocked(std::string key);  // a copy: callers pass keys held by the entry it frees

  const std::string folder_;
  mutable std::mutex mutex_;
  std::uint64_t limit_;
  std::uint64_t total_ = 0;
  bool indexed_ = false;
  std::list<Entry> order_;  // oldest first
  std::map<std::string, std::list<Entry>::iterator> entries_;
  // The newest entries' bytes; the disk holds them all.
  std::map<std::string, Bytes> memory_;
  std::uint64_t memoryBytes_ = 0;
};

}  // namespace platform
