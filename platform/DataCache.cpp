/*
 * Keeps blobs as files named by a hash of their key, with an index in memory that is built from
 * the folder on first use. A list orders the entries from oldest to newest and a map points into
 * it; a second map holds the bytes of some recently stored entries. Reads move an entry to the new
 * end, and storing or lowering the limit evicts from the old end. The private helpers expect the
 * caller to hold the mutex.
 */
#include "platform/DataCache.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/FileManager.h"
#include "platform/Folders.h"

namespace platform {

namespace {

// With a limit of 1000 bytes, memory holds at most 250 after an eviction.
constexpr std::uint64_t kMemoryShare = 4;  // memory keeps up to a quarter of the limit

// 64-bit FNV-1a: a stable file name (the key inside the file decides).
std::string nameForKey(const std::string& key) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
  return buffer;
}

// File layout: key length (4 bytes, little endian), key, data.
std::string encode(const std::string& key, const Bytes& data) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(key.size());
  // A key of 300 bytes gives the length bytes 2c 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  out += key;
  out.append(reinterpret_cast<const char*>(data.data()), data.size());
  return out;
}

// Returns false for a file too short for its header or for the key length it claims. A null `data`
// skips copying the body, which is enough for indexing.
bool decode(const Bytes& file, std::string* key, Bytes* data) {
  if (file.size() < 4) return false;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= std::uint32_t(file[i]) << (8 * i);
  // Subtracting from the size, already known to be at least 4, cannot wrap, whereas adding 4 to a
  // huge `n` could.
  if (file.size() - 4 < n) return false;
  key->assign(reinterpret_cast<const char*>(file.data()) + 4, n);
  if (data) data->assign(file.begin() + 4 + n, file.end());
  return true;
}

}  // namespace

DataCache::DataCache(std::string name, std::uint64_t limitBytes)
    : folder_(Folders::caches() + "/" + name), limit_(limitBytes) {}

std::string DataCache::fileForKey(const std::string& key) const { return folder_ + "/" + nameForKey(key); }

void DataCache::loadIndex() {
  if (indexed_) return;
  indexed_ = true;
  FileManager::createDirectory(folder_, true);
  std::vector<std::pair<std::filesystem::file_time_type, Entry>> found;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(folder_, ec)) {
    if (!item.is_regular_file(ec)) continue;
    auto bytes = FileManager::readFile(item.path().string());
    std::string key;
    // A file that cannot be decoded, or whose key does not lead back to its own name, could not be
    // found by a lookup, so it is deleted.
    if (!bytes || !decode(*bytes, &key, nullptr) || fileForKey(key) != item.path().string()) {
      std::filesystem::remove(item.path(), ec);
      continue;
    }
    // The size counts data only: a 20-byte file with a 6-byte key counts as 10.
    found.push_back({item.last_write_time(ec), Entry{key, bytes->size() - 4 - key.size()}});
  }
  // Order after a restart follows the files' modification times, since the order in memory is not
  // stored.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [time, entry] : found) {
    total_ += entry.size;
    order_.push_back(entry);
    entries_[entry.key] = std::prev(order_.end());
  }
  // The folder may hold more than the present limit allows.
  evict();
}

void DataCache::touch(const std::string& key) {
  auto at = entries_.find(key);
  if (at == entries_.end()) return;
  // Splicing relinks the node without copying it, so the iterator in entries_ stays valid.
  order_.splice(order_.end(), order_, at->second);
}

// Takes the key out of the index, memory and disk together, keeping both byte totals in step. An
// unknown key is fine.
void DataCache::removeLocked(std::string key) {
  auto at = entries_.find(key);
  if (at != entries_.end()) {
    total_ -= at->second->size;
    order_.erase(at->second);
    entries_.erase(at);
  }
  if (auto m = memory_.find(key); m != memory_.end()) {
    memoryBytes_ -= m->second.size();
    memory_.erase(m);
  }
  FileManager::removeItem(fileForKey(key));
}

// With a limit of 100 and three entries of 40, the total of 120 drops to 80 by removing the
// oldest. Memory's share is then 25, so a 40-byte entry stays on disk only.
void DataCache::evict() {
  while (total_ > limit_ && !order_.empty()) removeLocked(order_.front().key);
  // Memory keeps the newest entries within its share.
  for (auto it = order_.begin(); memoryBytes_ > limit_ / kMemoryShare && it != order_.end(); ++it) {
    if (auto m = memory_.find(it->key); m != memory_.end()) {
      memoryBytes_ -= m->second.size();
      memory_.erase(m);
    }
  }
}

std::optional<Bytes> DataCache::dataForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  loadIndex();
  if (!entries_.count(key)) return std::nullopt;
  touch(key);
  if (auto m = memory_.find(key); m != memory_.end()) return m->second;
  auto file = FileManager::readFile(fileForKey(key));
  std::string stored;
  Bytes data;
  // Two keys can share a file name, and the file then holds the one written last; comparing the
  // stored key turns that into a miss instead of wrong data.
  if (!file || !decode(*file, &stored, &data) || stored != key) {
    removeLocked(key);
    return std::nullopt;
  }
  return data;
}

bool DataCache::hasDataForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  loadIndex();
  // Answers from the index alone, without reading the file or making the entry newer.
  return entries_.count(key) > 0;
}

void DataCache::setData(const std::string& key, const Bytes& data) {
  std::lock_guard lock(mutex_);
  loadIndex();
  // The old entry goes first, so data over the limit or a failed write leaves the key absent
  // rather than answering with old data.
  removeLocked(key);
  if (data.size() > limit_) return;
  if (!FileManager::writeAtomically(fileForKey(key), encode(key, data))) return;
  order_.push_back(Entry{key, data.size()});
  entries_[key] = std::prev(order_.end());
  total_ += data.size();
  memory_[key] = data;
  memoryBytes_ += data.size();
  evict();
}

void DataCache::removeDataForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  loadIndex();
  removeLocked(key);
}

void DataCache::removeAll() {
  std::lock_guard lock(mutex_);
  loadIndex();
  while (!order_.empty()) removeLocked(order_.front().key);
}

void DataCache::setLimit(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // Set before loadIndex(), whose own eviction then already uses the new limit.
  limit_ = bytes;
  loadIndex();
  evict();
}

std::uint64_t DataCache::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

std::uint64_t DataCache::totalBytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace platform
